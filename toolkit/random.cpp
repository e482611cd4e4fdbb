#include "random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <numbers>

#include "distributions.h"
#include "transprob.h"
#include "utils.h"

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
        printf("\nFoldIntoRange: x0=%.6g is not finite; the middle of (%.6g, %.6g) is taken\n", x, a, b);
        return a + width / 2;
    }
    // Far outside, single reflections lose the value to rounding and can cycle for ever;
    // there the same reflection is done at once through the period 2(b - a).
    for (int round = 0; round < 1000; round++) {
        if (x > a && x < b) return x;
        x = (x <= a) ? 2 * a - x : 2 * b - x;
    }
    double d = std::fmod(x - a, 2 * width);
    if (!std::isfinite(d)) return a + width / 2;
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

int AliasTableSetup(int n, const double prob[], double F[], int L[], signed char flag[]) {
    // flag: 1 for a cell at or above 1 (large), -1 below (small), 0 once paired.
    int nsmall = 0;
    for (int i = 0; i < n; i++) {
        L[i] = -9;
        F[i] = n * prob[i];
        flag[i] = F[i] >= 1 ? 1 : -1;
        if (flag[i] < 0) nsmall++;
    }
    // Large cells never grow again, so the first large one only moves forward; the first small one is
    // searched after the cell just paired, unless the large cell just turned small lies before it.
    int j = 0, k = 0;
    while (nsmall > 0) {
        while (j < n && flag[j] != -1) j++;
        while (k < n && flag[k] != 1) k++;
        if (j == n || k == n) break;
        L[j] = k;
        F[k] -= 1 - F[j];
        nsmall--;
        flag[j] = 0;
        if (F[k] < 1) {
            flag[k] = -1;
            nsmall++;
            if (k < j) j = k;
        }
    }
    return 0;
}

int AliasSampleCounts(int nsample, int n, const double F[], const int L[], int counts[]) {
    for (int i = 0; i < n; i++) counts[i] = 0;
    for (int i = 0; i < nsample; i++) {
        double r = RandomUniform() * n;
        int j = std::min(static_cast<int>(r), n - 1);
        // A cell left without an alias is full up to rounding.
        if (F[j] >= r - j || L[j] < 0)
            counts[j]++;
        else
            counts[L[j]]++;
    }
    return 0;
}

int MultiNomial2(int n, int ncat, double prob[], int counts[], double space[]) {
    // With many categories a table of start indices spares each draw the scan from the first.
    const bool useTable = ncat > 20;
    const int nM = std::min(std::max(ncat / 20, 5), 200);
    int start[200];
    for (int i = 0; i < ncat; i++) counts[i] = 0;
    const double* cdf = prob;
    if (space) {
        CopyVec(prob, space, ncat);
        for (int i = 1; i < ncat; i++) space[i] += space[i - 1];
        cdf = space;
    }
    if (std::fabs(cdf[ncat - 1] - 1) > 1e-5) ErrorExit("sum P!=1 in MultiNomial2");
    if (useTable) {
        start[0] = 0;
        for (int m = 1, j = 0; m < nM; m++) {
            while (j < ncat - 1 && cdf[j] < static_cast<double>(m) / nM) j++;
            start[m] = std::max(j - 1, 0);
        }
    }
    for (int i = 0; i < n; i++) {
        double r = RandomUniform();
        int j = 0;
        if (useTable) {
            int b = std::min(static_cast<int>(r * nM), nM - 1);
            while (b > 0 && static_cast<double>(b) / nM > r) b--;
            while (b < nM - 1 && static_cast<double>(b + 1) / nM <= r) b++;
            j = start[b];
        }
        while (j < ncat - 1 && cdf[j] <= r) j++;
        counts[j]++;
    }
    return 0;
}

// Starts the lifetime of n objects of type T in storage of the caller's double work space.
template <typename T> static T* ObjectsIn(double* at, int n) {
    T* p = reinterpret_cast<T*>(at);
    for (int i = 0; i < n; i++) new (p + i) T();
    return p;
}

int SimulateSiteRates(double rates[], double alpha, int ncatG, int ls, int cumulative, double space[]) {
    if (alpha == 0) {
        if (rates)
            for (int i = 0; i < ls; i++) rates[i] = 1;
        return 0;
    }
    if (ncatG > 1) {
        const int K = ncatG;
        double *catRate = space, *catFreq = space + K, *F = space + 2 * K;
        int* L = ObjectsIn<int>(space + 3 * K, K);
        int* counts = ObjectsIn<int>(space + 4 * K, K);
        signed char* flag = ObjectsIn<signed char>(space + 5 * K, K);
        GammaCategoryRates(catFreq, catRate, alpha, alpha, K, 1);
        AliasTableSetup(K, catFreq, F, L, flag);
        AliasSampleCounts(ls, K, F, L, counts);
        for (int i = 0, h = 0; i < K; i++)
            for (int c = 0; c < counts[i]; c++) rates[h++] = catRate[i];
    } else {
        for (int i = 0; i < ls; i++) rates[i] = RandomGamma(alpha) / alpha;
    }
    if (cumulative && ls > 0) {
        for (int i = 1; i < ls; i++) rates[i] += rates[i - 1];
        // Division rather than scaling by the reciprocal, so that the last value is exactly 1.
        const double last = rates[ls - 1];
        for (int i = 0; i < ls; i++) rates[i] /= last;
    }
    return 0;
}

int RandomSequence(char z[], int ls, const double pi[4]) {
    double cum[4];
    CopyVec(pi, cum, 4);
    for (int i = 1; i < 4; i++) cum[i] += cum[i - 1];
    if (std::fabs(cum[3] - 1) > 1e-5) ErrorExit("sum pi != 1..");
    for (int h = 0; h < ls; h++) {
        double u = RandomUniform();
        int j = 0;
        while (j < 3 && cum[j] <= u) j++;
        z[h] = static_cast<char>(j);
    }
    return 0;
}

int EvolveAlongBranch(const char parent[], char child[], int ls, double t, const double rates[],
                      const double pi[4], double kappa, int isHKY) {
    const double piY = pi[0] + pi[1], piR = pi[2] + pi[3];
    const double k1 = isHKY ? kappa : 1 + kappa / piY, k2 = isHKY ? kappa : 1 + kappa / piR;
    // Scaled so that t is the expected number of substitutions per site.
    const double a = t / (2 * (pi[0] * pi[1] * k1 + pi[2] * pi[3] * k2 + piY * piR));
    double P[16];
    for (int h = 0; h < ls; h++) {
        if (h == 0 || (rates && rates[h] != rates[h - 1])) {
            const double r = rates ? rates[h] : 1;
            PMatTN93(P, r * a * k1, r * a * k2, r * a, pi);
            for (int i = 0; i < 4; i++) {
                for (int j = 1; j < 4; j++) P[i * 4 + j] += P[i * 4 + j - 1];
                if (std::fabs(P[i * 4 + 3] - 1) > 1e-5) ErrorExit("TransP err");
            }
        }
        const double* row = P + parent[h] * 4;
        double u = RandomUniform();
        int j = 0;
        while (j < 3 && row[j] <= u) j++;
        child[h] = static_cast<char>(j);
    }
    return 0;
}
