/*
 * Bins samples of one or two variables, smooths them with a kernel density estimate, and writes
 * one tab-separated row per bin or cell to fout. Counting comes first; then the centre of each bin
 * is compared with every sample, so the cost grows as bins times samples. The two-variable version
 * also gives each sample its own bandwidth, found in an earlier pass over all pairs of samples.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>
#include <vector>

#include "summaries.h"
#include "utils.h"

// The kernel is a parabola scaled to unit variance, zero beyond sqrt(5) bandwidths. freq holds
// shares of the samples, not divided by the bin width b, so it is not on the scale of the density
// printed beside it.
int DensityHistogram1D(FILE* fout, const double y[], int n, int nbin, double a, double b, double h,
                       double freq[]) {
    if (nbin < 1) {
        printf("\nDensityHistogram1D: needs at least one bin\n");
        return -1;
    }
    // The bins are filled in one sweep that never moves back, which needs ascending samples.
    std::vector<double> sorted;
    if (n > 0 && !std::is_sorted(y, y + n)) {
        try {
            sorted.assign(y, y + n);
        } catch (const std::bad_alloc&) { ErrorExit("oom in DensityHistogram1D"); }
        std::sort(sorted.begin(), sorted.end());
        y = sorted.data();
    }
    for (int i = 0; i < nbin; i++) freq[i] = 0;
    // A value on an upper edge stays in the lower bin, and values outside the range land in the
    // first or last bin: with a = 0, b = 1 and 3 bins, 1.0 goes to bin 0 and 7.5 to bin 2.
    for (int j = 0, i = 0; j < n; j++) {
        while (i < nbin - 1 && a + (i + 1) * b < y[j]) i++;
        freq[i] += 1.0 / n;
    }
    const double end = a + nbin * b;
    for (int j = 0; j < nbin; j++) {
        const double x = a + (j + 0.5) * b;
        double density = 0;
        for (int m = 0; m < n; m++) {
            double t = std::fabs(x - y[m]) / h;
            if (t > 2.23606797749979) continue;
            // A sample farther off than the nearer end of the range on its side stands for its mirror image.
            double w = (y[m] - x > x - a || x - y[m] > end - x) ? 2 : 1;
            density += (0.75 - 0.15 * t * t) * 0.4472135954999579 * w / (n * h);
        }
        fprintf(fout, "%.6f\t%.6f\t%.6f\t%.6f\n", x, freq[j], density, 0.0);
    }
    return 0;
}

// space must hold 3 * nbin * nbin + n doubles: histogram, fixed-bandwidth density, adaptive
// density, then one weight per sample. A nonzero triangle leaves out cells whose centre
// coordinates sum to more than 1.
int DensityHistogram2D(FILE* fout, const double y1[], const double y2[], int n, int nbin, double a1, double a2,
                       double b1, double b2, const double S[4], double h, double space[], int triangle) {
    const double s11 = S[0], s12 = S[1], s22 = S[3], u = s22 * s11 - s12 * s12;
    // The negated tests also reject values that are not a number.
    if (n < 1 || nbin < 1 || !(b1 > 0) || !(b2 > 0) || !(h > 0) || !(u > 0) || !(s11 > 0)) {
        printf("\nDensityHistogram2D: needs samples, bins, positive widths and a positive definite S\n");
        return -1;
    }
    const double h2 = h * h, uh2 = u * h2;
    const size_t cells = size_t(nbin) * nbin;
    double *H = space, *D1 = H + cells, *D2 = D1 + cells, *weight = D2 + cells;
    for (size_t i = 0; i < 3 * cells; i++) space[i] = 0;

    for (int i = 0; i < n; i++) {
        int k = 0, l = 0;
        while (k < nbin - 1 && !(y1[i] <= a1 + (k + 1) * b1)) k++;
        while (l < nbin - 1 && !(y2[i] <= a2 + (l + 1) * b2)) l++;
        H[size_t(k) * nbin + l] += 1.0 / n;
    }

    const double c = 2 / (std::sqrt(u) * n * h2 * std::numbers::pi);
    char timeText[32];
    double meanLog = 0;
    for (int i = 0; i < n; i++) {
        double lambda = 0;
        // The sum includes sample i itself, where Q is 0, so for finite data lambda is at least 1
        // and its logarithm is finite.
        for (int m = 0; m < n; m++) {
            double d1 = y1[i] - y1[m], d2 = y2[i] - y2[m];
            double Q = (s22 * d1 * d1 - 2 * s12 * d1 * d2 + s11 * d2 * d2) / uh2;
            if (Q < 1) lambda += 1 - Q;
        }
        weight[i] = lambda;
        meanLog += std::log(lambda) / n;
        if ((i + 1) % 1000 == 0) printf("\r\tGetting weights: %2d/%d  %s", i + 1, n, ElapsedTime(timeText));
    }
    const double G = std::exp(meanLog);
    for (int i = 0; i < n; i++) {
        // t is the sample's own bandwidth factor: a lambda of 4 times the geometric mean G gives t
        // = 0.5 and weight 4, a kernel half as wide in each direction and 4 times as high.
        double t = std::pow(weight[i] / G, -0.5);
        weight[i] = 1 / (t * t);
    }
    if (n > 1000) printf("\r");
    printf("\t\tSmoothing and printing.\n");

    auto outside = [&](int k, int l) { return triangle && a1 + (k + 0.5) * b1 + a2 + (l + 0.5) * b2 > 1; };
    for (int k = 0; k < nbin; k++) {
        const double x1 = a1 + (k + 0.5) * b1;
        for (int l = 0; l < nbin; l++) {
            if (outside(k, l)) continue;
            const double x2 = a2 + (l + 0.5) * b2;
            double fixed = 0, adaptive = 0;
            for (int m = 0; m < n; m++) {
                double d1 = x1 - y1[m], d2 = x2 - y2[m];
                double Q = (s22 * d1 * d1 - 2 * s12 * d1 * d2 + s11 * d2 * d2) / uh2;
                if (Q < 1) fixed += 1 - Q;
                if (weight[m] * Q < 1) adaptive += (1 - weight[m] * Q) * weight[m];
            }
            D1[size_t(k) * nbin + l] = fixed;
            D2[size_t(k) * nbin + l] = adaptive;
        }
    }
    for (size_t i = 0; i < cells; i++) {
        D1[i] *= c;
        D2[i] *= c;
    }
    // Cells (k, l) and (l, k) are averaged as mirror images, which presumes the same start and bin
    // width on both axes.
    if (triangle == 2) {
        for (int k = 0; k < nbin; k++)
            for (int l = 0; l <= k; l++) {
                if (a1 + (k + 0.5) * b1 + a2 + (l + 0.5) * b2 > 1) continue;
                size_t kl = size_t(k) * nbin + l, lk = size_t(l) * nbin + k;
                for (double* D : {H, D1, D2}) D[kl] = D[lk] = (D[kl] + D[lk]) / 2;
            }
    }
    for (int k = 0; k < nbin; k++)
        for (int l = 0; l < nbin; l++) {
            if (outside(k, l)) continue;
            size_t kl = size_t(k) * nbin + l;
            fprintf(fout, "%.6f\t%.6f\t%.6f\t%.6f\t%.6f\n", a1 + (k + 0.5) * b1, a2 + (l + 0.5) * b2, H[kl], D1[kl],
                    D2[kl]);
        }
    return 0;
}
