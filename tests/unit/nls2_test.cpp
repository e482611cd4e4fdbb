#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools.h"

namespace {

const double tk[6] = {0, 0.5, 1, 1.5, 2, 3};
const double yk[6] = {2.1, 1.45, 0.98, 0.62, 0.44, 0.2};
std::vector<double> seen; // first parameter of every residual evaluation

int Line(double x[], double r[], int, int m) {
    for (int k = 0; k < m; k++) r[k] = x[0] + x[1] * tk[k] - yk[k];
    return 0;
}
// The same line with the times centred, so that intercept and slope do not interact.
int CentredLine(double x[], double r[], int, int m) {
    for (int k = 0; k < m; k++) r[k] = x[0] + x[1] * (tk[k] - 4.0 / 3) - yk[k];
    return 0;
}
int Decay(double x[], double r[], int, int m) {
    for (int k = 0; k < m; k++) r[k] = x[0] * std::exp(-x[1] * tk[k]) - yk[k];
    return 0;
}
int AnyPoint(double[], int) {
    return 0;
}
int PositiveRate(double x[], int) {
    return x[1] > 0 ? 0 : -1;
}
int SlopeAtLeastMinusHalf(double x[], int) {
    return x[1] >= -0.5 ? 0 : -1;
}

struct Fit {
    const char* name;
    ResidualFn fun;
    AcceptFn test;
    double start[2], x[2], ss;
};

// References: numpy.linalg.lstsq for the line, scipy 1.10.1 least_squares for the decay and
// lsq_linear with the slope bounded below by -0.5 for the centred line.
TEST(Nls2, FitsKnownLeastSquares) {
    const Fit fits[] = {
        {"line", Line, AnyPoint, {1, 1}, {1.789, -0.618}, 0.27566},
        {"decay", Decay, PositiveRate, {1, 1}, {2.11270166, 0.78434831}, 0.0019132532104184344},
        {"centred line, slope on its bound",
         CentredLine,
         SlopeAtLeastMinusHalf,
         {1, 0},
         {0.965, -0.5},
         0.3568833333333336},
    };
    for (const auto& fit : fits) {
        SCOPED_TRACE(fit.name);
        double x[2] = {fit.start[0], fit.start[1]}, ss = -1;
        EXPECT_EQ(nls2(nullptr, &ss, x, 2, fit.fun, nullptr, fit.test, 6, 1e-10), 0);
        EXPECT_NEAR(x[0], fit.x[0], 1e-6);
        EXPECT_NEAR(x[1], fit.x[1], 1e-6);
        EXPECT_NEAR(ss, fit.ss, 1e-9);
        EXPECT_EQ(fit.test(x, 2), 0);
        double r[6];
        fit.fun(x, r, 2, 6);
        double check = 0;
        for (double v : r) check += v * v;
        EXPECT_EQ(ss, check); // the sum reported belongs to the point reported
    }
}

TEST(Nls2, TraceLinesCountFromOne) {
    double x[2] = {1, 1}, ss;
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    nls2(out, &ss, x, 2, Line, nullptr, AnyPoint, 6, 1e-10);
    rewind(out);
    int j, expected = 1;
    double value = -1;
    while (fscanf(out, "%d %lf", &j, &value) == 2) EXPECT_EQ(j, expected++);
    fclose(out);
    EXPECT_GT(expected, 2);
    EXPECT_NEAR(value, ss, 1e-6);
}

TEST(Nls2, BlockedEverywhereIsNotConverged) {
    // The start breaks the test, so no component can move.
    double x[2] = {1, -1}, ss = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nls2(nullptr, &ss, x, 2, Line, nullptr, SlopeAtLeastMinusHalf, 6, 1e-6), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(x[0], 1);
    EXPECT_EQ(x[1], -1);
    double r[6], ss0 = 0;
    Line(x, r, 2, 6);
    for (double v : r) ss0 += v * v;
    EXPECT_EQ(ss, ss0);
}

// Far too large a residual between 1.5 and 2.5, so the first step (to 1.92) is rejected.
int Cliff(double x[], double r[], int, int) {
    seen.push_back(x[0]);
    r[0] = x[0] - 3;
    r[1] = 0.5 * x[0] + (x[0] > 1.5 && x[0] < 2.5 ? 50 : 0);
    return 0;
}

TEST(Nls2, StepAfterRejectionUsesKeptResiduals) {
    seen.clear();
    double x[1] = {0}, ss;
    nls2(nullptr, &ss, x, 1, Cliff, nullptr, AnyPoint, 2, 1e-6);
    // evaluations: start, two for the Jacobian, trial; two for the Jacobian, trial; ...
    ASSERT_GT(seen.size(), 7u);
    EXPECT_GT(seen[3], 1.5);
    EXPECT_LT(seen[3], 2.5);
    // More damping with the same residuals gives a shorter step the same way; the rejected point's
    // residuals would send it far back.
    EXPECT_GT(seen[6], 0);
    EXPECT_LT(seen[6], seen[3]);
    EXPECT_LE(x[0], 1.5);
}

void HugeProblem() {
    dup2(2, 1);
    double x[1] = {0}, ss;
    nls2(nullptr, &ss, x, INT_MAX, Line, nullptr, AnyPoint, INT_MAX, 1e-6);
}

TEST(Nls2, RefusesWorkSpaceItCannotHave) {
    EXPECT_EXIT(HugeProblem(), testing::ExitedWithCode(255),
                "doubles of work space.*\nError: oom in nls2\\.");
}

} // namespace
