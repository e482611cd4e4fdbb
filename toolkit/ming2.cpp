// ming2: bounded quasi-Newton minimiser with its line search and bounded finite-difference gradient.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "optimise.h"
#include "utils.h"

namespace {

constexpr int MAXITER = 10000;

void PadMarks(int& nmarks) {
    for (; nmarks < 5; nmarks++) printf(" ");
}

// Compares so that a value that is not a number never counts as an improvement.
bool NotBetter(double a, double b) {
    return !(a < b);
}
bool NoWorse(double a, double b) {
    return a <= b;
}

// The held parameter with the largest inward pull of the gradient (first in index order on ties), or -1.
int StrongestPull(const double g[], const int marks[], int n, double* pull) {
    int best = -1;
    for (int i = 0; i < n; i++) {
        if (marks[i] == 0) continue;
        double t = (marks[i] == -1 ? -g[i] : g[i]);
        if (best == -1 || t > *pull) {
            best = i;
            *pull = t;
        }
    }
    return best;
}

const CoordinateValues* coordinateValues = nullptr;

// The rows of the k x k matrix H times v (or minus that), put(i, row i's sum). Four rows go at once, so
// that their sums do not wait on one another; each still adds its terms in index order from zero, the
// same bits as one row alone.
template <bool Minus, class Put>
void RowSums(const double H[], const double v[], int k, Put put) {
    const std::size_t kk = static_cast<std::size_t>(k);
    int i = 0;
    for (; i + 4 <= k; i += 4) {
        const double* h0 = H + i * kk;
        const double *h1 = h0 + kk, *h2 = h1 + kk, *h3 = h2 + kk;
        double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int j = 0; j < k; j++) {
            const double vj = v[j];
            if (Minus) {
                a0 -= h0[j] * vj, a1 -= h1[j] * vj, a2 -= h2[j] * vj, a3 -= h3[j] * vj;
            } else {
                a0 += h0[j] * vj, a1 += h1[j] * vj, a2 += h2[j] * vj, a3 += h3[j] * vj;
            }
        }
        put(i, a0), put(i + 1, a1), put(i + 2, a2), put(i + 3, a3);
    }
    for (; i < k; i++) {
        const double* h = H + i * kk;
        double a = 0;
        for (int j = 0; j < k; j++) {
            if (Minus)
                a -= h[j] * v[j];
            else
                a += h[j] * v[j];
        }
        put(i, a);
    }
}

template <class Put>
void RowsTimes(const double H[], const double v[], int k, Put put) {
    RowSums<false>(H, v, k, put);
}

template <class Put>
void MinusRowsTimes(const double H[], const double v[], int k, Put put) {
    RowSums<true>(H, v, k, put);
}

// The rank-two change of BFGSUpdate. Each entry on its own, so the AVX2 clone gives the same bits
// (the build contracts nothing into fused multiply-adds).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void UpdateRows(double* __restrict H, const double* __restrict s, const double* __restrict w, double inv,
                double c, int n) {
    for (int i = 0; i < n; i++) {
        double* Hi = H + static_cast<std::size_t>(i) * n;
        const double si = s[i], wi = w[i];
        for (int j = 0; j < n; j++) Hi[j] += inv * (c * si * s[j] - wi * s[j] - si * w[j]);
    }
}

} // namespace

namespace ming2detail {

// Removes from the k x k matrix H the rows and columns of the free-list positions whose parameter has
// just been marked as held. In place, by runs of kept columns: an entry never moves to a later position.
// scratch: room for 2k ints.
void DropHeldRowsAndColumns(double H[], void* scratch, const int freeList[], const int marks[], int k) {
    int* runs = ::new (scratch) int[2 * static_cast<std::size_t>(k)];
    int nruns = 0;
    for (int j = 0; j < k;) {
        if (marks[freeList[j]]) {
            j++;
            continue;
        }
        int e = j;
        while (e < k && !marks[freeList[e]]) e++;
        runs[2 * nruns] = j;
        runs[2 * nruns + 1] = e - j;
        nruns++;
        j = e;
    }
    std::size_t next = 0;
    for (int i = 0; i < k; i++) {
        if (marks[freeList[i]]) continue;
        const double* row = H + static_cast<std::size_t>(i) * k;
        for (int r = 0; r < nruns; r++) {
            std::memmove(H + next, row + runs[2 * r], runs[2 * r + 1] * sizeof(double));
            next += runs[2 * r + 1];
        }
    }
}

// Grows the k x k matrix H to k+1 with a unit diagonal entry for the new parameter; in place, from the
// last row back, since every entry moves to a later position.
void AddRowAndColumn(double H[], int k) {
    const std::size_t k1 = static_cast<std::size_t>(k) + 1;
    for (std::size_t i = k1 - 1; i-- > 0;) {
        std::memmove(H + i * k1, H + i * k, k * sizeof(double));
        H[i * k1 + k] = 0;
    }
    for (std::size_t j = 0; j < static_cast<std::size_t>(k); j++) H[k * k1 + j] = 0;
    H[k * k1 + k] = 1;
}

} // namespace ming2detail

