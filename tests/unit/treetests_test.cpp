#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tree_fixture.h"
#include "vorlik.h"

namespace {

// Site patterns of two sequences with the given counts; genes end after the patterns listed in geneEnds.
void SetPatterns(const std::vector<double>& counts, const std::vector<int>& geneEnds, int ls) {
    com = CommonRecord{};
    SetComStartValues();
    com.ns = 2;
    com.ls = ls;
    com.npatt = static_cast<int>(counts.size());
    com.fpattStore = counts;
    com.fpatt = com.fpattStore.data();
    com.ngene = static_cast<int>(geneEnds.size());
    com.geneStart[0] = 0;
    for (int g = 0; g < com.ngene; g++) com.geneStart[g + 1] = geneEnds[g];
    com.sspace = 0;
    EnlargeSpace(1000);
}

// "lnf" as the tree evaluation writes it: one row of per-site log-likelihoods per tree.
std::string Lnf(int headCount, const std::vector<std::vector<double>>& lnL) {
    std::string s;
    char buf[200];
    snprintf(buf, sizeof buf, "%6d %6d %6d\n", headCount, com.ls, com.npatt);
    s += buf;
    for (size_t t = 0; t < lnL.size(); t++) {
        snprintf(buf, sizeof buf, "\n\n%2d\n", static_cast<int>(t + 1));
        s += buf;
        for (int h = 0; h < com.npatt; h++) {
            double l = lnL[t][h];
            snprintf(buf, sizeof buf, "\n%6d %6.0f %16.10f %16.12f %12.4f  AC", h + 1, com.fpatt[h], l,
                     exp(l), com.ls * exp(l));
            s += buf;
        }
    }
    return s;
}

struct RellRun {
    int status;
    std::string out, rst1;
    std::vector<std::string> rows; // the table rows, by tree
};

RellRun RunRell(const std::string& lnf, int ntree) {
    char *outBuf = nullptr, *rstBuf = nullptr;
    size_t outSize = 0, rstSize = 0;
    FILE* fout = open_memstream(&outBuf, &outSize);
    frst1 = open_memstream(&rstBuf, &rstSize);
    FILE* f = testutil::TextFile(lnf);
    SeedRandom(1341);
    StartTimer();
    RellRun r;
    r.status = rell(f, fout, ntree);
    fclose(f);
    fclose(fout);
    fclose(frst1);
    frst1 = nullptr;
    r.out.assign(outBuf, outSize);
    r.rst1.assign(rstBuf, rstSize);
    free(outBuf);
    free(rstBuf);
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 7 && line.find_first_not_of(' ') == line.find_first_of("0123456789") &&
            line.find('.') != std::string::npos)
            r.rows.push_back(line);
    return r;
}

double Column(const std::string& row, int i) {
    std::istringstream in(row.substr(7));
    double v = 0;
    for (int k = 0; k <= i; k++) in >> v;
    return v;
}

TEST(TreeTests, TableOfThreeTrees) {
    SetPatterns({4, 3, 2, 1}, {4}, 10);
    RellRun r =
        RunRell(Lnf(3, {{-1.1, -2.3, -3.0, -4.2}, {-1.0, -2.5, -3.4, -3.9}, {-1.6, -2.9, -2.8, -5.0}}), 3);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Number of replicates: 10000\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n  tree           li       Dli     +- SE     pKH       pSH    pRELL\n\n"),
              std::string::npos)
        << r.out;
    ASSERT_EQ(r.rows.size(), 3u) << r.out;
    // li, Dli, SE and pKH by numpy/scipy (norm.cdf) from the same values.
    EXPECT_EQ(r.rows[0].substr(0, 47), "     1*     -21.500     0.000     0.000  -1.000") << r.rows[0];
    EXPECT_EQ(r.rows[1].substr(0, 47), "     2      -22.200    -0.700     0.722   0.166") << r.rows[1];
    EXPECT_EQ(r.rows[2].substr(0, 47), "     3      -25.700    -4.200     1.018   0.000") << r.rows[2];
    EXPECT_EQ(Column(r.rows[0], 4), -1) << "no SH value for the best tree";
    double sum = 0;
    for (int t = 0; t < 3; t++) {
        double p = Column(r.rows[t], 5);
        EXPECT_GE(p, 0);
        sum += p;
    }
    EXPECT_NEAR(sum, 1, 1.5e-3);
    // The clearly worse tree stays below the close one in both tests.
    EXPECT_LT(Column(r.rows[2], 4), Column(r.rows[1], 4));
    EXPECT_LT(Column(r.rows[2], 5), Column(r.rows[1], 5));
    EXPECT_EQ(r.rst1.substr(0, 16), "  1   -21.500000") << r.rst1;
    EXPECT_NE(r.out.find("(-1 for P values means N/A)\n"), std::string::npos);
}

