#include "transprob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "matrix.h"
#include "utils.h"

int pijJC69(double pij[2], double t) {
    if (t < -1e-4) printf("\nt = %.5f in pijJC69", t);
    if (t < 1e-100) {
        pij[0] = 1;
        pij[1] = 0;
    } else {
        pij[0] = (1 + 3 * std::exp(-4 * t / 3)) / 4;
        // Derived from pij[0] so that pij[0] + 3 * pij[1] = 1. For t = 0.1 the values are about
        // 0.9064 and 0.0312.
        pij[1] = (1 - pij[0]) / 3;
    }
    return 0;
}

int PMatK80(double P[16], double t, double kappa) {
    if (t < -0.01) printf("\nt = %.5f in PMatK80", t);
    if (t < 1e-100) {
        IdentityMat(P, 4);
        return 0;
    }
    // At kappa = 1 this exponent and that of e2 are both -4t/3, and the general formulas reduce to
    // the JC69 ones.
    double e1 = std::exp(-4 * t / (kappa + 2));
    // So close to JC69 that the second exponential would only add rounding.
    if (std::fabs(kappa - 1) < 1e-5) {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) P[i * 4 + j] = i == j ? (1 + 3 * e1) / 4 : (1 - e1) / 4;
        return 0;
    }
    double e2 = std::exp(-2 * t * (kappa + 1) / (kappa + 2));
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            if (i == j)
                P[i * 4 + j] = (1 + e1 + 2 * e2) / 4;
            else if (i / 2 == j / 2) // T<->C or A<->G
                P[i * 4 + j] = (1 + e1 - 2 * e2) / 4;
            else
                P[i * 4 + j] = (1 - e1) / 4;
        }
    return 0;
}

int PMatT92(double P[16], double t, double kappa, double GC) {
    // The divisor is the mean rate of the unscaled process, which makes t the expected number of
    // substitutions per site. With GC = 0.5 and kappa = 2 it is 0.25 * 2 + 0.5 = 1. The checks
    // below see the rescaled t.
    t /= GC * (1 - GC) * kappa + 0.5;
    if (t < -0.1) printf("\nt = %.5f in PMatT92", t);
    if (t < 1e-100) {
        IdentityMat(P, 4);
        return 0;
    }
    const double a = 1 - GC;
    double e1 = std::exp(-t), e2 = std::exp(-(kappa + 1) * t / 2);
    P[0 * 4 + 0] = P[2 * 4 + 2] = a * (1 + e1) / 2 + GC * e2;
    P[1 * 4 + 1] = P[3 * 4 + 3] = GC * (1 + e1) / 2 + a * e2;
    P[0 * 4 + 1] = P[2 * 4 + 3] = GC * (1 + e1) / 2 - GC * e2;
    P[1 * 4 + 0] = P[3 * 4 + 2] = a * (1 + e1) / 2 - a * e2;
    const double toCG = GC * (1 - e1) / 2, toTA = a * (1 - e1) / 2;
    P[0 * 4 + 2] = P[1 * 4 + 2] = toTA;
    P[0 * 4 + 3] = P[1 * 4 + 3] = toCG;
    P[2 * 4 + 0] = P[3 * 4 + 0] = toTA;
    P[2 * 4 + 1] = P[3 * 4 + 1] = toCG;
    return 0;
}

int PMatTN93(double P[16], double a1t, double a2t, double bt, const double pi[4]) {
    if (noisy && (a1t < -0.001 || a2t < -0.001 || bt < -0.001))
        printf("\nat=%12.6f %12.6f  bt=%12.6f", a1t, a2t, bt);
    if (a1t + a2t + bt < 1e-300) {
        IdentityMat(P, 4);
        return 0;
    }
    // Both sums are divisors below, so neither the pyrimidines nor the purines may have zero total
    // frequency.
    const double piY = pi[0] + pi[1], piR = pi[2] + pi[3];
    const double eY = std::exp(-(a1t * piY + bt * piR)) / piY;
    const double eR = std::exp(-(a2t * piR + bt * piY)) / piR;
    const double e = std::exp(-bt);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (i / 2 != j / 2) P[i * 4 + j] = (1 - e) * pi[j];
    // Within a row the eY or eR terms cancel: row T gives piY + piR * e for T and C together, and
    // the transversions add (1 - e) * piR, making 1.
    const double rY = piR / piY, rR = piY / piR;
    P[0 * 4 + 0] = pi[0] + pi[0] * rY * e + pi[1] * eY;
    P[0 * 4 + 1] = pi[1] + pi[1] * rY * e - pi[1] * eY;
    P[1 * 4 + 1] = pi[1] + pi[1] * rY * e + pi[0] * eY;
    P[1 * 4 + 0] = pi[0] + pi[0] * rY * e - pi[0] * eY;
    P[2 * 4 + 2] = pi[2] + pi[2] * rR * e + pi[3] * eR;
    P[2 * 4 + 3] = pi[3] + pi[3] * rR * e - pi[3] * eR;
    P[3 * 4 + 3] = pi[3] + pi[3] * rR * e + pi[2] * eR;
    P[3 * 4 + 2] = pi[2] + pi[2] * rR * e - pi[2] * eR;
    return 0;
}

