// Discrete-gamma category rates, the auto-discrete-gamma matrix and the bivariate normal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "distributions.h"
#include "utils.h"

static constexpr double TwoPi = 2 * std::numbers::pi;

int GammaCategoryRates(double freqK[], double rK[], double alpha, double beta, int K, int useMean) {
    const double factor = K * alpha / beta;
    if (K < 2) {
        // One category holds the whole distribution; its rate is the mean.
        if (K == 1) {
            rK[0] = factor;
            freqK[0] = 1;
        }
        return 0;
    }
    if (useMean) {
        double lnga1 = lnGamma(alpha + 1);
        for (int i = 0; i < K - 1; i++) freqK[i] = QuantileChi2((i + 1.0) / K, 2 * alpha) / (2 * beta);
        // The mean of a gamma within (0, c) is (alpha/beta) P(alpha + 1, c beta).
        for (int i = 0; i < K - 1; i++) freqK[i] = IncompleteGamma(freqK[i] * beta, alpha + 1, lnga1);
        rK[0] = freqK[0] * factor;
        rK[K - 1] = (1 - freqK[K - 2]) * factor;
        for (int i = 1; i < K - 1; i++) rK[i] = (freqK[i] - freqK[i - 1]) * factor;
    } else {
        for (int i = 0; i < K; i++) rK[i] = QuantileChi2((2.0 * i + 1) / (2.0 * K), 2 * alpha) / (2 * beta);
        double t = 0;
        for (int i = 0; i < K; i++) t += rK[i];
        t = factor / t;
        for (int i = 0; i < K; i++) rK[i] *= t;
    }
    for (int i = 0; i < K; i++) freqK[i] = 1.0 / K;
    return 0;
}

int AutoDiscreteGammaMatrix(double M[], double freqK[], double rK[], double* rho1, double alpha, double rho,
                            int K) {
    double* cut = freqK;
    for (int i = 0; i < K - 1; i++) cut[i] = NormalQuantile((i + 1.0) / K);
    // The last cut point stands for infinity.
    cut[K - 1] = 20;
    for (int i = 0; i < K; i++)
        for (int j = 0; j < K; j++) M[i * K + j] = LBinormal(-cut[i], -cut[j], rho);

    // Cells from the joint distribution function, last anti-diagonal first, so that every cell read
    // still holds its cumulative value.
    for (int s = 2 * K - 2; s >= 0; s--) {
        for (int i = std::max(0, s - K + 1); i <= std::min(s, K - 1); i++) {
            int j = s - i;
            double v = M[i * K + j];
            if (i > 0) v -= M[(i - 1) * K + j];
            if (j > 0) v -= M[i * K + j - 1];
            if (i > 0 && j > 0) v += M[(i - 1) * K + j - 1];
            M[i * K + j] = K * v;
            if (K * v < 0) printf("M(%d,%d) =%12.8f<0\n", i + 1, j + 1, K * v);
        }
    }
    // Rounding near rho = 1 can leave cells below 0; such a row is clamped and made to sum to 1 again.
    for (int i = 0; i < K; i++) {
        double* row = M + i * K;
        if (std::none_of(row, row + K, [](double m) { return m < 0; })) continue;
        double sum = 0;
        for (int j = 0; j < K; j++) sum += (row[j] = std::max(row[j], 0.0));
        for (int j = 0; j < K; j++) row[j] /= sum;
    }

    GammaCategoryRates(freqK, rK, alpha, alpha, K, 1);
    double joint = 0, square = 0;
    for (int i = 0; i < K; i++)
        for (int j = 0; j < K; j++) joint += freqK[i] * M[i * K + j] * rK[i] * rK[j];
    for (int i = 0; i < K; i++) square += freqK[i] * rK[i] * rK[i];
    *rho1 = (joint - 1) / (square - 1);
    return 0;
}

