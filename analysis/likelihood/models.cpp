#include "vorlik.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

int nRoot = 4;
double Root[4];
// Packed with stride nRoot, so two roots use the first 32 entries and four use all 64. Reading it
// with another nRoot mixes up the coefficients, so nRoot, Root and Cijk must change together.
double Cijk[64];
double PMat[16];
int pairRateTable[4][4];

namespace {

// Pyrimidines come first, then purines. The letter string in ReadModelPairRates follows the same
// order.
constexpr int T = 0, C = 1, A = 2, G = 3;

// Which Cijk EigenTN93 last filled, for which frequencies and how many merged roots. Anything else
// that writes a spectral form clears it.
struct {
    // Identifies the array by address. While it is null the comparison in EigenTN93 stops before
    // reading pi, which has no initial value.
    const double* cijk = nullptr;
    int nroot = 0;
    double pi[4];
} tn93Built;

// The last UNREST-type rate matrix built by BranchPMat, with the rates it came from and its
// stationary distribution: the same for every branch of one objective call.
struct {
    bool valid = false;
    int model = -1;
    // Eleven is the most either model uses: twelve off-diagonal rates less one fixed at 1.
    double rates[11];
    double Q[16];
    double pi[4];
} unrestBuilt;

// The rate matrix of the last REV-type spectral form written into Cijk, kept when that form is too
// ill-conditioned for probabilities to rounding (frequencies and rates so uneven that the similarity
// transform magnifies the eigen solver's rounding): the branches are then exponentiated from Q itself.
struct {
    bool fromQ = false;
    double Q[16];
} revBuilt;

// Row i of P(t) sums to the sum over k of exp(t Root[k]) times the sum over j of Cijk[i][j][k]; exact
// arithmetic makes the inner sums 1 for k = 0 and 0 otherwise. How far they are off bounds the error of the
// rows at every t, and follows the error of the entries: a cheap check of the form's conditioning.
double RowSumDefect(const double cijk[64]) {
    double worst = 0;
    for (int i = 0; i < 4; i++) {
        double d = 0;
        for (int k = 0; k < 4; k++) {
            double r = 0;
            for (int j = 0; j < 4; j++) r += cijk[(i * 4 + j) * 4 + k];
            d += std::fabs(r - (k == 0 ? 1 : 0));
        }
        worst = std::max(worst, d);
    }
    return worst;
}

// Beyond this the spectral form's matrices are off by more than rounding; fits of real data seldom get there.
constexpr double MaxRowSumDefect = 1e-12;

// Counts the distinct eigenvalues, zero included. With equal exchange rates the three nonzero
// roots coincide; for K80 with equal frequencies, and for F84, the last two do. Merging them saves
// exponentials in PMatCijk.
int MergedRoots(int model) {
    if (model == JC69 || model == F81) return 2;
    if (model == K80 || model == F84) return 3;
    return 4;
}

// The closed form divides by the pyrimidine and purine frequency sums.
void RequirePyrimidinesAndPurines(double piY, double piR) {
    if (piY <= 0 || piR <= 0)
        ErrorExit(
            "the base frequencies have no pyrimidine or no purine; this model needs both (REV does not)");
}

void TN93Roots(double k1, double k2, const double pi[4], double* beta, double root[4]) {
    const double piY = pi[T] + pi[C], piR = pi[A] + pi[G];
    // b scales Q to mean rate 1. With equal frequencies and k1 = k2 = 2 it is 1 / (2 * (0.125 +
    // 0.125 + 0.25)) = 1, and the roots are 0, -1, -1.5 and -1.5.
    const double b = 1 / (2 * (pi[T] * pi[C] * k1 + pi[A] * pi[G] * k2 + piY * piR));
    root[0] = 0;
    root[1] = -b;
    root[2] = -(piR * k2 + piY) * b;
    root[3] = -(piY * k1 + piR) * b;
    *beta = b;
}

} // namespace

