// Newton and ming1: a Newton-Raphson minimiser and an unbounded variable-metric one, both kept inside
// a region by the caller's acceptance test.
#include <cmath>
#include <cstddef>

#include "matrix.h"
#include "optimise.h"
#include "utils.h"

// Both minimisers work in place on x: each round turns the gradient into a direction p, lets
// StepToBound zero blocked components and limit the length, then moves x and tests convergence.
// One inverts a full Hessian each round; the other builds up an inverse estimate from gradient
// changes and leaves the step length to Linesearch2. The caller's space is carved into consecutive
// arrays, so it must cover them all plus the trailing work area. Iround carries the round count
// out, and 0 means converged, -1 not.
int Newton(FILE* fout, double* f, MinimandFn fun, HessianFn ddfun, AcceptFn testx, double x[], double space[],
           double e, int n) {
    constexpr int MAXITER = 500;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    double* H = space;
    double* trial = H + nn;
    double* g = trial + n;
    double* p = g + n;
    double* work = p + n;

    printf("\n\nIterating by Newton\tnp:%6d\nInitial:", n);
    for (int i = 0; i < n; i++) printf("%8.4f", x[i]);
    printf("\n");
    if (fout) fprintf(fout, "\n\nNewton\tnp:%6d\n", n);
    if (testx(x, n)) ErrorExit("Newton..invalid initials.");

    double fprev = 1e40;
    CopyVec(x, trial, n);
    for (Iround = 0;;) {
        if (ddfun) {
            ddfun(x, f, g, H, n);
        } else {
            *f = fun(x, n);
            NumericHessian(n, x, *f, g, H, fun, work);
        }
        InvertMatrix(H, n, n, work);
        for (int i = 0; i < n; i++) {
            double t = 0;
            const double* Hi = H + static_cast<std::size_t>(i) * n;
            for (int j = 0; j < n; j++) t += Hi[j] * g[j];
            p[i] = -t;
        }
        // StepToBound zeroes the components of p that cannot move, so the norm h must be taken
        // after it. With every component blocked, h and the distance moved are both 0 and the loop
        // ends as converged.
        double t = StepToBound(n, x, p, work, testx);
        double lambda = (t < 1 ? t : 1), h = VecNorm(p, n);
        // A long Newton step far from the optimum may overshoot: halve it until the value drops.
        if (h > 4 && lambda > 1e-10) {
            bool dropped = false;
            do {
                for (int i = 0; i < n; i++) trial[i] = x[i] + lambda * p[i];
                *f = fun(trial, n);
                if (*f < fprev) {
                    dropped = true;
                    break;
                }
                lambda /= 2;
            } while (lambda > 1e-10);
            // No halving lowered the value, so a step is taken regardless: t = 8 gives 0.5, t =
            // 0.3 gives 0.3.
            if (!dropped) lambda = (t < 0.5 ? t : 0.5);
        }
        for (int i = 0; i < n; i++) trial[i] = x[i] + lambda * p[i];

        if (noisy > 2) {
            printf("\n%3d h:%7.4f %12.6f  x", Iround + 1, h, *f);
            for (int i = 0; i < n; i++) printf("%7.4f  ", x[i]);
        }
        if (fout) {
            fprintf(fout, "\n%3d h:%7.4f%12.6f  x", Iround + 1, h, *f);
            for (int i = 0; i < n; i++) fprintf(fout, "%7.4f  ", x[i]);
            fflush(fout);
        }
        double nx = VecNorm(x, n);
        if (nx < e) nx = 1;
        if (h < 0.01 && VecDistance(trial, x, n) < e * nx) break;

        fprev = *f;
        CopyVec(trial, x, n);
        if (++Iround >= MAXITER) break;
    }
    // The converging break leaves x one step behind trial, and *f may belong to an earlier point,
    // so both are brought into line here.
    CopyVec(trial, x, n);
    *f = fun(x, n);
    return Iround >= MAXITER ? -1 : 0;
}

