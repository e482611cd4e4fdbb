// A results file that takes every write but keeps none (a link to /dev/full, as on a full disk) ends the run
// with status 255 and a message that names it, whichever file it is.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

#include "testutil.h"

namespace {

using testutil::Holds;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

enum class Run { Trees, Bootstrap, GenesApart, Dating };

const std::string Seqs =
    "a  ACGTACGTACGTACGTACGTAAAT\nb  ACGTACGAACGTTCGTACGTAAAT\nc  ACCTACGAACGTACGAACGTAGAT\n"
    "d  ACCTACGAACTTACGAACGAAGAC\ne  TCCTACGAACTTACGTACGAAGAC\n";
const std::string Trees = "2\n((a,b),c,(d,e));\n((a,c),b,(d,e));\n";

// Writes the inputs of the run; returns the control file's name.
std::string Prepare(const TempDir& d, Run run) {
    const std::string common = "seqfile = s.phy\ntreefile = t.tre\noutfile = out\nnoisy = 0\n";
    WriteFile(d.file("t.tre"), Trees);
    switch (run) {
    case Run::Trees:
        // Two trees for "lnf" read back by the tree tests, a gamma shape for "rates" and "in.vorlikg",
        // ancestors for "rst", getSE 2 for "rst2".
        WriteFile(d.file("s.phy"), "5 24\n" + Seqs);
        WriteFile(d.file("c.ctl"), common + "verbose = 0\nmodel = 4\nalpha = 0.5\nfix_alpha = 0\n"
                                            "RateAncestor = 1\ngetSE = 2\n");
        return "c.ctl";
    case Run::Bootstrap:
        WriteFile(d.file("s.phy"), "5 24\n" + Seqs);
        WriteFile(d.file("c.ctl"), common + "bootstrap = 3\n");
        return "c.ctl";
    case Run::GenesApart:
        WriteFile(d.file("s.phy"), "5 24 G\nG 2 12 12\n" + Seqs);
        WriteFile(d.file("c.ctl"), common + "Mgene = 1\nverbose = 1\nrunmode = 1\n");
        return "c.ctl";
    case Run::Dating:
        for (const char* f : {"dating.ctl", "primates_loci.phy", "primates_master.tre"})
            std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/" + f, d.file(f));
        return "dating.ctl";
    }
    return "";
}

struct Case {
    Run run;
    const char* file; // linked to /dev/full; none for the run as it stands
};

const char* const RunNames[] = {"Trees", "Bootstrap", "GenesApart", "Dating"};

void PrintTo(const Case& c, std::ostream* os) {
    *os << RunNames[static_cast<int>(c.run)] << " " << (c.file ? c.file : "none");
}

class Unwritable : public testing::TestWithParam<Case> {};

TEST_P(Unwritable, EndsTheRunNamingTheFile) {
    const Case c = GetParam();
    if (c.file && !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir d;
    const std::string ctl = Prepare(d, c.run);
    if (c.file) std::filesystem::create_symlink("/dev/full", d.file(c.file));
    auto r = RunProgram(d.path().string(), VORLIK_EXE, ctl);
    if (!c.file) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(Holds(r.out, "could not write")) << r.out;
        return;
    }
    EXPECT_EQ(r.status, 255) << r.out;
    const std::string head = std::string("\nError: could not write ") + c.file + ": ";
    const size_t at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    // One line, a reason after the name, and nothing printed after it.
    const std::string reason = r.out.substr(at + head.size());
    EXPECT_GT(reason.size(), 2u) << r.out;
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << r.out;
    EXPECT_EQ(reason.substr(reason.size() - 2), ".\n") << r.out;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = std::string(RunNames[static_cast<int>(info.param.run)]) + "_";
    if (!info.param.file) return name + "none";
    for (const char* p = info.param.file; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    OutputFiles, Unwritable,
    testing::Values(Case{Run::Trees, nullptr}, Case{Run::Trees, "out"}, Case{Run::Trees, "rst"},
                    Case{Run::Trees, "rst1"}, Case{Run::Trees, "rst2"}, Case{Run::Trees, "rub"},
                    Case{Run::Trees, "lnf"}, Case{Run::Trees, "2base.t"}, Case{Run::Trees, "rates"},
                    Case{Run::Trees, "in.vorlikg"}, Case{Run::Bootstrap, nullptr},
                    Case{Run::Bootstrap, "boot.txt"}, Case{Run::Bootstrap, "out"},
                    Case{Run::Bootstrap, "rst"}, Case{Run::GenesApart, nullptr},
                    Case{Run::GenesApart, "Gene1.seq"}, Case{Run::GenesApart, "Gene2.seq"},
                    Case{Run::Dating, nullptr}, Case{Run::Dating, "mlb_dating"}, Case{Run::Dating, "in.BV"},
                    Case{Run::Dating, "RateDist.txt"}, Case{Run::Dating, "rub"}, Case{Run::Dating, "rst"}),
    CaseName);

} // namespace
