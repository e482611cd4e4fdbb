// Gamma, chi-square and normal functions.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "distributions.h"
#include "utils.h"

// Bounds on the iterations of the incomplete gamma ratio and the chi-square quantile: far above what any
// proper argument needs, they only stop a loop that bad input (an infinite or not-a-number value) would
// keep going for ever.
static constexpr int MaxIncompleteGammaRounds = 1000000;
static constexpr int MaxQuantileChi2Rounds = 1000;

// Any n of 1 or less gives 1, since the loop body does not run. The limit of 10 keeps the product,
// at most 3628800, well inside an int.
int factorial(int n) {
    if (n > 10) ErrorExit("n>10 in factorial");
    int f = 1;
    for (int i = 2; i <= n; i++) f *= i;
    return f;
}

// Whole numbers from 2 to 11 use the exact factorial: lnGamma(5) is log(4!) = log(24). The upper
// end of 11 matches the largest argument factorial takes.
double lnGamma(double x) {
    if (x >= 2 && x <= 11 && x == std::floor(x))
        return std::log(static_cast<double>(factorial(static_cast<int>(x) - 1)));
    if (x <= 0) ErrorExit("lnGamma not implemented for x<0");
    double f = 0;
    // The Stirling series is accurate from 7 on; smaller arguments are shifted up by the recurrence.
    if (x < 7) {
        // For x = 2.5, f becomes 2.5 * 3.5 * 4.5 * 5.5 * 6.5 and x ends at 7.5, so lnGamma(2.5) is
        // the series at 7.5 minus log(f).
        f = 1;
        for (; x < 7; x += 1) f *= x;
        f = -std::log(f);
    }
    double z = 1 / (x * x);
    return f + (x - 0.5) * std::log(x) - x + 0.918938533204673 +
           (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z + 0.083333333333333) /
               x;
}

// Callers need both results, as the coefficient is c * exp(*scale). For negative n every factor is
// negative, so starting at -1 for odd k makes the product positive: n = -2, k = 3 gives 4.
double Binomial(double n, int k, double* scale) {
    double c = (n < 0 && k % 2 == 1) ? -1 : 1;
    *scale = 0;
    if (k == 0) return 1;
    if (n > 0 && (k < 0 || k > n)) return 0;
    // Symmetry shortens the loop but holds only for whole n. C(5, 3) becomes C(5, 2), computed as
    // 4 / 1, then 4 * 5 / 2 = 10.
    if (n > 0 && n == std::floor(n) && n - k < k) k = static_cast<int>(n - k);
    for (int i = 1; i <= k; i++) {
        c = c * (n - k + i) / i;
        // Large coefficients move into the log scale before they overflow.
        if (c > 1e99) {
            *scale += std::log(c);
            c = 1;
        }
    }
    return c;
}

// lnga must belong to the same alpha, because it normalises factor, which both expansions share.
double IncompleteGamma(double x, double alpha, double lnga) {
    // The series and the continued fraction stop when their terms fall below this.
    const double accurate = 1e-10, overflow = 1e60, rescale = 1e-60;
    if (x == 0) return 0;
    if (x < 0 || alpha <= 0) return -1;
    double factor = std::exp(alpha * std::log(x) - x - lnga);
    // The series converges quickly for small x. With x = 1 and alpha = 1 the sum is 1 + 1/2 + 1/6
    // + ... = 1.71828, and multiplying by exp(-1) gives 0.632.
    if (!(x > 1 && x >= alpha)) {
        double gin = 1, term = 1, rn = alpha;
        int round = 0;
        do {
            rn++;
            term = term * x / rn;
            gin += term;
        } while (term > accurate && ++round < MaxIncompleteGammaRounds);
        if (round == MaxIncompleteGammaRounds)
            printf("\nIncompleteGamma(%.6g, %.6g): series stopped after %d rounds\n", x, alpha, round);
        return gin * factor / alpha;
    }
    // The fraction yields the upper tail, hence the 1 - factor * gin on return. pn holds
    // successive numerator and denominator pairs. With x = 2 and alpha = 1, gin starts at 3/6 =
    // 0.5 and factor is 2 exp(-2), giving 0.8647.
    double a = 1 - alpha, b = a + x + 1, term = 0;
    double pn[6] = {1, x, x + 1, x * b, 0, 0};
    double gin = pn[2] / pn[3];
    for (int round = 0; round < MaxIncompleteGammaRounds; round++) {
        a++;
        b += 2;
        term++;
        double an = a * term;
        for (int i = 0; i < 2; i++) pn[i + 4] = b * pn[i + 2] - an * pn[i];
        // A zero denominator gives no usable convergent, so that round skips the comparison and
        // just moves on.
        if (pn[5] != 0) {
            double rn = pn[4] / pn[5], dif = std::fabs(gin - rn);
            if (dif <= accurate && dif <= accurate * rn) return 1 - factor * gin;
            gin = rn;
        }
        for (int i = 0; i < 4; i++) pn[i] = pn[i + 2];
        // The convergents grow geometrically; rescaling keeps them finite without changing their ratio.
        if (std::fabs(pn[4]) >= overflow)
            for (int i = 0; i < 4; i++) pn[i] *= rescale;
    }
    printf("\nIncompleteGamma(%.6g, %.6g): continued fraction stopped after %d rounds\n", x, alpha,
           MaxIncompleteGammaRounds);
    return 1 - factor * gin;
}