int ming1(FILE* fout, double* f, MinimandFn fun, GradientFn dfun, AcceptFn testx, double x[], double space[],
          double e, int n) {
    constexpr int MAXITER = 1000;
    double* g0 = space;
    double* g = g0 + n;
    double* p = g + n;
    double* trial = p + n;
    double* y = trial + n;
    double* s = y + n;
    double* w = s + n;
    double* H = w + n;
    // Seven vectors come before H, so for n = 3 H starts at 21 and work at 30; a numeric gradient
    // needs 2n doubles of work.
    double* work = H + static_cast<std::size_t>(n) * n;

    if (testx(x, n)) {
        printf("\nInvalid initials..\n");
        PrintMatrix(stdout, x, 1, n);
        return -1;
    }
    double f0 = fun(x, n);
    *f = f0;
    if (noisy > 2) {
        printf("\n\nIterating by ming1\nInitial: fx= %12.6f\nx=", f0);
        for (int i = 0; i < n; i++) printf("%8.4f", x[i]);
        printf("\n");
    }
    if (fout) {
        fprintf(fout, "\n\nIterating by ming1\nInitial: fx= %12.6f\nx=", f0);
        for (int i = 0; i < n; i++) fprintf(fout, "%10.6f", x[i]);
    }
    if (dfun)
        dfun(x, &f0, g0, n);
    else
        NumericGradient(n, x, f0, g0, fun, work, CentralDiffSwitch);
    SIZEp = 0;
    CopyVec(x, trial, n);
    CopyVec(g0, g, n);
    IdentityMat(H, n);
    int reset = 0;

    for (Iround = 0; Iround < MAXITER; Iround++) {
        for (int i = 0; i < n; i++) {
            double t = 0;
            const double* Hi = H + static_cast<std::size_t>(i) * n;
            for (int j = 0; j < n; j++) t += Hi[j] * g0[j];
            p[i] = -t;
        }
        double limit = StepToBound(n, x, p, work, testx);
        double h;
        // With H still the identity and no component blocked, this step predicts a 2% drop: f0 =
        // 100 and a squared gradient norm of 400 give h = 0.005. Later rounds reuse the last step
        // length, so SIZEp must still hold the previous norm here.
        if (Iround == 0)
            h = std::fabs(0.02 * f0 / DotProduct(g0, p, n));
        else
            h = VecNorm(s, n) / SIZEp;
        if (!(h > 1e-5)) h = 1e-5;
        // The first trial stays well inside the admissible step.
        if (!(limit / 8 > h)) h = limit / 8;
        SIZEp = VecNorm(p, n);

        double alpha = Linesearch2(fun, f, x, p, h, limit, 1e-5, work, n);
        if (!(alpha > 0) || !(*f > 0 && *f <= 1e32)) {
            // The objective must stay positive and finite; a rejected trial keeps the value of x.
            *f = f0;
            // The first failure restarts from the identity, a second in a row also switches to
            // central differences, and a further one with those already on gives up.
            if (reset) {
                if (SIZEp > 0.1 && noisy > 2) printf("\nSIZEp:%9.4f  Iround:%5d", SIZEp, Iround + 1);
                if (CentralDiffSwitch) {
                    Iround = MAXITER;
                    break;
                }
                CentralDiffSwitch = 1;
            }
            IdentityMat(H, n);
            reset = 1;
        } else {
            reset = 0;
            for (int i = 0; i < n; i++) trial[i] = x[i] + alpha * p[i];
            if (fout) {
                fprintf(fout, "\n%3d %7.4f%14.6f  x", Iround + 1, SIZEp, *f);
                for (int i = 0; i < n; i++) fprintf(fout, "%8.5f  ", trial[i]);
                fflush(fout);
            }
            double nx = VecNorm(x, n), nf = std::fabs(f0);
            if (nx < e) nx = 1;
            if (nf < e) nf = 1;
            if (SIZEp < 0.001 && VecDistance(trial, x, n) < e * nx && std::fabs(*f - f0) < e * nf) {
                CopyVec(trial, x, n);
                return 0;
            }
        }

        // After a rejected step trial still equals x, so this recomputes the gradient there, by
        // central differences if numeric.
        if (dfun)
            dfun(trial, f, g, n);
        else
            NumericGradient(n, trial, *f, g, fun, work, CentralDiffSwitch || reset || SIZEp < 0.01);

        f0 = *f;
        // Both differences need the old gradient and point, so they precede the copies.
        for (int i = 0; i < n; i++) {
            y[i] = g[i] - g0[i];
            s[i] = trial[i] - x[i];
        }
        CopyVec(g, g0, n);
        CopyVec(trial, x, n);

        // A nonzero result counts as a restart already made, so a failure next round escalates at
        // once.
        if (BFGSUpdate(H, s, y, w, n, 1e-20)) reset = 1;
    }
    if (fout) fprintf(fout, "\ncheck convergence!\n");
    return -1;
}
