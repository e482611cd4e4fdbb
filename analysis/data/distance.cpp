// Pairwise distances between the sequences, path lengths between the tips of the current tree, and the
// least-squares fit of branch lengths to the distances.
#include "vorlik.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr double KAPPA_UNKNOWN = 999;

// -log z, or its gamma form alpha (z^(-1/alpha) - 1) for rates drawn from a gamma of shape alpha.
inline double DistanceLog(double z, double alpha) {
    return alpha <= 0 ? -std::log(z) : alpha * (std::pow(z, -1 / alpha) - 1);
}

// A formula applies only where every argument of its logarithms is positive; NaN from 0/0 fails too.
inline bool Applies(double z) {
    return z > 0;
}

// State (0..3) of a letter of unclean data, or -1 for a gap, an ambiguity or anything else.
struct LetterStates {
    signed char state[256];
    LetterStates() {
        for (auto& s : state) s = -1;
        for (int k = 0; k < 4; k++)
            state[static_cast<unsigned char>(NucAlphabet[k])] = static_cast<signed char>(k);
    }
};
const LetterStates letterStates;

// Sum of the branches from tips i and j up to their ancestor a, i's side first.
double PathLengthToAncestor(int i, int j, int a) {
    double d = 0;
    for (int k = i; k != a; k = nodes[k].father) d += nodes[k].branch;
    for (int k = j; k != a; k = nodes[k].father) d += nodes[k].branch;
    return d;
}

} // namespace

double DistanceFromPairFreqs(const double f[16], int model, double alpha, double* kappa) {
    // Proportions below a ten-billionth of a site are rounding, not differences.
    const double small = 1e-10 / com.ls;

    if (CheckJointFreq16(f)) {
        PrintMatrix(stdout, f, 4, 4);
        printf("\nfrequency matrix error, setting distance to large d");
        return DISTANCE_NOT_COMPUTABLE;
    }

    double pi[4], diagonal = 0;
    for (int k = 0; k < 4; k++) {
        double row = 0, column = 0;
        for (int l = 0; l < 4; l++) {
            row += f[k * 4 + l];
            column += f[l * 4 + k];
        }
        pi[k] = (row + column) / 2;
        diagonal += f[k * 5];
    }
    const double p = 1 - diagonal;
    double P1 = f[0 * 4 + 1] + f[1 * 4 + 0];
    double P2 = f[2 * 4 + 3] + f[3 * 4 + 2];
    double Q = f[0 * 4 + 2] + f[0 * 4 + 3] + f[1 * 4 + 2] + f[1 * 4 + 3] + f[2 * 4 + 0] + f[2 * 4 + 1] +
               f[3 * 4 + 0] + f[3 * 4 + 1];
    const double pT = pi[0], pC = pi[1], pA = pi[2], pG = pi[3];
    const double pY = pT + pC, pR = pA + pG;

    if (p < small) return 0;
    if (P1 < small) P1 = 0;
    if (P2 < small) P2 = 0;
    if (Q < small) Q = 0;
    const double P = P1 + P2;
    if (model < JC69 || model > TN93) return -1;

    if ((model == F84 || model == HKY85 || model == TN93) && (pY < small || pR < small)) {
        printf("\nY or R = 0 in a pair of sequences, setting distance to large d");
        return DISTANCE_NOT_COMPUTABLE;
    }

    auto L = [alpha](double z) { return DistanceLog(z, alpha); };
    double d = 0;
    switch (model) {
    case JC69:
    case F81: {
        double B = 0.75;
        if (model == F81) {
            B = 0;
            for (int k = 0; k < 4; k++) B += pi[k] * (1 - pi[k]);
        }
        double F = 1 - p / B;
        if (!Applies(F)) return DISTANCE_NOT_COMPUTABLE;
        d = B * L(F);
        break;
    }
    case K80: {
        double a1 = 1 - 2 * P - Q, a2 = 1 - 2 * Q;
        if (!Applies(a1) || !Applies(a2)) return DISTANCE_NOT_COMPUTABLE;
        double s = L(a1) / 2 - L(a2) / 4, h = L(a2) / 4;
        *kappa = h > small ? s / h : KAPPA_UNKNOWN;
        d = s + 2 * h;
        break;
    }
    case F84: {
        double A = pT * pC / pY + pA * pG / pR, B = pT * pC + pA * pG, C = pR * pY;
        double a = 1 - P / (2 * A) - (A - B) * Q / (2 * A * C), b = 1 - Q / (2 * C);
        if (!Applies(a) || !Applies(b)) return DISTANCE_NOT_COMPUTABLE;
        double La = L(a), Lb = L(b);
        if (Lb > 0) {
            double k = La / Lb - 1;
            // The transition/transversion ratio of F84 is meaningful down to -0.5 only.
            if (k < -0.5) k = -0.5;
            *kappa = k;
            d = 2 * Lb * (B + C + k * A);
        } else {
            *kappa = KAPPA_UNKNOWN;
            d = 2 * A * La;
        }
        break;
    }
    case HKY85:
    case TN93: {
        *kappa = KAPPA_UNKNOWN;
        double a1 = 1 - pY * P1 / (2 * pT * pC) - Q / (2 * pY);
        double a2 = 1 - pR * P2 / (2 * pA * pG) - Q / (2 * pR);
        double a3 = 1 - Q / (2 * pR * pY);
        if (!Applies(a1) || !Applies(a2) || !Applies(a3)) return DISTANCE_NOT_COMPUTABLE;
        double La3 = L(a3);
        double s1 = (L(a1) - pR * La3) / pY, s2 = (L(a2) - pY * La3) / pR;
        if (model == HKY85)
            d = (pT * pC + pA * pG) * (s1 + s2) + 2 * pR * pY * La3;
        else
            d = 2 * pT * pC * s1 + 2 * pA * pG * s2 + 2 * pR * pY * La3;
        if (La3 > 0) {
            double k = (s1 + s2) / (2 * La3);
            *kappa = k > KAPPA_UNKNOWN ? KAPPA_UNKNOWN : k;
        }
        break;
    }
    case T92: {
        double theta = pG + pC, h = 2 * theta * (1 - theta);
        *kappa = KAPPA_UNKNOWN;
        double a1 = 1 - Q - P / h, a2 = 1 - 2 * Q;
        if (!Applies(a1) || !Applies(a2)) return DISTANCE_NOT_COMPUTABLE;
        d = h * L(a1) + (1 - h) * L(a2) / 2;
        if (Q > 0) *kappa = 2 * L(a1) / L(a2) - 1;
        break;
    }
    }
    // A strong gamma correction near saturation can overflow; such a pair is as good as saturated, and its
    // ratio of overflowed terms says nothing of kappa.
    if (!std::isfinite(*kappa)) *kappa = KAPPA_UNKNOWN;
    return std::isfinite(d) ? d : DISTANCE_NOT_COMPUTABLE;
}

