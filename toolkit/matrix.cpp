/*
 * Dense linear algebra in plain loops over row-major arrays, with no state kept between calls. For
 * eigenvalues, HouseholderTridiag reduces a symmetric matrix and hands its diagonal, subdiagonal
 * and transformation to TridiagQL; EigenSymmetric then sorts the result, while matsqrt does not
 * need an order. The two inversion routines share one elimination and differ only in what a
 * singular block does. CholeskyFactor produces the kind of lower factor that CholeskySolveLL and
 * InvertLowerTriangular work on.
 */
#include "matrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "utils.h"

// Entries of c are stored while later sums still read a and b, hence the ban on overlap; a and b
// may be the same array, as in the squarings of MatrixExpSquaring.
int MatProduct(const double a[], const double b[], double c[], int n, int m, int k) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < k; j++) {
            double s = 0;
            for (int l = 0; l < m; l++) s += a[i * m + l] * b[l * k + j];
            c[i * k + j] = s;
        }
    return 0;
}

int PrintIntMatrix(FILE* f, const int x[], int n, int m) {
    fputc('\n', f);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) fprintf(f, "  %4d", x[i * m + j]);
        fputc('\n', f);
    }
    return 0;
}

int PrintMatrix(FILE* f, const double x[], int n, int m) {
    fputc('\n', f);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) fprintf(f, " %11.6f", x[i * m + j]);
        fputc('\n', f);
    }
    return 0;
}

int PrintMatrixWP(FILE* f, const double x[], int n, int m, int width, int precision) {
    fputc('\n', f);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) fprintf(f, " %*.*f", width - 1, precision, x[i * m + j]);
        fputc('\n', f);
    }
    return 0;
}

int TransposeInPlace(double x[], int n) {
    // Only pairs below the diagonal are visited; a sweep over the whole matrix would swap every
    // pair back.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) {
            double t = x[i * n + j];
            x[i * n + j] = x[j * n + i];
            x[j * n + i] = t;
        }
    return 0;
}

int TransposeTo(const double x[], double y[], int n, int m) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) y[j * n + i] = x[i * m + j];
    return 0;
}

namespace {

// The pivot rows are ints kept in the caller's double scratch; memcpy keeps that access well defined.
void StorePivotRow(double space[], int j, int row) {
    std::memcpy(reinterpret_cast<unsigned char*>(space) + j * sizeof(int), &row, sizeof row);
}
int LoadPivotRow(const double space[], int j) {
    int row;
    std::memcpy(&row, reinterpret_cast<const unsigned char*>(space) + j * sizeof(int), sizeof row);
    return row;
}

// Each step picks the largest remaining entry of column j as pivot, swaps its row up and clears
// the column in all other rows, building the inverse in the space the cleared columns free. The
// product ignores row swaps, so it is the determinant only up to sign: for rows (0, 1) and (1, 0)
// it is 1, while the determinant is -1.
int GaussJordan(double x[], int n, int m, double space[], bool fatal) {
    double product = 1;
    for (int j = 0; j < n; j++) {
        int irow = j;
        double xmax = std::fabs(x[j * m + j]);
        for (int i = j + 1; i < n; i++)
            if (std::fabs(x[i * m + j]) > xmax) {
                xmax = std::fabs(x[i * m + j]);
                irow = i;
            }
        product *= x[irow * m + j];
        // Below this the pivot carries no usable digits: the block is singular for every purpose here.
        if (xmax < 1e-100) {
            if (!fatal) return -1;
            printf("\nxmax = %.4e close to zero at %3d!\t\n", xmax, j + 1);
            exit(-1);
        }
        StorePivotRow(space, j, irow);
        if (irow != j)
            for (int l = 0; l < m; l++) {
                double t = x[j * m + l];
                x[j * m + l] = x[irow * m + l];
                x[irow * m + l] = t;
            }
        double u = 1 / x[j * m + j];
        for (int k = 0; k < n; k++) {
            if (k == j) continue;
            // c must be taken first, because the loop below also runs over column j and cancels
            // this entry; the slot then receives the inverse's entry, -c.
            double c = x[k * m + j] * u;
            for (int l = 0; l < m; l++) x[k * m + l] -= x[j * m + l] * c;
            x[k * m + j] = -c;
        }
        for (int l = 0; l < m; l++) x[j * m + l] *= u;
        x[j * m + j] = u;
    }
    // Swapping rows before an inversion swaps columns of the inverse, so the swaps are undone on
    // columns, last one first. The extra columns beyond n need no such repair.
    for (int j = n - 1; j >= 0; j--) {
        int r = LoadPivotRow(space, j);
        if (r == j) continue;
        for (int i = 0; i < n; i++) {
            double t = x[i * m + j];
            x[i * m + j] = x[i * m + r];
            x[i * m + r] = t;
        }
    }
    // This overwrites the stored pivot rows, so it has to follow the loop that reads them.
    space[0] = product;
    return 0;
}

} // namespace

