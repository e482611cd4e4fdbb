/*
 * Draws series as characters on standard output, and supplies colour levels for a heat scale and
 * cell centres for a triangular grid. The plot is built in memory as rows of text, first the frame
 * and then the points, and printed from the top row down with its axis labels. The three functions
 * are independent of each other.
 */
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "summaries.h"
#include "utils.h"

int TextPlotXY(int n, int nseries, const int yaxis[], const double x[], const double y[], int height, int width,
               int axisFormat) {
    static const char symbol[] = "*~^@";
    if (n < 1 || nseries < 1) {
        printf("err: nothing to plot\n");
        return -1;
    }
    if (height < 1 || width < 1) {
        printf("err: grid of %d x %d\n", height, width);
        return -1;
    }
    if (nseries > 4) {
        printf("err: %d series, at most 4 can be plotted\n", nseries);
        return -1;
    }
    int naxis = 1;
    for (int s = 0; s < nseries; s++) {
        if (yaxis[s] != 0 && yaxis[s] != 1) {
            printf("err: y axis %d\n", yaxis[s]);
            return -1;
        }
        if (nseries > 1 && yaxis[s] == 1) naxis = 2;
    }
    // A single series goes left even if yaxis says 1. This must agree with naxis, because dy[1] is
    // set only when naxis is 2.
    auto axisOf = [&](int s) { return nseries == 1 ? 0 : yaxis[s]; };

    double xmin = x[0], xmax = x[0];
    for (int i = 1; i < n; i++) {
        if (x[i] < xmin) xmin = x[i];
        if (x[i] > xmax) xmax = x[i];
    }
    double ymin[2] = {1e32, 1e32}, ymax[2] = {-1e32, -1e32};
    for (int s = 0; s < nseries; s++) {
        int ax = axisOf(s);
        for (int i = 0; i < n; i++) {
            double v = y[size_t(s) * n + i];
            if (v < ymin[ax]) ymin[ax] = v;
            if (v > ymax[ax]) ymax[ax] = v;
        }
    }
    // Constant x is only reported: dx is then 0 and the points fall in column 0.
    if (xmin == xmax) printf("no variation in x?\n");
    double dx = (xmax - xmin) / width, dy[2];
    for (int ax = 0; ax < naxis; ax++) dy[ax] = (ymax[ax] - ymin[ax]) / height;

    printf("\n%10s", "legend: ");
    for (int s = 0; s < nseries; s++) printf("%2c", symbol[s]);
    printf("\n%10s", "y axies: ");
    if (naxis == 2)
        for (int s = 0; s < nseries; s++) printf("%2d", yaxis[s]);
    printf("\nx   : (%10.2e, %10.2e)", xmin, xmax);
    printf("\ny[1]: (%10.2e, %10.2e)\n", ymin[0], ymax[0]);
    if (naxis == 2) printf("y[2]: (%10.2e, %10.2e)  \n", ymin[1], ymax[1]);

    std::vector<std::string> grid(size_t(height) + 1, std::string(size_t(width) + 1, ' '));
    for (int r = 0; r <= height; r++) grid[r][0] = grid[r][width] = r % 5 == 0 ? '+' : '|';
    for (int c = 0; c <= width; c++) grid[0][c] = grid[height][c] = c % 10 == 0 ? '+' : '-';

    for (int s = 0; s < nseries; s++) {
        int ax = axisOf(s);
        for (int i = 0; i < n; i++) {
            // Both searches round to the nearest grid line. With xmin 0 and dx 1, x = 3.4 stops at
            // column 3 and 3.6 at column 4. The bounds on c and j keep the point on the grid even
            // if no comparison succeeds.
            int c = 0, j = 0;
            while (c < width && !(x[i] <= xmin + (c + 0.5) * dx)) c++;
            double v = y[size_t(s) * n + i];
            while (j < height && !(v <= ymin[ax] + (j + 0.5) * dy[ax])) j++;
            char& cell = grid[height - j][c];
            // A cell that already holds a point turns into '&', even when both points are of one
            // series.
            cell = cell == ' ' || cell == '-' || cell == '+' ? symbol[s] : '&';
        }
    }

    const char* format = axisFormat ? "%*.*f " : "%*.*e ";
    printf("\n");
    for (int r = 0; r <= height; r++) {
        // Labels stand on the rows with '+' marks. Row 0 is the top, so its value is ymin + height
        // * dy, the maximum.
        if (r % 5 == 0)
            printf(format, 9, 2, ymin[0] + (height - r) * dy[0]);
        else
            printf("%10s", "");
        printf("%s", grid[r].c_str());
        if (naxis == 2 && r % 5 == 0) printf(format, 9, 2, ymin[1] + (height - r) * dy[1]);
        printf("\n");
    }
    printf("    ");
    for (int c = 0; c <= width; c += 10) printf(format, 9, 2, xmin + c * dx);
    printf("\n%*s\n", width / 2 + 11, "x");
    return 0;
}

void HeatToRGB(double t, int* red, int* green, int* blue) {
    if (t > 1) ErrorExit("temperature rescaling needed");
    // Negative values of the polynomials are reflected, not cut to 0: at t = 1 green comes to
    // about -11.7 and gives 11.
    auto level = [](double v) {
        double a = std::fabs(v);
        return a > 255 ? 255 : static_cast<int>(a);
    };
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
    *red = level(-5157.3 * t4 + 9681.4 * t3 - 5491.9 * t2 + 1137.7 * t + 6.2168);
    *green = level(-1181.4 * t3 + 964.8 * t2 + 203.66 * t + 1.2028);
    *blue = level(92.463 * t3 - 595.92 * t2 + 481.11 * t + 21.769);
}

void TernaryGridPoint(int* row, int* col, double* px, double* py, int k, int n) {
    // Rows 0 to r - 1 hold r * r cells, so the root of k, rounded down, is the row. For k = 5 and
    // n = 3 this gives row 2, column 1 and the centre (2/9, 2/9). k runs from 0 to n * n - 1.
    int r = static_cast<int>(std::sqrt(static_cast<double>(k)));
    int c = k - r * r, p = c / 2, q = c % 2;
    *row = r;
    *col = c;
    *px = (3.0 * p + q + 1) / (3.0 * n);
    *py = (3.0 * (n - r) + q - 2) / (3.0 * n);
}
