/*
 * Checks the character plot, the heat colour ramp and the numbering of a triangular grid, which
 * come from tools.h. Draw runs TextPlotXY with stdout captured and returns its status with all it
 * printed, so the plot tests compare whole pictures and whole messages, blanks included. The
 * colour and grid tests call their functions directly and compare numbers from small tables. Input
 * the colour ramp refuses ends the process, so that check runs in a child process.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tools.h"

namespace {

struct Plot {
    int status;
    std::string out;
};

// The capture has to start before the call and is closed when the text is fetched; x is shared by
// all series, while y holds n values for each series in turn.
Plot Draw(int n, int nseries, const int yaxis[], const double x[], const double y[], int height, int width,
          int axisFormat) {
    testing::internal::CaptureStdout();
    int status = TextPlotXY(n, nseries, yaxis, x, y, height, width, axisFormat);
    return {status, testing::internal::GetCapturedStdout()};
}

// Worked by hand from the column rule x <= xmin + (c + 0.5) dx and the level rule y <= ymin + (j + 0.5) dy:
// series 1 on the left axis (dy 0.4), series 2 on the right (dy 2). The two series meet at row 7, column 5;
// series 1 falls on the '|' border at row 4, column 20; points on '+' and '-' take the symbol.
TEST(TextPlot, TwoAxesWithOverlapsAndABorderPoint) {
    const int yaxis[] = {0, 1};
    const double x[] = {0, 1, 2, 3, 4};
    // The first five values are series 1, the last five series 2. At x = 1 the column is 5, as 0.9
    // < 1 <= 1.1; 1.1 lies on level 3 of the left axis (1.0 < 1.1 <= 1.4) and 16 on level 3 of the
    // right one (15 < 16 <= 17), which gives the shared &.
    const double y[] = {0, 1.1, 4, 3.1, 2.5, 30, 16, 20, 24, 10};
    Plot p = Draw(5, 2, yaxis, x, y, 10, 20, 1);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "\n  legend:  * ~\n y axies:  0 1\n"
                     "x   : (  0.00e+00,   4.00e+00)\n"
                     "y[1]: (  0.00e+00,   4.00e+00)\n"
                     "y[2]: (  1.00e+01,   3.00e+01)  \n\n"
                     "     4.00 ~---------*---------+    30.00 \n"
                     "          |                   |\n"
                     "          |              *    |\n"
                     "          |              ~    |\n"
                     "          |                   &\n"
                     "     2.00 +         ~         +    20.00 \n"
                     "          |                   |\n"
                     "          |    &              |\n"
                     "          |                   |\n"
                     "          |                   |\n"
                     "     0.00 *---------+---------~    10.00 \n"
                     "         0.00      2.00      4.00 \n"
                     "                    x\n");
}

// One series goes on the left axis although its entry asks for the right one; no spread in x puts every
// point in column 0.
TEST(TextPlot, OneSeriesWithoutSpreadInX) {
    const int yaxis[] = {1};
    const double x[] = {1, 1}, y[] = {-1, 1};
    Plot p = Draw(2, 1, yaxis, x, y, 5, 10, 0);
    EXPECT_EQ(p.status, 0);
    // The missing spread in x is only a notice: it comes before the legend, the plot follows and
    // the status stays 0. Height 5 gives six lines, since both end levels are drawn.
    EXPECT_EQ(p.out, "no variation in x?\n\n  legend:  *\n y axies: \n"
                     "x   : (  1.00e+00,   1.00e+00)\n"
                     "y[1]: ( -1.00e+00,   1.00e+00)\n\n"
                     " 1.00e+00 *---------+\n"
                     "          |         |\n"
                     "          |         |\n"
                     "          |         |\n"
                     "          |         |\n"
                     "-1.00e+00 *---------+\n"
                     "     1.00e+00  1.00e+00 \n"
                     "               x\n");
}

TEST(TextPlot, RefusesWhatItCannotDraw) {
    const int zeros[] = {0, 0, 0, 0, 0}, odd[] = {0, 2};
    // Ten y values cover the largest case, five series of two points, and zeros likewise has an
    // axis entry for each of the five series.
    const double x[] = {0, 1}, y[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        int n, nseries;
        const int* yaxis;
        int height, width;
        const char* message;
    } cases[] = {
        {2, 5, zeros, 10, 20, "err: 5 series, at most 4 can be plotted\n"},
        {2, 2, odd, 10, 20, "err: y axis 2\n"},
        {0, 1, zeros, 10, 20, "err: nothing to plot\n"},
        {2, 0, zeros, 10, 20, "err: nothing to plot\n"},
        {2, 1, zeros, -1, 20, "err: grid of -1 x 20\n"},
        {2, 1, zeros, 10, 0, "err: grid of 10 x 0\n"},
    };
    for (const auto& k : cases) {
        Plot p = Draw(k.n, k.nseries, k.yaxis, x, y, k.height, k.width, 0);
        EXPECT_EQ(p.status, -1) << k.message;
        // Equality with the message alone also shows that no part of a plot was printed before the
        // refusal.
        EXPECT_EQ(p.out, k.message);
    }
}

TEST(TextPlot, HeatRamp) {
    const struct {
        double t;
        int red, green, blue;
    } cases[] = {
        {0, 6, 1, 21}, {0.5, 89, 196, 124}, {1, 176, 11, 0},
        {-1, 255, 255, 255}, // every polynomial beyond 255 in size
    };
    for (const auto& k : cases) {
        // Starting at -1, which is no colour value, exposes a component that was never set.
        int r = -1, g = -1, b = -1;
        HeatToRGB(k.t, &r, &g, &b);
        EXPECT_EQ(r, k.red) << k.t;
        EXPECT_EQ(g, k.green) << k.t;
        EXPECT_EQ(b, k.blue) << k.t;
    }
    int r, g, b;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            HeatToRGB(1.01, &r, &g, &b);
        },
        testing::ExitedWithCode(255), "\nError: temperature rescaling needed.\n");
}

// Cells are counted row by row and row r has 2r + 1 of them, so k = 3 is row 1, column 3 - 1 = 2.
// The points are centroids in shares that sum to 1: the middle cell of row 1 has 2/6 for each of
// its three shares.
TEST(TextPlot, TernaryGridOfTwoRows) {
    const struct {
        int k, row, col;
        double px, py;
    } cases[] = {
        {0, 0, 0, 1.0 / 6, 4.0 / 6},
        {1, 1, 0, 1.0 / 6, 1.0 / 6},
        {2, 1, 1, 2.0 / 6, 2.0 / 6},
        {3, 1, 2, 4.0 / 6, 1.0 / 6},
    };
    for (const auto& k : cases) {
        int row = -1, col = -1;
        double px = -1, py = -1;
        TernaryGridPoint(&row, &col, &px, &py, k.k, 2);
        EXPECT_EQ(row, k.row) << k.k;
        EXPECT_EQ(col, k.col) << k.k;
        EXPECT_NEAR(px, k.px, 1e-15) << k.k;
        EXPECT_NEAR(py, k.py, 1e-15) << k.k;
    }
}

} // namespace