using ming2detail::AddRowAndColumn;
using ming2detail::DropHeldRowsAndColumns;

const CoordinateValues* SetCoordinateValues(const CoordinateValues* c) {
    const CoordinateValues* previous = coordinateValues;
    coordinateValues = c;
    return previous;
}

double FunAlongDirection(double t, MinimandFn fun, const double x0[], const double p[], double x[], int n) {
    for (int i = 0; i < n; i++) x[i] = x0[i] + t * p[i];
    return fun(x, n);
}

int GradientWithBounds(int n, const double x[], double f0, double g[], MinimandFn fun, double space[],
                       const int marks[]) {
    double* x1 = space;
    double* x2 = space + n;
    CopyVec(x, x1, n);
    CopyVec(x, x2, n);
    const CoordinateValues* cv = coordinateValues && coordinateValues->fun == fun ? coordinateValues : nullptr;
    const int served = cv ? cv->begin(x, n) : 0;
    // fun at the trial vector xt, which differs from x in coordinate i alone.
    auto at = [&](double* xt, int i) {
        double v;
        if (i < served && cv->value(i, xt[i], &v)) return v;
        return fun(xt, n);
    };
    for (int i = 0; i < n; i++) {
        double d = (std::fabs(x[i]) + 1) * Small_Diff;
        if (marks[i] == 0 && (CentralDiffSwitch || SIZEp < 1)) {
            // Near the optimum the forward error, of order d, swamps the gradient; the larger central
            // step balances truncation against rounding.
            d = std::pow(d, 0.67);
            x1[i] = x[i] - d;
            x2[i] = x[i] + d;
            double fplus = at(x2, i);
            double fminus = at(x1, i);
            g[i] = (fplus - fminus) / (2 * d);
        } else {
            // A held parameter steps inward, so that the objective is never asked outside its bounds.
            if (marks[i]) d = -marks[i] * d;
            x2[i] = x[i] + d;
            g[i] = (at(x2, i) - f0) / d;
        }
        x1[i] = x2[i] = x[i];
    }
    return 0;
}

