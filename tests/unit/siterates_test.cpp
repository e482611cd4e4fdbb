#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ancestral/siterates.h"
#include "lik_fixture.h"

namespace {

using liktest::Model;

TEST(SiteRates, KernelsTakeThePosteriorsLargestCategoryAndTheLowestOfEqualOnes) {
    // Likelihoods two apart in memory, as the category rows of fhK lie.
    struct Case {
        std::vector<double> lik, freq, rate;
        int category;
        double mean;
    };
    const Case cases[] = {
        {{0.2, 0.2, 0.1}, {0.25, 0.25, 0.5}, {0.5, 1, 1.25}, 0, (0.025 + 0.05 + 0.0625) / 0.15},
        {{0.1, 0.3, 0.3}, {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.2, 0.8, 2}, 1, (0.02 + 0.24 + 0.6) / 0.7},
        // The probabilities decide with the likelihoods: 0.3 x 0.4 ties with 0.2 x 0.6.
        {{0.3, 0.2}, {0.4, 0.6}, {0.5, 1 / 0.6 - 1 / 3.0}, 0, (0.06 + 0.12 * (1 / 0.6 - 1 / 3.0)) / 0.24},
        {{0.3, 0.25}, {0.4, 0.6}, {0.5, 1 / 0.6 - 1 / 3.0}, 1, (0.06 + 0.15 * (1 / 0.6 - 1 / 3.0)) / 0.27},
    };
    for (const Case& c : cases) {
        const int K = static_cast<int>(c.lik.size());
        std::vector<double> spaced(2 * K, -1);
        for (int r = 0; r < K; r++) spaced[2 * r] = c.lik[r];
        double fh = 0;
        const siterates::Estimate e =
            siterates::PatternPosterior(spaced.data(), 2, c.freq.data(), c.rate.data(), K, &fh);
        double want = 0;
        for (int r = 0; r < K; r++) want += c.freq[r] * c.lik[r];
        EXPECT_EQ(e.category, c.category);
        EXPECT_NEAR(e.rate, c.mean, 1e-14);
        EXPECT_NEAR(fh, want, 1e-15);
    }
}

// Site number, posterior mean rate and category (1-based) of every site, from a fixture.
struct SiteRate {
    int site;
    double rate;
    int category;
};

std::vector<SiteRate> ReadSiteRates(const std::string& name) {
    std::istringstream in(testutil::ReadFile(testutil::Fixture(name)));
    std::vector<SiteRate> v;
    for (SiteRate s; in >> s.site >> s.rate >> s.category;) v.push_back(s);
    return v;
}

TEST(SiteRates, PosteriorMeansAndCategoriesMatchAnIndependentProgram) {
    // Rates and categories: IQ-TREE 2.0.7, `iqtree2 -s DATA.phy -te DATA.tre -blfix -m MODEL -wsr` with the
    // model fully given (K80{3}+G4{0.5}; HKY{4}+F{0.3,0.25,0.15,0.3}+G4{0.5}, frequencies A C G T), its
    // .rate file cut to Site, Rate and Cat. lnL: R phangorn 2.11.1 at the same values.
    struct Case {
        const char* data;
        Model m;
        const char* rates;
        double lnL;
    };
    const Case cases[] = {
        {"primates",
         {K80, {0.25, 0.25, 0.25, 0.25}, {3}, 4, 0.5},
         "primates-K80-G4.siterates",
         -3133.6942526462},
        {"woodmouse",
         {HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, 4, 0.5},
         "woodmouse-HKY-G4.siterates",
         -1764.2302579256},
    };
    for (const Case& c : cases) {
        const std::string data = c.data;
        liktest::LoadAlignment(data + ".phy");
        liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture(data + ".tre")));
        std::vector<double> x = liktest::SetUp(c.m);
        SiteRatesRecord rec;
        ASSERT_EQ(ComputeSiteRates(x.data(), com.np, false, rec), 0) << data;
        EXPECT_NEAR(rec.lnL, c.lnL, 1e-6) << data;
        EXPECT_NEAR(rec.lnL, -liktest::MinusLnL(x), 1e-9) << data;
        const std::vector<SiteRate> want = ReadSiteRates(c.rates);
        ASSERT_EQ(want.size(), static_cast<size_t>(com.ls)) << data;
        ASSERT_EQ(rec.number.size(), want.size()) << data;
        int badRates = 0, badCategories = 0;
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(rec.number[i], want[i].site);
            // The peer prints five decimals.
            if (std::fabs(rec.rate[i] - want[i].rate) > 1e-4) badRates++;
            if (rec.category[i] != want[i].category) badCategories++;
        }
        EXPECT_EQ(badRates, 0) << data;
        EXPECT_EQ(badCategories, 0) << data;
    }
}

