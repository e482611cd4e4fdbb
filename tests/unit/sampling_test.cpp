/*
 * Tests the random samplers in three ways: against exact reference results, by goodness of fit to
 * known probabilities, and by the message and exit status that bad input gives. A statistical
 * check seeds the generator, draws a large sample, counts it by category and compares Pearson's
 * statistic with a chi-square critical value. The generator is shared state, so the fixed seeds
 * make the outcomes repeatable, and adding or moving a draw changes the ones after it until the
 * next SeedRandom.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <vector>

#include "tools.h"

namespace {

// Pearson's statistic of counts against probabilities.
double ChiSquare(const std::vector<int>& counts, const std::vector<double>& prob) {
    // The expected counts are scaled to the total of the counts themselves. Counts 30 and 10
    // against halves give n = 40, expected 20 and 20, and 100/20 + 100/20 = 10. A zero probability
    // or an empty sample would divide by zero, so callers pass positive probabilities and a filled
    // sample.
    double n = 0, x = 0;
    for (int c : counts) n += c;
    for (size_t i = 0; i < counts.size(); i++) x += std::pow(counts[i] - n * prob[i], 2) / (n * prob[i]);
    return x;
}

// The 0.1% point of chi-square with df degrees of freedom.
double ChiSquareCritical(int df) {
    // A correct sampler passes this bound for about 999 seeds in 1000. A failure right after a
    // change of seed or of draw order may therefore be chance; one that stays under several seeds
    // is not.
    return QuantileChi2(0.999, df);
}

TEST(Sampling, AliasTableCarriesTheProbabilities) {
    const std::vector<std::vector<double>> cases = {
        {0.5, 0.5},
        {0.1, 0.2, 0.7},
        {0.05, 0.6, 0.05, 0.05, 0.25},
        {0.3, 0.01, 0.01, 0.01, 0.4, 0.02, 0.25},
        {1.0 / 3, 1.0 / 3, 1.0 / 3},
    };
    for (const auto& prob : cases) {
        int n = static_cast<int>(prob.size());
        std::vector<double> F(n);
        std::vector<int> L(n);
        std::vector<signed char> flag(n);
        AliasTableSetup(n, prob.data(), F.data(), L.data(), flag.data());
        // Cell j keeps F[j] of its own category and gives 1 - F[j] to its alias.
        std::vector<double> mass(n, 0);
        // Adding up what the cells give away recovers n times the probabilities. For {0.1, 0.2,
        // 0.7} the scaled values are 0.3, 0.6 and 2.1: cell 0 keeps 0.3 and gives 0.7 to category
        // 2, cell 1 keeps 0.6 and gives 0.4, and cell 2 keeps 1, so category 2 collects 0.7 + 0.4
        // + 1 = 2.1. The upper bound on L[j] is asserted first because L[j] indexes mass; a
        // negative L[j] means no alias.
        for (int j = 0; j < n; j++) {
            ASSERT_LT(L[j], n);
            if (L[j] >= 0) {
                EXPECT_LT(F[j], 1);
                mass[j] += F[j];
                mass[L[j]] += 1 - F[j];
            } else {
                EXPECT_NEAR(F[j], 1, 1e-12);
                mass[j] += 1;
            }
        }
        // A cell is picked with probability 1/n, hence the division.
        for (int j = 0; j < n; j++) EXPECT_NEAR(mass[j] / n, prob[j], 1e-14) << n << " " << j;

        std::vector<int> counts(n);
        SeedRandom(11);
        AliasSampleCounts(60000, n, F.data(), L.data(), counts.data());
        int total = 0;
        for (int c : counts) total += c;
        EXPECT_EQ(total, 60000);
        // The total is fixed at 60000, which leaves n - 1 degrees of freedom.
        EXPECT_LT(ChiSquare(counts, prob), ChiSquareCritical(n - 1)) << n;
    }
    // Two halves need no alias.
    double F[2];
    int L[2];
    signed char flag[2];
    const double half[] = {0.5, 0.5};
    AliasTableSetup(2, half, F, L, flag);
    // Exact comparison is possible here because 2 * 0.5 is exactly 1 in binary, and -9 is the mark
    // of a cell without alias.
    EXPECT_EQ(F[0], 1);
    EXPECT_EQ(F[1], 1);
    EXPECT_EQ(L[0], -9);
    EXPECT_EQ(L[1], -9);
}

TEST(Sampling, MultinomialWithAndWithoutStartTable) {
    // Each draw lands in the first category whose cumulative probability exceeds the uniform; the start
    // table used above 20 categories must not change which.
    for (int ncat : {3, 20, 21, 57, 5000}) {
        std::vector<double> prob(ncat), space(ncat);
        // The weights cycle through 1 to 7 with mean near 4, so for large ncat the first category,
        // with weight 2 * ncat, holds about a third of the total.
        for (int i = 0; i < ncat; i++) prob[i] = (i % 7 + 1.0);
        prob[0] = ncat * 2.0; // a heavy first category covers several bins of the table
        double sum = 0;
        for (double p : prob) sum += p;
        for (double& p : prob) p /= sum;

        const int n = 20000;
        std::vector<int> counts(ncat), expected(ncat, 0);
        SeedRandom(99);
        MultiNomial2(n, ncat, prob.data(), counts.data(), space.data());

        std::vector<double> cdf(prob);
        for (int i = 1; i < ncat; i++) cdf[i] += cdf[i - 1];
        // The reference replays the same uniforms, so the counts can agree exactly only while
        // MultiNomial2 takes one uniform per draw, in order. The cdf was copied from prob after
        // the call, which also relies on that call leaving prob unchanged.
        SeedRandom(99);
        for (int i = 0; i < n; i++) {
            double u = RandomUniform();
            int j = static_cast<int>(std::upper_bound(cdf.begin(), cdf.end(), u) - cdf.begin());
            // upper_bound finds the first cumulative value strictly above u: with 3 categories the
            // cdf is 6/11, 8/11, 1, and u = 0.6 gives index 1. Rounding can leave the last value
            // just below 1, so an index past the end is put into the last category.
            expected[std::min(j, ncat - 1)]++;
        }
        EXPECT_EQ(counts, expected) << ncat;

        // Already cumulative probabilities, without work space.
        std::vector<int> again(ncat);
        SeedRandom(99);
        MultiNomial2(n, ncat, cdf.data(), again.data(), nullptr);
        EXPECT_EQ(again, expected) << ncat;
    }
    // The probabilities add up to 0.9. The body sits in a lambda because commas inside braces
    // would split the arguments of the EXPECT_EXIT macro.
    auto shortOfOne = [] {
        double p[] = {0.2, 0.3, 0.4}, space[3];
        int c[3];
        MultiNomial2(5, 3, p, c, space);
    };
    // The statement runs in a child process, and the pattern is matched against its standard error
    // only, so dup2 first sends standard output there.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            shortOfOne();
        },
        testing::ExitedWithCode(255), "\nError: sum P!=1 in MultiNomial2.\n");
}

TEST(Sampling, SiteRates) {
    const int ls = 4000;
    std::vector<double> rates(ls), space(5 * 4 + 1);

    // No rate variation: all ones, cumulative or not.
    SimulateSiteRates(rates.data(), 0, 4, ls, 1, space.data());
    EXPECT_TRUE(std::all_of(rates.begin(), rates.end(), [](double r) { return r == 1; }));

    // Discrete gamma: the category rates, grouped by category in increasing order, each about ls/4 times.
    double freqK[4], rK[4];
    GammaCategoryRates(freqK, rK, 0.5, 0.5, 4, 1);
    SeedRandom(5);
    SimulateSiteRates(rates.data(), 0.5, 4, ls, 0, space.data());
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
    std::vector<int> counts(4, 0);
    for (double r : rates) {
        int c = static_cast<int>(std::find(rK, rK + 4, r) - rK);
        // The lookup is by exact equality, so the simulated rates must be the very values of rK. A
        // rate not found gives c = 4, and the assertion stops before counts is indexed out of
        // range.
        ASSERT_LT(c, 4) << r;
        counts[c]++;
    }
    EXPECT_LT(ChiSquare(counts, {0.25, 0.25, 0.25, 0.25}), ChiSquareCritical(3));

    // Continuous gamma with mean 1, then as running sums ending exactly at 1.
    SeedRandom(5);
    SimulateSiteRates(rates.data(), 2, 1, ls, 0, space.data());
    double mean = 0;
    for (double r : rates) mean += r / ls;
    // The standard error of the mean is sqrt(0.5 / 4000), about 0.011, so the tolerance of four of
    // them is about 0.045.
    EXPECT_NEAR(mean, 1, 4 * std::sqrt(0.5 / ls)); // variance 1/alpha
    SimulateSiteRates(rates.data(), 2, 1, ls, 1, space.data());
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
    // Compared exactly, although 4000 rounded additions could leave a plain running sum slightly
    // off 1.
    EXPECT_EQ(rates[ls - 1], 1);
    SeedRandom(5);
    SimulateSiteRates(rates.data(), 0.5, 4, ls, 1, space.data());
    EXPECT_EQ(rates[ls - 1], 1);
}

TEST(Sampling, RandomSequence) {
    // Frequencies a little short of 1 still give states 0..3 only.
    const double pi[] = {0.1, 0.2, 0.3, 0.399995};
    const int ls = 40000;
    std::vector<char> z(ls);
    SeedRandom(3);
    RandomSequence(z.data(), ls, pi);
    std::vector<int> counts(4, 0);
    for (char c : z) {
        ASSERT_TRUE(c >= 0 && c <= 3) << static_cast<int>(c);
        counts[c]++;
    }
    // The test uses 0.4 for the last state instead of 0.399995; over 40000 sites this shifts the
    // expected count by only 0.2.
    EXPECT_LT(ChiSquare(counts, {0.1, 0.2, 0.3, 0.4}), ChiSquareCritical(3));
    auto shortOfOne = [] {
        const double bad[] = {0.1, 0.2, 0.3, 0.3};
        char s[4];
        RandomSequence(s, 4, bad);
    };
    EXPECT_EXIT(
        {
            dup2(2, 1);
            shortOfOne();
        },
        testing::ExitedWithCode(255), "\nError: sum pi != 1...\n");
}

TEST(Sampling, EvolveAlongBranch) {
    // Transition probabilities over t substitutions per site: scipy.linalg.expm of the rate matrix
    // scaled to one substitution per unit time; pi = (0.1, 0.2, 0.3, 0.4), order T C A G.
    const double hky4t03[4][4] = {
        {0.75246191256830164, 0.12363456372675126, 0.053101510159263052, 0.07080201354568405},
        {0.061817281863375623, 0.8142791944316774, 0.053101510159263031, 0.070802013545684037},
        {0.017700503386421013, 0.035401006772842025, 0.71820082073955538, 0.22869766910118158},
        {0.017700503386421013, 0.035401006772842025, 0.17152325182588624, 0.77537523801485075},
    };
    const double f84k2t03[4][4] = {
        {0.68128264275183326, 0.20249732196009193, 0.049808586552032054, 0.066411448736042739},
        {0.10124866098004598, 0.78253130373187929, 0.049808586552032047, 0.066411448736042752},
        {0.016602862184010678, 0.033205724368021355, 0.73867288106157902, 0.21151853238638901},
        {0.016602862184010678, 0.033205724368021355, 0.15863889928979166, 0.79155251415817629},
    };
    const double hky4t06[4][4] = {
        {0.57603483728082749, 0.19808966271856746, 0.09680378571454501, 0.12907171428606004},
        {0.099044831359283755, 0.67507966864011126, 0.096803785714545024, 0.12907171428606004},
        {0.032267928571515017, 0.064535857143030034, 0.55785915718140022, 0.34533705710405466},
        {0.032267928571515017, 0.064535857143030034, 0.2590027928280409, 0.64419342145741409},
    };
    const double pi[] = {0.1, 0.2, 0.3, 0.4};
    const int ls = 200000;
    std::vector<char> parent(ls), child(ls);
    SeedRandom(17);
    RandomSequence(parent.data(), ls, pi);

    // Sites are grouped by the parent's state i, and the children of each group are tested against
    // row i of P. The lambda holds parent and child by reference, so it sees whatever the latest
    // EvolveAlongBranch wrote.
    auto expectTransitions = [&](int from, int to, const double P[4][4], const char* what) {
        for (int i = 0; i < 4; i++) {
            std::vector<int> counts(4, 0);
            for (int h = from; h < to; h++)
                if (parent[h] == i) counts[child[h]]++;
            std::vector<double> row(P[i], P[i] + 4);
            EXPECT_LT(ChiSquare(counts, row), ChiSquareCritical(3)) << what << " from state " << i;
        }
    };
    // The last argument selects the model: 1 is checked against the HKY85 matrix and 0 against the
    // F84 one, with 4 and 2 as their kappa.
    EvolveAlongBranch(parent.data(), child.data(), ls, 0.3, nullptr, pi, 4, 1);
    expectTransitions(0, ls, hky4t03, "HKY85");
    EvolveAlongBranch(parent.data(), child.data(), ls, 0.3, nullptr, pi, 2, 0);
    expectTransitions(0, ls, f84k2t03, "F84");

    // Site rates: rate 0 copies the parent, rate 2 doubles the branch.
    std::vector<double> rates(ls, 2.0);
    std::fill(rates.begin(), rates.begin() + ls / 2, 0.0);
    // Rate 2 on a branch of 0.3 is compared with the matrix for 0.6.
    EvolveAlongBranch(parent.data(), child.data(), ls, 0.3, rates.data(), pi, 4, 1);
    EXPECT_TRUE(std::equal(parent.begin(), parent.begin() + ls / 2, child.begin()));
    expectTransitions(ls / 2, ls, hky4t06, "HKY85 at rate 2");

    // The child still holds the changes of the previous call, so equality shows that a branch of
    // length zero rewrites the sites.
    EvolveAlongBranch(parent.data(), child.data(), ls, 0, nullptr, pi, 4, 1);
    EXPECT_EQ(child, parent);
}

} // namespace
