/*
 * Runs the built program on sequence files placed in temporary directories and judges it by exit
 * status, printed text and the files it leaves behind. Input that cannot be analysed must end with
 * status 255 and a specific message. Overlong names are checked indirectly: the same alignment is
 * fitted once with names cut by hand and then with long names in three layouts, and the reported
 * likelihood lines must agree as text. The bootstrap check compares the sample files of two
 * separate runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Holds;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

TEST(SeqRead, ReaderFailuresAndEmptyDataEndTheRun) {
    // Written twice under ndata = 3, this set lets the reader get through two data sets and run
    // out of input at the third, which the expected message names.
    const std::string set = "3 8\na  ACGTACGT\nb  ACGTACGA\nc  ACCTACGA\n";
    // One failing input: the sequence file, the cleandata setting and the text that must appear in
    // the printed output.
    struct Case {
        std::string seqs;
        int cleandata;
        std::string message;
        const char* extra = ""; // further control lines
    } cases[] = {
        {"2 4\nseq1 ACGT\nseq2 ACGT\n", 0,
         "\nerr: E at 2 seq 1.\nDid you separate the sequence from its name by 2 spaces?\n"},
        {"2 3\na  A-G\nb  -C-\n", 1,
         "no sites. Got nothing to do\n\nError: data set 1 has no sites to analyse.\n"},
        {set + "\n" + set + "\n", 0,
         "\nData set    3\n\nError: the sequence file ends before data set 3 of 3.\n",
         "ndata = 3\nrunmode = 1\n"},
        {"\n", 0, "\nError: the sequence file ends before data set 1 of 1.\n"},
        {"2 4\n" + std::string(50, 'n') + "a  ACGT\n" + std::string(50, 'n') + "bc  ACGT\n", 0,
         "\nError: sequences 1 (" + std::string(50, 'n') + "a) and 2 (" + std::string(50, 'n') +
             "bc) have the same name " + std::string(50, 'n') + " once shortened to 50 characters.\n"},
    };
    for (const auto& k : cases) {
        TempDir d;
        WriteFile(d.file("s.txt"), k.seqs);
        WriteFile(d.file("c.ctl"), "seqfile = s.txt\noutfile = out\ncleandata = " +
                                       std::to_string(k.cleandata) + "\n" + k.extra);
        auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
        EXPECT_EQ(r.status, 255) << k.seqs;
        EXPECT_TRUE(Holds(r.out, k.message)) << r.out;
        EXPECT_FALSE(Holds(r.out, "nexus")) << r.out;
    }
}

// The lnL line of a JC69 fit of the sequence file on ((1,2),3,(4,5)), and what the run printed.
std::pair<std::string, std::string> FitJC69(const std::string& seqs) {
    TempDir d;
    WriteFile(d.file("s.txt"), seqs);
    WriteFile(d.file("t.tre"), "((1,2),3,(4,5));\n");
    WriteFile(d.file("c.ctl"), "seqfile = s.txt\ntreefile = t.tre\noutfile = out\nmodel = 0\nnoisy = 0\n");
    auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string out = testutil::ReadFile(d.file("out"));
    // Without a likelihood line the whole output file is returned, so a failed comparison shows
    // what was written instead. The search for the line's end starts at at + 1 because the match
    // itself begins with a newline.
    size_t at = out.find("\nlnL(");
    return {at == std::string::npos ? out : out.substr(at, out.find('\n', at + 1) - at), r.out};
}

TEST(SeqRead, LongNamesKeepTheirFirst50CharactersAndNeverBecomeSites) {
    // Names of 51 to 55 characters, which differ within their first 50.
    std::istringstream random(testutil::RandomAlignment(5, 60, 3, testutil::Bases::Uniform));
    std::vector<std::string> seqs, cut, names;
    std::string line;
    std::getline(random, line);
    for (int i = 0; std::getline(random, line); i++) {
        seqs.push_back(line.substr(line.find("  ") + 2));
        // Exactly 50 characters: "S0", one digit, 46 x and Z. The digit keeps the shortened names
        // distinct, and the i + 1 trailing w give full lengths of 51 (i = 0) to 55 (i = 4).
        cut.push_back("S0" + std::to_string(i) + std::string(46, 'x') + "Z");
        names.push_back(cut.back() + std::string(i + 1, 'w'));
    }
    auto sequential = [&](const std::vector<std::string>& n, const std::string& head) {
        std::string text = head;
        for (int i = 0; i < 5; i++) text += n[i] + "  " + seqs[i] + "\n";
        return text;
    };
    // The first block holds names with 25 sites, the second the other 35 sites without names.
    std::string interleaved = "5 60 I\n";
    for (int i = 0; i < 5; i++) interleaved += names[i] + "  " + seqs[i].substr(0, 25) + "\n";
    interleaved += "\n";
    for (int i = 0; i < 5; i++) interleaved += seqs[i].substr(25) + "\n";
    const std::string nexus =
        sequential(names, "#NEXUS\nbegin data;\ndimensions ntax=5 nchar=60;\nmatrix\n") + ";\nend;\n";

    const auto byHand = FitJC69(sequential(cut, "5 60\n"));
    // FitJC69 falls back to the whole file, so this makes sure the reference really is a
    // likelihood line. An unrooted tree of five sequences has 2 * 5 - 3 = 7 branches, and JC69
    // adds no parameter, hence 7 for both counts.
    ASSERT_EQ(byHand.first.rfind("\nlnL(ntime:  7  np:  7):", 0), 0u) << byHand.first;
    for (const std::string& text : {sequential(names, "5 60\n"), interleaved, nexus}) {
        const auto fit = FitJC69(text);
        EXPECT_EQ(fit.first, byHand.first) << text;
        for (int i = 0; i < 5; i++) {
            const std::string warning = "\nWarning: the name of sequence " + std::to_string(i + 1) + " has " +
                                        std::to_string(51 + i) +
                                        " characters; it is shortened to its first 50: " + cut[i] + "\n";
            EXPECT_TRUE(Holds(fit.second, warning)) << warning << fit.second;
        }
    }
    // A name of exactly 50 characters is at the limit and must not be reported as shortened.
    EXPECT_FALSE(Holds(byHand.second, "Warning: the name")) << byHand.second;
}

TEST(SeqRead, BootstrapSamplesEndTheRun) {
    std::string samples[2];
    for (auto& sample : samples) {
        TempDir d;
        std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/woodmouse.phy", d.file("w.phy"));
        WriteFile(d.file("c.ctl"), "seqfile = w.phy\noutfile = out\nbootstrap = 3\n");
        auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Holds(r.out, "\nGenerating bootstrap samples in file boot.txt\n")) << r.out;
        sample = testutil::ReadFile(d.file("boot.txt"));
    }
    EXPECT_EQ(samples[0], samples[1]) << "the fixed seed draws the same samples";
    size_t heads = 0;
    // Counts the header lines of 15 sequences and 965 sites, one for each of the 3 samples
    // requested; at++ steps past the start of a match so that it is not found again.
    for (size_t at = 0; (at = samples[0].find("    15    965\n", at)) != std::string::npos; at++) heads++;
    EXPECT_EQ(heads, 3u);
}

} // namespace