double SeqPairDistance(int i, int j, int model, double alpha, double* kappa) {
    double f[16] = {0};
    const char *zi = com.z[i], *zj = com.z[j];
    const double* fpatt = com.fpatt;
    if (com.cleandata) {
        for (int h = 0; h < com.npatt; h++) f[zi[h] * 4 + zj[h]] += fpatt[h];
    } else {
        for (int h = 0; h < com.npatt; h++) {
            int a = letterStates.state[static_cast<unsigned char>(zi[h])];
            int b = letterStates.state[static_cast<unsigned char>(zj[h])];
            if (a >= 0 && b >= 0) f[a * 4 + b] += fpatt[h];
        }
    }
    double total = 0;
    for (double x : f) total += x;
    if (total <= 0) return DISTANCE_NOT_COMPUTABLE;
    for (double& x : f) x /= total;
    return DistanceFromPairFreqs(f, model, alpha, kappa);
}

int PrintDistanceMatrix(FILE* fout, FILE* f2base, int model, double alpha) {
    if (f2base) fprintf(f2base, "%6d\n", com.ns);
    if (model > TN93) model = TN93;
    const bool withKappa = model != JC69 && model != F81;
    if (fout) {
        fprintf(fout, "\nDistances:%5s", ModelNames[model]);
        if (withKappa) fprintf(fout, " (kappa) ");
        fprintf(fout, " (alpha set at %.2f)\n", alpha);
        fprintf(fout, "This matrix is not used in later m.l. analysis.\n");
        if (!com.cleandata) fprintf(fout, "\n(Pairwise deletion.)");
    }
    bool negative = false;
    double kappa = 0;
    for (int i = 0; i < com.ns; i++) {
        if (fout) fprintf(fout, "\n%-15s  ", com.seqName[i]);
        if (f2base) fprintf(f2base, "%-15s   ", com.seqName[i]);
        for (int j = 0; j < i; j++) {
            double d = SeqPairDistance(i, j, model, alpha, &kappa);
            if (d < 0) {
                d = DISTANCE_NOT_COMPUTABLE;
                negative = true;
            }
            distanceArray[i * (i - 1) / 2 + j] = d;
            if (f2base) fprintf(f2base, " %7.4f", d);
            if (fout) {
                fprintf(fout, "%8.4f", d);
                if (withKappa) fprintf(fout, "(%7.4f)", kappa);
            }
        }
        if (f2base) fprintf(f2base, "\n");
    }
    if (fout) fprintf(fout, "\n");
    if (negative) {
        printf("\ndistance formula sometimes inapplicable..\n");
        return -1;
    }
    return 0;
}