int InvertMatrix(double x[], int n, int m, double space[]) {
    return GaussJordan(x, n, m, space, true);
}

int TryInvertMatrix(double x[], int n, int m, double space[]) {
    return GaussJordan(x, n, m, space, false);
}

// Uses exp(X) ~ I + X + X^2 / 2 for X = Q t / 2^TimeSquare, then squares the result TimeSquare
// times.
int MatrixExpSquaring(double Q[], double t, int n, int TimeSquare, double space[]) {
    if (TimeSquare < 2 || TimeSquare > 31) ErrorExit("TimeSquare not good");
    const int nn = n * n;
    // Scaling by a power of two is exact, so the squarings alone carry the rounding.
    for (int i = 0; i < nn; i++) Q[i] = std::ldexp(Q[i] * t, -TimeSquare);
    // The square must be taken before the identity is added to Q.
    MatProduct(Q, Q, space, n, n, n);
    for (int i = 0; i < nn; i++) Q[i] += 0.5 * space[i];
    for (int i = 0; i < n; i++) Q[i * n + i] += 1;
    for (int i = 0; i < TimeSquare; i++) {
        if (i % 2 == 0)
            MatProduct(Q, Q, space, n, n, n);
        else
            MatProduct(space, space, Q, n, n, n);
    }
    // The squarings alternate between Q and space, so after an odd number, say 3, the result sits
    // in space.
    if (TimeSquare % 2) std::memcpy(Q, space, nn * sizeof(double));
    return 0;
}

// Reads only the diagonal and upper triangle of A. The upper triangle of L is zeroed first, so L
// must not be A. Example: rows (4, 2) and (2, 5) give L rows (2, 0) and (1, 2).
int CholeskyFactor(const double A[], int n, double L[]) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) L[i * n + j] = 0;
    for (int i = 0; i < n; i++) {
        double s = A[i * n + i];
        for (int k = 0; k < i; k++) s -= L[i * n + k] * L[i * n + k];
        // Written so that a value that is not a number also fails.
        if (!(s >= 0)) return -1;
        L[i * n + i] = std::sqrt(s);
        for (int j = i + 1; j < n; j++) {
            double t = A[i * n + j];
            for (int k = 0; k < i; k++) t -= L[j * n + k] * L[i * n + k];
            L[j * n + i] = t / L[i * n + i];
        }
    }
    return 0;
}

// Forward substitution leaves the solution of L z = b in x, and back substitution with the
// transpose turns it into the answer in place. x may be b, since b[i] is read before x[i] is
// written. The diagonal of L must be nonzero.
int CholeskySolveLL(const double L[], const double b[], double x[], int n) {
    for (int i = 0; i < n; i++) {
        double s = b[i];
        for (int j = 0; j < i; j++) s -= L[i * n + j] * x[j];
        x[i] = s / L[i * n + i];
    }
    for (int i = n - 1; i >= 0; i--) {
        double s = x[i];
        for (int k = i + 1; k < n; k++) s -= L[k * n + i] * x[k];
        x[i] = s / L[i * n + i];
    }
    return 0;
}

