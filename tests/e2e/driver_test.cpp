/*
 * Runs the built program in a fresh temporary directory per test and judges it from outside, by
 * exit status, captured output and the files it leaves. The control file has to be written before
 * the run, and the directory handed to the program is the one inspected afterwards. Most cases
 * name a sequence file that does not exist, so the run ends early, before any analysis.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testutil.h"

namespace {

using testutil::Fixture;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

bool Exists(const TempDir& d, const char* name) {
    return std::filesystem::exists(d.file(name));
}

TEST(Driver, WithoutArgumentReadsVorlikCtl) {
    TempDir d;
    WriteFile(d.file("vorlik.ctl"), "seqfile = none.txt\noutfile = out.txt\n");
    auto r = RunProgram(d.path(), VORLIK_EXE, "");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("VORLIK in "), std::string::npos);
    EXPECT_NE(r.out.find("\n\nSequence file none.txt not found!\n"), std::string::npos) << r.out;
    EXPECT_TRUE(Exists(d, "out.txt"));
    EXPECT_TRUE(Exists(d, "2base.t"));
    // Compared whole, so any further text written before the missing sequence file is noticed
    // would fail here.
    EXPECT_EQ(ReadFile(d.file("out.txt")), "\nseed used = 1341\n");
    EXPECT_EQ(ReadFile(d.file("rst")), "Supplemental results for VORLIK\n\nseqf:  none.txt\ntreef: \n");
    // The control file sets no getSE; with getSE = 2, as in the prompt test below, rst2 does
    // appear.
    EXPECT_FALSE(Exists(d, "rst2"));
}

TEST(Driver, RefusedControlFileStillLeavesItsFirstFiles) {
    TempDir d;
    WriteFile(d.file("a.ctl"), "seqfile = x\nfrobnicate = 1\n");
    auto r = RunProgram(d.path(), VORLIK_EXE, "a.ctl");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\noption frobnicate in a.ctl not recognised\n"), std::string::npos) << r.out;
    // These are opened before the unknown option is refused, and nothing has been written to them
    // by then.
    for (const char* f : {"rub", "rst", "rst1"}) {
        EXPECT_TRUE(Exists(d, f)) << f;
        EXPECT_EQ(ReadFile(d.file(f)), "") << f;
    }
}

TEST(Driver, MissingControlFilePromptsOnceForItsPath) {
    TempDir d;
    WriteFile(d.file("real.ctl"), "seqfile = none\noutfile = o\ngetSE = 2\n");
    auto ok = RunProgram(d.path(), VORLIK_EXE, "missing.ctl", "real.ctl\n");
    EXPECT_NE(ok.out.find("\nerror when opening file missing.ctl\ntell me the full path-name of the file? "),
              std::string::npos)
        << ok.out;
    // Only real.ctl names "none", so this message proves the path typed at the prompt was read and
    // used.
    EXPECT_NE(ok.out.find("Sequence file none not found!"), std::string::npos) << ok.out;
    EXPECT_TRUE(Exists(d, "rst2"));

    // This run shares the directory with the first, whose files remain, so only status and output
    // are checked.
    auto fail = RunProgram(d.path(), VORLIK_EXE, "missing.ctl", "also-missing.ctl\n");
    EXPECT_EQ(fail.status, 255);
    EXPECT_NE(fail.out.find("Can't find the file.  I give up.\n"), std::string::npos) << fail.out;
}

TEST(Driver, LaterDataSetsKeepTheGammaOptionsOfTheFile) {
    // Malpha absent: every data set has one shape, however many the previous one was given.
    TempDir d;
    const std::string set = "3 8\na  ACGTACGT\nb  ACGTACGA\nc  ACCTACGA\n";
    WriteFile(d.file("s.txt"), set + "\n" + set);
    WriteFile(d.file("c.ctl"), "seqfile = s.txt\noutfile = out\nrunmode = 1\nndata = 2\nmodel = 4\n"
                               "fix_alpha = 0\nalpha = 0.5\n");
    auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nData set    2\n"), std::string::npos) << r.out;
    EXPECT_NE(ReadFile(d.file("out")).find("\n\nData set    2\n"), std::string::npos);
    // One line per data set, holding just its number in four columns.
    EXPECT_EQ(ReadFile(d.file("rst1")), "   1\n   2\n");
}

TEST(Driver, DoublyStochasticRateClassesWarnAndWaitForEnter) {
    TempDir d;
    WriteFile(d.file("c.ctl"), "seqfile = none\noutfile = out\nnparK = 3\nalpha = 0.5\n");
    auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl", "\n");
    EXPECT_EQ(r.status, 255);
    // Matching both messages as one string shows the run went on after Enter: status 255 comes
    // from the missing sequence file, not the warning.
    EXPECT_NE(r.out.find("\n\nnparK==3, double stochastic, may not work.  Use nparK=4?\n\n"
                         "\n\nSequence file none not found!\n"),
              std::string::npos)
        << r.out;
}

} // namespace
