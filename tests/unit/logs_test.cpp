#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "tools.h"

namespace {

// Units in the last place of want between got and want.
double Ulps(double got, double want) {
    if (got == want) return 0;
    return std::fabs(got - want) / (std::nextafter(std::fabs(want), INFINITY) - std::fabs(want));
}

TEST(LogArray, EdgeValuesGoWhereStdLogTakesThem) {
    // Mixed with normal values in blocks of four and in the tail, so both paths see every kind.
    const double special[] = {0.0, -0.0, -1.0, 4.9e-324, 1e-310, DBL_MIN, std::nextafter(DBL_MIN, 0.0),
                              DBL_MAX, INFINITY, -INFINITY, NAN, 1.0, std::nextafter(1.0, 2.0),
                              std::nextafter(1.0, 0.0), std::sqrt(2.0), std::sqrt(0.5), 2.0, 0.5};
    std::vector<double> x;
    for (double v : special) {
        x.push_back(v);
        x.push_back(0.3);
        x.push_back(7e-40);
    }
    x.push_back(1e-200); // a tail of one past the blocks of four
    std::vector<double> y(x.size());
    LogArray(x.data(), y.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); i++) {
        const double want = std::log(x[i]);
        SCOPED_TRACE(testing::Message() << "x = " << x[i]);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(y[i]));
        } else if (std::isinf(want)) {
            EXPECT_EQ(y[i], want);
        } else {
            EXPECT_LE(Ulps(y[i], want), 2);
        }
    }
    EXPECT_EQ(y[0], -INFINITY);
    EXPECT_EQ(y[3 * 11], 0.0); // log 1
}

TEST(LogArray, WithinTwoUnitsInTheLastPlaceOverTheRangeInPlace) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-740, 709), near1(0.6, 1.5);
    const int n = 200003;
    std::vector<double> x(n);
    for (int i = 0; i < n; i++) x[i] = i % 2 ? std::exp(exponent(rng)) : near1(rng);
    std::vector<double> y = x;
    LogArray(y.data(), y.data(), n);
    double worst = 0;
    for (int i = 0; i < n; i++) worst = std::max(worst, Ulps(y[i], std::log(x[i])));
    EXPECT_LE(worst, 2);
}

// Site log-likelihoods are sums of a thousand logarithms or more: an error of one sign in each would add
// up, where errors of either sign cancel.
TEST(LogArray, HasNoBiasOverSiteLikelihoods) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> logs(-200, -0.5);
    const int n = 100000;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; i++) x[i] = std::exp(logs(rng));
    LogArray(x.data(), y.data(), n);
    long double ours = 0, libm = 0;
    for (int i = 0; i < n; i++) {
        const long double exact = std::log(static_cast<long double>(x[i]));
        ours += y[i] - exact;
        libm += std::log(x[i]) - exact;
    }
    // A rounded log 2 times the exponent gives a mean error near 1e-15 here.
    EXPECT_LT(std::fabs(static_cast<double>(ours / n)), 1e-17);
    EXPECT_LT(std::fabs(static_cast<double>(ours / n)), std::fabs(static_cast<double>(libm / n)) + 1e-18);
}

} // namespace