int EigenTN93(int model, double kappa1, double kappa2, const double pi[4], int* nroot, double root[4],
              double cijk[64]) {
    if (model < JC69 || model > TN93) ErrorExit("model in EigenTN93");
    if (cijk == Cijk) revBuilt.fromQ = false;
    const double piY = pi[T] + pi[C], piR = pi[A] + pi[G];
    RequirePyrimidinesAndPurines(piY, piR);
    double k1 = kappa1, k2 = kappa2;
    if (model == JC69 || model == F81) {
        k1 = k2 = 1;
        com.kappa = 1;
    }
    if (model != TN93) k2 = k1;
    if (model == F84) {
        k1 = 1 + kappa1 / piY;
        k2 = 1 + kappa1 / piR;
    }
    double beta;
    TN93Roots(k1, k2, pi, &beta, root);

    const int nr = MergedRoots(model);
    *nroot = nr;
    if (tn93Built.cijk == cijk && tn93Built.nroot == nr &&
        std::memcmp(tn93Built.pi, pi, sizeof tn93Built.pi) == 0)
        return 0;

    const double U[16] = {1,
                          1 / piY,
                          0,
                          pi[C] / piY, //
                          1,
                          1 / piY,
                          0,
                          -pi[T] / piY, //
                          1,
                          -1 / piR,
                          pi[G] / piR,
                          0, //
                          1,
                          -1 / piR,
                          -pi[A] / piR,
                          0};
    const double V[16] = {pi[T],
                          pi[C],
                          pi[A],
                          pi[G], //
                          piR * pi[T],
                          piR * pi[C],
                          -piY * pi[A],
                          -piY * pi[G], //
                          0,
                          0,
                          1,
                          -1, //
                          1,
                          -1,
                          0,
                          0};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double c[4];
            for (int m = 0; m < 4; m++) c[m] = U[i * 4 + m] * V[m * 4 + j];
            double* out = cijk + (i * 4 + j) * nr;
            out[0] = c[0];
            if (nr == 2) {
                out[1] = c[1] + c[2] + c[3];
            } else if (nr == 3) {
                out[1] = c[1];
                out[2] = c[2] + c[3];
            } else {
                for (int m = 1; m < 4; m++) out[m] = c[m];
            }
        }
    tn93Built.cijk = cijk;
    tn93Built.nroot = nr;
    std::memcpy(tn93Built.pi, pi, sizeof tn93Built.pi);
    return 0;
}

int RootsTN93(int model, double kappa1, double kappa2, const double pi[4], double* beta, double root[4]) {
    double k1 = kappa1, k2 = kappa2;
    // Only this conversion divides by the frequency sums, so only F84 needs the check. Unlike
    // EigenTN93, the function takes both kappas as given for the other models, so a model with one
    // kappa needs it passed twice.
    if (model == F84) {
        const double piY = pi[T] + pi[C], piR = pi[A] + pi[G];
        RequirePyrimidinesAndPurines(piY, piR);
        k1 = 1 + kappa1 / piY;
        k2 = 1 + kappa1 / piR;
    }
    TN93Roots(k1, k2, pi, beta, root);
    return 0;
}

int SetupQREV(FILE* fout, const double rates[], const double pi[4], int* nroot, double root[4],
              double cijk[64]) {
    double Q[16] = {};
    if (com.model == REVu) {
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++) {
                int r = pairRateTable[i][j];
                Q[i * 4 + j] = Q[j * 4 + i] = r == 0 ? 1 : rates[r - 1];
            }
    } else {
        const int pair[5][2] = {{T, C}, {T, A}, {T, G}, {C, A}, {C, G}};
        for (int k = 0; k < 5; k++)
            Q[pair[k][0] * 4 + pair[k][1]] = Q[pair[k][1] * 4 + pair[k][0]] = rates[k];
        Q[A * 4 + G] = Q[G * 4 + A] = 1;
    }
    // Scaled to mean rate sum_i pi_i (-Q[i][i]) = 1, so branch lengths count substitutions per site.
    double mean = 0;
    for (int i = 0; i < 4; i++) {
        double row = 0;
        for (int j = 0; j < 4; j++) {
            Q[i * 4 + j] *= pi[j];
            if (j != i) row += Q[i * 4 + j];
        }
        Q[i * 4 + i] = -row;
        mean += pi[i] * row;
    }
    for (double& q : Q) q /= mean;

    if (fout) {
        int n = com.ngene > 1 && com.Mgene > 2 ? com.nrate / com.ngene : com.nrate;
        fprintf(fout, "Rate parameters:  ");
        for (int k = 0; k < n; k++) fprintf(fout, " %8.5f", rates[k]);
        fprintf(fout, "\nBase frequencies: ");
        for (int k = 0; k < 4; k++) fprintf(fout, " %8.5f", pi[k]);
        double s = 2 * (pi[T] * Q[T * 4 + C] + pi[A] * Q[A * 4 + G]);
        fprintf(fout, "\nRate matrix Q, Average Ts/Tv =%9.4f", s / (1 - s));
        PrintMatrix(fout, Q, 4, 4);
        return 0;
    }

    double U[16], V[16], scratch[4];
    *nroot = 4;
    EigenReversibleQ(Q, pi, 4, root, U, V, scratch);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) cijk[(i * 4 + j) * 4 + k] = U[i * 4 + k] * V[k * 4 + j];
    if (tn93Built.cijk == cijk) tn93Built.cijk = nullptr;
    if (cijk == Cijk) {
        revBuilt.fromQ = RowSumDefect(cijk) > MaxRowSumDefect;
        if (revBuilt.fromQ) std::memcpy(revBuilt.Q, Q, sizeof revBuilt.Q);
    }
    return 0;
}