// Works column by column from the left: column i needs the columns to its right and their diagonal
// entries still uninverted. Rows (2, 0) and (1, 4) become (0.5, 0) and (-0.125, 0.25). The upper
// triangle is left alone.
int InvertLowerTriangular(double L[], int n) {
    for (int i = 0; i < n; i++) {
        L[i * n + i] = 1 / L[i * n + i];
        for (int j = i + 1; j < n; j++) {
            double s = 0;
            for (int k = i; k < j; k++) s += L[j * n + k] * L[k * n + i];
            L[j * n + i] = -s / L[j * n + j];
        }
    }
    return 0;
}

// The first loop clears rows from the last upward, reading only the lower triangle of A and
// keeping each reflection vector in its row. The second loop multiplies the reflections together
// in place, from the smallest block up.
void HouseholderTridiag(double A[], int n, double d[], double e[]) {
    for (int i = n - 1; i >= 1; i--) {
        const int l = i - 1;
        double h = 0, scale = 0;
        if (l > 0) {
            for (int k = 0; k <= l; k++) scale += std::fabs(A[i * n + k]);
        }
        if (l == 0 || scale == 0) {
            e[i] = A[i * n + l];
        } else {
            const double rscale = 1 / scale;
            for (int k = 0; k <= l; k++) {
                A[i * n + k] *= rscale;
                h += A[i * n + k] * A[i * n + k];
            }
            double f = A[i * n + l];
            // g takes the sign opposite to f, so that f - g adds magnitudes and loses no digits.
            double g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);
            e[i] = scale * g;
            h -= f * g;
            A[i * n + l] = f - g;
            const double rh = 1 / h;
            f = 0;
            for (int j = 0; j <= l; j++) {
                // Column i keeps the vector divided by h for the second loop, while the unused
                // front of e serves as scratch.
                A[j * n + i] = A[i * n + j] * rh;
                g = 0;
                for (int k = 0; k <= j; k++) g += A[j * n + k] * A[i * n + k];
                for (int k = j + 1; k <= l; k++) g += A[k * n + j] * A[i * n + k];
                e[j] = g * rh;
                f += e[j] * A[i * n + j];
            }
            const double hh = f / (h + h);
            for (int j = 0; j <= l; j++) {
                f = A[i * n + j];
                e[j] = g = e[j] - hh * f;
                for (int k = 0; k <= j; k++) A[j * n + k] -= f * e[k] + g * A[i * n + k];
            }
        }
        d[i] = h;
    }
    if (n > 0) d[0] = e[0] = 0;
    for (int i = 0; i < n; i++) {
        const int l = i - 1;
        // Until here d[i] holds h from the first loop, and zero means that row i needed no
        // reflection.
        if (d[i] != 0) {
            for (int j = 0; j <= l; j++) {
                double g = 0;
                for (int k = 0; k <= l; k++) g += A[i * n + k] * A[k * n + j];
                for (int k = 0; k <= l; k++) A[k * n + j] -= g * A[k * n + i];
            }
        }
        d[i] = A[i * n + i];
        A[i * n + i] = 1;
        for (int j = 0; j <= l; j++) A[j * n + i] = A[i * n + j] = 0;
    }
}

namespace {

// sqrt(a^2 + b^2), scaled by the larger magnitude so that the squares cannot overflow.
double Hypot(double a, double b) {
    double aa = std::fabs(a), ab = std::fabs(b);
    if (aa > ab) return aa * std::sqrt(1 + (ab / aa) * (ab / aa));
    // ab is zero here only when both are, and the early 0 avoids dividing zero by zero.
    return ab == 0 ? 0 : ab * std::sqrt(1 + (aa / ab) * (aa / ab));
}

} // namespace

