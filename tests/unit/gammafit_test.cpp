#include <gtest/gtest.h>

#include <unistd.h>

#include "tools.h"

namespace {

TEST(GammaFit, FindsTheBestShape) {
    // The shape minimising the misfit, by scipy.optimize.minimize_scalar on the same objective built from
    // scipy.special.gammainc; the misfit has one minimum over [1.1, 9999] in each case. The last has a
    // moment estimate below 1.1 and starts at random.
    const struct {
        double tiles[3], a, cdfLower, cdfUpper;
    } cases[] = {
        {{0.5, 0.4, 0.7}, 56.475236626008886, 0.04493921122938554, 0.9949392108895825},
        {{1.0, 0.6, 2.0}, 11.376957196761667, 0.04052349369468479, 0.9905234946247429},
        {{10, 8, 11}, 303.0579514418854, 7.862914949536312e-05, 0.9500786290807218},
        {{1, 0.1, 10}, 1.3928624170403365, 0.008707636763795013, 0.9587076376717455},
    };
    for (const auto& c : cases) {
        noisy = 3;
        double a, b;
        ASSERT_EQ(GammaFromModeTiles(&a, &b, c.tiles), 0);
        EXPECT_EQ(noisy, 3);
        EXPECT_NEAR(a, c.a, 1e-6 * c.a) << c.tiles[0];
        EXPECT_DOUBLE_EQ(b, (a - 1) / c.tiles[0]);
        EXPECT_NEAR(gammaFitCDF[0], c.cdfLower, 1e-7) << c.tiles[0];
        EXPECT_NEAR(gammaFitCDF[1], c.cdfUpper, 1e-7) << c.tiles[0];
    }
    noisy = 0;
}

TEST(GammaFit, RandomStartUsesOneDraw) {
    const double tiles[] = {1, 0.1, 10}; // moment estimate 0.79, below the interval
    SeedRandom(1341);
    RandomUniform();
    const double second = RandomUniform();
    SeedRandom(1341);
    double a, b;
    GammaFromModeTiles(&a, &b, tiles);
    EXPECT_EQ(RandomUniform(), second);
}

TEST(GammaFit, TilesOutOfOrder) {
    // The mode may sit on the upper point but not on the lower one.
    const double onUpper[] = {0.5, 0.4, 0.5};
    double a, b;
    GammaFromModeTiles(&a, &b, onUpper);
    EXPECT_GE(a, 1.1);
    EXPECT_LE(a, 9999);
    const struct { double tiles[3]; } bad[] = {{{0.5, 0.5, 0.7}}, {{0.5, 0.6, 0.7}}, {{0.8, 0.4, 0.7}}};
    for (const auto& c : bad)
        EXPECT_EXIT(
            {
                dup2(2, 1);
                GammaFromModeTiles(&a, &b, c.tiles);
            },
            testing::ExitedWithCode(255), "\nError: modetiles for gamma out of range..\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            gammaFitTiles = onUpper;
            GammaTilesObjective(1);
        },
        testing::ExitedWithCode(255), "\nError: a should be > 1.\n");
}

} // namespace
