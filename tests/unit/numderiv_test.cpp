/*
 * Checks numeric gradients, Hessians and Jacobians against closed-form derivatives, then
 * StepToBound, LineSearch and StopTest against worked-out results. Many of the test functions
 * count their calls in a shared global, and some also record where they were evaluated, so a test
 * can verify the cost and placement of evaluations as well as the answer. Direct calls made by a
 * test are counted too, so the counter has to be cleared or allowed for before it is compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <vector>

#include "testutil.h"
#include "tools.h"

namespace {

using testutil::ExpectAllNear;

int calls = 0;
std::vector<double> seen; // first coordinate of every evaluation

// Clearing the record matters as much as the counter, since tests read it from index 0 or walk all
// of it.
void Reset() {
    Small_Diff = 1e-6;
    noisy = 0;
    calls = 0;
    seen.clear();
}

// f = exp(x0) x1 + x1^2 x2 + sin(x2)
double Smooth(double x[], int) {
    calls++;
    return std::exp(x[0]) * x[1] + x[1] * x[1] * x[2] + std::sin(x[2]);
}
// H is stored row by row and is symmetric: entries 1 and 3 are both the mixed derivative in x0 and
// x1, which is exp(x0).
void SmoothDerivatives(const double x[], double g[3], double H[9]) {
    double e = std::exp(x[0]);
    g[0] = e * x[1];
    g[1] = e + 2 * x[1] * x[2];
    g[2] = x[1] * x[1] + std::cos(x[2]);
    const double h[9] = {e * x[1], e, 0, e, 2 * x[2], 2 * x[1], 0, 2 * x[1], -std::sin(x[2])};
    for (int i = 0; i < 9; i++) H[i] = h[i];
}

// 0.5 x'Ax + b'x with A = [[4,1,0],[1,3,-1],[0,-1,2]], b = (1,-2,0.5)
double Quadratic3(double x[], int) {
    // A is symmetric, so the gradient is Ax + b and the Hessian is A itself. With no third
    // derivatives, central differences have no truncation error here and only rounding remains.
    calls++;
    const double A[9] = {4, 1, 0, 1, 3, -1, 0, -1, 2}, b[3] = {1, -2, 0.5};
    double f = 0;
    for (int i = 0; i < 3; i++) {
        f += b[i] * x[i];
        for (int j = 0; j < 3; j++) f += 0.5 * x[i] * A[i * 3 + j] * x[j];
    }
    return f;
}

TEST(NumericDerivatives, GradientForwardAndCentral) {
    Reset();
    double x[3] = {0.3, -1.2, 2.0}, g[3], exact[3], H[9], space[6];
    SmoothDerivatives(x, exact, H);
    const double f0 = Smooth(x, 3);
    // Forward differences reuse f0 and need one evaluation per coordinate, 3 in all; central ones
    // need two per coordinate, 6, and are held to a tolerance a hundred times tighter.
    struct Case {
        int central, evaluations;
        double tolerance;
    } cases[] = {{0, 3, 1e-5}, {1, 6, 1e-7}};
    for (const auto& c : cases) {
        calls = 0;
        NumericGradient(3, x, f0, g, Smooth, space, c.central);
        EXPECT_EQ(calls, c.evaluations);
        ExpectAllNear(g, exact, 3, c.tolerance, "gradient, central " + std::to_string(c.central));
    }
}

TEST(NumericDerivatives, HessianOfKnownFunctions) {
    Reset();
    struct Case {
        MinimandFn fun;
        double x[3];
        double tolerance;
    } cases[] = {{Quadratic3, {0.5, -1, 3}, 1e-4}, {Smooth, {0.3, -1.2, 2.0}, 1e-4}};
    for (const auto& c : cases) {
        double x[3] = {c.x[0], c.x[1], c.x[2]}, g[3], H[9], space[6], eg[3], eH[9];
        if (c.fun == Smooth) {
            SmoothDerivatives(x, eg, eH);
        } else {
            const double A[9] = {4, 1, 0, 1, 3, -1, 0, -1, 2}, b[3] = {1, -2, 0.5};
            for (int i = 0; i < 3; i++) {
                eg[i] = b[i];
                for (int j = 0; j < 3; j++) eg[i] += A[i * 3 + j] * x[j], eH[i * 3 + j] = A[i * 3 + j];
            }
        }
        calls = 0;
        NumericHessian(3, x, c.fun(x, 3), g, H, c.fun, space);
        // The 1 is the c.fun call in the argument list above; NumericHessian itself must use 2*n*n
        // = 18 evaluations for n = 3.
        EXPECT_EQ(calls, 1 + 2 * 9);
        ExpectAllNear(H, eH, 9, c.tolerance, "Hessian");
        // the gradient comes from the doubled diagonal step: exact on a quadratic
        ExpectAllNear(g, eg, 3, c.fun == Smooth ? 1e-8 : 1e-9, "gradient");
    }
}

int Residuals(double x[], double r[], int, int) {
    calls++;
    seen.push_back(x[0]);
    r[0] = x[0] * x[0] * x[1];
    r[1] = std::sin(x[0]) + x[1];
    r[2] = std::exp(x[1]);
    r[3] = 3 * x[0] - x[1];
    return 0;
}

TEST(NumericDerivatives, JacobianUsesAbsoluteStepAtZero) {
    Reset();
    // The work space is 2n + 2m doubles for n = 2 parameters and m = 4 residuals.
    double x[2] = {0, 1.5}, J[8], space[2 * 2 + 2 * 4];
    NumericJacobian(x, J, Residuals, space, 2, 4);
    EXPECT_EQ(calls, 4);
    // A step proportional to x[0] would be zero here, so a fixed 1e-4 has to be used, with the
    // lower point evaluated first.
    EXPECT_EQ(seen[0], -1e-4);
    EXPECT_EQ(seen[1], 1e-4);
    // One row per residual, one column per parameter: the second row is cos(0) = 1 and 1, from
    // sin(x0) + x1.
    const double exact[8] = {0, 0, 1, 1, 0, std::exp(1.5), 3, -1};
    ExpectAllNear(J, exact, 8, 1e-7, "Jacobian");
    // The parameters must hold their exact starting values afterwards, with no trace of the steps.
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 1.5);
}

// Acceptable when every coordinate lies in [0, 1].
int InUnitBox(double x[], int n) {
    for (int i = 0; i < n; i++)
        if (x[i] < 0 || x[i] > 1) return -1;
    return 0;
}
// Acceptable when exactly one coordinate differs from zero.
int OneNonzero(double x[], int n) {
    // From (0, 0) a move along either axis alone passes, but a joint step changes both coordinates
    // and fails at any length. That yields a zero step although neither component of p is blocked.
    int k = 0;
    for (int i = 0; i < n; i++) k += (x[i] != 0);
    return k == 1 ? 0 : -1;
}

TEST(StepToBound, ShrinksFromTwentyAndZeroesBlockedComponents) {
    Reset();
    // The step starts at 20 and shrinks by a factor of 0.75 until the point is accepted. In the
    // second case x1 has 0.5 of room: 20 * 0.75^12 is about 0.634, too long, while 20 * 0.75^13 is
    // about 0.475 and fits. In the first case the full 20 already lands inside, at (0.4, 0.9).
    struct Case {
        AcceptFn test;
        double x[2], p[2];
        double step, pAfter[2];
    } cases[] = {
        {InUnitBox, {0.2, 0.5}, {0.01, 0.02}, 20, {0.01, 0.02}},
        {InUnitBox, {0, 0.5}, {-1, 1}, 20 * std::pow(0.75, 13), {0, 1}}, // first entry blocked
        {InUnitBox, {0, 1}, {-1, 1}, 0, {0, 0}},                         // every entry blocked
        // x itself fails the test and no shrinking of the joint step can pass it
        {OneNonzero, {0, 0}, {1, 1}, 0, {1, 1}},
    };
    for (const auto& c : cases) {
        double x[2] = {c.x[0], c.x[1]}, p[2] = {c.p[0], c.p[1]}, space[2];
        EXPECT_DOUBLE_EQ(StepToBound(2, x, p, space, c.test), c.step);
        EXPECT_EQ(p[0], c.pAfter[0]);
        EXPECT_EQ(p[1], c.pAfter[1]);
    }
}

TEST(StepToBound, ReportsNoMoveWhenNoisy) {
    Reset();
    noisy = 1;
    double x[1] = {0}, p[1] = {-1}, space[1];
    testing::internal::CaptureStdout();
    EXPECT_EQ(StepToBound(1, x, p, space, InUnitBox), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bound:no move.."), std::string::npos);
    noisy = 0;
}

double Bowl(double x) {
    calls++;
    seen.push_back(x);
    return (x - 2) * (x - 2) + 1;
}
double Shifted(double x) {
    calls++;
    return (x - 1) * (x - 1);
}
double Kink(double x) {
    calls++;
    return std::fabs(x - 2) + 1;
}
double Slope(double x) {
    calls++;
    seen.push_back(x);
    return std::exp(-x) + 0.1 * x * x;
}

TEST(LineSearch, FindsMinimumAndReturnsItsOwnValue) {
    Reset();
    // Slope's minimum solves exp(-x) = 0.2x: 1.3267246652422 (scipy.optimize.brentq).
    struct Case {
        LineFn fun;
        // xmin is the minimum within [lo, hi]: Bowl is lowest at 2, so [2.5, 10] gives 2.5 and [0,
        // 1.5] gives 1.5.
        double x0, lo, hi, step, e, xmin;
    } cases[] = {
        {Bowl, 0.5, 0, 10, 0.1, 1e-12, 2},
        {Bowl, 7, 0, 10, 0.5, 1e-12, 2},    // the bound ties with the last point inside
        {Shifted, 7, 0, 10, 0.5, 1e-12, 1}, // the bound beats the last point inside, the minimum is not on it
        {Bowl, 9, 2.5, 10, 0.5, 1e-12, 2.5},
        {Bowl, 0, 0, 10, 0.1, 1e-12, 2},
        {Bowl, 1, 0, 1.5, 0.1, 1e-12, 1.5},
        {Slope, 0.2, 0, 5, 0.3, 1e-12, 1.3267246652422},
        {Slope, 4, 0, 5, 1, 1e-12, 1.3267246652422},
        // a kink and a loose tolerance: the last trial wins while still apart from the middle point
        {Kink, 0.5, 0, 10, 0.1, 1e-4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << " in [" << c.lo << ", " << c.hi << "]");
        double x = c.x0, f = -1;
        const double xb[2] = {c.lo, c.hi};
        double r = LineSearch(c.fun, &f, &x, xb, c.step, c.e);
        EXPECT_EQ(r, x);
        // Only the Kink case has e above 1e-6, so it alone gets the looser tolerance.
        EXPECT_NEAR(x, c.xmin, c.e > 1e-6 ? 1e-4 : 1e-5);
        EXPECT_EQ(f, c.fun(x)); // the value reported is that of the point reported
    }
}

TEST(LineSearch, StartOnLowerBoundSearchesRightOnly) {
    Reset();
    double x = 0, f;
    const double xb[2] = {0, 10};
    LineSearch(Bowl, &f, &x, xb, 0.1, 1e-12);
    // Bowl is defined for negative arguments as well, so only the recorded points can reveal a
    // trial to the left of the bound.
    for (double t : seen) EXPECT_GE(t, 0);
    EXPECT_NEAR(x, 2, 1e-5);
}

TEST(LineSearch, ZeroStepEvaluatesNothing) {
    Reset();
    double x = 0.7, f = 42;
    const double xb[2] = {0, 1};
    EXPECT_EQ(LineSearch(Bowl, &f, &x, xb, 0, 1e-9), 0.7);
    EXPECT_EQ(calls, 0);
    // The 42 must survive: with a zero step no function value is available to store.
    EXPECT_EQ(f, 42);
}

void StartOutside() {
    // Sends stdout to stderr, the only stream a death test matches against.
    dup2(2, 1);
    double x = 2, f;
    const double xb[2] = {0, 1};
    LineSearch(Bowl, &f, &x, xb, 0.1, 1e-9);
}

TEST(LineSearch, StartOutsideIntervalIsFatal) {
    EXPECT_EXIT(StartOutside(), testing::ExitedWithCode(255), "Error: err LineSearch: x0 out of range");
}

// Changes are measured against 1e-6 times the size of the old value. In the first case x moves
// 5e-7 against a limit of 1e-5 and f moves 5e-5 against 1e-4, so it stops. The next two each break
// one limit, with 2e-5 in x and 2e-4 in f, which shows that both must hold. In the last case the
// limit is 1e-6 itself and x moves about 2e-6.
TEST(StopTest, RelativeAndAbsoluteChanges) {
    struct Case {
        double x0[2], x1[2], f0, f1;
        int stop;
    } cases[] = {
        {{10, 0}, {10 + 5e-7, 0}, 100, 100 + 5e-5, 1}, // relative to |x0| = 10 and |f0| = 100
        {{10, 0}, {10 + 2e-5, 0}, 100, 100, 0},
        {{10, 0}, {10, 0}, 100, 100 + 2e-4, 0},
        {{1e-9, 0}, {5e-7, 0}, 1e-9, 5e-7, 1}, // norms below e2 count as 1: absolute changes
        {{1e-9, 0}, {2e-6, 0}, 1e-9, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StopTest(c.x0, c.x1, c.f0, c.f1, 1e-6, 1e-6, 2), c.stop) << c.x1[0] << " " << c.f1;
}

} // namespace