// P is cleared before U and V are read, so it must not share storage with them.
int PMatUVRoot(double P[], double t, int n, const double U[], const double V[], const double Root[]) {
    if (t < -0.1) printf("\nt = %.5f in PMatUVRoot", t);
    const int nn = n * n;
    if (t < 1e-100) {
        IdentityMat(P, n);
        return 0;
    }
    for (int i = 0; i < nn; i++) P[i] = 0;
    for (int k = 0; k < n; k++) {
        const double w = std::exp(t * Root[k]);
        for (int i = 0; i < n; i++) {
            const double uw = U[i * n + k] * w;
            for (int j = 0; j < n; j++) P[i * n + j] += uw * V[k * n + j];
        }
    }
    for (int i = 0; i < nn; i++)
        if (P[i] < 0) P[i] = 0;
    return 0;
}

namespace {

// Each row of P divided by its sum: the true rows sum to 1, so this removes only rounding.
void NormaliseRows(double P[], int n) {
    for (int i = 0; i < n; i++) {
        double s = 0;
        for (int j = 0; j < n; j++) s += P[i * n + j];
        for (int j = 0; j < n; j++) P[i * n + j] /= s;
    }
}

} // namespace

int PMatFromRateMatrix(double P[], const double Q[], double t, int n, double space[]) {
    const int nn = n * n;
    double c = 0;
    for (int i = 0; i < n; i++) c = std::max(c, -Q[i * n + i]);
    if (t < 1e-200 || !(c > 0)) {
        IdentityMat(P, n);
        return 0;
    }
    // exp(Q h) = exp(-c h) exp(N) with N = (Q + c I) h nonnegative, so no term of the series of exp(N)
    // cancels another; h = t / 2^s keeps c h at most 1/2, where 15 terms reach rounding.
    int s = 0;
    if (c * t > 0.5) std::frexp(c * t / 0.5, &s);
    const double h = std::ldexp(t, -s), ch = c * h;
    double *N = space, *term = space + nn, *work = space + 2 * nn;
    for (int i = 0; i < nn; i++) N[i] = Q[i] * h;
    for (int i = 0; i < n; i++) N[i * n + i] = std::max(0.0, N[i * n + i] + ch);
    IdentityMat(P, n);
    IdentityMat(term, n);
    // Every row of the k-th term sums to (c h)^k / k!.
    double rowSum = 1;
    for (int k = 1; k <= 30 && rowSum > 1e-17; k++) {
        rowSum *= ch / k;
        MatProduct(term, N, work, n, n, n);
        for (int i = 0; i < nn; i++) {
            term[i] = work[i] / k;
            P[i] += term[i];
        }
    }
    const double scale = std::exp(-ch);
    for (int i = 0; i < nn; i++) P[i] *= scale;
    NormaliseRows(P, n);
    for (int r = 0; r < s; r++) {
        MatProduct(P, P, work, n, n, n);
        NormaliseRows(work, n);
        std::memcpy(P, work, nn * sizeof(double));
    }
    return 0;
}

namespace {

// Frequencies at or below this are treated as absent states.
constexpr double kAbsentFreq = 1e-100;

} // namespace

