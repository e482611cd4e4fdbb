// nls2: nonlinear least squares by damped Gauss-Newton (Levenberg-Marquardt) steps.
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "matrix.h"
#include "optimise.h"
#include "utils.h"

namespace {

double SumOfSquares(const double r[], std::size_t m) {
    double s = 0;
    for (std::size_t k = 0; k < m; k++) s += r[k] * r[k];
    return s;
}

} // namespace

int nls2(FILE* fout, double* sx, double x0[], int n, ResidualFn fun, JacobianFn jacobi, AcceptFn testx, int m,
         double e) {
    constexpr int MAXITER = 500;
    if (m <= 0 || n < 0) {
        *sx = 0;
        return 0;
    }
    // Unsigned 64 bits hold the size for any pair of int counts.
    const uint64_t n64 = n, m64 = m;
    const uint64_t size = (n64 + m64 + 6) * n64 + 3 * m64;
    const uint64_t cleared = (n64 + m64 + 4) * n64 + m64;
    double* block = nullptr;
    if (size <= PTRDIFF_MAX / sizeof(double))
        block = static_cast<double*>(std::malloc(static_cast<std::size_t>(size) * sizeof(double)));
    if (!block) {
        printf("\nnls2: no room for %" PRIu64 " doubles of work space (%d parameters, %d residuals)", size, n,
               m);
        ErrorExit("oom in nls2");
    }
    for (uint64_t i = 0; i < cleared; i++) block[i] = 0;
    double* trial = block;
    double* p = trial + 2 * n64; // after the trial point and a scratch vector
    double* C = p + n64;         // normal equations, n x (n+1)
    double* J = C + n64 * (n64 + 1);
    double* r = J + m64 * n64;
    double* work = r + m64; // 2n + 2m doubles; the trial's residuals sit in its first m
    double* rt = work;
    const std::size_t n1 = static_cast<std::size_t>(n) + 1;

    fun(x0, r, n, m);
    double ss0 = SumOfSquares(r, static_cast<std::size_t>(m)), ss = ss0, v = 0;
    if (n == 0) {
        *sx = ss0;
        std::free(block);
        return 0;
    }
    bool worse = false;
    int status = -1;
    for (int j = 0; j < MAXITER; j++) {
        if (jacobi)
            jacobi(x0, J, n, m);
        else
            NumericJacobian(x0, J, fun, work, n, m);
        if (j == 0) v = std::sqrt(SumOfSquares(J, m64 * n64)) / (static_cast<double>(n) * m);

        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n1; i++) C[i] = 0;
        for (int k = 0; k < m; k++) {
            const double* Jk = J + static_cast<std::size_t>(k) * n;
            for (int i = 0; i < n; i++) {
                double* Ci = C + i * n1;
                for (int l = i; l < n; l++) Ci[l] += Jk[i] * Jk[l];
                Ci[n] -= Jk[i] * r[k];
            }
        }
        for (int i = 0; i < n; i++) {
            for (int l = 0; l < i; l++) C[i * n1 + l] = C[l * n1 + i];
            C[i * n1 + i] += v * v;
        }
        InvertMatrix(C, n, n + 1, work);
        for (int i = 0; i < n; i++) p[i] = C[i * n1 + n];

        double t = StepToBound(n, x0, p, trial, testx);
        if (t == 0) {
            // Nothing can move along this direction; a larger damping turns it towards the gradient.
            ss = ss0;
            if (fout) fprintf(fout, "\n%4d  %10.6f", j + 1, ss);
            worse = true;
        } else {
            double factor = (t < 1 ? t : 1);
            for (int i = 0; i < n; i++) trial[i] = x0[i] + factor * p[i];
            fun(trial, rt, n, m);
            ss = SumOfSquares(rt, static_cast<std::size_t>(m));
            if (fout) fprintf(fout, "\n%4d  %10.6f", j + 1, ss);
            worse = !(ss <= ss0); // a sum that is not a number is never accepted
            double nx = VecNorm(x0, n), nf = std::fabs(ss0);
            if (nx < e) nx = 1;
            if (nf < e) nf = 1;
            if (VecDistance(trial, x0, n) < e * nx && std::fabs(ss - ss0) < e * nf) {
                status = 0;
                break;
            }
        }
        if (worse) {
            // Damping beyond 1/e leaves steps too short to matter.
            v *= 2.5;
            if (v > 1 / e) {
                status = 1;
                break;
            }
        } else {
            v *= 0.75;
            CopyVec(trial, x0, n);
            CopyVec(rt, r, m);
            ss0 = ss;
        }
    }
    if (worse) {
        *sx = ss0;
    } else {
        *sx = ss;
        CopyVec(trial, x0, n);
    }
    std::free(block);
    return status;
}
