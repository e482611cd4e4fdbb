#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "seqdata_helpers.h"
#include "testutil.h"

namespace {

struct Result {
    std::string table, out; // the main output file and standard output
};

Result Frequencies(const std::string& seqs, int model = HKY85, int nhomo = 0) {
    seqtest::ResetCom();
    com.model = model;
    com.nhomo = nhomo;
    EXPECT_EQ(seqtest::ReadTextAsIs(seqs), 0);
    Result r;
    testing::internal::CaptureStdout();
    r.table = testutil::Printed([](FILE* f) { CountFrequencies(f); });
    fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

std::vector<double> Pi() {
    return std::vector<double>(com.pi, com.pi + 4);
}

void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, double eps) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], eps) << i;
}

const std::string clean = "3 12\ns1  ACGTACGTAAAA\ns2  ACGTACGTCCCA\ns3  ACTTACGTAACG\n";

TEST(BaseFrequencies, CleanDataTable) {
    Result r = Frequencies(clean);
    // Sequence rows are the compositions; X2 and G are scipy's chi2_contingency of the count table (without
    // correction, Pearson and log-likelihood) divided by the 12 sites; lnLmax and the constant sites by
    // Python over the columns.
    const std::string pad(30, ' ');
    EXPECT_EQ(r.table,
              "\nFrequencies..\n" + pad + "      T      C      A      G" + "\ns1" + pad.substr(2) +
                  " 0.1667 0.1667 0.5000 0.1667" + "\ns2" + pad.substr(2) + " 0.1667 0.4167 0.2500 0.1667" +
                  "\ns3" + pad.substr(2) + " 0.2500 0.2500 0.3333 0.1667" +
                  "\n\nHomogeneity statistic: X2 = 0.23022 G = 0.22602 " + "\n\nAverage" + pad.substr(7) +
                  " 0.194444 0.277778 0.361111 0.166667" + "\n\n# constant sites:      7 (58.33%)" +
                  "\nln Lmax (unconstrained) = -24.273702\n");
    EXPECT_EQ(r.out, "");
    ExpectNear(Pi(), {7.0 / 36, 10.0 / 36, 13.0 / 36, 6.0 / 36}, 1e-15);
}

TEST(BaseFrequencies, RowsAreCountsDividedByTheTotal) {
    // 3/160 and 157/160 lie just below the decimal ties 0.01875 and 0.98125 (Python: 3/160, 157/160);
    // multiplying by 1/160 instead lands above them and rounds the other way.
    Result r =
        Frequencies("2 160\ns1  TTT" + std::string(157, 'A') + "\ns2  " + std::string(160, 'A') + "\n");
    EXPECT_NE(r.table.find("\ns1" + std::string(28, ' ') + " 0.0187 0.0000 0.9812 0.0000"), std::string::npos)
        << r.table;
}

TEST(BaseFrequencies, AmbiguityCodesAreSharedOut) {
    Result r = Frequencies("3 10\ns1  AAAGGRRTTC\ns2  AAAGGAGTTC\ns3  AAGGGAGTCC\n");
    // The two R of s1 go to A and G as 3 : 2, its own unambiguous A : G; pooled, as 10 : 9.
    EXPECT_NE(r.table.find("\ns1                             0.2000 0.1000 0.4200 0.2800"), std::string::npos)
        << r.table;
    // X2 and G: scipy's chi2_contingency of the rows times 10, divided by 10.
    EXPECT_NE(r.table.find("X2 = 0.13745 G = 0.13832 "), std::string::npos) << r.table;
    EXPECT_NE(r.table.find(" 0.166667 0.133333 0.368421 0.331579\n(Ambiguity characters are used to "
                           "calculate freqs.)\n\n\n# constant sites:      6 (60.00%)"),
              std::string::npos)
        << r.table;
    EXPECT_EQ(r.table.find("ln Lmax"), std::string::npos);
    ExpectNear(Pi(), {5.0 / 30, 4.0 / 30, (10 + 20.0 / 19) / 30, (9 + 18.0 / 19) / 30}, 1e-8);
}