double Linesearch2(MinimandFn fun, double* f, const double x0[], const double p[], double h, double limit,
                   double e, double space[], int n) {
    const bool trace = noisy > 2;
    if (trace) printf("\n%3d h-m-p %7.4f %6.4f %8.4f ", Iround + 1, h, limit, VecNorm(p, n));
    // Written so that a step or limit that is not a number fails here instead of looping below.
    if (!(h > 0) || !(limit >= 1e-10) || !(h < limit)) {
        if (trace) printf("\nh-m-p:%20.8e%20.8e%20.8e %12.6f\n", h, limit, VecNorm(p, n), *f);
        return 0;
    }
    int nmarks = 0;
    double f0 = *f, a0 = 0, fa = f0, a1 = h, f1 = FunAlongDirection(h, fun, x0, p, space, n);
    double a2, f2, a4 = 0, f4 = 0;
    if (!NoWorse(f1, f0)) {
        h /= 4;
        if (h < 1e-10) return 0;
        for (;;) {
            a2 = a1;
            f2 = f1;
            a1 = h;
            f1 = FunAlongDirection(h, fun, x0, p, space, n);
            if (NoWorse(f1, f0)) break;
            if (trace) {
                printf("-");
                nmarks++;
            }
            h /= 4;
            if (h < 1e-10) return 0;
        }
    } else {
        for (;;) {
            h = (4 * h > limit ? limit : 4 * h);
            a2 = h;
            f2 = FunAlongDirection(h, fun, x0, p, space, n);
            if (NotBetter(f2, f1)) break;
            if (trace) {
                printf("+");
                nmarks++;
            }
            a0 = a1;
            fa = f1;
            a1 = a2;
            f1 = f2;
            if (h >= limit) {
                if (trace) {
                    PadMarks(nmarks);
                    printf(" %12.6f%3c %6.4f %5d", f1, 'm', a1, nFunCalls);
                }
                *f = f1;
                return a1;
            }
        }
    }

    int ii;
    for (ii = 0; ii < 10; ii++) {
        double c = (a0 - a1) * f2 + (a1 - a2) * fa + (a2 - a0) * f1;
        // A nearly flat parabola has no usable vertex; the range test below then takes over.
        if (std::fabs(c) > 1e-100)
            a4 = ((a2 * a2 - a0 * a0) * f1 + (a0 * a0 - a1 * a1) * f2 + (a1 * a1 - a2 * a2) * fa) / (2 * c);
        else
            a4 = c;
        char mark;
        if (!(a4 >= a0 && a4 <= a2)) {
            a4 = (a0 + a1) / 2;
            mark = 'N';
        } else {
            bool far = (a4 <= a1 && a1 - a4 > 0.2 * (a1 - a0)) || (a4 > a1 && a4 - a1 > 0.2 * (a2 - a1));
            mark = far ? 'Y' : 'C';
        }
        f4 = FunAlongDirection(a4, fun, x0, p, space, n);
        if (trace) {
            printf("%c", mark);
            nmarks++;
        }
        if (std::fabs(f1 - f4) < (std::fabs(f1) + 1) * e) {
            if (trace) PadMarks(nmarks);
            break;
        }
        if (trace && ((a4 < a1 && f4 > fa) || (a4 > a1 && f4 > f2))) {
            printf("\n\na %12.6f %12.6f %12.6f %12.6f", a0, a1, a2, a4);
            printf("\nf %12.6f %12.6f %12.6f %12.6f\n", fa, f1, f2, f4);
            for (int k = 0; k <= 20; k++) {
                double t = a0 + k * 0.05 * (a2 - a0);
                printf("\t%.6e ", t);
                if (n <= 4)
                    for (int i = 0; i < n; i++) printf("\t%.6f", x0[i] + t * p[i]);
                printf("\t%.6f\n", FunAlongDirection(t, fun, x0, p, space, n));
            }
            printf("Linesearch2 a4: multiple optima?\n");
        }

        bool left = a4 <= a1;
        bool far = left ? a1 - a4 > 0.2 * (a1 - a0) : a4 - a1 > 0.2 * (a2 - a1);
        bool worse = !NoWorse(f4, f1);
        if (left && far) {
            if (!worse)
                a2 = a1, f2 = f1, a1 = a4, f1 = f4;
            else
                a0 = a4, fa = f4;
        } else if (left) {
            if (worse) {
                double u = (a1 + a2) / 2, fu = FunAlongDirection(u, fun, x0, p, space, n);
                if (!NoWorse(fu, f1))
                    a0 = a4, fa = f4, a2 = u, f2 = fu;
                else
                    a0 = a1, fa = f1, a1 = u, f1 = fu;
            } else {
                double u = (a0 + a4) / 2, fu = FunAlongDirection(u, fun, x0, p, space, n);
                if (NotBetter(fu, f4)) {
                    a2 = a1, f2 = f1, a1 = a4, f1 = f4, a0 = u, fa = fu;
                } else {
                    double v = (a0 + u) / 2, fv = FunAlongDirection(v, fun, x0, p, space, n);
                    if (!NoWorse(fv, fu))
                        a0 = v, fa = fv, a1 = u, f1 = fu, a2 = a4, f2 = f4;
                    else
                        a2 = u, f2 = fu, a1 = v, f1 = fv;
                }
            }
        } else if (far) {
            if (!worse)
                a0 = a1, fa = f1, a1 = a4, f1 = f4;
            else
                a2 = a4, f2 = f4;
        } else {
            if (worse) {
                double u = (a0 + a1) / 2, fu = FunAlongDirection(u, fun, x0, p, space, n);
                if (!NoWorse(fu, f1))
                    a0 = u, fa = fu, a2 = a4, f2 = f4;
                else
                    a2 = a1, f2 = f1, a1 = u, f1 = fu;
            } else {
                double u = (a4 + a2) / 2, fu = FunAlongDirection(u, fun, x0, p, space, n);
                if (NotBetter(fu, f4)) {
                    a0 = a1, fa = f1, a1 = a4, f1 = f4, a2 = u, f2 = fu;
                } else {
                    double v = (u + a2) / 2, fv = FunAlongDirection(v, fun, x0, p, space, n);
                    if (!NoWorse(fv, fu))
                        a0 = a4, fa = f4, a1 = u, f1 = fu, a2 = v, f2 = fv;
                    else
                        a0 = u, fa = fu, a1 = v, f1 = fv;
                }
            }
        }
    }

    double step;
    if (f4 < f1)
        *f = f4, step = a4;
    else
        *f = f1, step = a1;
    if (trace) printf(" %12.6f%3d %6.4f %5d", *f, ii, step, nFunCalls);
    return step;
}

