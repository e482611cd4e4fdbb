/*
 * Checks P(t) = exp(Qt) from several routes, and stationary distributions, against reference
 * numbers and against one another. ReversibleQ builds the rate matrices, row by row with states in
 * the order T, C, A, G. EigenReversibleQ splits such a matrix into U, root and V, from which
 * PMatUVRoot makes P for any t, while PMatReversibleQ and PMatFromRateMatrix start from the rate
 * matrix itself. The closed forms are then held to the eigen route, so an error there would show
 * in both places. The last tests cover a state of frequency zero, a failing decomposition and
 * negative times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testutil.h"
#include "tools.h"

namespace {

using testutil::ExpectAllNear;
using testutil::ExpectStochastic;
using Vec = std::vector<double>;

// Q[i][j] = s_ij pi_j from the exchangeabilities of the pairs TC, TA, TG, CA, CG, AG; scaled to mean rate 1
// when asked.
Vec ReversibleQ(const double s[6], const double pi[4], bool scale = true) {
    // States are numbered T = 0, C = 1, A = 2, G = 3, so entries 0 and 5 of s are the transitions
    // TC and AG and the four between them are transversions.
    const int pair[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    Vec q(16, 0.0);
    for (int k = 0; k < 6; k++) {
        // Each pair shares one s, which gives detailed balance: with kExch and kSkewPi, q[0][1] =
        // 2.5 x 0.15 = 0.375 and q[1][0] = 2.5 x 0.05 = 0.125, and pi_i q_ij is 0.01875 both ways.
        q[pair[k][0] * 4 + pair[k][1]] = s[k] * pi[pair[k][1]];
        q[pair[k][1] * 4 + pair[k][0]] = s[k] * pi[pair[k][0]];
    }
    double mean = 0;
    for (int i = 0; i < 4; i++) {
        double row = 0;
        // The diagonal is still 0 here, so summing the whole row gives the rate of leaving state
        // i.
        for (int j = 0; j < 4; j++) row += q[i * 4 + j];
        q[i * 5] = -row;
        mean += pi[i] * row;
    }
    // The mean is 1.4315 for kExch and kSkewPi. It must not be 0, so at least two states joined by
    // a positive s need positive frequencies.
    if (scale)
        for (double& x : q) x /= mean;
    return q;
}

// The roots and matrices below, down to kP50, were computed from exactly these two arrays; a
// change to either calls for new reference values.
const double kSkewPi[4] = {0.05, 0.15, 0.30, 0.50};
const double kExch[6] = {2.5, 0.4, 0.7, 1.3, 0.2, 4.0};

// For ReversibleQ(kExch, kSkewPi): eigenvalues from numpy.linalg.eigvals, exp(Qt) from scipy.linalg.expm
// (NumPy 1.24, SciPy 1.10).
const double kRoot[4] = {0, -0.41682368429652128, -0.67708024803537026, -2.3570216701829558};
// The names give t without the sign of its exponent: kP1e8 is t = 1e-8, kP1e3 is 1e-3, kP01 is
// 0.1. At so small a t, P is nearly I + Qt: q[0][1] = 0.375 / 1.4315 = 0.26196 makes the second
// entry 2.6196e-9.
const double kP1e8[16] = {
    0.99999999409710094,    2.6196297464622957e-09, 8.3828152773489164e-10, 2.44498776381279e-09,
    8.7320991548743175e-10, 0.99999999570380715,    2.7244149257176826e-09, 6.9856795124395977e-10,
    1.3971358795581535e-10, 1.3622074628588417e-09, 0.99999998452672045,    1.3971358545458587e-08,
    2.4449877638127903e-10, 2.095703853731879e-10,  8.3828151272751511e-09, 0.99999999116311566};
const double kP1e3[16] = {
    0.99940989928584056,    0.00026183769411002034, 8.3876657671345912e-05, 0.00024438636237810325,
    8.7279231370006774e-05, 0.99957050370050604,    0.00027220530866699271, 7.0011759456983566e-05,
    1.3979442945224319e-05, 0.00013610265433349638, 0.99845447246082042,    0.0013954454419008422,
    2.4438636237810326e-05, 2.1003527837095072e-05, 0.00083726726514050573, 0.99911729057078458};
const double kP01[16] = {
    0.9428224693495344,    0.024978195323502483,  0.0088097435943898499, 0.02338959173257333,
    0.0083260651078341623, 0.9582381714654723,    0.025046017244239289,  0.0083897461824542462,
    0.0014682905990649751, 0.012523008622119644,  0.86195255308063301,   0.12405614769818242,
    0.0023389591732573337, 0.0025169238547362747, 0.074433688618909449,  0.92071042835309691};
// Also the input of the last check in StationaryDistributions.
const double kP1[16] = {
    0.56356256896514245,  0.16576949953397505,  0.096284392511565148, 0.17438353898931747,
    0.055256499844658351, 0.66930356683326309,  0.14311376882476809,  0.13232616449731041,
    0.016047398751927532, 0.071556884412384059, 0.39602801893753958,  0.51636769789814885,
    0.017438353898931745, 0.039697849349193098, 0.309820618738889,    0.63304317801298615};
// Nearly at the limit: the slowest root gives exp(-0.4168 x 50), about 9e-10, so each row equals
// kSkewPi to about that much.
const double kP50[16] = {0.050000000182286855, 0.15000000053648616, 0.29999999977595537, 0.49999999950526586,
                         0.050000000178828705, 0.15000000052631624, 0.29999999978020347, 0.4999999995146458,
                         0.049999999962659178, 0.14999999989010163, 0.30000000004589267, 0.50000000010134016,
                         0.049999999950526605, 0.14999999985439386, 0.30000000006080452, 0.5000000001342686};

TEST(TransProb, ReversibleSpectralFormRebuildsQ) {
    // The roots are compared by position, so the order matters as well as the values: 0 first,
    // then falling.
    Vec q = ReversibleQ(kExch, kSkewPi), qKept = q, root(4), U(16), V(16), space(4);
    ASSERT_EQ(EigenReversibleQ(q.data(), kSkewPi, 4, root.data(), U.data(), V.data(), space.data()), 0);
    // The decomposition must leave Q as it was; the rebuilt matrix is compared with q further
    // down.
    EXPECT_EQ(q, qKept);
    ExpectAllNear(root.data(), kRoot, 4, 1e-14, "roots");
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // U diag(root) V must give back Q, and V must be the inverse of U. Both are needed for
            // U exp(root t) V to be exp(Qt), which is the identity at t = 0 only if UV is.
            double rebuilt = 0, vu = 0;
            for (int k = 0; k < 4; k++) {
                rebuilt += U[i * 4 + k] * root[k] * V[k * 4 + j];
                vu += V[i * 4 + k] * U[k * 4 + j];
            }
            EXPECT_NEAR(rebuilt, q[i * 4 + j], 1e-14) << i << j;
            EXPECT_NEAR(vu, i == j, 1e-14) << i << j;
        }
}

TEST(TransProb, TransitionMatricesMatchExpm) {
    Vec q = ReversibleQ(kExch, kSkewPi), root(4), U(16), V(16), space(4);
    // U, V and root do not depend on t, so one decomposition serves all the times of the table.
    EigenReversibleQ(q.data(), kSkewPi, 4, root.data(), U.data(), V.data(), space.data());
    const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const struct {
        double t;
        const double* want;
    } cases[] = {{0, kIdentity}, {1e-8, kP1e8}, {1e-3, kP1e3},     {0.1, kP01},
                 {1, kP1},       {50, kP50},    {-0.05, kIdentity}};
    for (const auto& c : cases) {
        double P[16];
        PMatUVRoot(P, c.t, 4, U.data(), V.data(), root.data());
        std::string what = "t = " + std::to_string(c.t);
        ExpectAllNear(P, c.want, 16, 5e-14, what);
        ExpectStochastic(P, 4, 5e-14, what);

        // PMatReversibleQ writes P over the rate matrix it is given, so it gets a copy and q stays
        // usable for the next call and the next t.
        Vec qt = q, space2(2 * 16 + 8);
        PMatReversibleQ(qt.data(), kSkewPi, c.t, 4, space2.data());
        ExpectAllNear(qt.data(), c.want, 16, 5e-14, "PMatReversibleQ " + what);

        Vec space3(3 * 16);
        PMatFromRateMatrix(P, q.data(), c.t, 4, space3.data());
        ExpectAllNear(P, c.want, 16, 5e-14, "PMatFromRateMatrix " + what);
    }
}

// A non-reversible rate matrix (UNREST, mean rate 1) so uneven that t = 144.72 takes 2^10 scaling of its
// largest rate to about 1.9: the three-term series of each step is then no transition matrix, and its 2^10th
// power has entries of order 1e50. exp(Qt) from scipy.linalg.expm (SciPy 1.10).
const double kStiffQ[16] = {
    -0.014592202399083237,  0.00013253589826596948, 0.014327130602551297,   0.00013253589826596948,
    0.8374280731935281,     -0.8376931449900599,    0.00013253589826596948, 0.00013253589826596948,
    0.00013253589826596948, 0.00013253589826596948, -1.533268046269521,     1.533002974472989,
    0.00013253589826596948, 0.24927351745863532,    13.253589826596945,     -13.502995879953847};
// At this t the rows still differ, 0.6336 against 0.6307 in the first column, so a result that
// merely repeats the stationary distribution in each row fails at the tolerance of 1e-12.
const double kStiffP145[16] = {
    0.6336175411086356, 0.010934762308284468, 0.3192024375821624,  0.03624525900094584,
    0.6336688942685873, 0.010933172490514776, 0.31915776119977035, 0.036240172041155656,
    0.6307335075810439, 0.01102404771457385,  0.3217114980729041,  0.03653094663150566,
    0.6307822776990852, 0.011022537863955795, 0.32166906889337604, 0.03652611554361014};
const double kStiffP1[16] = {
    0.9855925334619055,   0.00021538090269021944, 0.012830991599165733, 0.0013610940362388147,
    0.562446306224044,    0.43277180245841984,    0.004338421119341689, 0.00044347019819433183,
    0.007367850545851388, 0.016321350004053613,   0.876600540857547,    0.0997102585925476,
    0.016165369052977052, 0.023657892455080543,   0.8621146459954919,   0.09806209249645018};

TEST(TransProb, RateMatrixExponentialStaysStochasticWhereSquaringATruncatedSeriesBreaks) {
    double P[16], space[48];
    PMatFromRateMatrix(P, kStiffQ, 144.72, 4, space);
    ExpectAllNear(P, kStiffP145, 16, 1e-12, "t = 144.72");
    ExpectStochastic(P, 4, 1e-14, "t = 144.72");
    PMatFromRateMatrix(P, kStiffQ, 1, 4, space);
    ExpectAllNear(P, kStiffP1, 16, 1e-13, "t = 1");
    // Far beyond any mixing time every row is the stationary distribution, however many squarings it took.
    for (double t : {5e3, 2e6, 1e12}) {
        PMatFromRateMatrix(P, kStiffQ, t, 4, space);
        // Plain squaring doubles the error of a row sum each time. Bringing 13.5 x 1e12 down to
        // about 1 takes 44 halvings, and as many squarings back would turn an error of 1e-16 into
        // about 2e-3, far outside this bound.
        ExpectStochastic(P, 4, 1e-14, "t = " + std::to_string(t));
        for (int i = 1; i < 4; i++)
            ExpectAllNear(P + 4 * i, P, 4, 1e-13, "rows alike at t = " + std::to_string(t));
    }
    // Exact equality is meant. At t = 1e-250 the products Qt are still representable doubles, so
    // the zeros off the diagonal require such a time to be treated as no time at all.
    for (double t : {0.0, 1e-250, -0.3}) {
        PMatFromRateMatrix(P, kStiffQ, t, 4, space);
        for (int i = 0; i < 16; i++) EXPECT_EQ(P[i], i % 5 == 0 ? 1 : 0) << "t = " << t;
    }
}

// Each closed form against exp(Qt) by the eigen route for the rate matrix of the same model.
TEST(TransProb, ClosedFormsMatchEigenRoute) {
    const double eq[4] = {0.25, 0.25, 0.25, 0.25}, skew[4] = {0.1, 0.35, 0.4, 0.15};
    struct Case {
        std::string name;
        Vec q; // rate matrix
        // Points at an array of this test, which has to outlive the table.
        const double* pi;
        double tol; // the JC69 shortcut near kappa 1 differs from K80 by about kappa - 1
        // A plain function pointer takes only lambdas without captures, so the parameters stand
        // again as literals in the table: 3.5 and 0.62 must agree with kT92 and gc, and the TN93
        // rates with tn93s and tn93eq.
        void (*closed)(double P[16], double t, const double pi[4]);
    };
    // Scaled to mean rate 1, as PMatK80 takes t as a distance and kappa as a ratio.
    auto k80 = [&eq](double kappa) {
        const double s[6] = {kappa, 1, 1, 1, 1, kappa};
        return ReversibleQ(s, eq);
    };
    const double gc = 0.62, kT92 = 3.5;
    // Gives T 0.19, C 0.31, A 0.19, G 0.31.
    const double t92pi[4] = {(1 - gc) / 2, gc / 2, (1 - gc) / 2, gc / 2};
    const double t92s[6] = {kT92, 1, 1, 1, 1, kT92};
    // TN93 rates: pyrimidine transitions 2.2, purine transitions 0.6, transversions 0.3, not scaled.
    const double tn93s[6] = {2.2, 0.3, 0.3, 0.3, 0.3, 0.6};
    const double tn93eq[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    // The TN93 matrices are left unscaled because PMatTN93 takes each rate already multiplied by
    // t. Scaling would divide the first by its mean rate of 0.3745 and the two sides would then be
    // at different distances. The K80 cases at 1 + 5e-6 and 1.0001 lie on either side of the
    // shortcut, hence the tolerances of 1e-6 and 1e-14.
    std::vector<Case> cases = {
        {"K80 kappa 1+5e-6", k80(1 + 5e-6), eq, 1e-6,
         [](double P[16], double t, const double*) { PMatK80(P, t, 1 + 5e-6); }},
        {"K80 kappa 1.0001", k80(1.0001), eq, 1e-14,
         [](double P[16], double t, const double*) { PMatK80(P, t, 1.0001); }},
        {"K80 kappa 2.5", k80(2.5), eq, 1e-14,
         [](double P[16], double t, const double*) { PMatK80(P, t, 2.5); }},
        {"JC69 pij", k80(1), eq, 1e-14,
         [](double P[16], double t, const double*) {
             double p[2];
             pijJC69(p, t);
             for (int i = 0; i < 16; i++) P[i] = i % 5 == 0 ? p[0] : p[1];
         }},
        {"T92", ReversibleQ(t92s, t92pi), t92pi, 1e-14,
         [](double P[16], double t, const double*) { PMatT92(P, t, 3.5, 0.62); }},
        {"TN93 skewed", ReversibleQ(tn93s, skew, false), skew, 1e-14,
         [](double P[16], double t, const double* pi) { PMatTN93(P, 2.2 * t, 0.6 * t, 0.3 * t, pi); }},
        {"TN93 equal rates", ReversibleQ(tn93eq, eq, false), eq, 1e-14,
         [](double P[16], double t, const double* pi) { PMatTN93(P, 0.5 * t, 0.5 * t, 0.5 * t, pi); }},
    };
    for (const auto& c : cases)
        for (double t : {1e-6, 0.05, 0.7, 3.0, 40.0}) {
            double P[16];
            // The copy is overwritten with P(t), so c.q survives for the remaining times.
            Vec byEigen = c.q, space(2 * 16 + 8);
            c.closed(P, t, c.pi);
            PMatReversibleQ(byEigen.data(), c.pi, t, 4, space.data());
            ExpectAllNear(P, byEigen.data(), 16, c.tol, c.name + " t = " + std::to_string(t));
        }
    // Equal frequencies and equal rates leave one value on the diagonal and one elsewhere.
    double P[16];
    PMatTN93(P, 0.4, 0.4, 0.4, eq);
    for (int i = 0; i < 16; i++) EXPECT_DOUBLE_EQ(P[i], i % 5 == 0 ? P[0] : P[1]) << i;
}

TEST(TransProb, ZeroFrequencyStateIsNeverEnteredOrLeft) {
    const double pi[4] = {0.5, 0, 0.25, 0.25};
    // Only column 1 of this Q is zero. Row 1 still holds rates of leaving, such as q[1][0] = 2.5 x
    // 0.5 = 1.25, so the identity row expected below has to come from the decomposition setting
    // the state apart. Q is unscaled to match the references: the diagonal of the kept block sums
    // to -0.275 - 1.2 - 1.35 = -2.825, as do the roots.
    Vec q = ReversibleQ(kExch, pi, false), root(4), U(16), V(16), space(4);
    ASSERT_EQ(EigenReversibleQ(q.data(), pi, 4, root.data(), U.data(), V.data(), space.data()), 0);
    // The kept states T, A, G: eigenvalues and exp(0.7 Q) of their 3 x 3 block, numpy and scipy.
    const double rootKept[3] = {0, -0.54350273303076502, -2.2814972669692346};
    const double pKept[9] = {0.84087702812969378, 0.069181870718923164, 0.089941101151383041,
                             0.13836374143784627, 0.54334362265371183,  0.31829263590844187,
                             0.17988220230276605, 0.31829263590844176,  0.50182516178879211};
    // The state set apart keeps its own slot with root 0, and the roots of the others stay in
    // slots 0, 2 and 3.
    EXPECT_EQ(root[1], 0);
    ExpectAllNear(Vec{root[0], root[2], root[3]}.data(), rootKept, 3, 1e-15, "kept roots");
    // Maps an index of the 3 x 3 reference to the full matrix: a = 1, b = 2 compares P[2 * 4 + 3]
    // with pKept[5].
    const int kept[3] = {0, 2, 3};
    for (double t : {1e-5, 0.7, 20.0}) {
        double P[16];
        PMatUVRoot(P, t, 4, U.data(), V.data(), root.data());
        std::string what = "t = " + std::to_string(t);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(P[1 * 4 + k], k == 1) << what;
            EXPECT_EQ(P[k * 4 + 1], k == 1) << what;
        }
        ExpectStochastic(P, 4, 5e-14, what);
        // The reference holds for t = 0.7 alone; comparing doubles for equality works because both
        // are the same literal.
        if (t != 0.7) continue;
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
                EXPECT_NEAR(P[kept[a] * 4 + kept[b]], pKept[a * 3 + b], 1e-15) << a << b;
    }
}

TEST(TransProb, EigenFailureIsReported) {
    Vec q = ReversibleQ(kExch, kSkewPi), root(4), U(16), V(16), space(4);
    // Both entries of the pair TC are set, so the NaN is met whichever triangle is read.
    q[1] = q[4] = std::numeric_limits<double>::quiet_NaN();
    testing::internal::CaptureStdout();
    int status = EigenReversibleQ(q.data(), kSkewPi, 4, root.data(), U.data(), V.data(), space.data());
    // The capture ends before the checks, so that their own failure messages are not swallowed.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find("EigenReversibleQ"), std::string::npos) << out;
}

TEST(TransProb, StationaryDistributions) {
    // Irreversible Q; its left null vector from scipy.linalg.eig.
    const double qu[16] = {-2.3, 1.2, 0.3, 0.8, 0.5, -1.5, 0.9, 0.1, 0.4, 2, -5.9, 3.5, 0.7, 0.2, 1, -1.9};
    const double piU[4] = {0.19733486879986845, 0.36045076910421975, 0.11968413259850277,
                           0.32253022949740889};
    double pi[4], space[20];
    // Solves pi Q = 0 with the entries of pi summing to 1; Q need not be reversible.
    StationaryFromQ(qu, pi, 4, space);
    ExpectAllNear(pi, piU, 4, 1e-15, "UNREST");

    // Every row of an F81 matrix (before its diagonal) is the frequencies.
    const double f[4] = {0.1, 0.2, 0.3, 0.4};
    double f81[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) f81[i * 4 + j] = i == j ? f[j] - 1 : f[j];
    // Here Q is the rows f minus the identity, the first being -0.9, 0.2, 0.3, 0.4, so pi Q = f -
    // pi for any pi summing to 1 and only pi = f makes it zero.
    StationaryFromQ(f81, pi, 4, space);
    ExpectAllNear(pi, f, 4, 1e-15, "F81");

    // The columns sum to 1 like the rows, which makes the uniform distribution stationary.
    const double doubly[9] = {0.5, 0.3, 0.2, 0.2, 0.5, 0.3, 0.3, 0.2, 0.5};
    double p3[3], s3[12];
    StationaryFromP(doubly, p3, 3, s3);
    ExpectAllNear(p3, Vec(3, 1.0 / 3).data(), 3, 1e-15, "doubly stochastic");
    StationaryFromP(kP1, pi, 4, space);
    ExpectAllNear(pi, kSkewPi, 4, 1e-14, "P(1) of a reversible Q");
}

TEST(TransProb, NegativeTimesGiveIdentityWithMessagesBeyondThresholds) {
    const struct {
        const char* name;
        double t;
        void (*run)(double P[16], double t);
        const char* message;
    } cases[] = {
        {"K80 small", -0.005, [](double P[16], double t) { PMatK80(P, t, 2); }, ""},
        {"K80", -0.02, [](double P[16], double t) { PMatK80(P, t, 2); }, "\nt = -0.02000 in PMatK80"},
        {"T92", -0.2, [](double P[16], double t) { PMatT92(P, t, 2, 0.5); }, "\nt = -0.20000 in PMatT92"},
        {"UVRoot", -0.3,
         [](double P[16], double t) {
             // With all factors zero the product U exp(Rt) V would be zero too, so an identity can
             // only come from the handling of the negative time.
             const double U[16] = {}, V[16] = {}, R[4] = {};
             PMatUVRoot(P, t, 4, U, V, R);
         },
         "\nt = -0.30000 in PMatUVRoot"},
    };
    for (const auto& c : cases) {
        double P[16];
        testing::internal::CaptureStdout();
        c.run(P, c.t);
        // The whole output is compared, so the short negative time of the first case must print
        // nothing, and the messages start with a newline but end without one.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        for (int i = 0; i < 16; i++) EXPECT_EQ(P[i], i % 5 == 0) << c.name;
    }
    // Kept out of the table because pijJC69 fills two values, the diagonal one and the one
    // elsewhere, rather than a matrix. It already reports -0.001, while PMatK80 stays silent at
    // -0.005.
    double pij[2];
    testing::internal::CaptureStdout();
    pijJC69(pij, -0.001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nt = -0.00100 in pijJC69");
    EXPECT_EQ(pij[0], 1);
    EXPECT_EQ(pij[1], 0);
}

} // namespace