int SetupQUNREST(FILE* fout, double Q[16], const double rates[], double pi[4]) {
    if (com.model == UNRESTu) {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                int r = pairRateTable[i][j];
                Q[i * 4 + j] = i == j ? 0 : r == 0 ? 1 : rates[r - 1];
            }
    } else {
        // Off-diagonal entries are taken row by row: rates[0] is T to C and rates[10] is G to C.
        // Index i % 5 == 0 is the diagonal, and G to A is the reference rate 1, which consumes no
        // parameter.
        for (int i = 0, k = 0; i < 16; i++) {
            if (i % 5 == 0)
                Q[i] = 0;
            else if (i == G * 4 + A)
                Q[i] = 1;
            else
                Q[i] = rates[k++];
        }
    }
    // The diagonal must be complete before the stationary distribution is found. Scaling Q can
    // wait, since a common factor does not change that distribution.
    for (int i = 0; i < 4; i++) {
        double row = 0;
        for (int j = 0; j < 4; j++)
            if (j != i) row += Q[i * 4 + j];
        Q[i * 4 + i] = -row;
    }
    double space[20];
    StationaryFromQ(Q, com.pi, 4, space);
    double mean = 0;
    for (int i = 0; i < 4; i++) mean -= Q[i * 4 + i] * pi[i];
    for (int i = 0; i < 16; i++) Q[i] /= mean;

    if (fout) {
        fprintf(fout, "Rate parameters:  ");
        for (int k = 0; k < com.nrate; k++) fprintf(fout, " %8.5f", rates[k]);
        fprintf(fout, "\nBase frequencies: ");
        for (int k = 0; k < 4; k++) fprintf(fout, " %8.5f", pi[k]);
        // The two directions of a transition are summed separately because this process need not
        // be reversible. Unlike in SetupQREV, Q is handed back whether or not it is printed.
        double s = pi[T] * Q[T * 4 + C] + pi[C] * Q[C * 4 + T] + pi[A] * Q[A * 4 + G] + pi[G] * Q[G * 4 + A];
        fprintf(fout, "\nrate matrix Q, Average Ts/Tv (similar to kappa/2) =%9.4f", s / (1 - s));
        PrintMatrix(fout, Q, 4, 4);
    }
    return 0;
}

int PMatCijk(double P[16], double t) {
    // Merely reports the length; a negative t then takes the identity branch below.
    if (t < -0.001 && noisy > 3) printf("\nt = %.5f in PMatCijk", t);
    // Shorter than this the exponentials are 1 to the last bit.
    if (t < 1e-200) {
        IdentityMat(P, 4);
        return 0;
    }
    double e[4];
    // Root[0] is 0 and its factor is 1, so e[0] is left unset. The first coefficient is therefore
    // the value P approaches for a very long branch.
    for (int k = 1; k < nRoot; k++) e[k] = std::exp(t * Root[k]);
    for (int ij = 0; ij < 16; ij++) {
        const double* c = Cijk + ij * nRoot;
        double p = c[0];
        for (int k = 1; k < nRoot; k++) p += e[k] * c[k];
        // For short branches the terms nearly cancel off the diagonal, and rounding can leave a
        // tiny negative number; it becomes 0.
        P[ij] = p > 0 ? p : 0;
    }
    return 0;
}

