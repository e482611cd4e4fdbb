/*
 * Runs Newton and ming1 on small functions with known minima and checks the points, values, return
 * codes and printed text. Both routines receive the objective together with an acceptance function
 * that returns 0 for a point that may be used and -1 for one that may not, which is how a bound is
 * expressed here. One problem table drives both, and further tests cover refused starts and values
 * that ming1 must not accept. The optimiser settings are globals that outlast a call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "testutil.h"
#include "tools.h"

namespace {

// Needed ahead of an optimiser run because the settings persist: a failed ming1 run below leaves
// CentralDiffSwitch at 1, which would otherwise carry over into the next test.
void ResetOptimiserState() {
    CentralDiffSwitch = 0;
    SIZEp = 0;
    Iround = 0;
    noisy = 0;
    Small_Diff = 1e-6;
}

double Quadratic(double x[], int) {
    double a = x[0] - 1, b = x[1] - 2;
    return a * a + 4 * b * b + a * b + 2;
}
// Shifted up by one: ming1 needs a positive objective.
double Rosenbrock1(double x[], int) {
    double a = 1 - x[0], b = x[1] - x[0] * x[0];
    return a * a + 100 * b * b + 1;
}
// No term mixes x0 and x1, so holding x0 at 2 leaves x1 at the root of 4(x1 - 1) + 0.4 x1^3 = 0.
double Separable(double x[], int) {
    return (x[0] - 3) * (x[0] - 3) + 2 * (x[1] - 1) * (x[1] - 1) + 0.1 * x[1] * x[1] * x[1] * x[1];
}
// With x0 held at 2 the rest is (x1 - 1)^2 + x1 + 1, whose slope vanishes at x1 = 0.5, giving 1 +
// 0.25 + 0.5 = 1.75.
double Coupled(double x[], int) {
    return (x[0] - 3) * (x[0] - 3) + (x[1] - 1) * (x[1] - 1) + 0.5 * x[0] * x[1];
}
int AnyPoint(double[], int) {
    return 0;
}
int FirstAtMostTwo(double x[], int) {
    return x[0] > 2 ? -1 : 0;
}

struct Problem {
    const char* name;
    MinimandFn fun;
    AcceptFn test;
    double start[2], xmin[2], fmin;
};

// Separable with x0 <= 2: scipy 1.10.1 L-BFGS-B gives (2, 0.92169899), f 1.0844320533038803; the
// others are analytic.
const Problem problems[] = {
    {"quadratic", Quadratic, AnyPoint, {0, 0}, {1, 2}, 2},
    {"Rosenbrock", Rosenbrock1, AnyPoint, {-1.2, 1}, {1, 1}, 1},
    {"separable, bound active", Separable, FirstAtMostTwo, {1, 0}, {2, 0.92169899}, 1.0844320533038803},
};

TEST(Newton, FindsOptima) {
    for (const auto& pr : problems) {
        SCOPED_TRACE(pr.name);
        ResetOptimiserState();
        double x[2] = {pr.start[0], pr.start[1]}, f, space[4 + 10];
        // Newton writes its heading to stdout even with noisy at 0, so it is captured to keep the
        // test log readable.
        testing::internal::CaptureStdout();
        int r = Newton(nullptr, &f, pr.fun, nullptr, pr.test, x, space, 1e-8, 2);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 0);
        EXPECT_NEAR(x[0], pr.xmin[0], 1e-5);
        EXPECT_NEAR(x[1], pr.xmin[1], 1e-5);
        EXPECT_NEAR(f, pr.fmin, 1e-8);
        // Exact equality is intended: f must come from an evaluation at the very point returned.
        EXPECT_EQ(f, pr.fun(x, 2));
    }
}

TEST(Ming1, FindsOptima) {
    for (const auto& pr : problems) {
        SCOPED_TRACE(pr.name);
        ResetOptimiserState();
        // Work space of n*n + 9n doubles, 4 + 18 for two parameters; the one-parameter test below
        // uses 1 + 9.
        double x[2] = {pr.start[0], pr.start[1]}, f, space[4 + 18];
        EXPECT_EQ(ming1(nullptr, &f, pr.fun, nullptr, pr.test, x, space, 1e-8, 2), 0);
        EXPECT_NEAR(x[0], pr.xmin[0], 1e-5);
        EXPECT_NEAR(x[1], pr.xmin[1], 1e-5);
        EXPECT_NEAR(f, pr.fmin, 1e-8);
    }
    // With the bound active the line searches free the other coordinate: analytic optimum (2, 0.5).
    ResetOptimiserState();
    double x[2] = {1, 0}, f, space[4 + 18];
    EXPECT_EQ(ming1(nullptr, &f, Coupled, nullptr, FirstAtMostTwo, x, space, 1e-8, 2), 0);
    EXPECT_NEAR(x[0], 2, 1e-6);
    EXPECT_NEAR(x[1], 0.5, 1e-6);
    EXPECT_NEAR(f, 1.75, 1e-8);
}

TEST(Newton, PrintsItsHeadWhateverNoisyIs) {
    ResetOptimiserState();
    double x[2] = {0, 0}, f, space[4 + 10];
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    testing::internal::CaptureStdout();
    Newton(out, &f, Quadratic, nullptr, AnyPoint, x, space, 1e-8, 2);
    std::string screen = testing::internal::GetCapturedStdout();
    // The whole screen text is compared, so no iteration lines may follow while noisy is 0; for
    // the file only the beginning is fixed.
    EXPECT_EQ(screen, "\n\nIterating by Newton\tnp:     2\nInitial:  0.0000  0.0000\n");
    const std::string text = testutil::Contents(out);
    EXPECT_TRUE(text.starts_with("\n\nNewton\tnp:     2\n")) << text;
}

void NewtonFromOutside() {
    // Death tests match their pattern against stderr alone, so stdout is redirected there.
    dup2(2, 1);
    double x[2] = {3, 0}, f, space[4 + 10];
    Newton(nullptr, &f, Separable, nullptr, FirstAtMostTwo, x, space, 1e-8, 2);
}

TEST(Newton, InvalidStartIsFatal) {
    EXPECT_EXIT(NewtonFromOutside(), testing::ExitedWithCode(255), "Error: Newton\\.\\.invalid initials\\.");
}

TEST(Ming1, InvalidStartIsRefused) {
    ResetOptimiserState();
    double x[2] = {3, 0}, f = -7, space[4 + 18];
    testing::internal::CaptureStdout();
    EXPECT_EQ(ming1(nullptr, &f, Separable, nullptr, FirstAtMostTwo, x, space, 1e-8, 2), -1);
    std::string screen = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(screen.rfind("\nInvalid initials..\n", 0), 0u) << screen;
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(f, -7);
}

// Positive only at and near the start: every line search ends on a value ming1 must refuse.
double DipsBelowZero(double x[], int) {
    // Falls from 0.5 at x = 0 through zero near x = 0.293 to -0.5 at x = 1.
    return (x[0] - 1) * (x[0] - 1) - 0.5;
}

TEST(Ming1, NonPositiveValuesCountAsFailedSteps) {
    ResetOptimiserState();
    double x[1] = {0}, f, space[1 + 9];
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ming1(out, &f, DipsBelowZero, nullptr, AnyPoint, x, space, 1e-8, 1), -1);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(f, 0.5); // the value of the point kept, not of a refused trial
    EXPECT_EQ(CentralDiffSwitch, 1);
    const std::string text = testutil::Contents(out);
    EXPECT_TRUE(text.ends_with("\ncheck convergence!\n")) << text;
}

} // namespace