int FillAncestorTable() {
    // onPath[k] == j marks node k as lying on the path from tip j to the root.
    std::vector<int> onPath(static_cast<size_t>(tree.nnode), -1);
    for (int j = 0; j < com.ns - 1; j++) {
        for (int k = j; k != -1; k = nodes[k].father) onPath[k] = j;
        for (int i = j + 1; i < com.ns; i++) {
            int k = i;
            while (k != -1 && onPath[k] != j) k = nodes[k].father;
            if (k == -1) ErrorExit("no ancestor");
            ancestorTable[i * (i - 1) / 2 + j] = k;
        }
    }
    return 0;
}

double TreeDistanceIJ(int i, int j) {
    if (i == j) return 0;
    if (i < j) std::swap(i, j);
    return PathLengthToAncestor(i, j, ancestorTable[i * (i - 1) / 2 + j]);
}

int LSDistanceResiduals(double x[], double r[], int, int m) {
    if (ParamsToBranchLengths(x) == -1 && noisy > 2) printf("branch len.");
    if (m != com.ns * (com.ns - 1) / 2) ErrorExit("# seq pairs err.");
    for (int i = 1, k = 0; i < com.ns; i++)
        for (int j = 0; j < i; j++, k++) {
            r[k] = distanceArray[k] - PathLengthToAncestor(i, j, ancestorTable[k]);
            if (std::fabs(r[k]) > 1000) printf("\ndistances very different: diff = %12.6f ", r[k]);
        }
    return 0;
}

int LSDistance(double* ss, double x[], int (*test)(double x[], int n)) {
    const int n = com.ntime, m = com.ns * (com.ns - 1) / 2;
    for (int k = 0; k < m; k++)
        if (std::isnan(distanceArray[k])) {
            printf("\nleast-squares branch lengths skipped: a pairwise distance is not a number\n");
            return -2;
        }
    if (test(x, n)) {
        PrintMatrix(stdout, x, 1, n);
        printf("initial err in LSDistance()");
    }
    FillAncestorTable();

    // nls2 ends the run when its work block cannot be had; starting values are not worth that, so the
    // block is tried first and the fit left out when it is refused.
    const uint64_t doubles = (uint64_t(n) + m + 6) * n + 3 * uint64_t(m);
    void* probe = doubles <= PTRDIFF_MAX / sizeof(double) ? std::malloc(doubles * sizeof(double)) : nullptr;
    if (!probe) {
        printf("\nleast-squares branch lengths skipped: no room for the %llu bytes of the fit\n",
               static_cast<unsigned long long>(doubles * sizeof(double)));
        return -2;
    }
    std::free(probe);

    FILE* trace = n > 20 && noisy >= 3 ? stdout : nullptr;
    return nls2(trace, ss, x, n, LSDistanceResiduals, nullptr, test, m, 1e-6);
}

int CheckBranchLengths(double x[], int) {
    // Shorter branches are lost in rounding of the likelihood, longer ones are saturated.
    for (int i = 0; i < com.ntime; i++)
        if (x[i] < 4e-7 || x[i] > 99) return -1;
    return 0;
}

int PrintGroupDistances() {
    // Group of each of the 115 sequences of the data set this diagnostic was written for.
    constexpr int NGROUPSEQ = 115, NGROUP = 10;
    static const struct {
        int last, group; // sequences up to 'last' (1-based) belong to 'group'
    } groupRuns[] = {{1, 10}, {9, 9},  {10, 10}, {12, 9},  {14, 3},  {51, 1},
                     {57, 2}, {76, 4}, {94, 5},  {101, 6}, {110, 7}, {115, 8}};
    int group[NGROUPSEQ];
    for (int s = 0, r = 0; s < NGROUPSEQ; s++) {
        if (s + 1 > groupRuns[r].last) r++;
        group[s] = groupRuns[r].group;
    }
    const int nseq = com.ns < NGROUPSEQ ? com.ns : NGROUPSEQ;
    int count[NGROUP] = {0};
    for (int s = 0; s < nseq; s++) count[group[s] - 1]++;
    printf("\n# sequences in group:");
    PrintIntMatrix(stdout, count, 1, NGROUP);

    std::vector<int> ownTable;
    const bool borrowed = ancestorTable == nullptr;
    if (borrowed) {
        ResizeOrDie(ownTable, static_cast<size_t>(com.ns) * (com.ns - 1) / 2, "oom ancestor");
        ancestorTable = ownTable.data();
    }
    FillAncestorTable();
    for (int g = 1; g <= NGROUP; g++) {
        printf("\ngroup %2d", g);
        for (int h = 1; h <= g; h++) {
            double sum = 0;
            int npair = 0;
            for (int a = 0; a < nseq; a++) {
                if (group[a] != g) continue;
                for (int b = 0; b < nseq; b++)
                    if (b != a && group[b] == h) {
                        sum += TreeDistanceIJ(a, b);
                        npair++;
                    }
            }
            // An empty group has no mean; the same NaN on every processor.
            printf("%9.4f", npair ? sum / npair : std::numeric_limits<double>::quiet_NaN());
        }
    }
    if (borrowed) ancestorTable = nullptr;
    return 0;
}
