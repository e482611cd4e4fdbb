#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"
#include "tools.h"

namespace {

int calls = 0;

void ResetOptimiserState() {
    CentralDiffSwitch = 0;
    SIZEp = 0;
    Iround = 0;
    nFunCalls = 0;
    noisy = 0;
    Small_Diff = 1e-6;
    calls = 0;
}

// (x0-1)^2 + 4(x1-2)^2 + (x0-1)(x1-2) + 2: Hessian [[2,1],[1,8]], minimum 2 at (1,2).
double Quadratic(double x[], int) {
    calls++;
    double a = x[0] - 1, b = x[1] - 2;
    return a * a + 4 * b * b + a * b + 2;
}

double Rosenbrock(double x[], int) {
    calls++;
    double a = 1 - x[0], b = x[1] - x[0] * x[0];
    return a * a + 100 * b * b;
}

double Curved3(double x[], int) {
    calls++;
    double b = x[1] - x[0] * x[0];
    return (x[0] - 1) * (x[0] - 1) + 10 * b * b + (x[2] - 0.5) * (x[2] - 0.5) + 0.5 * x[0] * x[2];
}

double ExpCoupled(double x[], int) {
    calls++;
    return std::exp(x[0]) - 2 * x[0] + (x[1] - 3) * (x[1] - 3) + x[0] * x[1];
}

double Parabola1(double x[], int) {
    calls++;
    return (x[0] - 0.5) * (x[0] - 0.5);
}

double CornerBowl(double x[], int) {
    calls++;
    return (x[0] + 1) * (x[0] + 1) + (x[1] + 1) * (x[1] + 1);
}

struct Problem {
    const char* name;
    MinimandFn fun;
    int n;
    double start[3];
    double xb[3][2];
    double xmin[3];
    double fmin;
    int result;
};

// Reference optima: analytic; where a bound is active scipy 1.10.1 L-BFGS-B (exact gradients,
// ftol 1e-15) reaches the same points: Curved3 (0.8, 0.64, 0.3) f 0.2 and ExpCoupled
// (-0.69314718, 1.5) f 3.0965735902799727.
TEST(Ming2, FindsBoundedOptima) {
    const double ln05 = std::log(0.5);
    const Problem problems[] = {
        {"free quadratic", Quadratic, 2, {0, 0}, {{-10, 10}, {-10, 10}}, {1, 2}, 2, 1},
        {"Rosenbrock", Rosenbrock, 2, {-1.2, 1}, {{-5, 5}, {-5, 5}}, {1, 1}, 0, 1},
        {"quadratic held at an upper bound",
         Quadratic,
         2,
         {0, 0},
         {{-10, 10}, {-10, 1.5}},
         {1.25, 1.5},
         2.9375,
         0},
        {"curved, one bound active",
         Curved3,
         3,
         {0.2, 0.5, 1.5},
         {{0, 0.8}, {-1, 1}, {0, 2}},
         {0.8, 0.64, 0.3},
         0.2,
         0},
        {"exponential, one bound active",
         ExpCoupled,
         2,
         {0.5, 0.5},
         {{-1, 2}, {0, 1.5}},
         {ln05, 1.5},
         3.0965735902799727,
         0},
        // Starts outside on both coordinates, so every parameter is held at first.
        {"Rosenbrock from outside", Rosenbrock, 2, {3, 3}, {{-2, 0.5}, {-2, 2}}, {0.5, 0.25}, 0.25, 0},
        {"one parameter held from the start", Parabola1, 1, {5}, {{0, 1}}, {0.5}, 0, 1},
        {"corner optimum, gradient outward", CornerBowl, 2, {-3, -3}, {{0, 1}, {0, 1}}, {0, 0}, 2, 0},
    };
    for (const auto& pr : problems) {
        SCOPED_TRACE(pr.name);
        ResetOptimiserState();
        const int n = pr.n;
        double x[3], space[2 * 9 + 10 * 3], f = -1;
        for (int i = 0; i < n; i++) x[i] = pr.start[i];
        EXPECT_EQ(ming2(nullptr, &f, pr.fun, nullptr, x, pr.xb, space, 1e-8, n), pr.result);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(x[i], pr.xmin[i], 1e-4) << "coordinate " << i;
            EXPECT_GE(x[i], pr.xb[i][0]);
            EXPECT_LE(x[i], pr.xb[i][1]);
        }
        EXPECT_NEAR(f, pr.fmin, 1e-8);
        EXPECT_EQ(f, pr.fun(x, n)); // the value returned belongs to the point returned
    }
}

