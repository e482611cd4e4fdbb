/*
 * Checks binomial, beta-binomial and beta functions against tabulated reference values, then at
 * the edges of their domains. The tests share no state and can run in any order. Results are
 * compared within tolerances, while values fixed by convention, such as 0 outside the support, are
 * compared exactly. Where a function reports trouble by printing, standard output is captured
 * around the call; where it ends the process, the call runs in a child process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "tools.h"

namespace {

TEST(Beta, BinomialProbabilities) {
    // scipy.stats.binom.pmf(k, n, p): the direct product, the p^n form and the spread logarithmic form.
    const struct {
        int n, k;
        double p, pmf;
    } cases[] = {
        {10, 3, 0.5, 0.1171875},
        {10, 3, 0.3, 0.26682793199999977},
        {50, 5, 0.1, 0.1849246008952154},
        {39, 20, 0.45, 0.0932195956139899},
        {500, 7, 0.01, 0.10475879781894526},
        {2000, 1000, 0.5, 0.017839011145854313},
        {1500, 30, 0.02, 0.07337186854952021},
        {100, 0, 0.2, 2.0370359763344975e-10},
        {100, 100, 0.2, 1.2676506002282365e-70},
        {5, 5, 0.5, 0.03125},
    };
    // The tolerance is relative, so a pmf of 1.27e-70 must still be right to about ten digits; an
    // absolute tolerance would accept 0 there.
    for (const auto& c : cases)
        EXPECT_NEAR(ProbBinomial(c.n, c.k, c.p), c.pmf, 1e-10 * c.pmf) << c.n << " " << c.k << " " << c.p;
    // No probability outside 0..n.
    for (int k : {-1, 11, -100}) EXPECT_EQ(ProbBinomial(10, k, 0.3), 0) << k;
    EXPECT_EQ(ProbBinomial(2000, 2001, 0.5), 0);
}

TEST(Beta, BetaBinomialProbabilities) {
    // scipy.stats.betabinom.pmf(k, n, p, q).
    const struct {
        int n, k;
        double p, q, pmf;
    } cases[] = {
        {10, 3, 1, 1, 0.09090909090909091},      {10, 0, 1, 1, 0.09090909090909091},
        {10, 3, 2.5, 0.7, 0.030736561097255772}, {20, 17, 0.3, 0.4, 0.032825897498878584},
        {7, 7, 5, 2, 0.19230769230769232},
    };
    // With p = q = 1 all n + 1 outcomes are equally likely, so n = 10 gives 1/11 = 0.0909 for k =
    // 3 and k = 0 alike.
    for (const auto& c : cases)
        EXPECT_NEAR(probBetaBinomial(c.n, c.k, c.p, c.q), c.pmf, 1e-13) << c.n << " " << c.k;
    // A shape parameter of zero or below gives probability 0 rather than an exit.
    EXPECT_EQ(probBetaBinomial(10, 3, 0, 1), 0);
    EXPECT_EQ(probBetaBinomial(10, 3, 1, -1), 0);
    for (int k : {-1, 11}) EXPECT_EQ(probBetaBinomial(10, k, 2, 3), 0) << k;
}

TEST(Beta, DensityAndDistributionFunction) {
    // scipy.stats.beta.pdf(x, p, q); the density at x = 1 with q = 1 is finite.
    const double densities[][4] = {
        {0.5, 2, 2, 1.5},
        {0.1, 0.5, 3, 2.401354598190363},
        {0.9, 4, 0.6, 2.7423530163551577},
        {1, 3, 1, 3.0},
        {1, 1, 1, 1.0},
        {0.3, 1, 1, 1.0},
        {1e-10, 1, 4, 3.9999999988000012},
    };
    // lnGamma's 2e-11 sets the accuracy of everything here.
    for (const auto& c : densities) EXPECT_NEAR(PDFbeta(c[0], c[1], c[2]), c[3], 1e-10 * c[3]) << c[0];

    // {x, p, q, scipy.special.betainc(p, q, x), scipy.special.betaincinv(p, q, x)}: both tails, whole and
    // fractional q, tiny results.
    const double cases[][5] = {
        {0.5, 2, 2, 0.5, 0.5},
        {0.3, 1, 1, 0.3, 0.3},
        {0.3, 2.5, 4, 0.3521975859067672, 0.27403424690100014},
        {0.6, 2.5, 4, 0.8700269788920342, 0.42276393898472187},
        {0.01, 0.5, 0.5, 0.06376856085851987, 0.0002467198171342215},
        {0.999, 0.3, 7, 0.9999999999999999, 0.49937858909921645},
        {0.2, 30, 50, 0.0001722945272179613, 0.329133079937654},
        {0.45, 30, 50, 0.915102461316821, 0.3671519766497983},
        {0.7, 3, 3.0, 0.8369199999999999, 0.6101816494690417},
        {0.95, 1, 1, 0.95, 0.95},
        {0.05, 200, 300, 4.473094421204309e-123, 0.3642228932816936},
    };
    // The first column serves twice: as x for the distribution function and as the probability to
    // invert. The two results are therefore not a round trip of each other.
    for (const auto& c : cases) {
        // The absolute term rules for tiny results: for 4.47e-123 this only demands a value within
        // 5e-11 of zero.
        EXPECT_NEAR(CDFBeta(c[0], c[1], c[2], 0), c[3], 5e-11 + 1e-9 * c[3])
            << c[0] << " " << c[1] << " " << c[2];
        EXPECT_NEAR(InverseCDFBeta(c[0], c[1], c[2], 0), c[4], 5e-11 + 1e-9 * c[4])
            << c[0] << " " << c[1] << " " << c[2];
        // A given ln B(p, q) is used as it stands.
        double lnbeta = lnGamma(c[1]) + lnGamma(c[2]) - lnGamma(c[1] + c[2]);
        // Passing 0 means ln B is not supplied. Exact equality holds only if both routes use the
        // same value of ln B.
        EXPECT_EQ(CDFBeta(c[0], c[1], c[2], lnbeta), CDFBeta(c[0], c[1], c[2], 0));
    }
    // The true value is about 6x² = 6e-32, so an exact 0 shows that x this close to an end is
    // treated as the end itself.
    EXPECT_EQ(CDFBeta(1e-16, 2, 3, 0), 0);
    EXPECT_EQ(CDFBeta(1 - 1e-16, 2, 3, 0), 1);
    EXPECT_EQ(InverseCDFBeta(0, 2, 3, 0), 0);
    EXPECT_EQ(InverseCDFBeta(1, 2, 3, 0), 1);

    testing::internal::CaptureStdout();
    // Here a bad shape is not fatal: the caller gets -1, which no probability can be, along with
    // the message.
    EXPECT_EQ(CDFBeta(0.5, 0, 2, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "p=0.0000 q=2.0000: parameter outside range in CDFBeta");
}

TEST(Beta, InverseSaysWhenItDidNotConverge) {
    // The steps shrink with the density near 0 and the 2000 rounds run out (scipy: 4.0187757e-46).
    testing::internal::CaptureStdout();
    double x = InverseCDFBeta(1e-9, 0.2, 2, 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The probability 1e-9 appears as 0.00 because it is printed with two decimals.
    EXPECT_NE(out.find("\nInverseCDFBeta(0.00, 0.20000, 2.00000) = "), std::string::npos) << out;
    EXPECT_NE(out.find("\t2000 rounds\n"), std::string::npos) << out;
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 1e-20);
}

// The unused array parameter gives this the function type InvertByLineSearch takes, so nullptr can
// be passed for it.
double Square(double x, double[]) {
    return x * x;
}
double BetaCDF(double x, double par[]) {
    return CDFBeta(x, par[0], par[1], 0);
}

TEST(Beta, InvertByLineSearch) {
    double range[] = {0, 1}, par[] = {2, 5};
    testing::internal::CaptureStdout();
    // A start outside the range is replaced by 0.5.
    EXPECT_NEAR(InvertByLineSearch(Square, 0.25, 2, nullptr, range), 0.5, 1e-7);
    // scipy.special.betaincinv(2, 5, 0.3).
    EXPECT_NEAR(InvertByLineSearch(BetaCDF, 0.3, 0.9, par, range), 0.18180347131894917, 1e-8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // Square reaches at most 1 on the range 0 to 1, so the search for 4 ends at the upper bound
    // and reports the miss.
    double x = InvertByLineSearch(Square, 4, 0.3, nullptr, range);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NE(out.find("target 4 not reached"), std::string::npos) << out;
}

TEST(Beta, FatalArguments) {
    const struct {
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // the calls.
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { PDFbeta(0, 2, 2); }, "\nError: bad x in PDFbeta.\n"},
        {[] { PDFbeta(1.01, 2, 2); }, "\nError: bad x in PDFbeta.\n"},
        {[] { InverseCDFBeta(0.5, 0, 2, 0); }, "\nError: out of range in InverseCDFBeta.\n"},
        {[] { InverseCDFBeta(0.5, 2, 0, 0); }, "\nError: out of range in InverseCDFBeta.\n"},
        {[] { InverseCDFBeta(1.5, 2, 2, 0); }, "\nError: out of range in InverseCDFBeta.\n"},
        {[] { InverseCDFBeta(-0.1, 2, 2, 0); }, "\nError: out of range in InverseCDFBeta.\n"},
    };
    // EXPECT_EXIT matches only the child's standard error, so dup2 first sends standard output
    // there. The messages are matched as regular expressions, and status 255 is what exit(-1)
    // yields.
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                dup2(2, 1);
                c.call();
            },
            testing::ExitedWithCode(255), c.message);
}

} // namespace