// With D = diag(pi), the matrix D^(1/2) Q D^(-1/2) is symmetric for a reversible Q. Its
// eigenvectors R give U = D^(-1/2) R and V = R' D^(1/2). States without frequency would mean
// dividing by zero, so the problem is first reduced to the m kept states.
int EigenReversibleQ(const double Q[], const double pi[], int n, double Root[], double U[], double V[],
                     double space[]) {
    double* sqrtPi = space;
    int m = 0;
    for (int i = 0; i < n; i++)
        if (pi[i] > kAbsentFreq) sqrtPi[m++] = std::sqrt(pi[i]);

    // The symmetric matrix of the kept states, m x m, goes into U; V serves as the off-diagonal scratch.
    for (int i = 0, ii = 0; i < n; i++) {
        if (pi[i] <= kAbsentFreq) continue;
        U[ii * m + ii] = Q[i * n + i];
        // Only the entries of Q below the diagonal are read and then mirrored; this relies on
        // pi[i] * Q[i][j] = pi[j] * Q[j][i]. ii and jj count kept states, i and j all states.
        for (int j = 0, jj = 0; j < i; j++) {
            if (pi[j] <= kAbsentFreq) continue;
            U[ii * m + jj] = U[jj * m + ii] = Q[i * n + j] * sqrtPi[ii] / sqrtPi[jj];
            jj++;
        }
        ii++;
    }
    HouseholderTridiag(U, m, Root, V);
    int status = TridiagQL(Root, V, m, U);
    SortEigenDescending(Root, U, m);
    if (status)
        printf("\nwarning: EigenReversibleQ: the eigen iteration did not converge; transition probabilities "
               "may be wrong.\n");

    if (m == n) {
        // V has to be formed first, because the next loop rescales the eigenvectors in U in place.
        for (int k = 0; k < n; k++)
            for (int j = 0; j < n; j++) V[k * n + j] = sqrtPi[j] * U[j * n + k];
        for (int i = 0; i < n; i++)
            for (int k = 0; k < n; k++) U[i * n + k] /= sqrtPi[i];
        return status;
    }

    // Spread the reduced form back over all n states. R (m x m) is still packed at the start of U.
    for (int k = 0, kk = 0; k < n; k++) {
        bool keptK = pi[k] > kAbsentFreq;
        // An absent state gets a unit row and column here and in U, and a zero root, so its
        // P[i][i] is exp(0) = 1. V is filled before U is spread out, while R is still packed.
        for (int j = 0, jj = 0; j < n; j++) {
            bool keptJ = pi[j] > kAbsentFreq;
            if (keptK && keptJ)
                V[k * n + j] = sqrtPi[jj] * U[jj * m + kk];
            else
                V[k * n + j] = k == j ? 1 : 0;
            if (keptJ) jj++;
        }
        if (keptK) kk++;
    }
    // Backwards, so that every packed value is read before its place is written.
    for (int k = n - 1, kk = m - 1; k >= 0; k--) {
        if (pi[k] > kAbsentFreq)
            Root[k] = Root[kk--];
        else
            Root[k] = 0;
    }
    // The packed index never exceeds the target index, so going backwards is safe in place. With n
    // = 4 and m = 3, the first step reads U[8] and writes U[15] if state 3 is kept.
    for (int i = n - 1, ii = m - 1; i >= 0; i--) {
        bool keptI = pi[i] > kAbsentFreq;
        for (int k = n - 1, kk = m - 1; k >= 0; k--) {
            bool keptK = pi[k] > kAbsentFreq;
            if (keptI && keptK)
                U[i * n + k] = U[ii * m + kk] / sqrtPi[ii];
            else
                U[i * n + k] = i == k ? 1 : 0;
            if (keptK) kk--;
        }
        if (keptI) ii--;
    }
    return status;
}

int PMatReversibleQ(double Q[], const double pi[], double t, int n, double space[]) {
    // The four parts take n * n, n * n, n and n doubles. Q is fully decomposed before PMatUVRoot
    // overwrites it with P(t).
    double *U = space, *V = U + n * n, *Root = V + n * n, *scratch = Root + n;
    EigenReversibleQ(Q, pi, n, Root, U, V, scratch);
    PMatUVRoot(Q, t, n, U, V, Root);
    return 0;
}

namespace {

// Solves pi A = 0 with sum pi = 1, the equation of state 0 replaced by the normalisation.
// subtractIdentity turns a transition matrix P into the generator P - I.
void Stationary(const double A[], double pi[], int n, double space[], bool subtractIdentity) {
    const int w = n + 1;
    // Row 0 of the n x (n + 1) system says that the sum of pi is 1. Row j says that pi times
    // column j of the generator is 0; one such equation is redundant because generator rows sum to
    // 0. For Q = (-1, 1; 2, -2) the rows are (1, 1 | 1) and (1, -2 | 0), giving pi = (2/3, 1/3).
    for (int l = 0; l < n; l++) space[l] = 1;
    space[n] = 1;
    for (int j = 1; j < n; j++) {
        for (int l = 0; l < n; l++) space[j * w + l] = A[l * n + j] - (subtractIdentity && l == j ? 1 : 0);
        space[j * w + n] = 0;
    }
    InvertMatrix(space, n, w, pi);
    for (int i = 0; i < n; i++) pi[i] = space[i * w + n];
}

} // namespace

int StationaryFromQ(const double Q[], double pi[], int n, double space[]) {
    Stationary(Q, pi, n, space, false);
    return 0;
}

int StationaryFromP(const double P[], double pi[], int n, double space[]) {
    Stationary(P, pi, n, space, true);
    return 0;
}