// Ten weighted squares whose centres lie inside, below and above the box, with starts on bounds the
// gradient pulls away from: parameters are freed and held in several orders as the fit goes, so the
// inverse-Hessian rows and columns are dropped and added in many patterns. The optimum is each centre
// clamped to its box.
double TenSquares(double x[], int) {
    calls++;
    static const double centre[10] = {0.3, -2, 0.7, 3, 0.1, 0.5, -1, 0.9, 2.5, 0.4};
    double f = 0;
    for (int i = 0; i < 10; i++) {
        const double d = x[i] - centre[i];
        f += (1 + 0.7 * i) * d * d;
    }
    return f + 0.05 * (x[0] - 0.3) * (x[2] - 0.7);
}

TEST(Ming2, HoldsAndFreesManyParameters) {
    ResetOptimiserState();
    const int n = 10;
    double xb[10][2], x[10], space[2 * 100 + 10 * 10], f = -1;
    const double start[10] = {1, 0.5, 0, 0.5, 1, 0, 0.5, 0, 0.2, 1};
    for (int i = 0; i < n; i++) {
        xb[i][0] = 0, xb[i][1] = 1;
        x[i] = start[i];
    }
    EXPECT_EQ(ming2(nullptr, &f, TenSquares, nullptr, x, xb, space, 1e-10, n), 0);
    const double want[10] = {0.3, 0, 0.7, 1, 0.1, 0.5, 0, 0.9, 1, 0.4};
    for (int i = 0; i < n; i++) EXPECT_NEAR(x[i], want[i], 1e-5) << "coordinate " << i;
    EXPECT_EQ(f, TenSquares(x, n));
}

// Entry (i, j) of a test matrix: distinct, so a misplaced entry shows.
double Entry(int i, int j) {
    return 10 * i + j + 0.5;
}

TEST(Ming2Bookkeeping, DropsHeldRowsAndColumnsInPlace) {
    // Free-list positions 0..5 over parameters 7, 2, 5, 0, 3, 1; positions 0, 2 and 3 just became held,
    // so runs of kept columns are split and the first run starts past zero.
    const int k = 6, freeList[k] = {7, 2, 5, 0, 3, 1};
    int marks[8] = {1, 0, 0, 0, 0, -1, 0, -1};
    std::vector<double> H(k * k), scratch(k);
    for (int i = 0; i < k; i++)
        for (int j = 0; j < k; j++) H[i * k + j] = Entry(i, j);
    ming2detail::DropHeldRowsAndColumns(H.data(), scratch.data(), freeList, marks, k);
    const int kept[3] = {1, 4, 5};
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) EXPECT_EQ(H[a * 3 + b], Entry(kept[a], kept[b])) << a << "," << b;
}

TEST(Ming2Bookkeeping, AddsAUnitRowAndColumnInPlace) {
    const int k = 4;
    std::vector<double> H((k + 1) * (k + 1), -7);
    for (int i = 0; i < k; i++)
        for (int j = 0; j < k; j++) H[i * k + j] = Entry(i, j);
    ming2detail::AddRowAndColumn(H.data(), k);
    for (int i = 0; i <= k; i++)
        for (int j = 0; j <= k; j++)
            EXPECT_EQ(H[i * (k + 1) + j], i < k && j < k ? Entry(i, j) : i == j ? 1 : 0) << i << "," << j;
}

TEST(Ming2, LeavesInverseHessianWhenAllFree) {
    ResetOptimiserState();
    double x[2] = {0, 0}, f, space[2 * 4 + 10 * 2];
    const double xb[2][2] = {{-10, 10}, {-10, 10}};
    ASSERT_EQ(ming2(nullptr, &f, Quadratic, nullptr, x, xb, space, 1e-8, 2), 1);
    // inverse of [[2,1],[1,8]]
    const double inverse[4] = {8.0 / 15, -1.0 / 15, -1.0 / 15, 2.0 / 15};
    testutil::ExpectAllNear(space, inverse, 4, 1e-4, "inverse Hessian");
}