int BranchPMat(double P[16], const double x[], double t, int inode) {
    const int model = com.model;
    if (model == JC69 || model == K80) {
        PMatK80(P, t, com.nhomo == 2 ? nodes[inode].kappa : com.kappa);
        return 0;
    }
    if (model <= TN93) {
        if (com.nhomo == 2)
            EigenTN93(model, nodes[inode].kappa, -1, com.pi, &nRoot, Root, Cijk);
        else if (com.nhomo > 2)
            EigenTN93(model, nodes[inode].kappa, -1, nodes[inode].pi, &nRoot, Root, Cijk);
    }
    if (model != UNREST && model != UNRESTu) {
        if ((model == REV || model == REVu) && revBuilt.fromQ) {
            double space[48];
            PMatFromRateMatrix(P, revBuilt.Q, t, 4, space);
        } else {
            PMatCijk(P, t);
        }
        return 0;
    }

    const double* rates = x + com.ntime + com.nGeneRate;
    const int nr = model == UNREST ? 11 : com.nrate;
    if (!unrestBuilt.valid || unrestBuilt.model != model ||
        std::memcmp(unrestBuilt.rates, rates, nr * sizeof(double)) != 0) {
        SetupQUNREST(nullptr, unrestBuilt.Q, rates, com.pi);
        std::memcpy(unrestBuilt.rates, rates, nr * sizeof(double));
        std::memcpy(unrestBuilt.pi, com.pi, sizeof unrestBuilt.pi);
        unrestBuilt.model = model;
        unrestBuilt.valid = true;
    } else {
        std::memcpy(com.pi, unrestBuilt.pi, sizeof unrestBuilt.pi);
    }
    // exp(Qt) of a negative length is no transition matrix; such a branch changes nothing.
    if (t < 1e-200) {
        IdentityMat(P, 4);
        return 0;
    }
    double space[48];
    PMatFromRateMatrix(P, unrestBuilt.Q, t, 4, space);
    return 0;
}

// Parses text such as [2 (TC) (AG)]. Under REVu this puts TC and CT in group 1 and AG and GA in
// group 2, and the remaining pairs keep rate 1.
int ReadModelPairRates(const char* line) {
    const char* p = std::strchr(line, '[');
    if (!p) ErrorExit("model specification.  Expecting '['.");
    char* end;
    long n = std::strtol(p + 1, &end, 10);
    // Six unordered pairs or twelve ordered ones, less one for the fixed rate.
    const long maxGroups = com.model == REVu ? 5 : 11;
    if (end == p + 1 || n < 0 || n > maxGroups) ErrorExit("StepMatrix specification in the control file");
    com.nrate = static_cast<int>(n);
    p = end;
    // A new pair table can give a different Q for the same rates, which the comparison in
    // BranchPMat would not notice.
    unrestBuilt.valid = false;

    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) pairRateTable[i][j] = i == j ? -1 : 0;

    const char* letters = "TCAG";
    // Twelve ordered pairs exist; a group ends after them.
    constexpr int maxPairs = 12;
    for (int r = 1; r <= n; r++) {
        while (*p && *p != '(') p++;
        if (!*p) ErrorExit("expecting (");
        p++;
        int npairs = 0;
        while (npairs < maxPairs) {
            while (std::isspace(static_cast<unsigned char>(*p))) p++;
            if (*p == ')') break;
            // The second letter is read only if the first is not the terminator, so a line that
            // ends inside a group is not read past its end.
            int i = CharCode(p[0], 0), j = p[0] ? CharCode(p[1], 0) : -1;
            if (i < 0 || j < 0) ErrorExit("bases out of range.");
            p += 2;
            npairs++;
            // A repeated pair is reported but still moves to the later group. Under REVu, CT after
            // TC counts as a repeat because the mirrored entry is already filled.
            if (i == j || pairRateTable[i][j])
                printf("pair %c%c already specified.\n", letters[i], letters[j]);
            // A base paired with itself has no rate: the diagonal stays -1.
            if (i == j) continue;
            pairRateTable[i][j] = r;
            if (com.model == REVu) pairRateTable[j][i] = r;
        }
        printf("rate %d: %d pairs\n", r, npairs);
    }
    for (int k = 0; k < 16; k++) {
        printf("%3d", pairRateTable[k / 4][k % 4]);
        if (k % 4 == 3) printf("\n");
    }
    return 0;
}
