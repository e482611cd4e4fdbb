#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lik_fixture.h"

namespace {

using liktest::Model;
using testutil::Bases;
using testutil::Caterpillar;
using testutil::RandomAlignment;

const Model jcGamma{JC69, {0.25, 0.25, 0.25, 0.25}, {}, 4, 0.5};
const Model hkyOneRate{HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, 1, 0};

// The Markov chain over the sites' categories, walked as the objective does, in long double.
long double AutoGammaLnLLongDouble(const std::vector<long double>& L) {
    const int K = com.ncatG, P = com.npatt;
    std::vector<long double> a(K), next(K);
    long double lnL = 0;
    for (int i = 0; i < com.ls; i++) {
        const int h = com.pose[i];
        for (int k = 0; k < K; k++) {
            // MK[k * K + j] leads from category k at this site to j at the site before, so the
            // chain is read from the last site back. That is why catFreq weights the final sum and
            // not the first site, where a is still zero and the factor is 1.
            long double t = 0;
            for (int j = 0; j < K; j++) t += a[j] * com.MK[k * K + j];
            next[k] = L[static_cast<size_t>(k) * P + h] * (i == 0 ? 1 : t);
        }
        // Dividing by s keeps a summing to one, so the product over sites cannot underflow; the
        // logs of the divisors restore it.
        long double s = 0;
        for (int k = 0; k < K; k++) s += next[k];
        for (int k = 0; k < K; k++) a[k] = next[k] / s;
        lnL += std::log(s);
    }
    long double t = 0;
    for (int k = 0; k < K; k++) t += com.catFreq[k] * a[k];
    return lnL + std::log(t);
}

TEST(Objectives, ScaledCategorySumsMatchLongDoubleOnALargeTree) {
    // Slow and fast categories differ by far more than exp() can span at the sites of this tree.
    liktest::LoadAlignmentText(RandomAlignment(600, 40, 21, Bases::Uniform));
    liktest::ReadTreeText(Caterpillar(600, 0.5));
    std::vector<double> x = liktest::SetUp(jcGamma);
    ASSERT_GT(com.nScaledNodes, 0);
    const std::vector<long double> L = liktest::JC69SiteLikelihoods({com.catRate, com.catRate + 4});
    long double dG = 0;
    for (int h = 0; h < com.npatt; h++) {
        long double s = 0;
        for (int r = 0; r < 4; r++) s += com.catFreq[r] * L[static_cast<size_t>(r) * com.npatt + h];
        dG += com.fpatt[h] * std::log(s);
    }
    EXPECT_NEAR(-lfundG(x.data(), com.np), static_cast<double>(dG), 1e-6);
    // A chain that stays in its category more often than not.
    const int K = 4;
    // Each row sums to 0.7 + 3 * 0.1 = 1. L stays valid, as likelihoods within a category do not
    // depend on MK.
    for (int i = 0; i < K; i++)
        for (int j = 0; j < K; j++) com.MK[i * K + j] = i == j ? 0.7 : 0.1;
    EXPECT_NEAR(-lfunAutoGamma(x.data(), com.np), static_cast<double>(AutoGammaLnLLongDouble(L)), 1e-6);
}

TEST(Objectives, AutoGammaWithoutDependenceEqualsIndependentCategoriesScaledOrNot) {
    liktest::LoadAlignmentText(RandomAlignment(250, 60, 4, Bases::Uniform));
    liktest::ReadTreeText(Caterpillar(250, 0.02));
    std::vector<double> x = liktest::SetUp(jcGamma);
    ASSERT_EQ(com.nScaledNodes, 2);
    // Every row equals catFreq, so the category at one site tells nothing about its neighbour, and
    // the chain's likelihood factors into a separate category sum for each site.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) com.MK[i * 4 + j] = com.catFreq[j];
    const double scaledDG = lfundG(x.data(), com.np), scaledAuto = lfunAutoGamma(x.data(), com.np);
    EXPECT_NEAR(scaledAuto, scaledDG, 1e-8);
    com.nScaledNodes = 0;
    // Conditional probabilities stored under scaling have factors divided out, so they must be
    // recomputed once scaling is off.
    InvalidateConP();
    EXPECT_NEAR(lfundG(x.data(), com.np), scaledDG, 1e-8);
    EXPECT_NEAR(lfunAutoGamma(x.data(), com.np), scaledDG, 1e-8);
}

TEST(Objectives, ZeroLikelihoodPatternIsFlooredAndReportedOncePerCall) {
    // Branches of length 0 make three different bases at the tips impossible.
    liktest::LoadAlignmentText("3 4\na  TTCA\nb  CTCC\nc  ATCG\n");
    liktest::ReadTreeText("(a:0,b:0,c:0);");
    std::vector<double> x = liktest::SetUp(hkyOneRate);
    testing::internal::CaptureStdout();
    // Each impossible pattern counts as 1e-80 and adds about 184.207; the other two add 1.204 and
    // 1.386, so f is about 371.004.
    const double f = liktest::MinusLnL(x);
    const std::string out = testing::internal::GetCapturedStdout();
    // T,C,A and A,C,G are impossible; T,T,T and C,C,C have the probability of their base.
    EXPECT_NEAR(f, -2 * std::log(1e-80) - std::log(0.3) - std::log(0.25), 1e-9);
    EXPECT_EQ(out.find("lfun: h=   1  fh=0.000000e+00\nData: "), out.find("lfun: h="));
    EXPECT_EQ(out.find("lfun: h=", out.find("lfun: h=") + 1), std::string::npos);
}

TEST(Objectives, ClearlyNegativeSiteLikelihoodStopsTheRunWhateverNoisyIs) {
    liktest::LoadAlignment("woodmouse.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
    std::vector<double> x = liktest::SetUp(hkyOneRate);
    // A tip vector no data can give: every state impossible with weight -1 at the first pattern.
    for (int j = 0; j < 4; j++) com.conP0[j] = -1;
    InvalidateConP();
    // EXPECT_EXIT runs the block in a child process, so neither noisy nor the redirection reaches
    // the parent. It matches stderr only, hence dup2 sends stdout there.
    for (int level : {0, 1})
        EXPECT_EXIT(
            {
                dup2(2, 1);
                noisy = level;
                liktest::MinusLnL(x);
            },
            testing::ExitedWithCode(255), "fh = -[0-9.]+ negative");
}

// A site likelihood above 1 (every tip vector 10 for every base at the first pattern, which makes that
// site's likelihood 10 to the number of tips) is no probability: each objective refuses the point, whether
// the categories are independent or a chain and whether nodes are scaled or not, instead of taking its lnL as
// a better fit.
TEST(Objectives, ASiteLikelihoodAboveOneIsAPointOutsideTheModel) {
    const std::string woodmouse = testutil::ReadFile(testutil::Fixture("woodmouse.phy")),
                      woodmouseTree = testutil::ReadFile(testutil::Fixture("woodmouse.tre")),
                      large = RandomAlignment(250, 60, 4, Bases::SomeN), largeTree = Caterpillar(250, 0.02);
    const Model hkyGamma{HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, 4, 0.5},
        jcOneRate{JC69, {0.25, 0.25, 0.25, 0.25}, {}, 1, 0};
    const struct {
        const std::string &alignment, &tree;
        Model model;
        bool scaled, chain;
    } cases[] = {
        {woodmouse, woodmouseTree, hkyOneRate, false, false},
        {woodmouse, woodmouseTree, hkyGamma, false, false},
        {woodmouse, woodmouseTree, hkyGamma, false, true},
        {large, largeTree, jcOneRate, true, false},
        {large, largeTree, jcGamma, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << ModelNames[c.model.model] << " K=" << c.model.ncatG
                                        << (c.scaled ? " scaled" : "") << (c.chain ? " chain" : ""));
        liktest::LoadAlignmentText(c.alignment);
        liktest::ReadTreeText(c.tree);
        std::vector<double> x = liktest::SetUp(c.model);
        ASSERT_EQ(com.cleandata, 0);
        ASSERT_EQ(com.nScaledNodes > 0, c.scaled);
        const int K = com.ncatG;
        if (c.chain)
            for (int i = 0; i < K; i++)
                for (int j = 0; j < K; j++) com.MK[i * K + j] = com.catFreq[j];
        auto objective = [&] { return c.chain ? lfunAutoGamma(x.data(), com.np) : liktest::MinusLnL(x); };
        const double f = objective();
        ASSERT_TRUE(std::isfinite(f));
        ASSERT_GT(f, 0);
        const int64_t tipBlock = static_cast<int64_t>(com.npatt) * 4;
        for (int i = 0; i < com.ns; i++)
            for (int j = 0; j < 4; j++) com.conP0[i * tipBlock + j] = 10;
        InvalidateConP();
        EXPECT_EQ(objective(), InvalidPointValue);
    }
}

TEST(Objectives, EachCallCountsOnceAndZeroCountPatternsAddNothing) {
    liktest::LoadAlignment("woodmouse.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
    for (const Model& m : {hkyOneRate, Model{HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, 4, 0.5}}) {
        std::vector<double> x = liktest::SetUp(m);
        const int calls = nFunCalls;
        const double c = com.fpatt[3];
        const double f1 = liktest::MinusLnL(x);
        com.fpatt[3] = 0;
        const double f0 = liktest::MinusLnL(x);
        com.fpatt[3] = 2 * c;
        const double f2 = liktest::MinusLnL(x);
        // The second model reuses this alignment, so the count must be back in place.
        com.fpatt[3] = c;
        EXPECT_EQ(nFunCalls, calls + 3);
        EXPECT_TRUE(std::isfinite(f0));
        // The objective is affine in a pattern's count, and the count 0 is its intercept.
        EXPECT_NEAR(f0, 2 * f1 - f2, 1e-9);
        EXPECT_NE(f0, f1);
    }
}

TEST(PrintSiteLnL, WritesTheSiteLineAndColumn) {
    liktest::LoadAlignmentText(RandomAlignment(3, 200, 8, Bases::Uniform));
    ASSERT_GE(com.npatt, 12);
    com.ls = 1000;
    com.fpatt[11] = 3;
    flnf = tmpfile();
    // Index 11 prints as 12. The last two numbers are exp(-5.2) = 0.0055166 and that value times
    // ls, 5.5166.
    PrintSiteLnL(11, -5.2);
    const std::string text = testutil::Contents(flnf);
    flnf = nullptr;
    ASSERT_FALSE(text.empty());
    const std::string column = {"TCAG"[static_cast<int>(com.z[0][11])],
                                "TCAG"[static_cast<int>(com.z[1][11])],
                                "TCAG"[static_cast<int>(com.z[2][11])]};
    EXPECT_EQ(text, "\n    12      3    -5.2000000000   0.005516564421       5.5166  " + column);
}

} // namespace