TEST(BaseFrequencies, GenesAndAnEmptyGene) {
    Result r = Frequencies("2 8 G\nG 3 4 0 4\na  ACGTAAAA\nb  ACGTAACC\n");
    EXPECT_NE(r.table.find("\n\nGene  1 (len    4)"), std::string::npos);
    EXPECT_NE(r.table.find("\n\nGene  2 (len    0)"), std::string::npos);
    EXPECT_NE(r.table.find("\n\nMean                           0.0000 0.2500 0.7500 0.0000"),
              std::string::npos)
        << r.table;
    EXPECT_EQ(r.out, "empty sequences?\nempty sequences?\n");
    // The empty gene is left out: the average is that of the two others, weighted by their sites.
    ExpectNear(Pi(), {0.125, 0.25, 0.5, 0.125}, 1e-15);
    EXPECT_EQ(r.table.find("nan"), std::string::npos) << r.table;
}

TEST(BaseFrequencies, ModelsAdjustTheStoredFrequencies) {
    Result jc = Frequencies(clean, JC69);
    EXPECT_NE(jc.table.find(" 0.194444 0.277778 0.361111 0.166667"), std::string::npos);
    EXPECT_EQ(Pi(), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
    Frequencies(clean, HKY85, -1);
    EXPECT_EQ(Pi(), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
    Frequencies(clean, T92);
    ExpectNear(Pi(), {10.0 / 36, 8.0 / 36, 10.0 / 36, 8.0 / 36}, 1e-15);
    ExpectNear(std::vector<double>(com.geneFreqs[0], com.geneFreqs[0] + 4), Pi(), 1e-15);
}

TEST(BaseFrequencies, ConstantSites) {
    // A column of gaps is never constant; one of N is.
    Result r = Frequencies("2 4\na  A-NC\nb  A-NG\n");
    EXPECT_NE(r.table.find("# constant sites:      2 (50.00%)"), std::string::npos) << r.table;
}

TEST(BaseFrequencies, CompositionHomogeneity) {
    const double same[8] = {0.1, 0.2, 0.3, 0.4, 0.1, 0.2, 0.3, 0.4};
    double stat[2];
    CompositionHomogeneity(same, 2, 4, stat);
    EXPECT_EQ(stat[0], 0);
    EXPECT_EQ(stat[1], 0);
    // A state absent from every row adds nothing; values from scipy as above (rows times 4, over 4).
    const double f[6] = {0.5, 0.5, 0, 0.25, 0.75, 0};
    CompositionHomogeneity(f, 2, 3, stat);
    EXPECT_NEAR(stat[0], 0.1333333333, 1e-9);
    EXPECT_NEAR(stat[1], 0.1352883023, 1e-9);
}

TEST(BaseFrequencies, IdenticalSequencesLeaveAUniqueFile) {
    testutil::TempDir d;
    ASSERT_EQ(seqtest::ReadText("4 6\na  ACGTAA\nb  ACGTCA\nc  ACGTAA\nd  ACGTAA\n"), 0);
    com.seqf = d.file("s.txt");
    testing::internal::CaptureStdout();
    IdenticalSeqs();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nIdenticalSeqs: not tested\a\nSeqs.   1 &   3 (a & c) are identical!\n"
                   "Seqs.   1 &   4 (a & d) are identical!\nSeqs.   3 &   4 (c & d) are identical!\n"
                   "\nUnique sequences collected in " +
                       com.seqf + ".unique.\n");
    ASSERT_EQ(seqtest::ReadText(testutil::ReadFile(d.file("s.txt.unique"))), 0);
    EXPECT_EQ(std::vector<std::string>(com.seqName, com.seqName + com.ns),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(com.ls, 6);
}

} // namespace
