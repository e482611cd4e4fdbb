// Numerical derivatives, the step to a caller's bound and a one-dimensional line search.
#include <cmath>
#include <cstddef>

#include "optimise.h"
#include "utils.h"

int NumericGradient(int n, const double x[], double f0, double g[], MinimandFn fun, double space[],
                    int central) {
    double* x1 = space;
    double* x2 = space + n;
    CopyVec(x, x1, n);
    CopyVec(x, x2, n);
    for (int i = 0; i < n; i++) {
        double d = (std::fabs(x[i]) + 1) * Small_Diff;
        if (central) {
            // The central error is of order d^2, so a larger step keeps rounding from dominating.
            d = std::pow(d, 0.67);
            x1[i] = x[i] - d;
            x2[i] = x[i] + d;
            double fplus = fun(x2, n);
            double fminus = fun(x1, n);
            g[i] = (fplus - fminus) / (2 * d);
        } else {
            x2[i] = x[i] + d;
            g[i] = (fun(x2, n) - f0) / d;
        }
        x1[i] = x2[i] = x[i];
    }
    return 0;
}

int NumericHessian(int n, const double x[], double f, double g[], double H[], MinimandFn fun,
                   double space[]) {
    double* x1 = space;
    double* h = space + n;
    // Second differences need a step ten times the gradient's to stay clear of rounding.
    for (int i = 0; i < n; i++) h[i] = 10 * Small_Diff * (std::fabs(x[i]) + 1);
    CopyVec(x, x1, n);
    for (int i = 0; i < n; i++) {
        for (int j = i; j < n; j++) {
            if (j == i) {
                x1[i] = x[i] + 2 * h[i];
                double fpp = fun(x1, n);
                x1[i] = x[i] - 2 * h[i];
                double fmm = fun(x1, n);
                x1[i] = x[i];
                H[static_cast<std::size_t>(i) * n + i] = (fpp + fmm - 2 * f) / (4 * h[i] * h[i]);
                g[i] = (fpp - fmm) / (4 * h[i]);
            } else {
                x1[i] = x[i] + h[i], x1[j] = x[j] + h[j];
                double fpp = fun(x1, n);
                x1[i] = x[i] - h[i], x1[j] = x[j] - h[j];
                double fmm = fun(x1, n);
                x1[i] = x[i] + h[i], x1[j] = x[j] - h[j];
                double fpm = fun(x1, n);
                x1[i] = x[i] - h[i], x1[j] = x[j] + h[j];
                double fmp = fun(x1, n);
                x1[i] = x[i], x1[j] = x[j];
                H[static_cast<std::size_t>(i) * n + j] = H[static_cast<std::size_t>(j) * n + i] =
                    (fpp + fmm - fpm - fmp) / (4 * h[i] * h[j]);
            }
        }
    }
    return 0;
}

int NumericJacobian(const double x[], double J[], ResidualFn fun, double space[], int n, int m) {
    double* x1 = space;
    double* x2 = space + n;
    double* y1 = space + 2 * n;
    double* y2 = y1 + m;
    CopyVec(x, x1, n);
    CopyVec(x, x2, n);
    for (int i = 0; i < n; i++) {
        // A relative step, absolute where the parameter is zero.
        double d = (x[i] == 0 ? 1e-4 : 1e-4 * std::fabs(x[i]));
        x1[i] = x[i] - d;
        x2[i] = x[i] + d;
        fun(x1, y1, n, m);
        fun(x2, y2, n, m);
        for (int k = 0; k < m; k++) J[static_cast<std::size_t>(k) * n + i] = (y2[k] - y1[k]) / (2 * d);
        x1[i] = x2[i] = x[i];
    }
    return 0;
}

double StepToBound(int n, const double x[], double p[], double space[], AcceptFn testx) {
    CopyVec(x, space, n);
    int nblocked = 0;
    for (int i = 0; i < n; i++) {
        space[i] = x[i] + 1e-8 * p[i];
        if (testx(space, n)) {
            p[i] = 0;
            nblocked++;
        }
        space[i] = x[i];
    }
    if (nblocked == n) {
        if (noisy) printf("bound:no move..\n");
        return 0;
    }
    // The shrinking ends once the trial no longer differs from x (x itself fails the test), or after
    // enough rounds for the step to fall from 20 to the smallest subnormal, where it would stay.
    double t = 20;
    for (int round = 0; round < 2600; round++, t *= 0.75) {
        bool moved = false;
        for (int i = 0; i < n; i++) {
            space[i] = x[i] + t * p[i];
            if (space[i] != x[i]) moved = true;
        }
        if (!testx(space, n)) return t;
        if (!moved) break;
    }
    return 0;
}