TEST(Ming2, NoParametersEvaluatesNothing) {
    ResetOptimiserState();
    double f = 123, space[1];
    EXPECT_EQ(ming2(nullptr, &f, Quadratic, nullptr, nullptr, nullptr, space, 1e-8, 0), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(f, 123);
}

// Expected lines worked out apart from this code: exact gradients and exact line minima of the
// quadratic give x (0.35294, 1.5) on the bound after one step and (1.25, 1.5) after the second; the
// step column lags by one iteration (0, 99, then |p| = sqrt(305) = 17.4642).
TEST(Ming2, WritesIterationLines) {
    ResetOptimiserState();
    double x[2] = {0, 0}, f, space[2 * 4 + 10 * 2];
    const double xb[2][2] = {{-10, 10}, {-10, 1.5}};
    FILE* rub = tmpfile();
    ASSERT_NE(rub, nullptr);
    EXPECT_EQ(ming2(rub, &f, Quadratic, nullptr, x, xb, space, 1e-8, 2), 0);
    EXPECT_EQ(testutil::Contents(rub), "\n  0  0.0000     21.000000  x:  0.00000   0.00000  "
                                       "\n  1 99.0000      3.742215  x:  0.35294   1.50000  "
                                       "\n  2 17.4642      2.937500  x:  1.25000   1.50000  ");
}

// Lower than everywhere else only at the start point: no step can ever succeed.
double Spike(double x[], int) {
    calls++;
    return x[0] == 0.25 ? 1 : 2 + x[0];
}

TEST(Ming2, GivesUpAfterResetAndCentralDifferencesFail) {
    ResetOptimiserState();
    double x[1] = {0.25}, f, space[2 + 10];
    const double xb[1][2] = {{0, 1}};
    FILE* rub = tmpfile();
    ASSERT_NE(rub, nullptr);
    EXPECT_EQ(ming2(rub, &f, Spike, nullptr, x, xb, space, 1e-8, 1), -1);
    EXPECT_EQ(x[0], 0.25);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(CentralDiffSwitch, 1);
    EXPECT_EQ(Iround, 10000);
    std::string text = testutil::Contents(rub);
    // failure, failure along the reset direction, failure with central differences
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 3) << text;
    EXPECT_TRUE(text.ends_with("\ncheck convergence!\n")) << text;
}

struct Recorder {
    static inline std::vector<double> seen;
    static double Fun(double x[], int n) {
        seen.insert(seen.end(), x, x + n);
        return Curved3(x, n);
    }
};

TEST(Ming2, GradientStepsInwardFromHeldBounds) {
    ResetOptimiserState();
    // x0 held at its upper bound 0.8, x1 free, x2 held at its lower bound 0
    const double x[3] = {0.8, 0.3, 0};
    const int marks[3] = {1, 0, -1};
    const double f0 = Curved3(const_cast<double*>(x), 3);
    const double exact[3] = {2 * (0.8 - 1) - 40 * 0.8 * (0.3 - 0.64), 20 * (0.3 - 0.64), 2 * (0 - 0.5) + 0.4};
    double g[3], space[6];
    struct Case {
        int central;
        double sizep;
        size_t evaluations;
    } cases[] = {{0, 99, 3}, {1, 99, 4}, {0, 0.5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch " << c.central << " SIZEp " << c.sizep);
        CentralDiffSwitch = c.central;
        SIZEp = c.sizep;
        Recorder::seen.clear();
        GradientWithBounds(3, x, f0, g, Recorder::Fun, space, marks);
        EXPECT_EQ(Recorder::seen.size(), 3 * c.evaluations);
        for (size_t k = 0; k < Recorder::seen.size(); k += 3) {
            EXPECT_LE(Recorder::seen[k], 0.8);
            EXPECT_GE(Recorder::seen[k + 2], 0.0);
        }
        // forward differences err by about the step; central ones far less
        EXPECT_NEAR(g[1], exact[1], c.evaluations == 3 ? 1e-4 : 1e-7);
        EXPECT_NEAR(g[0], exact[0], 1e-3);
        EXPECT_NEAR(g[2], exact[2], 1e-4);
    }
}

TEST(Linesearch2, MinimisesAlongDirectionWithinLimit) {
    ResetOptimiserState();
    double x0[2] = {0, 0}, p[2] = {4, 17}, space[2];
    struct Case {
        double h, limit, step;
    } cases[] = {
        {3e-4, 0.5882, 305.0 / 2480}, // exact line minimum of the quadratic
        {3e-4, 0.05, 0.05},           // minimum beyond the limit: the limit itself
        {2.0, 8.0, 305.0 / 2480},     // first trial too long: shrinks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        double f = Quadratic(x0, 2);
        double t = Linesearch2(Quadratic, &f, x0, p, c.h, c.limit, 1e-8, space, 2);
        EXPECT_NEAR(t, c.step, 1e-6);
        double at[2] = {x0[0] + t * p[0], x0[1] + t * p[1]};
        EXPECT_EQ(f, Quadratic(at, 2));
    }
}

TEST(Linesearch2, RefusesStepsItCannotTake) {
    ResetOptimiserState();
    double x0[1] = {0}, p[1] = {1}, space[1];
    const double cases[][2] = {{0, 1}, {-1, 1}, {1, 1}, {2, 1}, {0.1, 1e-11}, {NAN, 1}, {0.1, NAN}};
    for (const auto& c : cases) {
        double f = 7;
        calls = 0;
        EXPECT_EQ(Linesearch2(Parabola1, &f, x0, p, c[0], c[1], 1e-8, space, 1), 0) << c[0] << " " << c[1];
        EXPECT_EQ(f, 7);
        EXPECT_EQ(calls, 0);
    }
}

} // namespace
