// Beta and binomial distributions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "distributions.h"
#include "optimise.h"
#include "utils.h"

double ProbBinomial(int n, int k, double p) {
    if (k < 0 || k > n) return 0;
    // Small cases multiply the coefficient out; the others spread it over the two powers so that
    // neither the coefficient nor the powers overflow or underflow alone.
    if (n < 40 || (n < 1000 && k < 10)) {
        double C = 1;
        int nn = n;
        for (int j = std::min(k, n - k); j >= 1; j--, nn--) C = C / j * nn;
        if (std::fabs(p - 0.5) < 1e-6) return std::pow(p, n) * C;
        return std::pow(1 - p, n - k) * std::pow(p, k) * C;
    }
    double lnC = lnGamma(n + 1) - lnGamma(k + 1) - lnGamma(n - k + 1);
    double c = std::exp(lnC / n);
    return std::pow((1 - p) * c, n - k) * std::pow(p * c, k);
}

double probBetaBinomial(int n, int k, double p, double q) {
    if (p <= 0 || q <= 0 || k < 0 || k > n) return 0;
    // C(n, k) B(k + p, n - k + q) / B(p, q) through coefficients of negative upper argument.
    double s1, s2, s3;
    double r = Binomial(-p, k, &s1) * Binomial(-q, n - k, &s2) / Binomial(-p - q, n, &s3);
    return r * std::exp(s1 + s2 - s3);
}

double PDFbeta(double x, double p, double q) {
    if (x < 1e-20 || x > 1) ErrorExit("bad x in PDFbeta");
    // With q = 1 the factor (1 - x)^(q - 1) is 1, also at x = 1 where its log is infinite.
    double upper = (q == 1) ? 0 : (q - 1) * std::log(1 - x);
    return std::exp(upper + (p - 1) * std::log(x) - (lnGamma(p) + lnGamma(q) - lnGamma(p + q)));
}

// Unit roundoff and smallest normal double, with their logs.
static const double betaEps = std::ldexp(1.0, -53), lnBetaEps = std::log(betaEps);
static const double betaSml = 2.2250738585072014e-308, lnBetaSml = std::log(betaSml);

double CDFBeta(double x, double p, double q, double lnbeta) {
    if (x < 1e-15) return 0;
    if (x > 0.999999999999999) return 1;
    if (p <= 0 || q <= 0) {
        printf("p=%.4f q=%.4f: parameter outside range in CDFBeta", p, q);
        return -1;
    }
    double y = x, pp = p, qq = q;
    bool swapped = x > p / (p + q);
    if (swapped) {
        y = 1 - x;
        pp = q;
        qq = p;
    }
    if (lnbeta == 0) lnbeta = lnGamma(pp) + lnGamma(qq) - lnGamma(pp + qq);

    double result, xb;
    if ((pp + qq) * y / (pp + 1) < betaEps) {
        xb = pp * std::log(std::max(y, betaSml)) - std::log(pp) - lnbeta;
        result = (xb > lnBetaSml && y != 0) ? std::exp(xb) : 0;
        return swapped ? 1 - result : result;
    }

    // Infinite sum over the fractional part of qq.
    double ps = qq - std::floor(qq);
    if (ps == 0) ps = 1;
    xb = pp * std::log(y) - (lnGamma(ps) + lnGamma(pp) - lnGamma(ps + pp)) - std::log(pp);
    result = 0;
    if (xb >= lnBetaSml) {
        result = std::exp(xb);
        double term = result * pp;
        if (ps != 1) {
            int n = static_cast<int>(std::max(lnBetaEps / std::log(y), 4.0));
            for (int i = 1; i <= n; i++) {
                term = term * (i - ps) * y / i;
                result += term / (pp + i);
            }
        }
    }

    // Finite sum over the whole part of qq, its terms kept in range by powers of the smallest double.
    if (qq > 1) {
        xb = pp * std::log(y) + qq * std::log(1 - y) - lnbeta - std::log(qq);
        int ib = static_cast<int>(std::max(xb / lnBetaSml, 0.0));
        double term = std::exp(xb - ib * lnBetaSml), c = 1 / (1 - y), p1 = qq * c / (pp + qq - 1), fin = 0;
        int n = static_cast<int>(qq);
        if (qq == n) n--;
        for (int i = 1; i <= n; i++) {
            if (p1 <= 1 && term / betaEps <= fin) break;
            term = (qq - i + 1) * c * term / (pp + qq - i);
            if (term > 1) {
                ib--;
                term *= betaSml;
            }
            if (ib == 0) fin += term;
        }
        result += fin;
    }
    if (swapped) result = 1 - result;
    return std::clamp(result, 0.0, 1.0);
}

