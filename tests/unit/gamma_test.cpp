/*
 * Compares the gamma, chi-square, normal and related functions with tables of SciPy values, then
 * pins what they do at the edges of their ranges. Each tolerance follows the accuracy of the
 * method behind the function, absolute where results may be near zero and relative where they span
 * many orders of magnitude. Bad arguments are answered in three ways: a special return value such
 * as -1, a message once an iteration limit is reached, or an error that ends the program. The last
 * two are run in a child process whose output is matched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "tools.h"

namespace {

// The tolerance has two parts because the values range from 0 at x = 1 to about 1.7e9 at x = 1e8.
// There neighbouring doubles are about 2.4e-7 apart, so a fixed 3e-11 could demand more than a
// double can hold; the relative part allows about 1.7e-5.
TEST(GammaFunctions, LnGammaMatchesReference) {
    // scipy.special.gammaln.
    const double cases[][2] = {
        {1e-08, 18.42068073818021},
        {0.001, 6.907178885383853},
        {0.1, 2.252712651734206},
        {0.5, 0.5723649429247},
        {1, 0.0},
        {1.5, -0.12078223763524526},
        {2.5, 0.2846828704729192},
        {6.5, 5.662562059857141},
        {6.99, 6.560531049842762},
        {7.5, 7.534364236758734},
        {12, 17.502307845873887},
        {100, 359.1342053695754},
        {1e4, 82099.71749644238},
        {1e8, 1742068066.1038349},
    };
    // The shifted Stirling series is good to about 2e-11.
    for (const auto& c : cases) EXPECT_NEAR(lnGamma(c[0]), c[1], 3e-11 + 1e-14 * std::fabs(c[1])) << c[0];
    // Whole numbers 2 to 11 come exactly from the factorial.
    for (int n = 2; n <= 11; n++) EXPECT_NEAR(lnGamma(n), std::lgamma(static_cast<double>(n)), 1e-14) << n;
}

TEST(GammaFunctions, FactorialAndBinomial) {
    // 10 is the largest argument accepted, as 11 ends the program in FatalArguments. Zero and
    // negative numbers give 1 without an error.
    EXPECT_EQ(factorial(10), 3628800);
    EXPECT_EQ(factorial(0), 1);
    EXPECT_EQ(factorial(-3), 1);

    // n may be any real number: C(2.5, 2) = 2.5 * 1.5 / 2 = 1.875. The values for negative n carry
    // no sign: (-0.5)(-1.5)(-2.5) / 3! is -0.3125 and the table has 0.3125. A k below 0, or above
    // a whole n that is not negative, gives 0.
    struct Case {
        double n;
        int k;
        double value;
    } cases[] = {
        {5, 2, 10}, {10, 7, 120},    {-2, 1, 2},        {4, 7, 0},
        {5, -1, 0}, {2.5, 2, 1.875}, {-0.5, 3, 0.3125}, {7, 0, 1},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that Binomial sets the scale itself, to 0 when the result needs
        // no scaling.
        double scale = -1;
        EXPECT_NEAR(Binomial(c.n, c.k, &scale), c.value, 1e-12) << c.n << " " << c.k;
        EXPECT_EQ(scale, 0);
    }
    // C(1000, 500) = 2.7028824094560503e+299 (scipy.special.comb) moves into the scale.
    double scale;
    // The full value is c * exp(scale), so the check adds the scale to log(c) and compares
    // logarithms, here about 689.5.
    double c = Binomial(1000, 500, &scale);
    EXPECT_GT(scale, 0);
    EXPECT_NEAR(std::log(c) + scale, std::log(2.7028824094560503e+299), 1e-10);
}

// The caller passes lnGamma(alpha) as the third argument. For alpha = 1 the function is 1 -
// exp(-x), which gives 0.632 at x = 1.
TEST(GammaFunctions, IncompleteGammaMatchesReference) {
    // {x, alpha, scipy.special.gammainc(alpha, x)}: series and continued fraction on both sides of x = alpha.
    const double cases[][3] = {
        {0.0001, 0.01, 0.9172143470922538},
        {0.005, 0.01, 0.9537608600421977},
        {0.02, 0.01, 0.9669321313764188},
        {0.05, 0.01, 0.97554788399302},
        {0.001, 0.1, 0.526768568392445},
        {0.1, 0.1, 0.8275517595858504},
        {0.5, 0.1, 0.9414024458901334},
        {0.005, 0.5, 0.07965567455405799},
        {0.5, 0.5, 0.6826894921370859},
        {1.0, 0.5, 0.8427007929497151},
        {2.5, 0.5, 0.9746526813225317},
        {0.01, 1, 0.009950166250831952},
        {1, 1, 0.6321205588285577},
        {2, 1, 0.8646647167633873},
        {5, 1, 0.9932620530009145},
        {0.025, 2.5, 2.9209539998950114e-05},
        {1.25, 2.5, 0.22350492887667728},
        {2.5, 2.5, 0.584119813004492},
        {5.0, 2.5, 0.9247647538534878},
        {12.5, 2.5, 0.9998606662088144},
        {0.1, 10, 2.5163478067703154e-17},
        {5.0, 10, 0.03182805730620481},
        {10, 10, 0.5420702855281478},
        {20, 10, 0.9950045876916924},
        {50, 10, 0.9999999999987403},
        {1.0, 100, 3.9812808189568606e-159},
        {50.0, 100, 3.2000653245851495e-10},
        {100, 100, 0.5132987982791487},
        {200, 100, 0.9999999999999981},
        {500, 100, 1.0},
        {10.0, 1000, 0.0},
        {1000, 1000, 0.5042052441802155},
        {5000, 1000, 1.0},
    };
    // The tolerance is absolute, so rows such as 3.98e-159 only show that the result is
    // practically zero, not that its digits are right.
    for (const auto& c : cases)
        EXPECT_NEAR(IncompleteGamma(c[0], c[1], lnGamma(c[1])), c[2], 1e-10) << c[0] << " " << c[1];

    // x = 0 is valid and gives exactly 0. A negative x, or an alpha of 0 or less, returns -1,
    // which no probability can equal, so callers can test for it.
    EXPECT_EQ(IncompleteGamma(0, 2, lnGamma(2)), 0);
    EXPECT_EQ(IncompleteGamma(-1, 2, lnGamma(2)), -1);
    EXPECT_EQ(IncompleteGamma(1, 0, 0), -1);
    EXPECT_EQ(IncompleteGamma(1, -2, 0), -1);
}

TEST(GammaFunctions, QuantileChi2MatchesReference) {
    // scipy.stats.chi2.ppf(p, v).
    const double p[] = {1.01e-6, 0.001, 0.025, 0.3, 0.5, 0.9, 0.975, 0.999, 0.999998};
    // Each row has the degrees of freedom v and nine quantiles in the order of p. For v = 2 the
    // quantile is -2 ln(1 - p), so p = 0.5 gives 1.386.
    const struct {
        double v, q[9];
    } cases[] = {
        {0.1,
         {1.4263123646923779e-120, 1.1689264114573264e-60, 1.063132377982872e-32, 4.0757943774653466e-11,
          1.1147756881492512e-06, 0.1526342278183781, 1.1343475235077165, 5.472917197457349,
          16.136990420202128}},
        {0.5,
         {1.4047525387721193e-24, 1.3499395786230753e-12, 5.273202591259991e-07, 0.010982604948550948,
          0.0873476047057468, 1.5007857444736732, 3.433235299960771, 8.752888515773373, 20.076110641625945}},
        {1,
         {1.6023693329643318e-12, 1.5707971492624921e-06, 0.0009820691171752555, 0.14847186183254538,
          0.454936423119572, 2.705543454095404, 5.023886187314888, 10.827566170662733, 22.59504265975986}},
        {2,
         {2.0200010201006885e-06, 0.002001000667167068, 0.05063561596857975, 0.7133498878774648,
          1.386294361119891, 4.605170185988092, 7.377758908227871, 13.815510557964274, 26.244726754862167}},
        {5,
         {0.012947686179981077, 0.2102126026292192, 0.8312116134866625, 2.9999081327599066, 4.351460191095526,
          9.236356899781123, 12.832501994030027, 20.515005652432873, 34.38022267439871}},
        {10,
         {0.33881905406367335, 1.4787434638356647, 3.2469727802368413, 7.267218165927605, 9.34181776559197,
          15.987179172105265, 20.483177350807388, 29.58829844507442, 45.20154468220612}},
        {50,
         {15.864085182944294, 24.67390527187726, 32.357363695658655, 44.313306977324, 49.33493673397683,
          63.167121005726315, 71.42019518750642, 86.66081519040317, 110.22409095713931}},
        {200,
         {118.90087189008676, 143.8427949900008, 162.72798250184627, 189.04859871776142, 199.33372983863097,
          226.02104771968897, 241.05789550631093, 267.5405278227572, 306.0683422488071}},
        {2000,
         {1713.7439817011284, 1810.2415818699533, 1877.9460368153905, 1966.3568935157973, 1999.3333728539303,
          2081.46861602738, 2125.8423024497756, 2201.156196586629, 2305.2712818942737}},
    };
    // The tolerance is purely relative because the quantiles run from 1e-120 to 2305; with an
    // absolute one, 0 would pass for the smallest.
    for (const auto& c : cases)
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(QuantileChi2(p[i], c.v), c.q[i], 1e-8 * c.q[i]) << p[i] << " " << c.v;

    EXPECT_NEAR(QuantileChi2(0.95, 1), 3.841458820694124, 1e-8); // scipy.stats.chi2.ppf
    // A p too close to 0 or 1 is not computed but answered with 0 or 9999. The extremes of the
    // table, 1.01e-6 and 0.999998, still lie inside the computed range.
    EXPECT_EQ(QuantileChi2(5e-7, 4), 0);
    EXPECT_EQ(QuantileChi2(0.9999995, 4), 9999);
    EXPECT_EQ(QuantileChi2(0.5, 0), -1);
}

// Runs fn in a child and returns what it printed; a loop that never ends would fail the test by time-out.
template <typename Fn> void ExpectEndsSaying(Fn fn, const char* pattern) {
    // EXPECT_EXIT matches the pattern against standard error only, so dup2 sends standard output
    // there too. Exit status 0 shows that fn returned by itself rather than ending the program.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fn();
            fflush(stdout);
            exit(0);
        },
        testing::ExitedWithCode(0), pattern);
}

TEST(GammaFunctions, BadArgumentsEndTheIterations) {
    ExpectEndsSaying([] { IncompleteGamma(INFINITY, 2, lnGamma(2)); }, "IncompleteGamma.*stopped after");
    // Comparisons with NaN are false, so a test for convergence may never be met and a limit on
    // the steps has to end the loop.
    ExpectEndsSaying([] { QuantileChi2(NAN, 0.1); }, "QuantileChi2.*not settled after");
}

TEST(NormalFunctions, MatchReference) {
    // {x, scipy.stats.norm.cdf, scipy.stats.norm.logcdf}.
    const double cases[][3] = {
        {-40.0, 0.0, -804.6084420137539},
        {-20.0, 2.7536241186061556e-89, -203.9171553710973},
        {-10.5, 4.319006317809202e-26, -58.40418706107325},
        {-5.0, 2.866515718791933e-07, -15.064998393988727},
        {-1.5, 0.06680720126885807, -2.7059444008238898},
        {-1.28, 0.10027256795444206, -2.2998631213778933},
        {-0.5, 0.3085375387259869, -1.175911761593619},
        {0.0, 0.5, -0.6931471805599453},
        {0.3, 0.6179114221889526, -0.4814101615884816},
        {1.28, 0.8997274320455579, -0.10566341480985648},
        {2.0, 0.9772498680518208, -0.023012909328963486},
        {5.0, 0.9999997133484281, -2.8665161296376305e-07},
        {7.0, 0.9999999999987201, -1.2798125438866539e-12},
        {9.9, 1.0, -2.0813752194932082e-23},
        {12.0, 1.0, -1.7764821120776534e-33},
        {40.0, 1.0, -0.0},
    };
    // At 12 the CDF rounds to 1 and its logarithm would be 0, yet LogCDFStdNormal must still give
    // -1.78e-33. At -40 the CDF is 0 while the logarithm is -804.6. For 40 the tolerance itself is
    // 0, so the result must be exactly zero.
    for (const auto& c : cases) {
        EXPECT_NEAR(NormalCDF(c[0]), c[1], 1e-11 + 1e-9 * c[1]) << c[0];
        // The asymptotic tail series is good to about 1e-7 relative at 10.
        EXPECT_NEAR(LogCDFStdNormal(c[0]), c[2], 2e-7 * std::fabs(c[2])) << c[0];
    }

    // {p, scipy.stats.norm.ppf}; the rational approximation is good to 1.5e-8.
    const double quantiles[][2] = {
        {1e-15, -7.941345326170998},  {1e-08, -5.612001244174789},   {0.001, -3.090232306167813},
        {0.025, -1.9599639845400545}, {0.2, -0.8416212335729142},    {0.6, 0.2533471031357997},
        {0.975, 1.959963984540054},   {0.999999, 4.753424308817087},
    };
    for (const auto& c : quantiles) EXPECT_NEAR(NormalQuantile(c[0]), c[1], 1.5e-8) << c[0];
    EXPECT_EQ(NormalQuantile(1e-21), -999);
    // 1 - 1e-21 rounds to exactly 1 in a double, so this is the case p = 1.
    EXPECT_EQ(NormalQuantile(1 - 1e-21), 999);
    // The approximation misses the median slightly, so a result for p = 0.5 must not be tested for
    // equality with 0.
    EXPECT_NE(NormalQuantile(0.5), 0);
    EXPECT_NEAR(NormalQuantile(0.5), 0, 1.5e-8);
}

TEST(GammaFunctions, DensitiesMatchReference) {
    // scipy.stats gamma(a, scale=1/b), invgamma(a, scale=b), norm, cauchy; the gamma densities carry
    // the 2e-11 of lnGamma.
    EXPECT_NEAR(PDFGamma(0.7, 2.5, 1.5), 0.4248443059528857, 3e-11);
    // An error in lnGamma becomes a relative error of the density, so the smaller density has the
    // tighter tolerance: 0.067 * 2e-11 is about 1.3e-12.
    EXPECT_NEAR(PDFGamma(3.0, 0.4, 0.2), 0.06723103176150916, 3e-12);
    EXPECT_NEAR(PDF_IGamma(0.7, 2.5, 1.5), 0.8474572027149244, 3e-11);
    EXPECT_NEAR(PDF_IGamma(3.0, 0.4, 0.2), 0.04758789515853652, 3e-12);
    // The third argument is the variance, not the standard deviation: exp(-0.8 * 0.8 / 4) / sqrt(2
    // * pi * 2) = 0.2404. For CauchyDensity it is the scale: 1 / (2 * pi * (1 + 0.4 * 0.4)) =
    // 0.1372.
    EXPECT_NEAR(NormalDensity(1.3, 0.5, 2.0), 0.24038532470982696, 1e-15);
    EXPECT_NEAR(CauchyDensity(1.3, 0.5, 2.0), 0.13720253714818562, 1e-15);
}

TEST(GammaFunctions, FatalArguments) {
    // The messages are regular expressions, hence the escaped parentheses. lnGamma refuses 0 as
    // well as negative numbers, with the same message.
    const struct {
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { lnGamma(-1.5); }, "\nError: lnGamma not implemented for x<0.\n"},
        {[] { lnGamma(0); }, "\nError: lnGamma not implemented for x<0.\n"},
        {[] { factorial(11); }, "\nError: n>10 in factorial.\n"},
        {[] { PDFGamma(0, 1, 1); },
         "x=0.000000 a=1.000000 b=1.000000\nError: x a b outside range in PDFGamma\\(\\)"},
        {[] { PDFGamma(1, 101, 1); }, "\nError: large alpha in PDFGamma\\(\\).\n"},
        {[] { PDF_IGamma(1, 1, -1); },
         "x=1.000000 a=1.000000 b=-1.000000\nError: x a b outside range in PDF_IGamma"},
        {[] { PDF_IGamma(1, 200, 1); }, "\nError: large alpha in PDF_IGamma\\(\\).\n"},
    };
    for (const auto& c : cases) {
        // A call that returns instead of ending the program fails the test. 255 is the status that
        // exit(-1) leaves, as only the low eight bits are kept.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                c.call();
            },
            testing::ExitedWithCode(255), c.message);
    }
}

} // namespace