// QL iteration with implicit shifts. Passing the matrix from HouseholderTridiag as z gives
// eigenvectors of the original matrix; e is destroyed.
int TridiagQL(double d[], double e[], int n, double z[]) {
    // A diagonal element that needs more sweeps than this is taken as not converging.
    constexpr int maxIterations = 30;
    int status = 0;
    for (int i = 1; i < n; i++) e[i - 1] = e[i];
    if (n > 0) e[n - 1] = 0;
    for (int l = 0; l < n; l++) {
        int iter = 0, m;
        do {
            // e[n-1] is 0, so the search stops at n-1 without reading d[n].
            for (m = l; m < n - 1; m++) {
                double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                // An off-diagonal element counts as zero once adding it to its diagonal neighbours
                // no longer changes their sum.
                if (std::fabs(e[m]) + dd == dd) break;
            }
            if (m == l) break;
            if (iter == maxIterations) {
                status = -1;
                break;
            }
            iter++;
            double g = (d[l + 1] - d[l]) / (2 * e[l]);
            double r = Hypot(g, 1);
            g = d[m] - d[l] + e[l] / (g + (g >= 0 ? std::fabs(r) : -std::fabs(r)));
            double s = 1, c = 1, p = 0;
            int i;
            for (i = m - 1; i >= l; i--) {
                double f = s * e[i], b = c * e[i];
                e[i + 1] = r = Hypot(f, g);
                if (r == 0) {
                    d[i + 1] -= p;
                    e[m] = 0;
                    break;
                }
                const double rr = 1 / r;
                s = f * rr;
                c = g * rr;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2 * c * b;
                d[i + 1] = g + (p = s * r);
                g = c * r - b;
                for (int k = 0; k < n; k++) {
                    f = z[k * n + i + 1];
                    z[k * n + i + 1] = s * z[k * n + i] + c * f;
                    z[k * n + i] = c * z[k * n + i] - s * f;
                }
            }
            // The sweep stopped early on a zero rotation; m still exceeds l, so the loop searches
            // again for a split.
            if (r == 0 && i >= l) continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0;
        } while (m != l);
    }
    return status;
}

// Selection sort, so at most n - 1 column swaps are made.
void SortEigenDescending(double d[], double z[], int n) {
    for (int i = 0; i < n - 1; i++) {
        int k = i;
        double p = d[i];
        for (int j = i + 1; j < n; j++)
            if (d[j] >= p) {
                k = j;
                p = d[j];
            }
        if (k == i) continue;
        d[k] = d[i];
        d[i] = p;
        for (int j = 0; j < n; j++) {
            double t = z[j * n + i];
            z[j * n + i] = z[j * n + k];
            z[j * n + k] = t;
        }
    }
}

int EigenSymmetric(double A[], int n, double d[], double e[]) {
    HouseholderTridiag(A, n, d, e);
    int status = TridiagQL(d, e, n, A);
    SortEigenDescending(d, A, n);
    return status;
}

// Forms V sqrt(D) V' from the eigenvectors V and eigenvalues D. space holds V, the roots, then V'.
int matsqrt(double A[], int n, double space[]) {
    const int nn = n * n;
    double *V = space, *root = V + nn, *Vt = root + n;
    std::memcpy(V, A, nn * sizeof(double));
    // Vt is lent as the subdiagonal scratch until the transpose fills it.
    HouseholderTridiag(V, n, root, Vt);
    int status = TridiagQL(root, Vt, n, V);
    // The transpose must be taken before the columns of V are scaled by the roots.
    TransposeTo(V, Vt, n, n);
    for (int j = 0; j < n; j++) {
        if (root[j] < 0) ErrorExit("negative root in matsqrt?");
        root[j] = std::sqrt(root[j]);
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) V[i * n + j] *= root[j];
    MatProduct(V, Vt, A, n, n, n);
    return status;
}

double Det3(const double a[]) {
    return a[0] * a[4] * a[8] + a[1] * a[5] * a[6] + a[2] * a[3] * a[7] - a[0] * a[5] * a[7] -
           a[1] * a[3] * a[8] - a[2] * a[4] * a[6];
}