// A small alignment whose sites differ in how much they change.
const char* const chainAlignment = "4 7\n"
                                   "a  TTCAGTA\n"
                                   "b  TCCAGCA\n"
                                   "c  TACGATG\n"
                                   "d  TGCGACC\n";

// The filtered estimates and lnL of the chain by summing over every path of categories: the last site's
// category from the stationary probabilities, each earlier site's from the row of MK of the site after
// it, as the objective's chain has it.
struct ChainTruth {
    std::vector<double> rate;
    std::vector<int> category;
    double lnL;
};

ChainTruth EnumerateChain(int K) {
    const int n = com.ls, P = com.npatt;
    std::vector<int> c(n, 0);
    std::vector<long double> weight(static_cast<size_t>(n) * K, 0); // P(c_k = r, data of sites 1..k)
    long double total = 0;
    for (;;) {
        long double prior = com.catFreq[c[n - 1]];
        for (int k = 1; k < n; k++) prior *= com.MK[c[k] * K + c[k - 1]];
        long double w = prior;
        for (int k = 0; k < n; k++) {
            w *= com.fhK[static_cast<int64_t>(c[k]) * P + com.pose[k]];
            weight[static_cast<size_t>(k) * K + c[k]] += w;
        }
        total += w;
        int k = 0;
        while (k < n && ++c[k] == K) c[k++] = 0;
        if (k == n) break;
    }
    ChainTruth t;
    t.lnL = static_cast<double>(std::log(total));
    for (int k = 0; k < n; k++) {
        long double s = 0, m = 0, best = -1;
        int category = 0;
        for (int r = 0; r < K; r++) {
            const long double w = weight[static_cast<size_t>(k) * K + r];
            s += w;
            m += com.catRate[r] * w;
            if (w > best) {
                best = w;
                category = r + 1;
            }
        }
        t.rate.push_back(static_cast<double>(m / s));
        t.category.push_back(category);
    }
    return t;
}

TEST(SiteRates, ChainEstimatesMatchASumOverAllPathsOfCategories) {
    // The auto-discrete-gamma chain (symmetric, equal probabilities) and an nparK 4 chain whose transition
    // matrix is neither symmetric nor of equal stationary probabilities.
    const int K = 3;
    for (int nparK : {0, 4}) {
        liktest::LoadAlignmentText(chainAlignment);
        liktest::ReadTreeText("((a:0.3,b:0.1):0.2,c:0.4,d:0.6);");
        com.nparK = nparK;
        com.rho = 0.6;
        std::vector<double> x = liktest::SetUp(Model{HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, K, 0.5});
        ASSERT_EQ(com.lnLFunc, lfunAutoGamma);
        if (nparK) {
            // Rates of the first two classes, then a row of two log-ratios per class.
            const double block[] = {0.3, 0.9, 1.5, -1, -1, 1, 0.5, 2};
            std::copy(block, block + 8, x.begin() + com.np - 8);
        }
        SiteRatesRecord rec;
        ASSERT_EQ(ComputeSiteRates(x.data(), com.np, false, rec), 0);
        if (nparK) {
            ASSERT_GT(std::fabs(com.MK[1 * K + 2] - com.MK[2 * K + 1]), 0.1);
            ASSERT_GT(std::fabs(com.catFreq[0] - com.catFreq[2]), 0.05);
        }
        const ChainTruth t = EnumerateChain(K);

        EXPECT_NEAR(rec.lnL, t.lnL, 1e-10) << nparK;
        EXPECT_NEAR(rec.lnL, -lfunAutoGamma(x.data(), com.np), 1e-10) << nparK;
        ASSERT_EQ(rec.number.size(), static_cast<size_t>(com.ls));
        for (int k = 0; k < com.ls; k++) {
            EXPECT_EQ(rec.number[k], k + 1);
            // The rows of the auto-discrete-gamma matrix sum to 1 only to about 1e-8.
            EXPECT_NEAR(rec.rate[k], t.rate[k], 1e-7) << nparK << " site " << k + 1;
            EXPECT_EQ(rec.category[k], t.category[k]) << nparK << " site " << k + 1;
        }
    }
}