double InverseCDFBeta(double prob, double p, double q, double lnbeta) {
    // A shape of 0 has no beta distribution.
    if (prob < 0 || prob > 1 || p <= 0 || q <= 0) ErrorExit("out of range in InverseCDFBeta");
    if (prob == 0 || prob == 1) return prob;
    if (lnbeta == 0) lnbeta = lnGamma(p) + lnGamma(q) - lnGamma(p + q);

    double a = prob, pp = p, qq = q;
    bool swapped = prob > 0.5;
    if (swapped) {
        a = 1 - prob;
        pp = q;
        qq = p;
    }
    // Starting value from a normal approximation (AS 109).
    double r = std::sqrt(-std::log(a * a)), x;
    double y = r - (2.30753 + 0.27061 * r) / (1 + (0.99229 + 0.04481 * r) * r);
    if (pp > 1 && qq > 1) {
        r = (y * y - 3) / 6;
        double s = 1 / (2 * pp - 1), t = 1 / (2 * qq - 1), h = 2 / (s + t);
        double w = y * std::sqrt(h + r) / h - (t - s) * (r + 5.0 / 6 - 2 / (3 * h));
        x = pp / (pp + qq * std::exp(2 * w));
    } else {
        r = 2 * qq;
        double t = 1 / (9 * qq);
        t = r * std::pow(1 - t + y * std::sqrt(t), 3);
        if (t <= 0)
            x = 1 - std::exp((std::log((1 - a) * qq) + lnbeta) / qq);
        else {
            t = (4 * pp + r - 2) / t;
            x = t <= 1 ? std::exp((std::log(a * pp) + lnbeta) / pp) : 1 - 2 / (t + 1);
        }
    }
    // Limits of the representable open interval (0, 1), and the tiniest step worth taking.
    const double tiny = 3e-308, belowOne = 0.9999999999999998;
    if (x <= tiny || x >= belowOne) x = (a + 0.5) / 2;
    const double acu = std::max(std::pow(10.0, -13 - 2.5 / (pp * pp) - 0.5 / (a * a)), 1e-300);

    // Newton steps on the error over the density, shortened by thirds until they stay inside (0, 1).
    const int maxRounds = 2000;
    double yprev = 0, adj = 1, prev = 0, tx = 0;
    r = 1 - pp;
    double t = 1 - qq;
    int round;
    for (round = 0; round < maxRounds; round++) {
        y = (CDFBeta(x, pp, qq, lnbeta) - a) * std::exp(lnbeta + r * std::log(x) + t * std::log(1 - x));
        if (y * yprev <= 0) prev = std::max(std::fabs(adj), tiny);
        bool done = false;
        double g = 1;
        for (int j = 0; j < maxRounds; j++) {
            adj = g * y;
            if (std::fabs(adj) < prev) {
                tx = x - adj;
                if (tx >= 0 && tx <= 1) {
                    if (prev <= acu || std::fabs(y) <= acu) {
                        done = true;
                        break;
                    }
                    if (tx != 0 && tx != 1) break;
                }
            }
            g /= 3;
        }
        if (done || std::fabs(tx - x) < tiny) break;
        x = tx;
        yprev = y;
    }
    if (round == maxRounds)
        printf("\nInverseCDFBeta(%.2f, %.5f, %.5f) = %.6e\t%d rounds\n", prob, p, q, swapped ? 1 - x : x,
               maxRounds);
    return swapped ? 1 - x : x;
}

// The function, parameters and target of the inversion under way, for SquaredDeviationFn.
static double (*invertFn)(double x, double par[]);
static double* invertPar;
static double invertTarget;

double SquaredDeviationFn(double x) {
    double d = invertTarget - invertFn(x, invertPar);
    return d * d;
}

double InvertByLineSearch(double (*fn)(double x, double par[]), double y, double x0, double par[],
                          double range[2]) {
    const double step = std::min(0.05, 0.01 * (range[1] - range[0]));
    const int savedNoisy = noisy;
    noisy = 0;
    invertFn = fn;
    invertPar = par;
    invertTarget = y;
    if (!(x0 > range[0] && x0 < range[1])) x0 = 0.5;
    double f;
    LineSearch(SquaredDeviationFn, &f, &x0, range, step, 1e-15);
    noisy = savedNoisy;
    // The search's tolerance on the squared deviation leaves far less than this when the target is reached.
    const double fx = fn(x0, par);
    if (std::fabs(fx - y) > 1e-6 * (1 + std::fabs(y)))
        printf("\nInvertByLineSearch: f(%.6g) = %.6g, target %.6g not reached\n", x0, fx, y);
    return x0;
}
