#include "random.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "distributions.h"

// The whole state of the generator; runs that seed it alike draw alike.
static uint32_t rngState = 123456757u;

// Peak shift and spread of the two-peaked variate, valid once SeedRandom has run.
static double twinPeakShift = 0, twinPeakScale = 0;

void SeedRandom(unsigned int seed) {
    rngState = static_cast<uint32_t>(seed) * 127773u;
    // Squared peak distance over the within-peak variance; mean 0 and variance 1 follow.
    const double v = 8;
    twinPeakShift = std::sqrt(v / (1 + v));
    twinPeakScale = std::sqrt(1 / (1 + v));
}

double RandomUniform() {
    rngState = rngState * 69069u + 1u;
    return rngState / 4294967296.0;
}

void RandomUniformVector(double x[], int n) {
    for (int i = 0; i < n; i++) x[i] = RandomUniform();
}

double FoldIntoRange(double x, double a, double b) {
    const double width = b - a;
    if (!(width >= 1e-12)) {
        printf("\nimproper range x0=%.6g (%.6g, %.6g)\n", x, a, b);
        if (x > a && x < b) return x;
        // Reflection into so narrow an interval need not end; its middle (or a, when empty) stands in.
        return width >= 0 ? a + width / 2 : a;
    }
    if (!std::isfinite(x)) {
        printf("\nFoldIntoRange: x0=%.6g is not a number; the middle of (%.6g, %.6g) is taken\n", x, a, b);
        return a + width / 2;
    }
    // Far outside, single reflections lose the value to rounding and can cycle for ever;
    // there the same reflection is done at once through the period 2(b - a).
    for (int round = 0; round < 1000; round++) {
        if (x > a && x < b) return x;
        x = (x <= a) ? 2 * a - x : 2 * b - x;
    }
    double d = std::fmod(x - a, 2 * width);
    if (d < 0) d += 2 * width;
    if (d > width) d = 2 * width - d;
    return a + d;
}

void RandomPermutation(int x[], int n, int space[]) {
    for (int i = 0; i < n; i++) space[i] = i;
    for (int i = 0; i < n; i++) {
        int j = i + static_cast<int>(RandomUniform() * (n - i));
        x[i] = space[j];
        space[j] = space[i];
    }
}

double RandomNormal() {
    double x1, x2, s;
    do {
        x1 = 2 * RandomUniform() - 1;
        x2 = 2 * RandomUniform() - 1;
        s = x1 * x1 + x2 * x2;
    } while (s <= 0 || s >= 1);
    return x1 * std::sqrt(-2 * std::log(s) / s);
}

double RandomTwinPeak() {
    double x = twinPeakShift + twinPeakScale * RandomNormal();
    return RandomUniform() < 0.5 ? x : -x;
}

double RandomCauchy() {
    return std::tan(std::numbers::pi * (RandomUniform() - 0.5));
}

double RandomT4() {
    double x1, x2, w;
    do {
        x1 = 2 * RandomUniform() - 1;
        x2 = 2 * RandomUniform() - 1;
        w = x1 * x1 + x2 * x2;
    } while (w >= 1);
    double t = std::sqrt((4 / std::sqrt(w) - 4) * x1 * x1 / w);
    return RandomUniform() < 0.5 ? -t : t;
}

double RandomGamma(double a) {
    if (a <= 0) {
        printf("RandomGamma: no gamma variate with shape %.6g; 0 returned\n", a);
        return 0;
    }
    if (a < 1) return RandomGammaSmallShape(a);
    if (a > 1) return RandomGammaLargeShape(a);
    return -std::log(RandomUniform());
}

double RandomGammaSmallShape(double a) {
    static double lastShape = 10, t, p, uf, d;
    if (a != lastShape) {
        t = 1 - a;
        p = t / (t + a * std::exp(-t));
        // Below uf the variate is smaller than the doubles resolve; 0 is returned.
        uf = p * std::pow(1e-37 / t, a);
        d = t * std::log(t);
        lastShape = a;
    }
    for (;;) {
        double x, w, r = RandomUniform();
        if (r > p) {
            x = t - std::log((1 - r) / (1 - p));
            w = t * std::log(x) - d;
        } else if (r > uf) {
            x = t * std::pow(r / p, 1 / a);
            w = x;
        } else
            return 0;
        r = RandomUniform();
        if (1 - r <= w && r > 0 && (r * (w + 1) >= 1 || -std::log(r) <= w)) continue;
        return x;
    }
}

double RandomGammaLargeShape(double a) {
    static double lastShape = 0, b, c;
    if (a != lastShape) {
        b = a - 1;
        c = std::sqrt(3 * a - 0.75);
        lastShape = a;
    }
    for (;;) {
        double u1 = RandomUniform();
        double w = u1 - u1 * u1;
        double y = (u1 - 0.5) * c / std::sqrt(w);
        double x = b + y;
        if (x <= 0) continue;
        double u2 = RandomUniform();
        double z = 64 * w * w * w * u2 * u2;
        if (z * x < x - 2 * y * y) return x;
        if (std::log(z) < 2 * (b * std::log(x / b) - y)) return x;
    }
}

double RandomBeta(double p, double q) {
    double x = RandomGamma(p);
    double y = RandomGamma(q);
    return x / (x + y);
}

int RandomPoisson(double m) {
    // One cache for both methods, keyed by the mean.
    static double lastMean = -1, g, sq, lm;
    if (m < 12) {
        if (m != lastMean) {
            g = std::exp(-m);
            lastMean = m;
        }
        int k = -1;
        double t = 1;
        do {
            k++;
            t *= RandomUniform();
        } while (t > g);
        return k;
    }
    if (m != lastMean) {
        sq = std::sqrt(2 * m);
        lm = std::log(m);
        g = m * lm - lnGamma(m + 1);
        lastMean = m;
    }
    double k, t, y;
    do {
        do {
            y = std::tan(3.141592654 * RandomUniform());
            k = sq * y + m;
        } while (k < 0);
        k = std::floor(k);
        t = 0.9 * (1 + y * y) * std::exp(k * lm - lnGamma(k + 1) - g);
    } while (RandomUniform() > t);
    return static_cast<int>(k);
}

int RandomNegBinomial(double shape, double mean) {
    return RandomPoisson(RandomGamma(shape) * mean / shape);
}