namespace {

// A sum held as S e^E, so that terms far below or above double range can be added.
struct LogScaledSum {
    double S, E;
    void Add(double coef, double e) {
        // Rescale only when a term outgrows the reference by e^30, which keeps S well inside range.
        if (e > E + 30) {
            S *= std::exp(E - e);
            E = e;
        }
        S += coef * std::exp(e - E);
    }
};

// Log of p1 - p2 from the logs of the two.
double LogDifference(double lnP1, double lnP2) {
    double m = std::max(lnP1, lnP2), r = std::exp(lnP1 - m) - std::exp(lnP2 - m);
    return r > 0 ? std::log(r) + m : -1e300;
}

// P(X > h, Y > k) by Drezner and Wesolowsky as given by Genz. The reflecting form turns negative r into
// positive r and leaves out the series once r is within 1e-10 of 1.
double BinormalUpper(double h, double k, double r, bool reflecting) {
    const double *x, *w;
    int ng = std::fabs(r) < 0.3 ? 10 : 20;
    LegendreRule(&x, &w, ng);
    if (h > k) std::swap(h, k);
    if (std::fabs(r) > 1) ErrorExit("|r| > 1 in LBinormal");
    bool reflected = reflecting && r < 0;
    if (reflected) {
        h = -h;
        r = -r;
    }
    double L, hk = h * k;
    if (std::fabs(r) < 0.925) {
        double B = 0, asr = 0;
        // Below 1e-10 the correlation adds nothing a double can hold.
        if (std::fabs(r) > 1e-10) {
            double hs = (h * h + k * k) / 2;
            asr = std::asin(r) / 2;
            for (int i = 0; i < ng / 2; i++) {
                double sn1 = std::sin(asr * (1 - x[i])), sn2 = std::sin(asr * (1 + x[i]));
                B += w[i] * (std::exp((hk * sn1 - hs) / (1 - sn1 * sn1)) +
                             std::exp((hk * sn2 - hs) / (1 - sn2 * sn2)));
            }
        }
        L = NormalCDF(-h) * NormalCDF(-k) + B * asr / TwoPi;
    } else {
        double s = r > 0 ? 1 : -1, kp = s * k, hkp = s * hk, B = 0;
        if (std::fabs(r) < (reflecting ? 0.9999999999 : 1)) {
            double as = 1 - r * r, a = std::sqrt(as), bs = (h - kp) * (h - kp), b = std::sqrt(bs);
            double c = (4 - hkp) / 8, d = (12 - hkp) / 16, A = -(bs / as + hkp) / 2;
            // Terms with exponents below -500 are zero in double precision.
            if (A > -500)
                B = a * std::exp(A) * (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
            if (hkp > -500)
                B -= std::exp(-hkp / 2) * std::sqrt(TwoPi) * NormalCDF(-b / a) * b *
                     (1 - c * bs * (1 - d * bs / 5) / 3);
            a /= 2;
            for (int i = 0; i < ng / 2; i++) {
                for (double xi : {1 - x[i], 1 + x[i]}) {
                    double xs = (a * xi) * (a * xi), rs = std::sqrt(1 - xs);
                    A = -(bs / xs + hkp) / 2;
                    if (A > -500)
                        B += a * w[i] * std::exp(A) *
                             (std::exp(-hkp * (1 - rs) / (2 * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs)));
                }
            }
            B = -B / TwoPi;
        }
        if (r > 0)
            L = B + NormalCDF(-std::max(h, k));
        else
            L = -B + (h + k < 0 ? NormalCDF(-h) - NormalCDF(k) : 0);
    }
    if (reflected) L = NormalCDF(-k) - L;
    if (L < -1e-12) printf("L = %.9g very negative.  Let me know please.\n", L);
    return std::max(L, 0.0);
}

// The same probability on the log scale, for limits far in the tails.
double LogBinormalUpper(double h0, double k0, double r0, bool reflecting) {
    double h = h0, k = k0, r = r0;
    const double *x, *w;
    int ng = std::fabs(r) < 0.3 ? 10 : 20;
    LegendreRule(&x, &w, ng);
    if (h > k) std::swap(h, k);
    // Correlations within 1e-10 beyond +-1 are rounding of +-1.
    if (std::fabs(r) > 1.0000000001) ErrorExit("|r| > 1 in LBinormal");
    r = std::clamp(r, -1.0, 1.0);
    bool reflected = reflecting && r < 0;
    if (reflected) {
        h = -h;
        r = -r;
    }
    double lnL, hk = h * k;
    if (std::fabs(r) < 0.925) {
        double L0 = LogCDFStdNormal(-h) + LogCDFStdNormal(-k);
        if (std::fabs(r) <= 1e-10)
            lnL = L0;
        else {
            double hs = (h * h + k * k) / 2, asr = std::asin(r) / 2;
            LogScaledSum sum{0, -hs};
            for (int i = 0; i < ng / 2; i++) {
                for (double xi : {1 - x[i], 1 + x[i]}) {
                    double sn = std::sin(asr * xi);
                    sum.Add(w[i] * asr, (hk * sn - hs) / (1 - sn * sn));
                }
            }
            sum.S /= TwoPi;
            double M = std::max(L0, sum.E), R = sum.S * std::exp(sum.E - M) + std::exp(L0 - M);
            lnL = R > 0 ? std::log(R) + M : -1e300;
        }
    } else {
        double s = r > 0 ? 1 : -1, kp = s * k, hkp = s * hk;
        LogScaledSum first{0, -1e300}, series{0, -1e300};
        if (std::fabs(r) < (reflecting ? 0.9999999999 : 1)) {
            double as = 1 - r * r, a = std::sqrt(as), bs = (h - kp) * (h - kp), b = std::sqrt(bs);
            double c = (4 - hkp) / 8, d = (12 - hkp) / 16;
            first = {a * (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5),
                     -(bs / as + hkp) / 2};
            first.Add(-std::sqrt(TwoPi) * (1 - c * bs * (1 - d * bs / 5) / 3) * b,
                      LogCDFStdNormal(-b / a) - hkp / 2);
            a /= 2;
            for (int i = 0; i < ng / 2; i++) {
                for (double xi : {1 - x[i], 1 + x[i]}) {
                    double xs = (a * xi) * (a * xi), rs = std::sqrt(1 - xs);
                    series.Add(
                        a * w[i] *
                            (std::exp(-hkp * (1 - rs) / (2 * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs))),
                        -(bs / xs + hkp) / 2);
                }
            }
        }
        double T = 0, multiplier = 0;
        if (r > 0) {
            T = LogCDFStdNormal(-std::max(h, k));
            multiplier = 1;
        } else if (h + k < 0) {
            double l1 = LogCDFStdNormal(-k), l2 = LogCDFStdNormal(h);
            T = std::max(l1, l2);
            multiplier = std::exp(l1 - T) - std::exp(l2 - T);
        }
        double M = std::max({T, first.E, series.E});
        double R = std::exp(T - M) * multiplier -
                   s * (series.S * std::exp(series.E - M) + first.S * std::exp(first.E - M)) / TwoPi;
        lnL = R > 0 ? std::log(R) + M : -1e300;
    }
    if (reflected) lnL = LogDifference(LogCDFStdNormal(-k), lnL);
    if (lnL > 1e-12) printf("ln L(%2g, %.2g, %.2g) = %.6g is very large.\n", h0, k0, r0, lnL);
    return std::min(lnL, 0.0);
}

} // namespace

double LBinormal(double h, double k, double r) {
    return BinormalUpper(h, k, r, false);
}
double LBinormalFlip(double h, double k, double r) {
    return BinormalUpper(h, k, r, true);
}
double LnLBinormal(double h, double k, double r) {
    return LogBinormalUpper(h, k, r, false);
}
double LnLBinormalFlip(double h, double k, double r) {
    return LogBinormalUpper(h, k, r, true);
}