TEST(SiteRates, EachGeneWeighsItsPatternsWithItsOwnShape) {
    // Two genes of primates, one gamma shape each, far apart.
    std::string text = testutil::ReadFile(testutil::Fixture("primates.phy"));
    text.replace(text.find('\n'), 1, " G\nG2 100 132\n");
    liktest::LoadAlignmentText(text);
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("primates.tre")));
    ASSERT_EQ(com.ngene, 2);
    com.nAlphaPar = 2;
    const int K = 4;
    std::vector<double> x = liktest::SetUp(Model{K80, {0.25, 0.25, 0.25, 0.25}, {3}, K, 0.5});
    const double alphas[2] = {0.2, 5};
    x[com.np - 2] = alphas[0];
    x[com.np - 1] = alphas[1];
    SiteRatesRecord rec;
    ASSERT_EQ(ComputeSiteRates(x.data(), com.np, false, rec), 0);
    EXPECT_NEAR(rec.lnL, -lfundG(x.data(), com.np), 1e-9);
    ASSERT_EQ(rec.rateSets, 2);
    int checked[2] = {0, 0};
    for (int g = 0; g < 2; g++) {
        double freq[NCATG], rate[NCATG];
        GammaCategoryRates(freq, rate, alphas[g], alphas[g], K, 1);
        for (int r = 0; r < K; r++) EXPECT_DOUBLE_EQ(rec.catRate[g * K + r], rate[r]);
        for (size_t i = 0; i < rec.number.size(); i++) {
            const int h = rec.pattern[i];
            if (h < com.geneStart[g] || h >= com.geneStart[g + 1]) continue;
            double s = 0, m = 0;
            for (int r = 0; r < K; r++) {
                s += com.fhK[r * com.npatt + h];
                m += rate[r] * com.fhK[r * com.npatt + h];
            }
            EXPECT_NEAR(rec.rate[i], m / s, 1e-12) << "site " << rec.number[i];
            checked[g]++;
        }
    }
    EXPECT_EQ(checked[0], 100);
    EXPECT_EQ(checked[1], 132);
}

std::string Written(const SiteRatesRecord& rec) {
    return testutil::Printed([&](FILE* f) { WriteSiteRates(f, rec); });
}

TEST(SiteRates, SitesOfOneRateHaveNoVarianceAndAPerfectlyNullAccuracy) {
    // Eleven constant sites: the second moment of their one rate falls a rounding below its squared mean.
    std::string text = "4 11\n";
    for (const char* name : {"a", "b", "c", "d"}) text += std::string(name) + "  AAAAAAAAAAA\n";
    liktest::LoadAlignmentText(text);
    liktest::ReadTreeText("((a:0.1,b:0.2):0.1,c:0.3,d:0.4);");
    std::vector<double> x = liktest::SetUp(Model{K80, {0.25, 0.25, 0.25, 0.25}, {3}, 4, 0.5});
    SiteRatesRecord rec;
    ASSERT_EQ(ComputeSiteRates(x.data(), com.np, false, rec), 0);
    EXPECT_EQ(rec.variance, 0);
    const std::string out = Written(rec);
    EXPECT_NE(out.find("  var(r^)=   0.0000\nAccuracy of rate prediction: corr(r^,r) =   0.0000\n"),
              std::string::npos)
        << out;
}

TEST(SiteRates, ImpossibleRateClassesAreReportedAndOnlyTheHeadIsWritten) {
    liktest::LoadAlignmentText(chainAlignment);
    liktest::ReadTreeText("((a:0.3,b:0.1):0.2,c:0.4,d:0.6);");
    com.nparK = 2;
    std::vector<double> x = liktest::SetUp(Model{K80, {0.25, 0.25, 0.25, 0.25}, {3}, 3, 0.5});
    // Two classes of rate 3 leave the third a negative rate.
    x[com.np - 4] = x[com.np - 3] = 3;
    SiteRatesRecord rec;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ComputeSiteRates(x.data(), com.np, false, rec), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("par err. lfunRates\n"), std::string::npos);
    const std::string out = Written(rec);
    EXPECT_NE(out.find("\nFrequencies and rates for categories (K=3)\nrate:"), std::string::npos) << out;
    EXPECT_EQ(out.find("lnL"), std::string::npos) << out;
}

} // namespace
