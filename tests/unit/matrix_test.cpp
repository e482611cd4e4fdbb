/*
 * Checks dense matrix routines against reference values from NumPy and SciPy, against identities
 * such as a factor times its inverse, and against small results that can be worked by hand.
 * Matrices are flat arrays stored by rows, and many of the routines write their result over the
 * input, so shared constants are copied before such a call. Work space comes from the caller.
 * Failing input shows either as a returned -1 or as a process exit, which is tested in a child
 * process that sends standard output to standard error, where the message is looked for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "testutil.h"
#include "tools.h"

namespace {

using testutil::ExpectAllNear;
using testutil::Printed;
using Vec = std::vector<double>;

// A well-conditioned 5 x 5 matrix; inverse, determinant and solution from numpy.linalg (NumPy 1.24).
const double kA[25] = {4, 1, -2, 0.5, 3, 2, 5, 1, -1, 0, 0.5, -3, 6, 2, 1, 1, 2, -1, 7, -2, -3, 0, 2, 1, 8};
// Five values make a row, although the lines break at four. Row 0 times kb is 0.1749 - 0.0404 +
// 0.2350 - 0.0102 - 0.3219, about 0.037, the first entry of kAx.
const double kAinv[25] = {
    0.17485714285714288,   0.020219780219780208,  0.078329670329670323,   -0.020483516483516484,
    -0.080483516483516482, -0.057142857142857162, 0.16483516483516483,    -0.052747252747252747,
    0.037362637362637369,  0.037362637362637369,  -0.058285714285714288,  0.095824175824175808,
    0.12773626373626373,   -0.018813186813186812, 0.0011868131868131844,  0.0057142857142857143,
    -0.039560439560439566, 0.020659340659340657,  0.12703296703296704,    0.027032967032967037,
    0.079428571428571418,  -0.011428571428571427, -0.0051428571428571417, -0.018857142857142857,
    0.091142857142857137};
const double kAdet = 11374.99999999999;
const double kb[5] = {1, -2, 3, 0.5, 4};
const double kAx[5] = {0.037230769230769165, -0.37692307692307686, 0.12861538461538458, 0.31846153846153852,
                       0.44200000000000006};

TEST(Matrix, InvertMatrixInverseAndAugmentedSolve) {
    Vec space(InvertMatrixSpaceDoubles(5)); // exact size: the sanitizer build catches any overrun
    // A copy, since the inverse replaces the matrix.
    Vec x(kA, kA + 25);
    ASSERT_EQ(InvertMatrix(x.data(), 5, 5, space.data()), 0);
    ExpectAllNear(x.data(), kAinv, 25, 1e-15, "inverse");
    // The pivot product is the determinant up to the sign of the row exchanges.
    EXPECT_NEAR(std::fabs(space[0]), kAdet, 1e-9);

    // Five rows of six: the matrix with kb as its sixth column. A single call with 6 columns turns
    // the left block into the inverse and the last column into the solution.
    Vec aug(30);
    for (int i = 0; i < 5; i++) {
        // Rows start 6 apart here but 5 apart in kA, hence the two strides.
        for (int j = 0; j < 5; j++) aug[i * 6 + j] = kA[i * 5 + j];
        aug[i * 6 + 5] = kb[i];
    }
    InvertMatrix(aug.data(), 5, 6, space.data());
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(aug[i * 6 + 5], kAx[i], 1e-15) << i;
        ExpectAllNear(&aug[i * 6], &kAinv[i * 5], 5, 1e-15, "inverse block");
    }

    // The smallest order: 1 / -2.5 = -0.4, and space[0] keeps the pivot product with its sign.
    double one[1] = {-2.5}, s1[1];
    InvertMatrix(one, 1, 1, s1);
    EXPECT_EQ(one[0], -0.4);
    EXPECT_EQ(s1[0], -2.5);
}

TEST(Matrix, InvertMatrixTakesTheUpperOfEqualPivots) {
    // |1| = |-1| in column 0: the upper row gives pivots 1 and 5, the lower one -1 and -5.
    double x[4] = {1, 2, -1, 3}, space[1];
    InvertMatrix(x, 2, 2, space);
    // The determinant is 1 * 3 - 2 * (-1) = 5, and a row exchange would leave -5 here. The
    // inverse, (3 -2; 1 1) / 5, is the same either way, so only space[0] tells which row was
    // taken.
    EXPECT_EQ(space[0], 5);
    ExpectAllNear(x, Vec{0.6, -0.4, 0.2, 0.2}.data(), 4, 1e-15, "inverse");
}

TEST(Matrix, InvertMatrixSingular) {
    // Column 1 is all zero and stays so during elimination, so the search for the second pivot
    // finds nothing to divide by.
    double x[9] = {1, 0, 2, 3, 0, 1, 4, 0, 5}, space[2];
    testing::internal::CaptureStdout();
    EXPECT_EQ(TryInvertMatrix(x, 3, 3, space), -1);
    // The Try form reports failure by its return value alone and prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Set up afresh, since the failed call works in place and x can no longer be relied on.
    double y[9] = {1, 0, 2, 3, 0, 1, 4, 0, 5};
    // Here the same input ends the process. The message counts columns from 1, hence the 2.
    // EXPECT_EXIT reads standard error, so dup2 points standard output there; the expected text is
    // a regular expression, which is why the plus sign is escaped.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            InvertMatrix(y, 3, 3, space);
        },
        testing::ExitedWithCode(255), "\nxmax = 0.0000e\\+00 close to zero at   2!\t\n");
}

// An irreversible rate matrix; exp(Qt) from scipy.linalg.expm (SciPy 1.10), which agrees with the
// complex eigen route of numpy.linalg.eig to 5e-16.
const double kQu[16] = {-2.3, 1.2, 0.3, 0.8, 0.5, -1.5, 0.9, 0.1, 0.4, 2, -5.9, 3.5, 0.7, 0.2, 1, -1.9};
// The result at t = 0.1; kPu1 below is for t = 1. Each row of kQu sums to 0, so each row of both
// results sums to 1. At t = 1 the rows are already much alike, as the chain nears its stationary
// distribution.
const double kPu01[16] = {
    0.79993311421565316,  0.10284420442296884,  0.02711051165857619,  0.070112169702801874,
    0.043454746911733198, 0.8703064469185029,   0.064280793502040218, 0.021958012667723639,
    0.039543077007143726, 0.14541209382740533,  0.57204620870466694,  0.24299862046078408,
    0.059170257838316531, 0.028058991755558045, 0.070379038954308831, 0.84239171145181657};
const double kPu1[16] = {0.24192180928367493, 0.35593030228857725, 0.11211362405289185, 0.29003426437485602,
                         0.17713740985053533, 0.44583042487715147, 0.12082664248123294, 0.25620552279108061,
                         0.18696833752076431, 0.33299493296765781, 0.12302226838879288, 0.35701446112278512,
                         0.1964739909387162,  0.27798690526143438, 0.12180047641893854, 0.40373862738091104};

TEST(Matrix, MatrixExpSquaringMatchesExpm) {
    // The three-term series leaves an error that falls fourfold with each extra squaring
    // (2e-8 at t = 0.1 and 2e-7 at t = 1 with 10 squarings, by the same algorithm in numpy).
    const struct {
        double t;
        // The time is halved this often before the series is applied, and the result is squared as
        // often: 10 squarings at t = 1 apply the series to 1/1024.
        int squarings;
        const double* want;
        // Each bound lies a little above the expected error: 2e-8 / 4 = 5e-9 against 8e-9 in the
        // second case, and 2e-7 / 64 = 3.1e-9 against 4e-9 in the last. One squaring too few would
        // multiply the error by four and fail.
        double tol;
    } cases[] = {{0.1, 10, kPu01, 3e-8}, {0.1, 11, kPu01, 8e-9}, {1, 10, kPu1, 3e-7}, {1, 13, kPu1, 4e-9}};
    for (const auto& c : cases) {
        // The exponential replaces q, so each case starts from a fresh copy of kQu.
        Vec q(kQu, kQu + 16), space(16);
        MatrixExpSquaring(q.data(), c.t, 4, c.squarings, space.data());
        ExpectAllNear(q.data(), c.want, 16, c.tol,
                      "t " + std::to_string(c.t) + " squarings " + std::to_string(c.squarings));
    }
    // Both counts are refused with an exit, while 10, 11 and 13 above are accepted. The matrix is
    // given no values, so the case rests on the count being checked before any arithmetic.
    for (int bad : {1, 32}) {
        double q[16], space[16];
        EXPECT_EXIT(
            {
                dup2(2, 1);
                MatrixExpSquaring(q, 1, 4, bad, space);
            },
            testing::ExitedWithCode(255), "Error: TimeSquare not good");
    }
}

// Symmetric positive-definite matrix; eigenvalues, Cholesky factor, square root and solution from
// numpy.linalg.eigvalsh, numpy.linalg.cholesky, scipy.linalg.sqrtm and numpy.linalg.solve.
const double kS[25] = {5, 1, 0.5, -1, 2, 1, 4,   1.5, 0,    -0.5, 0.5, 1.5, 6,
                       1, 1, -1,  0,  1, 3, 0.2, 2,   -0.5, 1,    0.2, 7};
// In descending order, as EigenSymmetric returns them. They sum to the trace of kS, 5 + 4 + 6 + 3
// + 7 = 25.
const double kSev[5] = {8.8055563258235523, 6.5322788920273664, 5.0752758774521789, 2.5094422824981781,
                        2.0774466221987229};
// The lower factor L by rows, with L L' = kS; the zeros above the diagonal are compared too. It
// begins with sqrt(5) = 2.236, then 1 / 2.236 = 0.447 and sqrt(4 - 0.447^2) = 1.949.
const double kSL[25] = {2.2360679774997898,
                        0,
                        0,
                        0,
                        0,
                        0.44721359549995793,
                        1.9493588689617927,
                        0,
                        0,
                        0,
                        0.22360679774997896,
                        0.7181848464596079,
                        2.3311393193706356,
                        0,
                        0,
                        -0.44721359549995793,
                        0.10259783520851541,
                        0.44026360026854616,
                        1.611099514769061,
                        0,
                        0.89442719099991586,
                        -0.46169025843831935,
                        0.48541884132173041,
                        0.26916783870815192,
                        2.3830147562191488};
// The symmetric root R with R R = kS. Mirrored entries differ in their last digits through
// rounding, far within the tolerance of 1e-14 used below.
const double kSsqrt[25] = {
    2.1615437469293557,     0.25140232600999279,  0.08643665284737459,  -0.27183822431576965,
    0.42796984173274805,    0.25140232600999235,  1.9479163376509128,   0.34677655984481515,
    -0.002230586146758029,  -0.14886186219801334, 0.086436652847374729, 0.34677655984481526,
    2.402343116305222,      0.24716443116934456,  0.1998299729579677,   -0.27183822431576943,
    -0.0022305861467579735, 0.24716443116934461,  1.6914922061268878,   0.062151949792539379,
    0.42796984173274816,    -0.14886186219801351, 0.19982997295796792,  0.062151949792539435,
    2.5982469239075034};
// The solution x of kS x = kb.
const double kSx[5] = {0.11490185835867159, -0.70461411091015713, 0.60328403664480257, -0.022976922053410016,
                       0.40274293937049394};

TEST(Matrix, EigenSymmetricGivesSortedOrthonormalEigenpairs) {
    Vec a(kS, kS + 25), d(5), e(5);
    // The eigenvectors replace a, one per column, which is why the products below go back to kS.
    ASSERT_EQ(EigenSymmetric(a.data(), 5, d.data(), e.data()), 0);
    ExpectAllNear(d.data(), kSev, 5, 1e-13, "eigenvalues");
    // An eigenvector is fixed only up to its sign, so the vectors are tested by what defines them
    // and not against stored numbers: S v = d v, unit length, and right angles between different
    // vectors.
    for (int k = 0; k < 5; k++) {
        for (int i = 0; i < 5; i++) {
            double sv = 0;
            for (int j = 0; j < 5; j++) sv += kS[i * 5 + j] * a[j * 5 + k];
            EXPECT_NEAR(sv, d[k] * a[i * 5 + k], 1e-13) << "A v = d v, vector " << k;
        }
        for (int l = 0; l < 5; l++) {
            double dot = 0;
            for (int i = 0; i < 5; i++) dot += a[i * 5 + k] * a[i * 5 + l];
            // The comparison k == l converts to 1 for a vector with itself and 0 for two different
            // ones.
            EXPECT_NEAR(dot, k == l, 1e-14) << k << "," << l;
        }
    }
}

TEST(Matrix, TridiagQLOnDiagonalAndSortTies) {
    // With zero off-diagonal entries the matrix is already diagonal and nothing may move. The
    // values stay unsorted at 3, -1, 2, since ordering is the task of SortEigenDescending, and z
    // is not the identity, so a rotation or exchange would show.
    Vec d{3, -1, 2}, e(3, 0.0), z{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(TridiagQL(d.data(), e.data(), 3, z.data()), 0);
    EXPECT_EQ(d, (Vec{3, -1, 2}));
    EXPECT_EQ(z, (Vec{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // The later of two equal largest values is the one moved forward.
    Vec d2{1, 3, 3}, z2{1, 0, 0, 0, 1, 0, 0, 0, 1};
    SortEigenDescending(d2.data(), z2.data(), 3);
    EXPECT_EQ(d2, (Vec{3, 3, 1}));
    // Columns travel with their values. The original columns now stand in the order 2, 1, 0,
    // counted from 0; taking the earlier 3 first would have given 1, 2, 0.
    EXPECT_EQ(z2, (Vec{0, 0, 1, 0, 1, 0, 1, 0, 0}));
}

TEST(Matrix, CholeskyAndSquareRoot) {
    Vec L(25), x(5);
    ASSERT_EQ(CholeskyFactor(kS, 5, L.data()), 0);
    ExpectAllNear(L.data(), kSL, 25, 1e-15, "factor");
    // The solver takes the factor L and not kS itself, so it depends on the factorisation above
    // having succeeded.
    CholeskySolveLL(L.data(), kb, x.data(), 5);
    ExpectAllNear(x.data(), kSx, 5, 1e-15, "solve");

    // The inverse overwrites its argument, so it is formed in a copy and L is kept for the
    // product.
    Vec inv = L, prod(25);
    InvertLowerTriangular(inv.data(), 5);
    MatProduct(L.data(), inv.data(), prod.data(), 5, 5, 5);
    // Stored by rows, a 5 x 5 matrix has its diagonal at 0, 6, 12, 18 and 24, the multiples of 6.
    for (int i = 0; i < 25; i++) EXPECT_NEAR(prod[i], i % 6 == 0, 1e-15) << i;

    // The eigenvalues are 3 and -1. After a first pivot of 1 the second would be 1 - 2 * 2 = -3,
    // which has no real root, so the factorisation returns -1.
    const double indefinite[4] = {1, 2, 2, 1};
    double L2[4];
    EXPECT_EQ(CholeskyFactor(indefinite, 2, L2), -1);

    // The work space is 2 n^2 + n doubles: 55 for n = 5, and 10 in sp below for n = 2.
    Vec s(kS, kS + 25), space(2 * 25 + 5);
    EXPECT_EQ(matsqrt(s.data(), 5, space.data()), 0);
    ExpectAllNear(s.data(), kSsqrt, 25, 1e-14, "square root");
    // The same indefinite matrix: its eigenvalue -1 has no real square root, and matsqrt exits
    // where CholeskyFactor returned a status.
    double m[4] = {1, 2, 2, 1}, sp[10];
    EXPECT_EXIT(
        {
            dup2(2, 1);
            matsqrt(m, 2, sp);
        },
        testing::ExitedWithCode(255), "Error: negative root in matsqrt\\?");
}

TEST(Matrix, ProductsTransposesDeterminant) {
    const double a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12};
    double c[4], t[6];
    // The sizes are the rows of a, the shared dimension and the columns of b. The first entry is 1
    // * 7 + 2 * 9 + 3 * 11 = 58; small integers are exact in double, so plain equality will do.
    MatProduct(a, b, c, 2, 3, 2);
    EXPECT_EQ(Vec(c, c + 4), (Vec{58, 64, 139, 154}));
    TransposeTo(a, t, 2, 3);
    EXPECT_EQ(Vec(t, t + 6), (Vec{1, 4, 2, 5, 3, 6}));
    // Without a second array the transpose has to exchange pairs across the diagonal, so it takes
    // a square matrix and a single size.
    double sq[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TransposeInPlace(sq, 3);
    EXPECT_EQ(Vec(sq, sq + 9), (Vec{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    const double d3[9] = {2, -1, 3, 0.5, 4, -2, 1, 1, 5};
    // By the first row: 2 * 22 + 1 * 4.5 + 3 * (-3.5) = 38, which the reference misses only by
    // rounding.
    EXPECT_NEAR(Det3(d3), 37.99999999999999, 1e-13); // numpy.linalg.det
}

// Each printer opens with a line break and ends each row with another. Numbers are right-aligned,
// 12 wide with six decimals in PrintMatrix, 6 wide in PrintIntMatrix, and with the caller's width
// and decimals in PrintMatrixWP.
TEST(Matrix, PrinterLayouts) {
    const double x[4] = {1.5, -2, 3.25, 1000};
    const int ix[3] = {1, -20, 300};
    EXPECT_EQ(Printed([&](FILE* f) { PrintMatrix(f, x, 2, 2); }),
              "\n    1.500000   -2.000000\n    3.250000 1000.000000\n");
    EXPECT_EQ(Printed([&](FILE* f) { PrintMatrixWP(f, x, 1, 4, 8, 2); }),
              "\n    1.50   -2.00    3.25 1000.00\n");
    EXPECT_EQ(Printed([&](FILE* f) { PrintIntMatrix(f, ix, 1, 3); }), "\n     1   -20   300\n");
    // With no rows only the opening line break remains.
    EXPECT_EQ(Printed([&](FILE* f) { PrintMatrix(f, x, 0, 4); }), "\n");
}

} // namespace