int BFGSUpdate(double H[], const double s[], const double y[], double w[], int n, double minCurvature) {
    double yHy = 0, sy = 0;
    RowsTimes(H, y, n, [&](int i, double v) { w[i] = v; });
    for (int i = 0; i < n; i++) yHy += w[i] * y[i], sy += s[i] * y[i];
    // Without curvature along the step the update would divide by nothing: restart from identity.
    if (!(std::fabs(sy) >= minCurvature)) {
        IdentityMat(H, n);
        return 1;
    }
    UpdateRows(H, s, w, 1 / sy, 1 + yHy / sy, n);
    return 0;
}

int ming2(FILE* fout, double* f, MinimandFn fun, GradientFn dfun, double x[], const double xb[][2],
          double space[], double e, int n) {
    if (n <= 0) return 0;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    double* g0 = space;
    double* g = g0 + n;
    double* p = g + n;
    double* x0 = p + n;
    double* y = x0 + n;
    double* s = y + n;
    double* w = s + n;
    double* H = w + n;
    double* work = H + nn; // scratch: the gathered gradient, the runs of DropHeldRowsAndColumns
    double* trial = work + nn;
    int* marks = ::new (static_cast<void*>(trial + 2 * n)) int[2 * static_cast<std::size_t>(n)];
    int* freeList = marks + n;
    const bool trace = noisy > 2;

    int nfree = 0;
    for (int i = 0; i < n; i++) {
        marks[i] = 0;
        if (x[i] <= xb[i][0])
            x[i] = xb[i][0], marks[i] = -1;
        else if (x[i] >= xb[i][1])
            x[i] = xb[i][1], marks[i] = 1;
        else
            freeList[nfree++] = i;
    }
    if (trace && nfree < n && n < 50) {
        printf("\n");
        for (int i = 0; i < n; i++) printf(" %9.6f", x[i]);
        printf("\n");
        for (int i = 0; i < n; i++) printf(" %9.5f", xb[i][0]);
        printf("\n");
        for (int i = 0; i < n; i++) printf(" %9.5f", xb[i][1]);
        printf("\n");
        printf("warning: ming2, %d paras at boundary.", n - nfree);
    }

    double f0 = fun(x, n);
    *f = f0;
    CopyVec(x, x0, n);
    SIZEp = 99;
    if (trace) {
        printf("\nIterating by ming2\nInitial: fx= %12.6f\nx=", f0);
        for (int i = 0; i < n; i++) printf(" %8.5f", x[i]);
        printf("\n");
    }
    if (dfun)
        dfun(x0, &f0, g0, n);
    else
        GradientWithBounds(n, x0, f0, g0, fun, trial, marks);

    // With every parameter held no direction exists and the pull-against-step test below cannot
    // apply, so the parameter the gradient pulls inward most is freed outright.
    double pull = 0;
    int k;
    if (nfree == 0 && (k = StrongestPull(g0, marks, n, &pull)) >= 0 && pull > 0) {
        marks[k] = 0;
        freeList[nfree++] = k;
    }

    IdentityMat(H, nfree);
    int reset = 0, nsmall = 0;
    double sizep0 = 0;
    for (Iround = 0; Iround < MAXITER; Iround++) {
        if (fout) {
            fprintf(fout, "\n%3d %7.4f %13.6f  x: ", Iround, sizep0, f0);
            for (int i = 0; i < n; i++) fprintf(fout, "%8.5f  ", x0[i]);
            fflush(fout);
        }

        for (int i = 0; i < n; i++) p[i] = 0;
        // The free part of the gradient, gathered once.
        for (int j = 0; j < nfree; j++) work[j] = g0[freeList[j]];
        MinusRowsTimes(H, work, nfree, [&](int i, double v) { p[freeList[i]] = v; });
        sizep0 = SIZEp;
        SIZEp = VecNorm(p, n);

        double small = 8;
        for (int i = 0; i < n; i++) {
            double t;
            if (p[i] > 0 && (t = (xb[i][1] - x0[i]) / p[i]) < small)
                small = t;
            else if (p[i] < 0 && (t = (xb[i][0] - x0[i]) / p[i]) < small)
                small = t;
        }

        double h;
        if (Iround == 0) {
            h = std::fabs(0.02 * f0 / DotProduct(g0, p, n));
            if (!(h < 5e-4 * small)) h = 5e-4 * small;
        } else {
            h = VecNorm(s, nfree) / SIZEp;
            if (!(h > 0.002 * small)) h = 0.002 * small;
        }
        if (!(h > 1e-5)) h = 1e-5;
        if (!(h < 0.2 * small)) h = 0.2 * small;

        *f = f0;
        double alpha = Linesearch2(fun, f, x0, p, h, small, (e < 0.001 ? e : 0.001), trial, n);

        if (!(alpha > 0)) {
            if (reset) {
                if (CentralDiffSwitch) {
                    Iround = MAXITER;
                    break;
                }
                CentralDiffSwitch = 1;
            } else if (trace) {
                printf(".. ");
            }
            IdentityMat(H, nfree);
            reset = 1;
        } else {
            reset = 0;
            for (int i = 0; i < n; i++) x[i] = x0[i] + alpha * p[i];
            if (Iround == 0 || sizep0 > SIZEp || (sizep0 < 0.001 && SIZEp < 0.001))
                nsmall++;
            else
                nsmall = 0;
            // A small tolerance asks for a short direction as well, so a lucky flat step does not stop it.
            if ((n == 1 || nsmall >= 2) && SIZEp < (e > 1e-5 ? 1 : 0.001)) {
                double nx = VecNorm(x0, n), nf = std::fabs(f0);
                if (nx < e) nx = 1;
                if (nf < e) nf = 1;
                if (VecDistance(x, x0, n) < e * nx && std::fabs(*f - f0) < e * nf) break;
            }
        }

        if (dfun)
            dfun(x, f, g, n);
        else
            GradientWithBounds(n, x, *f, g, fun, trial, marks);

        // A free parameter within 1e-6 of a bound that the gradient pushes outward is held there.
        int nheld = 0;
        for (int i = 0; i < nfree; i++) {
            int j = freeList[i];
            if (std::fabs(x[j] - xb[j][0]) < 1e-6 && g[j] > 0)
                marks[j] = -1, nheld++;
            else if (std::fabs(x[j] - xb[j][1]) < 1e-6 && g[j] < 0)
                marks[j] = 1, nheld++;
        }
        if (nheld) {
            DropHeldRowsAndColumns(H, work, freeList, marks, nfree);
            int kept = 0;
            for (int i = 0; i < nfree; i++)
                if (!marks[freeList[i]]) freeList[kept++] = freeList[i];
            nfree = kept;
        }

        k = StrongestPull(g, marks, n, &pull);
        if (k >= 0 && (nfree == 0 ? pull > 0 : pull > 10 * SIZEp / nfree)) {
            marks[k] = 0;
            freeList[nfree] = k;
            AddRowAndColumn(H, nfree);
            nfree++;
        }
        if (trace) printf(" | %d/%d", n - nfree, n);

        f0 = *f;
        for (int i = 0; i < nfree; i++) {
            y[i] = g[freeList[i]] - g0[freeList[i]];
            s[i] = x[freeList[i]] - x0[freeList[i]];
        }
        CopyVec(g, g0, n);
        CopyVec(x, x0, n);

        if (BFGSUpdate(H, s, y, w, nfree, 1e-30)) reset = 1;
    }

    *f = fun(x, n);
    if (trace) printf("\n");
    if (Iround == MAXITER) {
        if (fout) fprintf(fout, "\ncheck convergence!\n");
        return -1;
    }
    if (nfree == n) {
        for (std::size_t i = 0; i < nn; i++) space[i] = H[i]; // forward copy: H lies above
        return 1;
    }
    return 0;
}
