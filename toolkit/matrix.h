// Matrix algebra and eigen routines.
// Matrices are caller-owned row-major arrays of doubles; no routine allocates.
#pragma once

#include <cstdio>

// c (n x k) = a (n x m) b (m x k); c must not overlap a or b.
int MatProduct(const double a[], const double b[], double c[], int n, int m, int k);

int PrintIntMatrix(FILE* f, const int x[], int n, int m);
int PrintMatrix(FILE* f, const double x[], int n, int m);
// Each value with its leading blank takes width characters.
int PrintMatrixWP(FILE* f, const double x[], int n, int m, int width, int precision);

int TransposeInPlace(double x[], int n);
// y (m x n) = transpose of x (n x m).
int TransposeTo(const double x[], double y[], int n, int m);

// Doubles of scratch InvertMatrix needs: room for n pivot indices and for one double.
constexpr int InvertMatrixSpaceDoubles(int n) {
    int d = static_cast<int>((n * sizeof(int) + sizeof(double) - 1) / sizeof(double));
    return d < 1 ? 1 : d;
}
// Gauss-Jordan inversion of the left n x n block of x (n x m, m >= n); the other m - n columns B
// become inverse * B. space (InvertMatrixSpaceDoubles(n) doubles) holds the pivot product afterwards.
// A singular block ends the run.
int InvertMatrix(double x[], int n, int m, double space[]);
// The same for callers that can go on: returns -1, silently, when the block is singular; x is then
// left half-transformed.
int TryInvertMatrix(double x[], int n, int m, double space[]);

// Q (n x n) becomes exp(Q t) by 2^TimeSquare scaling and squaring; space: n*n doubles.
int MatrixExpSquaring(double Q[], double t, int n, int TimeSquare, double space[]);

// L = lower Cholesky factor of symmetric A; -1 when A is not positive semi-definite.
int CholeskyFactor(const double A[], int n, double L[]);
// Solves L L' x = b.
int CholeskySolveLL(const double L[], const double b[], double x[], int n);
int InvertLowerTriangular(double L[], int n);

// Symmetric A to tridiagonal form (diagonal d, subdiagonal e with e[0] = 0); A becomes the orthogonal
// matrix of the reduction.
void HouseholderTridiag(double A[], int n, double d[], double e[]);
// Eigenvalues of the tridiagonal (d, e) into d, unsorted; rotations applied to the columns of z.
// Returns -1 when some eigenvalue did not converge.
int TridiagQL(double d[], double e[], int n, double z[]);
// d into descending order, the columns of z moved along.
void SortEigenDescending(double d[], double z[], int n);
// Eigenvalues (descending) into d, eigenvectors into the columns of A; e: n doubles of scratch.
int EigenSymmetric(double A[], int n, double d[], double e[]);
// A becomes its symmetric square root; space: 2n^2 + n doubles.
int matsqrt(double A[], int n, double space[]);
double Det3(const double a[]);
