/*
 * Tests codon helpers: names of codons and amino acids, site and difference counts between two
 * codons by the Nei-Gojobori and Li-Wu-Luo methods, tuple and pair frequencies, and codon usage
 * tables. Functions that return numbers are called directly, while text sent to a FILE* comes back
 * through testutil::Printed and text on standard output through Stdout. Calls that end the process
 * run inside Exits in a death test. Codons are indexed 16a + 4b + c with the bases in the order T,
 * C, A, G.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "seqdata_helpers.h"

namespace {

using testutil::Printed;

std::string Stdout(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    // Pushes text still in the stdio buffer into the capture before it is read.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Codon, NamesAndLines) {
    char codon[4], aa3[4] = "   ";
    EXPECT_STREQ(getcodon(codon, 0), "TTT");
    // 27 = 1 * 16 + 2 * 4 + 3, that is C, A, G.
    EXPECT_STREQ(getcodon(codon, 27), "CAG");
    EXPECT_STREQ(getcodon(codon, 63), "GGG");
    EXPECT_STREQ(getAAstr(aa3, 12), "Met");
    EXPECT_STREQ(getAAstr(aa3, 20), "***");
    EXPECT_STREQ(strc(0, '-'), "");
    EXPECT_EQ(std::string(strc(255, '=')), std::string(255, '='));
}

// A death test matches what the child writes to stderr, so stdout is pointed there too. The flush
// comes first, or text already buffered would end up in the matched output. If run returns,
// exit(0) differs from the expected 255 and the test fails.
void Exits(const std::function<void()>& run) {
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    run();
    exit(0);
}

// The arguments lie just outside the accepted ranges: codons 0 to 63, amino acids 0 to 20 and line
// lengths 0 to 255. An exit status of -1 reaches the parent as 255.
TEST(CodonDeathTest, ArgumentsOutOfRange) {
    char codon[4], aa3[4];
    EXPECT_EXIT(Exits([&] { getcodon(codon, 64); }), testing::ExitedWithCode(255),
                "\ncodon 64\n\nError: getcodon..");
    EXPECT_EXIT(Exits([&] { getAAstr(aa3, 21); }), testing::ExitedWithCode(255), "getAAstr: iaa err.");
    EXPECT_EXIT(Exits([] { strc(256, '-'); }), testing::ExitedWithCode(255), "Error: line >255 in strc.");
    EXPECT_EXIT(Exits([] { strc(-1, '-'); }), testing::ExitedWithCode(255), "Error: line <0 in strc.");
    double sites[3], sd[3], vd[3];
    EXPECT_EXIT(Exits([&] { difcodonLWL85("TAA", "TAC", sites, sd, vd, 0, 0); }),
                testing::ExitedWithCode(255), "\nLWL85: stop codon TAA.\n");
}

TEST(Codon, NeiGojoboriCounts) {
    // Expected values from a separate Python implementation of the Nei-Gojobori pathway method (changes
    // to stop codons leave the nonsynonymous sites, stopped pathways are dropped).
    struct Case {
        const char *c1, *c2;
        int transfed, icode, result;
        double S, N, Sd, Nd;
    } cases[] = {
        {"TTT", "TTT", 0, 0, 0, 1.0 / 3, 8.0 / 3, 0, 0},
        {"TTT", "TTC", 0, 0, 1, 1.0 / 3, 8.0 / 3, 1, 0},
        {"UUU", "UUC", 0, 0, 1, 1.0 / 3, 8.0 / 3, 1, 0},
        {"\0\0\0", "\0\0\1", 1, 0, 1, 1.0 / 3, 8.0 / 3, 1, 0},
        {"TTT", "GTA", 0, 0, 2, 2.0 / 3, 7.0 / 3, 0.5, 1.5},
        {"TGG", "CAA", 0, 0, 3, 1.0 / 6, 7.0 / 3, 1, 2},
        {"TTT", "CAA", 0, 0, 3, 1.0 / 3, 2.5, 0.5, 2.5}, // two of the six pathways pass through stops
        {"ATG", "TAC", 0, 0, 3, 1.0 / 6, 2.5, 0, 3},
        {"TTN", "TTT", 0, 0, 1, 0.5, 2.5, 0.5, 0.5}, // ambiguous: fixed counts
        {"NTT", "TTC", 0, 0, 2, 0.5, 2.5, 0.5, 1.5},
    };
    for (const auto& k : cases) {
        // No count can be -1, so an output that is not written fails its check.
        double S = -1, N = -1, Sd = -1, Nd = -1;
        EXPECT_EQ(difcodonNG(k.c1, k.c2, &S, &N, &Sd, &Nd, k.transfed, k.icode), k.result) << k.c1 << k.c2;
        EXPECT_NEAR(S, k.S, 1e-12) << k.c1 << " " << k.c2;
        EXPECT_NEAR(N, k.N, 1e-12) << k.c1 << " " << k.c2;
        EXPECT_NEAR(Sd, k.Sd, 1e-12) << k.c1 << " " << k.c2;
        EXPECT_NEAR(Nd, k.Nd, 1e-12) << k.c1 << " " << k.c2;
    }
}

TEST(Codon, NeiGojoboriStopCodons) {
    double S, N, Sd, Nd;
    // Under the vertebrate mitochondrial code every pathway from TGG to AAA passes a stop (TAG, TAA, AGG
    // or AGA); three differences then count as one synonymous and two nonsynonymous.
    std::string out = Stdout([&] { EXPECT_EQ(difcodonNG("TGG", "AAA", &S, &N, &Sd, &Nd, 0, 1), 3); });
    EXPECT_EQ(out, "NG86: All paths are through stop codons..");
    EXPECT_NEAR(S, 1.0 / 3, 1e-12);
    EXPECT_NEAR(N, 2.0, 1e-12);
    EXPECT_EQ(Sd, 1);
    EXPECT_EQ(Nd, 2);

    // A stop codon does not end the run: the pair is skipped and counted.
    int before = NGStopCodonPairs;
    out = Stdout([&] { EXPECT_EQ(difcodonNG("TAC", "TAA", &S, &N, &Sd, &Nd, 0, 0), -1); });
    EXPECT_EQ(out, "\nNG86: stop codon TAA; the pair is skipped.\n");
    EXPECT_EQ(NGStopCodonPairs, before + 1);
    // The four still hold values from the call above, so a sum of 0 shows that the skipped pair
    // was cleared and adds nothing to a caller's totals.
    EXPECT_EQ(S + N + Sd + Nd, 0);
    EXPECT_EQ(difcodonNG("TGA", "TGG", &S, &N, &Sd, &Nd, 0, 1), 1) << "TGA is Trp in this code";
}

TEST(Codon, LiWuLuoClasses) {
    // From the same Python check: sites, transitions and transversions by degeneracy class 0, 2- and 4-fold.
    struct Case {
        const char *c1, *c2;
        std::vector<double> sites, sdiff, vdiff;
    } cases[] = {
        {"TTT", "TTC", {2, 1, 0}, {0, 1, 0}, {0, 0, 0}},
        {"TTA", "CTG", {1, 1.5, 0.5}, {0, 1.5, 0.5}, {0, 0, 0}},
        {"ATG", "GTG", {2.5, 0, 0.5}, {1, 0, 0}, {0, 0, 0}},
        {"TTN", "TTC", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& k : cases) {
        // Filled with 9 so that the zeros expected below must have been written. The results are
        // multiples of a half, which a double holds exactly, so they can be compared for equality.
        double sites[3] = {9, 9, 9}, sd[3] = {9, 9, 9}, vd[3] = {9, 9, 9};
        EXPECT_EQ(difcodonLWL85(k.c1, k.c2, sites, sd, vd, 0, 0), 0);
        EXPECT_EQ(std::vector<double>(sites, sites + 3), k.sites) << k.c1 << k.c2;
        EXPECT_EQ(std::vector<double>(sd, sd + 3), k.sdiff) << k.c1 << k.c2;
        EXPECT_EQ(std::vector<double>(vd, vd + 3), k.vdiff) << k.c1 << k.c2;
    }
    double sites[3], sd[3], vd[3];
    difcodonLWL85("CCC", "CCA", sites, sd, vd, 0, 0);
    EXPECT_EQ(vd[2], 1) << "C and A: a transversion at a fourfold site";
}

TEST(Codon, PickExtremeTuples) {
    const std::string s = "TCATCATCATCATCAGGGGGTTTTTACACACTCAGCATCATCAG";
    std::string z;
    // The sequence is passed as codes 1 to 4 for T, C, A, G, while the indices into count start
    // from 0.
    for (char c : s) z += static_cast<char>(std::string("TCAG").find(c) + 1);
    std::vector<int> count(64);
    std::string printed;
    std::string out = Stdout(
        [&] { printed = Printed([&](FILE* f) { PickExtreme(f, z.data(), 44, 0, 3, count.data()); }); });
    EXPECT_EQ(out, "\ncounting 3 tuple frequencies");
    EXPECT_EQ(count[0 * 16 + 1 * 4 + 2], 8); // TCA
    // Counts, expectations and scores of the tuples with |z1| above 2, from a separate Python computation.
    size_t start = printed.find("\nTCA");
    ASSERT_NE(start, std::string::npos) << printed;
    // Tuples overlap: the run GGGGG counts as three GGG.
    EXPECT_EQ(printed.substr(start),
              "\nTCA     8      0.9   7.37      7.3   0.25   \nCAT     6      0.9   5.28      5.5   0.21   "
              "\nCAG     3      0.5   3.55      2.7   0.15   \nATC     6      0.9   5.28      3.7   1.20   "
              "\nGGG     3      0.2   6.88      2.3   0.47   ");
}

TEST(Codon, PairFrequenciesByPosition) {
    const char z1[] = {1, 2, 3, 4, 1, 2}, z2[] = {1, 1, 1, 1, 2, 2};
    // Starts at 7 so that the comparison also shows that old contents are cleared, not added to.
    std::vector<double> f(48, 7);
    ASSERT_EQ(PairFrequenciesByPosition(3, 6, z1, z2, f.data()), 0);
    std::vector<double> expected(48, 0);
    // Six sites are two codons, so a pair seen once at a position has frequency 0.5. Position 0
    // holds sites 0 and 3, with the pairs (1, 1) and (4, 1), at row z1 - 1 and column z2 - 1.
    expected[0 * 16 + 0 * 4 + 0] = expected[0 * 16 + 3 * 4 + 0] = 0.5;
    expected[1 * 16 + 1 * 4 + 0] = expected[1 * 16 + 0 * 4 + 1] = 0.5;
    expected[2 * 16 + 2 * 4 + 0] = expected[2 * 16 + 1 * 4 + 1] = 0.5;
    EXPECT_EQ(f, expected);

    // Codes 0 and 5 lie outside 1 to 4. On a refused call the output must stay as it was, which
    // the sevens in g show.
    const char bad[] = {1, 2, 0, 4, 1, 5};
    std::vector<double> g(48, 7);
    EXPECT_EQ(PairFrequenciesByPosition(0, 6, z1, z2, g.data()), -1);
    EXPECT_EQ(PairFrequenciesByPosition(7, 6, z1, z2, g.data()), -1);
    EXPECT_EQ(PairFrequenciesByPosition(3, 6, bad, z2, g.data()), -1);
    EXPECT_EQ(g, std::vector<double>(48, 7));
}

// A newline at the end adds no empty last line, so the line counts below leave it out.
std::vector<std::string> LinesOf(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Codon, CodonUsageTables) {
    auto lines = LinesOf(Printed([](FILE* f) { PrintCodonUsage(f, nullptr, 0); }));
    // A blank line, a rule, and four blocks of four codon lines with a rule after each: 2 + 4 * 5
    // = 22.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(46, '-'));
    EXPECT_EQ(lines[2], "Phe F TTT | Ser S TCT | Tyr Y TAT | Cys C TGT");
    EXPECT_EQ(lines[3], "      TTC |       TCC |       TAC |       TGC");
    // An amino acid is named where it differs from the codon above and left blank where it
    // repeats. A new block names it again, as with Leu at CTT after TTG.
    EXPECT_EQ(lines[4], "Leu L TTA |       TCA | *** * TAA | *** * TGA");
    EXPECT_EQ(lines[5], "      TTG |       TCG |       TAG | Trp W TGG");
    EXPECT_EQ(lines[6], std::string(46, '-'));
    EXPECT_EQ(lines[7], "Leu L CTT | Pro P CCT | His H CAT | Arg R CGT");

    double counts[64];
    for (int i = 0; i < 64; i++) counts[i] = i;
    lines = LinesOf(Printed([&](FILE* f) { PrintCodonUsage(f, counts, 0); }));
    EXPECT_EQ(lines[1], std::string(78, '-'));
    // Codons run down a column, so neighbours on a line are 4 apart in index. The counts widen the
    // rule by 8 for each of four columns, 46 + 32 = 78.
    EXPECT_EQ(lines[2], "Phe F TTT       0 | Ser S TCT       4 | Tyr Y TAT       8 | Cys C TGT      12");

    std::vector<double> genes(7 * 64);
    for (int g = 0; g < 7; g++)
        for (int i = 0; i < 64; i++) genes[g * 64 + i] = g + 1;
    lines = LinesOf(Printed([&](FILE* f) { PrintCodonUsageGenes(f, 7, genes.data(), 0); }));
    EXPECT_EQ(lines[0], std::string(12 * 6 + 38, '-'));
    EXPECT_EQ(lines[1].substr(0, 30), "Phe TTT  1  2  3  4  5  6 | Se");
    EXPECT_EQ(lines[2].substr(0, 30), "    TTC  1  2  3  4  5  6 |   ");
    EXPECT_EQ(lines[22], std::string(12 + 38, '-'));
    EXPECT_EQ(lines[23], "Phe TTT  7 | Ser TCT  7 | Tyr TAT  7 | Cys TGT  7");
}

} // namespace
