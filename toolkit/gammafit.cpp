// Gamma fit to a mode and the 2.5% and 97.5% points.
#include <cmath>

#include "distributions.h"
#include "optimise.h"
#include "random.h"
#include "utils.h"

const double* gammaFitTiles = nullptr;
double gammaFitCDF[2];

double GammaTilesObjective(double a) {
    const double* tiles = gammaFitTiles;
    if (a <= 1) ErrorExit("a should be > 1");
    // The rate that puts the mode at tiles[0].
    const double b = (a - 1) / tiles[0];
    for (int i = 0; i < 2; i++) gammaFitCDF[i] = IncompleteGamma(tiles[i + 1] * b, a, lnGamma(a));
    // Total tail mass sought: this double a hair below 0.05 is the one fits have always been made with,
    // and the fitted shape follows it to the last digits.
    const double tailMass = 0.04999999999999993;
    return 2 * std::fabs(tailMass - (gammaFitCDF[0] + 1 - gammaFitCDF[1])) +
           std::fabs(0.025 - gammaFitCDF[0]);
}

int GammaFromModeTiles(double* a, double* b, const double tiles[3]) {
    if (!(tiles[1] < tiles[0] && tiles[0] <= tiles[2])) ErrorExit("modetiles for gamma out of range.");
    const int savedNoisy = noisy;
    noisy = 0;
    gammaFitTiles = tiles;
    // Start from the normal approximation to the two points; outside the search interval, at random inside.
    const double m = (tiles[1] + tiles[2]) / 2, s = (tiles[1] - m) / NormalQuantile(0.025);
    double a0 = m / (s * s);
    if (a0 < 1.1) a0 = 1.1 * (1 + RandomUniform());
    if (a0 > 9999) a0 = 9999 / (1 + RandomUniform());
    const double shapeRange[2] = {1.1, 9999};
    double f;
    LineSearch(GammaTilesObjective, &f, &a0, shapeRange, 0.2, 1e-15);
    *a = a0;
    *b = (a0 - 1) / tiles[0];
    noisy = savedNoisy;
    return 0;
}