// Picks a starting value by one of three approximations, then refines it against
// IncompleteGamma(ch / 2, v / 2). The range checks on p come first, so an extreme p decides the
// result even when v <= 0.
double QuantileChi2(double p, double v) {
    // Relative accuracy of the quantile; ln 2 to the ten digits the approximation was tuned with.
    const double e = 5e-7, aa = 0.6931471805;
    if (p < 1e-6) return 0;
    if (p > 0.999999) return 9999;
    if (v <= 0) return -1;

    double xx = v / 2, g = lnGamma(xx), c = xx - 1, ch, q, p1, p2, t, a, b;
    int round = 0;
    // In the far lower tail the leading term of the distribution function can be inverted
    // directly. A result below e is returned without refinement.
    if (v < -1.24 * std::log(p)) {
        ch = std::pow(p * xx * std::exp(g + xx * aa), 1 / xx);
        if (ch - e < 0) return ch;
    } else if (v <= 0.32) {
        ch = 0.4;
        a = std::log(1 - p);
        // Newton steps to within 1% are enough for a start. The negated test keeps looping on a
        // not-a-number value, so the round limit ends the loop and the message is printed.
        do {
            q = ch;
            p1 = 1 + ch * (4.67 + ch);
            p2 = ch * (6.73 + ch * (6.66 + ch));
            t = -0.5 + (4.67 + 2 * ch) / p1 - (6.73 + ch * (13.32 + 3 * ch)) / p2;
            ch -= (1 - std::exp(a + g + 0.5 * ch + c * aa) * p2 / p1) / t;
        } while (!(std::fabs(q / ch - 1) <= 0.01) && ++round < MaxQuantileChi2Rounds);
        if (round == MaxQuantileChi2Rounds)
            printf("\nQuantileChi2(%.6g, %.6g): start value not settled after %d rounds\n", p, v, round);
    } else {
        // Wilson-Hilferty cube approximation: p = 0.95 and v = 10 give about 18.29, close to the
        // final 18.31. Beyond 2.2 v + 6 an upper-tail formula replaces it.
        double x = NormalQuantile(p);
        p1 = 0.222222 / v;
        ch = v * std::pow(x * std::sqrt(p1) + 1 - p1, 3.0);
        if (ch > 2.2 * v + 6) ch = -2 * (std::log(1 - p) - c * std::log(0.5 * ch) + g);
    }

    // The refinement gets its own full allowance of rounds.
    round = 0;
    do {
        q = ch;
        p1 = 0.5 * ch;
        t = IncompleteGamma(p1, xx, g);
        // A negative t means the last step pushed ch below zero.
        if (t < 0) ErrorExit("\nIncompleteGamma");
        p2 = p - t;
        // t is the remaining probability error divided by the chi-square density at ch, which is a
        // plain Newton step. s1 to s6 add higher-order corrections to it.
        t = p2 * std::exp(xx * aa + g + p1 - c * std::log(ch));
        b = t / ch;
        a = 0.5 * t - b * c;
        double s1 = (210 + a * (140 + a * (105 + a * (84 + a * (70 + 60 * a))))) / 420;
        double s2 = (420 + a * (735 + a * (966 + a * (1141 + 1278 * a)))) / 2520;
        double s3 = (210 + a * (462 + a * (707 + 932 * a))) / 2520;
        double s4 = (252 + a * (672 + 1182 * a) + c * (294 + a * (889 + 1740 * a))) / 5040;
        double s5 = (84 + 264 * a + c * (175 + 606 * a)) / 2520;
        double s6 = (120 + c * (346 + 127 * c)) / 5040;
        ch += t * (1 + 0.5 * t * s1 - b * c * (s1 - b * (s2 - b * (s3 - b * (s4 - b * (s5 - b * s6))))));
    } while (std::fabs(q / ch - 1) > e && ++round < MaxQuantileChi2Rounds);
    if (round == MaxQuantileChi2Rounds)
        printf("\nQuantileChi2(%.6g, %.6g): refinement stopped after %d rounds\n", p, v, round);
    return ch;
}

