#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tools.h"

namespace {

// An n-point Gauss rule is the only rule with n nodes that integrates every polynomial of degree below 2n
// exactly, so exact moments and vanishing orthogonal polynomials at the nodes pin down every entry.

TEST(Quadrature, LegendreRulesAreExact) {
    for (int n : {10, 20, 32, 64}) {
        const double *x, *w;
        ASSERT_EQ(LegendreRule(&x, &w, n), 0);
        for (int i = 0; i < n / 2; i++) {
            if (i > 0) { EXPECT_LT(x[i - 1], x[i]) << n; }
            // The Newton step P_n/P_n' at x_i, by the three-term recurrence, is the node's own error.
            double p0 = 1, p1 = x[i];
            for (int m = 2; m <= n; m++) {
                double p2 = ((2 * m - 1) * x[i] * p1 - (m - 1) * p0) / m;
                p0 = p1;
                p1 = p2;
            }
            double derivative = n * (x[i] * p1 - p0) / (x[i] * x[i] - 1);
            EXPECT_NEAR(p1 / derivative, 0, 1e-15) << n << " " << i;
        }
        // Over [-1, 1] the even moments are 2/(2m + 1); each half-table entry stands for +-x.
        for (int m = 0; 2 * m < 2 * n; m++) {
            double sum = 0;
            for (int i = 0; i < n / 2; i++) sum += 2 * w[i] * std::pow(x[i], 2 * m);
            EXPECT_NEAR(sum, 2.0 / (2 * m + 1), 4e-15) << n << " " << m;
        }
    }
    const double *x, *w;
    LegendreRule(&x, &w, 10);
    EXPECT_EQ(x[0], 0.14887433898163122);
    EXPECT_EQ(x[4], 0.9739065285171717);
    LegendreRule(&x, &w, 64);
    EXPECT_EQ(x[31], 0.9993050417357722);
}

TEST(Quadrature, LaguerreRulesAreExact) {
    for (int n : {5, 10, 20}) {
        const double *x, *w;
        ASSERT_EQ(GaussLaguerreRule(&x, &w, n), 0);
        for (int i = 0; i < n; i++) {
            if (i > 0) { EXPECT_LT(x[i - 1], x[i]) << n; }
            // The Newton step L_n/L_n' at x_i, relative to the node; the recurrence itself loses a few
            // digits.
            double l0 = 1, l1 = 1 - x[i];
            for (int m = 1; m < n; m++) {
                double l2 = ((2 * m + 1 - x[i]) * l1 - m * l0) / (m + 1);
                l0 = l1;
                l1 = l2;
            }
            double derivative = n * (l1 - l0) / x[i];
            EXPECT_NEAR(l1 / derivative / x[i], 0, 1e-14) << n << " " << i;
        }
        // Against e^-x on [0, inf) the moments are m!.
        double factorialM = 1;
        for (int m = 0; m < 2 * n; m++) {
            if (m > 0) factorialM *= m;
            double sum = 0;
            for (int i = 0; i < n; i++) sum += w[i] * std::pow(x[i], m);
            EXPECT_NEAR(sum / factorialM, 1, 1e-12) << n << " " << m;
        }
    }
    const double *x, *w;
    GaussLaguerreRule(&x, &w, 5);
    EXPECT_EQ(x[0], 0.2635603197181409);
    EXPECT_EQ(x[4], 12.640800844275782);
}

TEST(Quadrature, UnsupportedSizes) {
    double a = 1, b = 2;
    const double *x = &a, *w = &b;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LegendreRule(&x, &w, 12), -1);
    EXPECT_EQ(GaussLaguerreRule(&x, &w, 7), -1);
    EXPECT_EQ(IntegrateLegendre([](double t) { return t; }, 0, 1, 16), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(x, &a);
    EXPECT_EQ(w, &b);
    EXPECT_EQ(out, "use 10, 20, 32 or 64 nodes for legendre.\nuse 5, 10, 20 nodes for GaussLaguerreRule.\n"
                   "use 10, 20, 32 or 64 nodes for legendre.\n");
}

TEST(Quadrature, IntegrateLegendre) {
    EXPECT_NEAR(IntegrateLegendre([](double t) { return t * t; }, 0, 3, 10), 9, 1e-13);
    EXPECT_NEAR(IntegrateLegendre([](double t) { return std::exp(t); }, -1, 1, 20),
                std::exp(1) - std::exp(-1), 1e-14);
    // An odd function over an interval off the centre: both signs of every abscissa are used.
    EXPECT_NEAR(IntegrateLegendre([](double t) { return t * t * t; }, -1, 2, 32), 15.0 / 4, 1e-13);
    EXPECT_NEAR(IntegrateLegendre([](double t) { return std::sin(t); }, 0, std::numbers::pi, 64), 2, 1e-14);
}

} // namespace
