/*
 * Checks the random-number routines in two ways: the uniform generator must reproduce known values
 * exactly, and the other samplers must give samples that fit their theoretical distributions. The
 * fit tests seed once, run their cases in a row and compare the largest gap between empirical and
 * exact cumulative probabilities with one critical value. The generator keeps its state between
 * calls, so the cases of a test share one stream: adding, removing or reordering a case changes
 * the samples of those after it. Folding into a range and permutations are checked by direct
 * examples and by a chi-square count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "tools.h"

namespace {

// Kolmogorov-Smirnov distance between a sample and a distribution function.
double KSDistance(std::vector<double> x, const std::function<double(double)>& cdf) {
    std::sort(x.begin(), x.end());
    double n = static_cast<double>(x.size()), d = 0;
    for (size_t i = 0; i < x.size(); i++) {
        double f = cdf(x[i]);
        // The empirical distribution jumps from i/n to (i+1)/n at x[i], so the largest gap lies on
        // one side of a jump and both sides must be tried. With n = 4, i = 1 and f = 0.4 the gaps
        // are 0.15 below and 0.1 above.
        d = std::max({d, std::fabs(f - i / n), std::fabs((i + 1) / n - f)});
    }
    return d;
}

// The 0.1% critical value of the KS distance: a correct sampler stays below it with a fixed seed.
double KSCritical(int n) {
    // For the 20000 draws used below this gives about 0.0138.
    return 1.95 / std::sqrt(static_cast<double>(n));
}

TEST(Random, SeededSequenceAndVector) {
    // The draws of the 32-bit congruential recurrence, computed offline with Python integers.
    const double expected[] = {0.44138274108991027, 0.8645443392451853, 0.2129673259332776,
                               0.44023488578386605, 0.5833262060768902};
    SeedRandom(1341);
    for (double e : expected) EXPECT_EQ(RandomUniform(), e);
    // Seeding again must restart the stream, and filling a vector must take the same draws in the
    // same order as single calls.
    SeedRandom(1341);
    double v[5];
    RandomUniformVector(v, 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], expected[i]);
}

TEST(Random, UnseededSequence) {
    // A fresh process, so that no earlier test has seeded the generator.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for the child, where a plain fork would copy
    // a state that is already seeded. The child reports through its exit code, and && keeps the
    // draws in order.
    EXPECT_EXIT(
        {
            bool ok = RandomUniform() == 0.3549891230650246 && RandomUniform() == 0.7437409784179181 &&
                      RandomUniform() == 0.44563834741711617;
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Random, ContinuousVariatesFollowTheirDistributions) {
    // With these values m*m + s*s = 8/9 + 1/9 = 1, so the mixture of two normals at -m and +m has
    // unit variance.
    const double m = std::sqrt(8.0 / 9), s = 1.0 / 3;
    auto gammaCDF = [](double a) { return [a](double x) { return IncompleteGamma(x, a, lnGamma(a)); }; };
    struct Case {
        const char* name;
        std::function<double()> draw;
        std::function<double(double)> cdf;
    } cases[] = {
        {"normal", RandomNormal, NormalCDF},
        {"twin peak", RandomTwinPeak,
         [&](double x) { return 0.5 * NormalCDF((x - m) / s) + 0.5 * NormalCDF((x + m) / s); }},
        {"cauchy", RandomCauchy, [](double x) { return 0.5 + std::atan(x) / std::numbers::pi; }},
        {"t4", RandomT4, [](double x) { return 0.5 + x * (x * x + 6) / (2 * std::pow(x * x + 4, 1.5)); }},
        {"gamma 0.3", [] { return RandomGamma(0.3); }, gammaCDF(0.3)},
        {"gamma 1", [] { return RandomGamma(1); }, gammaCDF(1)},
        {"gamma 5", [] { return RandomGamma(5); }, gammaCDF(5)},
        {"gamma 1000", [] { return RandomGamma(1000); }, gammaCDF(1000)},
        // Alternating shapes must refresh the cached constants on every change.
        {"gamma 0.3 after 0.8",
         [] {
             // This draw is thrown away; it only leaves the constants set for another shape before
             // the draw that is tested.
             RandomGamma(0.8);
             return RandomGamma(0.3);
         },
         gammaCDF(0.3)},
        {"gamma 2.5 after 7",
         [] {
             RandomGamma(7);
             return RandomGamma(2.5);
         },
         gammaCDF(2.5)},
        {"beta 0.5 2", [] { return RandomBeta(0.5, 2); }, [](double x) { return CDFBeta(x, 0.5, 2, 0); }},
        {"beta 3 4", [] { return RandomBeta(3, 4); }, [](double x) { return CDFBeta(x, 3, 4, 0); }},
    };
    const int n = 20000;
    SeedRandom(1341);
    for (const auto& c : cases) {
        std::vector<double> x(n);
        for (double& xi : x) xi = c.draw();
        EXPECT_LT(KSDistance(x, c.cdf), KSCritical(n)) << c.name;
    }
}

TEST(Random, CountVariatesFollowTheirDistributions) {
    auto poisson = [](double m) {
        // Computed in logs because the test evaluates k up to 998, while k! overflows a double
        // from 171 on. For k = 0 and m = 3 this gives e^-3 = 0.0498.
        return [m](int k) { return std::exp(k * std::log(m) - m - lnGamma(k + 1.0)); };
    };
    auto negBinomial = [](double r, double m) {
        return [r, m](int k) {
            // Here m is the mean: r = 2 and m = 5 give p = 2/7, a mean of r(1-p)/p = 5 and a
            // probability of p^2 = 0.082 for zero.
            double p = r / (r + m);
            return std::exp(lnGamma(k + r) - lnGamma(k + 1.0) - lnGamma(r) + r * std::log(p) +
                            k * std::log(1 - p));
        };
    };
    struct Case {
        const char* name;
        std::function<int()> draw;
        std::function<double(int)> pmf;
    } cases[] = {
        // 11.99 and 12 sit on the two sides of the switch between the two methods.
        {"poisson 3", [] { return RandomPoisson(3); }, poisson(3)},
        {"poisson 11.99", [] { return RandomPoisson(11.99); }, poisson(11.99)},
        {"poisson 12", [] { return RandomPoisson(12); }, poisson(12)},
        {"poisson 40", [] { return RandomPoisson(40); }, poisson(40)},
        {"poisson 5 after 20",
         [] {
             RandomPoisson(20);
             return RandomPoisson(5);
         },
         poisson(5)},
        {"poisson 20 after 5",
         [] {
             RandomPoisson(5);
             return RandomPoisson(20);
         },
         poisson(20)},
        {"negative binomial 2, 5", [] { return RandomNegBinomial(2, 5); }, negBinomial(2, 5)},
    };
    const int n = 20000;
    SeedRandom(1341);
    for (const auto& c : cases) {
        std::vector<int> count(1000, 0);
        for (int i = 0; i < n; i++) {
            int k = c.draw();
            // Has to stop the test here, since a negative k would index before the start of count.
            ASSERT_GE(k, 0) << c.name;
            // Values of 999 and more share the last bin, which the comparison below leaves out.
            count[std::min(k, 999)]++;
        }
        double F = 0, Femp = 0, d = 0;
        // Both distribution functions step only at integers, so comparing them after each k finds
        // the largest gap. The critical value for continuous laws is conservative here.
        for (int k = 0; k < 999; k++) {
            F += c.pmf(k);
            Femp += count[k] / static_cast<double>(n);
            d = std::max(d, std::fabs(F - Femp));
        }
        EXPECT_LT(d, KSCritical(n)) << c.name;
    }
}

TEST(Random, GammaOfNonPositiveShapeIsZeroWithANotice) {
    for (double a : {0.0, -1.5}) {
        testing::internal::CaptureStdout();
        double x = RandomGamma(a);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(x, 0);
        // Only the word is required, so the notice may be reworded around it.
        EXPECT_NE(out.find("gamma"), std::string::npos) << out;
    }
}

TEST(Random, FoldIntoRange) {
    // Expected values follow from reflecting at the bounds until the point is inside: 2.5 on [0,
    // 1] goes to -0.5 and then 0.5; 5.5 on [1, 2] goes to -1.5, 3.5, 0.5 and then 1.5.
    struct Case {
        double x, a, b, expected;
    } cases[] = {
        {1.3, 0, 1, 0.7},     {-0.2, 0, 1, 0.2}, {0.4, 0, 1, 0.4}, {2.5, 0, 1, 0.5},
        {-3.25, -1, 2, 1.25}, {5.5, 1, 2, 1.5},  {1, 0, 1, 1}, // a point on a bound is folded back onto it
    };
    for (const auto& c : cases) EXPECT_NEAR(FoldIntoRange(c.x, c.a, c.b), c.expected, 1e-12) << c.x;

    // Far outside the interval, or not a number at all: still an end, and a value at the interval.
    const double far[] = {1e17, -3e300, INFINITY, -INFINITY, NAN};
    testing::internal::CaptureStdout();
    for (double x : far) {
        double y = FoldIntoRange(x, 0, 1);
        // Both comparisons are false for NaN, so a NaN result fails too.
        EXPECT_TRUE(y >= 0 && y <= 1) << x << " -> " << y;
    }
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    // The upper bound is a double distinct from 1 but prints as 1, which is why the message shows
    // (1, 1).
    double y = FoldIntoRange(5, 1, 1 + 1e-13);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("improper range x0=5 (1, 1)"), std::string::npos) << out;
    EXPECT_TRUE(y >= 1 && y <= 1 + 1e-13);
}

TEST(Random, PermutationsAreUniform) {
    SeedRandom(7);
    int x[3], space[3];
    std::vector<int> seen(6, 0);
    const int n = 6000;
    for (int i = 0; i < n; i++) {
        RandomPermutation(x, 3, space);
        std::vector<int> sorted(x, x + 3);
        std::sort(sorted.begin(), sorted.end());
        // Must come before the ranking loop: next_permutation would cycle forever if x were not an
        // arrangement of 0, 1, 2.
        ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2}));
        int index = 0;
        std::vector<int> perm(x, x + 3);
        // Ranks the permutation in lexicographic order by counting steps from 0 1 2: 0 2 1 gets
        // index 1 and 2 1 0 gets index 5.
        for (std::vector<int> p{0, 1, 2}; p != perm; std::next_permutation(p.begin(), p.end())) index++;
        seen[index]++;
    }
    // Chi-square with 5 degrees of freedom, 0.1% point 20.5.
    double chi2 = 0;
    // Each of the six orders is expected 1000 times; a count of 1050 would add 2.5.
    for (int c : seen) chi2 += (c - n / 6.0) * (c - n / 6.0) / (n / 6.0);
    EXPECT_LT(chi2, 20.5);
}

} // namespace