// The power is taken of b * x and divided by x once, which equals b^a x^(a-1). For x = 0.5, a = 1,
// b = 2 this gives 2 exp(-1) = 0.736.
double PDFGamma(double x, double a, double b) {
    if (x <= 0 || a <= 0 || b <= 0) {
        printf("x=%.6f a=%.6f b=%.6f", x, a, b);
        ErrorExit("x a b outside range in PDFGamma()");
    }
    if (a > 100) ErrorExit("large alpha in PDFGamma()");
    return std::exp(-b * x - lnGamma(a)) * std::pow(b * x, a) / x;
}

// Density of 1/X when X is gamma with shape a and rate b; it equals PDFGamma(1/x, a, b) / x^2.
double PDF_IGamma(double x, double a, double b) {
    if (x <= 0 || a <= 0 || b <= 0) {
        printf("x=%.6f a=%.6f b=%.6f", x, a, b);
        ErrorExit("x a b outside range in PDF_IGamma()");
    }
    if (a > 100) ErrorExit("large alpha in PDF_IGamma()");
    return std::exp(-b / x - lnGamma(a)) * std::pow(b / x, a) / x;
}

// Works on the smaller tail a and restores the sign at the end. p = 0.975 gives about 1.96 and p =
// 0.025 its negative; p at or beyond 0 or 1 gives -999 or 999.
double NormalQuantile(double p) {
    double a = p < 0.5 ? p : 1 - p, z;
    // Below this the quantile is past any use; it saturates.
    if (a < 1e-20)
        z = 999;
    else {
        double y = std::sqrt(std::log(1 / (a * a)));
        double num =
            (((-0.0000453642210148 * y - 0.0204231210245) * y - 0.342242088547) * y - 1) * y - 0.322232431088;
        double den = (((0.0038560700634 * y + 0.10353775285) * y + 0.531103462366) * y + 0.588581570495) * y +
                     0.099348462606;
        z = y + num / den;
    }
    return p < 0.5 ? -z : z;
}

// q is the tail area beyond |x|. Negative x returns it directly, so small lower tails keep their
// digits instead of losing them in a subtraction from 1.
double NormalCDF(double x) {
    double z = std::fabs(x), y = x * x / 2, q;
    // The series is accurate near the centre, the continued fraction in the tails.
    if (z < 1.28)
        q = 0.5 - z * (0.398942280444 -
                       0.399903438504 * y /
                           (y + 5.75885480458 -
                            29.8213557808 / (y + 2.62433121679 + 48.6959930692 / (y + 5.92885724438))));
    else
        q = 0.398942280385 * std::exp(-y) /
            (z - 3.8052e-8 +
             1.00000615302 /
                 (z + 0.000398064794 +
                  1.98615381364 / (z - 0.151679116635 +
                                   5.29330324926 / (z + 4.8385912808 -
                                                    15.1508972451 / (z + 0.742380924027 +
                                                                     30.789933034 / (z + 3.99019417011))))));
    return x < 0 ? q : 1 - q;
}

double LogCDFStdNormal(double x) {
    double lnUpper;
    if (x >= -10 && x <= 5) return std::log(NormalCDF(x));
    // Here lnUpper is the log of the tail beyond |x|, taken from the negative side where NormalCDF
    // keeps its relative precision.
    if (x > 5 && x < 10)
        lnUpper = std::log(NormalCDF(-x));
    else {
        // Beyond 10 the asymptotic series of the tail is accurate and never underflows.
        double s = x * x;
        lnUpper = std::log(1 - 1 / s + 3 / (s * s) - 15 / (s * s * s) + 105 / (s * s * s * s)) -
                  std::log(std::sqrt(2 * std::numbers::pi) * std::fabs(x)) - s / 2;
    }
    // A positive x needs the complement of that tail. At x = 8 the tail is about 6e-16, so forming
    // 1 - v first would lose most of its digits. For x below -10 the tail is already the answer: x
    // = -20 gives about -203.92.
    if (x > 0) {
        // ln(1 - V) by its series: V is below 3e-7 here.
        double v = std::exp(lnUpper);
        return -v * (1 + v * (1.0 / 2 + v * (1.0 / 3 + v * (1.0 / 4 + v / 5))));
    }
    return lnUpper;
}

// The third argument is the variance, not the standard deviation, and must be positive: x = 2,
// mean 0, variance 4 gives 0.121.
double NormalDensity(double x, double mean, double variance) {
    return std::exp(-(x - mean) * (x - mean) / (2 * variance)) / std::sqrt(2 * std::numbers::pi * variance);
}

// The peak is 1 / (pi * scale) at location, and the density falls to half of that at a distance of
// scale on either side.
double CauchyDensity(double x, double location, double scale) {
    return scale / (std::numbers::pi * ((x - location) * (x - location) + scale * scale));
}