TEST(TreeTests, IdenticalTreesShareEveryReplicate) {
    SetPatterns({5, 2, 3}, {3}, 10);
    const std::vector<double> l = {-1.25, -3.5, -2.125};
    RellRun r = RunRell(Lnf(2, {l, l}), 2);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.rows.size(), 2u) << r.out;
    EXPECT_EQ(r.rows[0].substr(6, 1), "*");
    EXPECT_EQ(r.rows[1].substr(19), "     0.000     0.000  -1.000    -1.000    0.500") << r.rows[1];
    EXPECT_EQ(Column(r.rows[0], 5), 0.5);
    EXPECT_EQ(r.rst1, "  1   -19.625000 0.500 0.500");
}

TEST(TreeTests, EachGeneIsResampledWithinItself) {
    // Gene 1 (30 sites) favours tree 2 by 30, gene 2 (10 sites) tree 1 by 29: drawn gene by gene, tree 2
    // wins every replicate; drawn from the pooled sites it would lose about four times in ten.
    SetPatterns({30, 10}, {1, 2}, 40);
    RellRun r = RunRell(Lnf(2, {{-1, 0}, {0, -2.9}}), 2);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.rows.size(), 2u) << r.out;
    EXPECT_EQ(Column(r.rows[0], 5), 0.0);
    EXPECT_EQ(Column(r.rows[1], 5), 1.0);
}

TEST(TreeTests, FractionalCountsDrawOnlyWholeSites) {
    // Counts 2.5 and 1.5 hold three whole sites, as counts 2 and 1 do: the same draws, the same proportions.
    const std::vector<std::vector<double>> l = {{-1, -3}, {-2, -1}};
    SetPatterns({2, 1}, {2}, 3);
    RellRun whole = RunRell(Lnf(2, l), 2);
    SetPatterns({2.5, 1.5}, {2}, 4);
    RellRun fractional = RunRell(Lnf(2, l), 2);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(fractional.status, 0);
    ASSERT_EQ(fractional.rows.size(), 2u);
    for (int t = 0; t < 2; t++) EXPECT_EQ(Column(fractional.rows[t], 5), Column(whole.rows[t], 5));
}

TEST(TreeTests, MissingSiteLinesAreReportedInTheOutput) {
    SetPatterns({1, 1}, {2}, 2);
    // As the auto-discrete-gamma objective leaves it: tree numbers, no site lines.
    RellRun r = RunRell("    -1      2      2\n\n\n 1\n\n\n 2\n", 2);
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(
        r.out.find("Tree comparisons not done: \"lnf\" has no site log-likelihood line of pattern 1 for "
                   "tree 1."),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.rst1, "");

    // A tree file that ends before its head's count of trees.
    r = RunRell(Lnf(3, {{-1, -2}, {-2, -1}}), 3);
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.out.find("has no site log-likelihood lines for tree 3."), std::string::npos) << r.out;
}

TEST(TreeTestsDeathTest, HeadOfLnfMustFitTheData) {
    SetPatterns({1, 1}, {2}, 2);
    EXPECT_STOPS(RunRell("     4      2      2\n", 3), "rell: input data file strange.  Check.");
    EXPECT_STOPS(RunRell("     3      5      2\n", 3), "rell: input data file incorrect.");
}

} // namespace