double LineSearch(LineFn fun, double* f, double* x0, const double xb[2], double step, double e) {
    if (!(step > 0)) return *x0;
    if (!(*x0 >= xb[0] && *x0 <= xb[1])) ErrorExit("err LineSearch: x0 out of range");

    double a, b = *x0, c = b, fa = 0, fb = fun(b), fc = fb, t = 0, ft = 0;
    bool haveT = false;
    int movedLeft = 0;
    double h = 2 * std::fmax(std::fmin(step, (b - xb[0]) / 4), e);
    a = b - h;
    while (a > xb[0]) {
        fa = fun(a);
        if (fa > fb) break;
        c = b, fc = fb;
        b = a, fb = fa;
        h *= 2;
        a = b - h;
        movedLeft++;
    }
    if (a <= xb[0]) {
        a = xb[0];
        fa = fun(a);
        if (!(fb < fa)) {
            // The bound is no worse than the last point inside: the minimum lies between them. Moving b
            // onto the bound would leave a bracket of zero width at the bound, so halve towards it
            // until a point no worse than the bound turns up, or the gap is within the tolerance.
            c = b, fc = fb;
            bool found = false;
            for (int k = 0; k < 100 && c - a > e; k++) {
                b = (a + c) / 2;
                fb = fun(b);
                if (fb <= fa) {
                    found = true;
                    break;
                }
                c = b, fc = fb;
            }
            if (!found) b = a, fb = fa;
        }
    }
    if (!movedLeft) {
        h = 2 * std::fmin(step, (xb[1] - *x0) / 4);
        c = b + h;
        while (c < xb[1]) {
            // A zero step (start on the upper bound) cannot move the search.
            if (c == b) {
                fc = fb;
                break;
            }
            fc = fun(c);
            if (fc > fb) break;
            a = b, fa = fb;
            b = c, fb = fc;
            if (noisy > 2) printf("\ta = %.6f\tf = %.6f %5d\n", b, fb, nFunCalls);
            h *= 2;
            c = b + h;
        }
        if (c >= xb[1]) {
            c = xb[1];
            fc = fun(c);
            if (fb > fc) b = xb[1], fb = fc;
        }
    }

    for (int ii = 0; ii < 100; ii++) {
        if (a > b + 1e-99 || b > c + 1e-99 || fb > fa + 1e-99 || fb > fc + 1e-99) {
            printf("\npoints out of order (ii=%d)!", ii + 1);
            break;
        }
        double d = (c - a) * fb + (b - c) * fa + (a - b) * fc;
        // A nearly flat parabola has no usable vertex; the range test falls back to bisection.
        if (std::fabs(d) > 1e-100)
            t = ((c * c - a * a) * fb + (a * a - b * b) * fc + (b * b - c * c) * fa) / (2 * d);
        else
            t = d;
        if (t > c || t < a) t = (a + b) / 2;
        ft = fun(t);
        haveT = true;
        if (std::fabs(fb - ft) * (std::fabs(fb) + 1) <= e && std::fabs(b - t) * (std::fabs(b) + 1) <= e)
            break;

        if (t <= b) {
            if (std::fabs(b - t) > 0.2 * std::fabs(a - b)) {
                if (fa >= ft && fb >= ft)
                    c = b, fc = fb, b = t, fb = ft;
                else
                    a = t, fa = ft;
            } else if (ft > fb) {
                double u = (b + c) / 2, fu = fun(u);
                if (fu > fb)
                    a = t, fa = ft, c = u, fc = fu;
                else
                    a = b, fa = fb, b = u, fb = fu;
            } else {
                double u = (a + t) / 2, fu = fun(u);
                if (fu >= ft) {
                    c = b, fc = fb, b = t, fb = ft, a = u, fa = fu;
                } else {
                    double v = (a + u) / 2, fv = fun(v);
                    if (fv > fu)
                        a = v, fa = fv, b = u, fb = fu, c = t, fc = ft;
                    else
                        c = u, fc = fu, b = v, fb = fv;
                }
            }
        } else {
            if (std::fabs(b - t) > 0.2 * std::fabs(b - c)) {
                if (fb >= ft && fc >= ft)
                    a = b, fa = fb, b = t, fb = ft;
                else
                    c = t, fc = ft;
            } else if (ft > fb) {
                double u = (a + b) / 2, fu = fun(u);
                if (fu > fb)
                    a = u, fa = fu, c = t, fc = ft;
                else
                    c = b, fc = fb, b = u, fb = fu;
            } else {
                double u = (t + c) / 2, fu = fun(u);
                if (fu >= ft) {
                    a = b, fa = fb, b = t, fb = ft, c = u, fc = fu;
                } else {
                    double v = (u + c) / 2, fv = fun(v);
                    if (fv > fu)
                        a = t, fa = ft, b = u, fb = fu, c = v, fc = fv;
                    else
                        a = u, fa = fu, b = v, fb = fv;
                }
            }
        }
    }

    // The better of the middle point and the last trial, each with its own value.
    double result = b;
    *f = fb;
    if (haveT && ft < fb) result = t, *f = ft;
    *x0 = result;
    return result;
}

int StopTest(const double x0[], const double x1[], double f0, double f1, double e1, double e2, int n) {
    double nx = VecNorm(x0, n);
    if (nx < e2) nx = 1;
    if (VecDistance(x0, x1, n) >= e1 * nx) return 0;
    double nf = std::fabs(f0);
    if (nf < e2) nf = 1;
    return std::fabs(f1 - f0) < e1 * nf ? 1 : 0;
}
