/*
 * Fits branch lengths one at a time by Newton steps, alone or together with the other model
 * parameters. For each branch, minbranches moves the root to one end, so the likelihood becomes a
 * product of two fixed end vectors and one matrix, and only that matrix changes with the length.
 * The one-branch functions give minus the log likelihood with or without its derivatives, with
 * separate versions for rate categories. minB alternates rounds of parameters and branches,
 * whereas minB2 fits all branches inside each evaluation of the parameters. Both allocate
 * branchSpace before calling minbranches, and both change com.ntime, com.np and com.fix_blength
 * for the duration and put them back before the final evaluation.
 */
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// One curvature of minus the log likelihood per branch, in the order of tree.branches. After a
// joint fit in minB the entries are -1, meaning that none is known.
double* branchVar = nullptr;
// minbranches takes its tolerance from here rather than as an argument, because its signature has
// to be that of an objective for ming2.
double branchTolerance = 1e-6;
int branchNoisy = 0;
double* branchSpace = nullptr;

namespace {

constexpr int N4 = 4;
// ln fh used for a site likelihood that rounding made zero or negative.
constexpr double FloorLnL = -500;
// Newton steps keep a branch length inside this range.
constexpr double MinBranch = 1e-8, MaxBranch = 50;
// Inner branch cycles of minB2: its objective must be smooth enough for ming2's finite differences.
constexpr double InnerTolerance = 1e-8;

// These own the memory; branchVar and branchSpace are plain views of it and must be set again
// after any resize.
std::vector<double> branchVarStore, branchSpaceStore;

void EnsureBranchVar() {
    const size_t n = static_cast<size_t>(std::max(tree.nbranch, 1));
    if (branchVarStore.size() < n) ResizeOrDie(branchVarStore, n, "oom branchVar");
    branchVar = branchVarStore.data();
}

// Three n x n matrices hold P and its two derivatives, and with categories four vectors over
// patterns hold the sums and the scale logs. For 4 states and 100 patterns that is 48 + 400 = 448
// doubles.
void AllocateBranchSpace(const char* oomMessage) {
    const int n = com.nStates;
    const size_t size =
        3 * static_cast<size_t>(n) * n + (com.conPPerCategory ? 4 * static_cast<size_t>(com.npatt) : 0);
    ResizeOrDie(branchSpaceStore, size, oomMessage);
    branchSpace = branchSpaceStore.data();
}

// Swapping with an empty vector gives the memory back, which clear would not do.
void FreeBranchSpace() {
    std::vector<double>().swap(branchSpaceStore);
    branchSpace = nullptr;
}

// Copies the lengths from the nodes to their places in the full parameter vector. The root has no
// branch above it and is passed over.
void BranchLengthsToParams(double x[]) {
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) x[nodes[i].ibranch] = nodes[i].branch;
}

// K80 per gene keeps only kappa (its own matrices do not use the spectral form), so the one-branch
// functions build the form themselves; branches with their own kappa carry it in the node below.
void SpectralFormForBranch(int a) {
    if (com.nhomo == 2) EigenTN93(com.model, nodes[a].kappa, 1, com.pi, &nRoot, Root, Cijk);
}

// Must run before the matrices of gene g are built, since these read Root and Cijk. The shape
// parameter matters only with categories, so without them only models that differ between genes
// need setting.
void SetGeneForBranch(int g, const double x[], bool categories) {
    if (categories) {
        if (com.Mgene > 1 || com.nAlphaPar > 1)
            SetGenePar(g, com.Mgene > 1, com.Mgene > 1, com.nAlphaPar > 1, x);
    } else if (com.Mgene > 1) {
        SetGenePar(g, 1, 1, 0, x);
    }
    if (com.Mgene > 1 && com.model == K80 && com.nhomo != 2)
        EigenTN93(K80, com.kappa, com.kappa, com.pi, &nRoot, Root, Cijk);
}

// One side of the branch: a vector per pattern, or for a clean tip the observed states.
struct Side {
    // Exactly one of the two pointers is set, and PatternTerms chooses its path by testing z.
    const double* v;
    const char* z;
};

Side SideOf(int inode, int64_t blockOffset) {
    if (inode < com.ns && com.cleandata) return {nullptr, com.z[inode]};
    const double* v = nodes[inode].conP;
    // Tips have one vector for all categories; only interior nodes have a block per category, so
    // only they are shifted.
    if (inode >= com.ns) v += blockOffset;
    return {v, nullptr};
}

// Likelihood of pattern h for the matrices M[0 .. nm - 1]: sum over k of w_k sum over j of M[k][j] va[j],
// with w_k = pi_k vb[k].
template <int nm>
inline void PatternTerms(const double* const M[nm], const Side& sa, const Side& sb, int h, double out[nm]) {
    // u is the matrix applied to side a. An observed state at a picks a column and one at b picks
    // a row, so two clean tips with states 2 and 0 give pi[0] * M[0 * 4 + 2]. The end vectors do
    // not depend on the length, which is why the same weights serve P, dP and ddP.
    double u[nm][N4];
    if (sa.z) {
        const int j = sa.z[h];
        for (int m = 0; m < nm; m++)
            for (int k = 0; k < N4; k++) u[m][k] = M[m][k * N4 + j];
    } else {
        const double* va = sa.v + static_cast<int64_t>(h) * N4;
        for (int m = 0; m < nm; m++)
            for (int k = 0; k < N4; k++) {
                const double* row = M[m] + k * N4;
                u[m][k] = row[0] * va[0] + row[1] * va[1] + row[2] * va[2] + row[3] * va[3];
            }
    }
    if (sb.z) {
        const int k = sb.z[h];
        for (int m = 0; m < nm; m++) out[m] = com.pi[k] * u[m][k];
    } else {
        const double* vb = sb.v + static_cast<int64_t>(h) * N4;
        double w[N4];
        for (int k = 0; k < N4; k++) w[k] = com.pi[k] * vb[k];
        for (int m = 0; m < nm; m++)
            out[m] = w[0] * u[m][0] + w[1] * u[m][1] + w[2] * u[m][2] + w[3] * u[m][3];
    }
}

double ScaleLogSum(const double* scaleLog, int h) {
    double s = 0;
    // Each scaled node keeps one log per pattern, and the likelihood of a pattern needs all of
    // them added back.
    for (int k = 0; k < com.nScaledNodes; k++) s += scaleLog[static_cast<int64_t>(k) * com.npatt + h];
    return s;
}

void ReportSmallAndTree(int h, double fh) {
    printf("too small: fh[%d] = %10.6e\n", h, fh);
    WriteTreeNewick(stdout, 0, TREE_NODE_NUMBERS | TREE_LENGTHS);
    printf("\n");
}

// Category weights into fhK and, with scaled nodes, the largest category scale log of each pattern into mh:
// the category sums then stay within the double range.
void CategoryWeights(double mh[]) {
    // With two categories of frequency 0.5 and scale logs -800 and -803, mh gets -800 and the
    // weights become 0.5 and 0.5 * exp(-3) = 0.025. Taken directly, exp(-800) would underflow to
    // zero. The callers add mh back after taking the log of the sum.
    const int K = com.ncatG, P = com.npatt, nS = com.nScaledNodes;
    for (int h = 0; h < P; h++) {
        if (nS == 0) {
            mh[h] = 0;
            for (int ir = 0; ir < K; ir++) com.fhK[static_cast<int64_t>(ir) * P + h] = com.catFreq[ir];
            continue;
        }
        double m = 0;
        for (int ir = 0; ir < K; ir++) {
            const double s = ScaleLogSum(com.scaleLog + static_cast<int64_t>(ir) * nS * P, h);
            // fhK holds the raw log for the moment, until the maximum over categories is known and
            // the loop below turns it into a weight.
            com.fhK[static_cast<int64_t>(ir) * P + h] = s;
            if (ir == 0 || s > m) m = s;
        }
        mh[h] = m;
        for (int ir = 0; ir < K; ir++) {
            double& w = com.fhK[static_cast<int64_t>(ir) * P + h];
            w = com.catFreq[ir] * std::exp(w - m);
        }
    }
}

} // namespace

// Each entry is a constant plus terms c * exp(r * t), so every derivative just multiplies a term
// by r once more: with r = -2 the factors are -2 and 4. Index 0 is the constant term and has no
// derivative. nRoot may be at most 4, the size of the local arrays. A null dP or ddP is not
// filled.
void PMatDerivatives(double P[16], double dP[16], double ddP[16], double t, double rate) {
    double r[4], e[4];
    for (int k = 1; k < nRoot; k++) {
        r[k] = Root[k] * rate;
        e[k] = std::exp(r[k] * t);
    }
    for (int ij = 0; ij < 16; ij++) {
        const double* c = Cijk + ij * nRoot;
        double p = c[0], dp = 0, ddp = 0;
        for (int k = 1; k < nRoot; k++) {
            const double ce = c[k] * e[k];
            p += ce;
            dp += ce * r[k];
            ddp += ce * r[k] * r[k];
        }
        P[ij] = p;
        if (dP) dP[ij] = dp;
        if (ddP) ddP[ij] = ddp;
    }
}

// The value alone, for the trial lengths of the line search, where derivatives would be wasted
// work. The end vectors of a and b must be current, with the root at b. space needs room for 16
// doubles.
int lfunt(double t, int a, int b, double x[], double* l, double space[]) {
    SpectralFormForBranch(a);
    double* P = space;
    const double* M[1] = {P};
    const Side sa = SideOf(a, 0), sb = SideOf(b, 0);
    double sum = 0;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneForBranch(g, x, false);
        PMatDerivatives(P, nullptr, nullptr, t, com.rgene[g]);
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            if (com.fpatt[h] == 0) continue;
            double fh;
            PatternTerms<1>(M, sa, sb, h, &fh);
            if (noisy && fh < 1e-250) printf("a bit too small: fh[%d] = %10.6e\n", h, fh);
            // The floor keeps one pattern without a usable likelihood from making the whole sum
            // infinite.
            double lfh = fh > 0 ? std::log(fh) : FloorLnL;
            if (com.nScaledNodes) lfh += ScaleLogSum(com.scaleLog, h);
            sum -= com.fpatt[h] * lfh;
        }
    }
    *l = sum;
    return 0;
}

// Returns minus the log likelihood and its first and second derivative in t. All three come from
// one pass, as the ratios need f, f' and f'' of the same pattern.
int lfuntdd(double t, int a, int b, double x[], double* l, double* dl, double* ddl, double space[]) {
    SpectralFormForBranch(a);
    double *P = space, *dP = space + 16, *ddP = space + 32;
    const double* M[3] = {P, dP, ddP};
    const Side sa = SideOf(a, 0), sb = SideOf(b, 0);
    double sum = 0, dsum = 0, ddsum = 0;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneForBranch(g, x, false);
        PMatDerivatives(P, dP, ddP, t, com.rgene[g]);
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            if (com.fpatt[h] == 0) continue;
            double f[3];
            PatternTerms<3>(M, sa, sb, h, f);
            if (noisy && f[0] < 1e-250) ReportSmallAndTree(h, f[0]);
            double lfh = FloorLnL;
            if (f[0] > 0) {
                lfh = std::log(f[0]);
                // The derivatives of ln f are f'/f and f''/f - (f'/f)^2. With f = 0.2, f' = 0.1,
                // f'' = -0.04 and a count of 3, d is 0.5, dsum falls by 1.5 and ddsum rises by 3 *
                // 0.45 = 1.35. A pattern on the floor is flat in t and adds nothing.
                const double d = f[1] / f[0];
                dsum -= com.fpatt[h] * d;
                ddsum -= com.fpatt[h] * (f[2] / f[0] - d * d);
            }
            // The scale logs belong to the end vectors and do not change with t, so they enter the
            // value but not the derivatives.
            if (com.nScaledNodes) lfh += ScaleLogSum(com.scaleLog, h);
            sum -= com.fpatt[h] * lfh;
        }
    }
    *l = sum;
    *dl = dsum;
    *ddl = ddsum;
    return 0;
}

// Categories are mixed before the log is taken, so the pattern sums are built up over all of them
// first and logged in a separate loop at the end.
int lfunt_SiteClass(double t, int a, int b, double x[], double* l, double space[]) {
    const int K = com.ncatG, P = com.npatt;
    const int64_t stride = ConPBlockStride();
    SpectralFormForBranch(a);
    double *Pm = space, *fh = space + 16, *mh = fh + P;
    const double* M[1] = {Pm};
    CategoryWeights(mh);
    std::fill(fh, fh + P, 0.0);
    for (int g = 0; g < com.ngene; g++) {
        SetGeneForBranch(g, x, true);
        for (int ir = 0; ir < K; ir++) {
            // The factor is global and is set along with the matrix, so that both always describe
            // the same category.
            siteRateFactor = com.catRate[ir];
            PMatDerivatives(Pm, nullptr, nullptr, t, com.rgene[g] * siteRateFactor);
            const Side sa = SideOf(a, ir * stride), sb = SideOf(b, ir * stride);
            const double* w = com.fhK + static_cast<int64_t>(ir) * P;
            for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
                if (com.fpatt[h] == 0) continue;
                double f;
                PatternTerms<1>(M, sa, sb, h, &f);
                fh[h] += w[h] * f;
            }
        }
    }
    double sum = 0;
    for (int h = 0; h < P; h++) {
        if (com.fpatt[h] == 0) continue;
        if (fh[h] < 1e-250) printf("small (lfunt_SiteClass): fh[%d] = %10.6e\n", h, fh[h]);
        // mh is the part that CategoryWeights took out of the category sums; without it the value
        // would not agree with that of the full likelihood.
        sum -= com.fpatt[h] * ((fh[h] > 0 ? std::log(fh[h]) : FloorLnL) + mh[h]);
    }
    *l = sum;
    return 0;
}

int lfuntdd_SiteClass(double t, int a, int b, double x[], double* l, double* dl, double* ddl,
                      double space[]) {
    const int K = com.ncatG, P = com.npatt, n = com.nStates;
    // Two 4 x 4 matrices and four vectors over patterns, in bytes: for 100 patterns 16 * (16 +
    // 200) = 3456, which is 432 doubles. P itself goes into PMat and takes no room here.
    const int64_t need = 16 * (static_cast<int64_t>(n) * n + 2 * static_cast<int64_t>(P));
    if (com.sspace < need) {
        printf("\n%lld bytes in space, %lld bytes needed", static_cast<long long>(com.sspace),
               static_cast<long long>(need));
        ErrorExit("lfuntdd_SiteClass: not enough memory is allocated.\nLet me know");
    }
    const int64_t stride = ConPBlockStride();
    SpectralFormForBranch(a);
    double *dP = space, *ddP = space + 16, *fh = space + 32, *f1 = fh + P, *f2 = f1 + P, *mh = f2 + P;
    const double* M[3] = {PMat, dP, ddP};
    CategoryWeights(mh);
    // fh, f1 and f2 lie one after another, so one fill clears them all. mh comes after them and is
    // already in use.
    std::fill(fh, fh + 3 * static_cast<int64_t>(P), 0.0);
    for (int g = 0; g < com.ngene; g++) {
        SetGeneForBranch(g, x, true);
        for (int ir = 0; ir < K; ir++) {
            siteRateFactor = com.catRate[ir];
            PMatDerivatives(PMat, dP, ddP, t, com.rgene[g] * siteRateFactor);
            const Side sa = SideOf(a, ir * stride), sb = SideOf(b, ir * stride);
            const double* w = com.fhK + static_cast<int64_t>(ir) * P;
            for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
                if (com.fpatt[h] == 0) continue;
                double f[3];
                PatternTerms<3>(M, sa, sb, h, f);
                fh[h] += w[h] * f[0];
                f1[h] += w[h] * f[1];
                f2[h] += w[h] * f[2];
            }
        }
    }
    double sum = 0, dsum = 0, ddsum = 0;
    for (int h = 0; h < P; h++) {
        if (com.fpatt[h] == 0) continue;
        if (fh[h] < 1e-250) printf("small fh[%d] = %10.6e\n", h, fh[h]);
        double lfh = FloorLnL;
        if (fh[h] > 0) {
            lfh = std::log(fh[h]);
            // The quotients use the sums over categories. The factor exp(mh) is common to fh, f1
            // and f2 and cancels, so mh is added to the value only.
            const double d = f1[h] / fh[h];
            dsum -= com.fpatt[h] * d;
            ddsum -= com.fpatt[h] * (f2[h] / fh[h] - d * d);
        }
        sum -= com.fpatt[h] * (lfh + mh[h]);
    }
    *l = sum;
    *dl = dsum;
    *ddl = ddsum;
    return 0;
}

// Recomputes the vector of one node for every gene and, where the vectors are kept per category,
// in every category block.
int UpdateConP(const double x[], int inode) {
    // A tip at the lower end of the branch keeps its data.
    if (nodes[inode].nson == 0) return 0;
    if (!com.conPPerCategory) {
        for (int g = 0; g < com.ngene; g++) {
            if (com.Mgene > 1 || com.nAlphaPar > 1)
                SetGenePar(g, com.Mgene > 1, com.Mgene > 1, com.nAlphaPar > 1, x);
            NodeConP(inode, g, x);
        }
        return 0;
    }
    for (int g = 0; g < com.ngene; g++) {
        if (com.Mgene > 1 || com.nAlphaPar > 1)
            SetGenePar(g, com.Mgene > 1, com.Mgene > 1, com.nAlphaPar > 1, x);
        for (int ir = 0; ir < com.ncatG; ir++) {
            MoveConPToBlock(ir);
            siteRateFactor = com.catRate[ir];
            NodeConP(inode, g, x);
        }
    }
    // The loop leaves the node vectors pointing at the last category. They must return to block 0,
    // because SideOf adds its offsets from there.
    MoveConPToBlock(0);
    return 0;
}

// Cycles over all branches until a whole round gains less than the tolerance, and returns minus
// the log likelihood. x holds only the parameters after the branch block, hence the demand that
// com.ntime is 0. The lengths are taken from the nodes and left there.
double minbranches(double x[], int) {
    const double e = branchTolerance;
    const bool categories = com.conPPerCategory != 0;
    if (com.ntime) ErrorExit("ntime should be 0 in minbranches");
    EnsureBranchVar();
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
    double L = com.lnLFunc(x, -1);
    if (branchNoisy > 2) printf("\tlnL0 =    %14.6f\n", -L);

    const int oldRoot = tree.root;
    // Curvature of a branch at zero: the binomial variance of one change among ls sites.
    const double q = 0.25 / com.ls, fallbackVar = (1 - q) * q / com.ls;
    for (int r = 0; r < 1000; r++) {
        const double Lround = L;
        for (int i = 0; i < tree.nbranch; i++) {
            const int a = tree.branches[i][0], b = tree.branches[i][1];
            // The length is read from b before the root moves and stored at a afterwards, because
            // rooting at b turns the branch over and makes a the lower end.
            double t = nodes[b].branch, L0 = L, ddl = 0;
            std::memset(com.conPValid, 1, static_cast<size_t>(tree.nnode));
            MoveRoot(b);
            // Node a now has a different set of sons, so its vector has to be rebuilt before the
            // one-branch functions read it.
            UpdateConP(x, a);
            for (int step = 0; step < 10; step++) {
                double l, dl;
                if (categories)
                    lfuntdd_SiteClass(t, a, b, x, &l, &dl, &ddl, branchSpace);
                else
                    lfuntdd(t, a, b, x, &l, &dl, &ddl, branchSpace);
                if (std::fabs(l - L0) > 0.001 && branchNoisy > 2)
                    printf("\nWarning rounding error? b=%d cycle=%d lnL=%12.7f != %12.7f\n", i, step, L0, l);
                // Dividing by the absolute curvature makes the step go downhill even where the
                // function is concave: dl = -4 and ddl = -8 give g = 0.5, a longer branch, where
                // the plain Newton step would go the wrong way.
                const double g = -dl / std::fabs(ddl);
                // No information on the branch (0/0): it keeps its length.
                if (!std::isfinite(g)) break;
                double s = 0;
                // The largest fraction of the step that stays in range. For t = 0.1 and g = -0.4
                // it is just under 0.25, and in the first round 0.99 of that, which ends near
                // 0.001 instead of at the bound.
                if (std::fabs(g) >= 1e-20) s = std::min(1.0, ((g < 0 ? MinBranch : MaxBranch) - t) / g);
                // Short of the bound in the first round, so that a branch heading for zero can still turn.
                if (r == 0 && s != 0 && s != 1) s *= 0.99;
                if (s <= 1e-20) break;
                double t1 = t, l1 = L0;
                bool improved = false;
                // Backtracking: the step is cut to a quarter until the value strictly falls. A
                // branch never ends worse than it began, and if no fraction helps it stays where
                // it is.
                for (;;) {
                    t1 = t + s * g;
                    if (categories)
                        lfunt_SiteClass(t1, a, b, x, &l1, branchSpace);
                    else
                        lfunt(t1, a, b, x, &l1, branchSpace);
                    if (l1 < L0) {
                        improved = true;
                        break;
                    }
                    s /= 4;
                    if (s <= 1e-20) break;
                }
                if (!improved) break;
                // Both the length and the value must have settled. The 1 in the length test keeps
                // it from becoming too strict for branches near zero.
                const bool converged = std::fabs(t1 - t) < e * std::fabs(t1 + 1) && std::fabs(l1 - L0) < e;
                t = t1;
                L0 = l1;
                if (converged) break;
            }
            nodes[a].branch = t;
            L = L0;
            // ddl is from the last derivative call, so it belongs to the length from which the
            // last step set out. Near zero or without positive curvature it says little, and the
            // fallback is used.
            branchVar[i] = t > 1e-6 && ddl > 1e-100 ? ddl : fallbackVar;
        }
        if (branchNoisy > 2) printf("\tCycle %2d: %14.6f\n", r + 1, -L);
        if (std::fabs(L - Lround) < e) break;
    }
    // Callers expect the tree as they gave it. The node vectors were computed for other roots, so
    // they are marked stale.
    MoveRoot(oldRoot);
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
    return L;
}

// lnL holds minus the log likelihood throughout. x is the full vector with the branch lengths
// first, and xp and xbp are its tail and the bounds of that tail. Returns -1 when the rounds run
// out without convergence.
int minB(FILE* fout, double* lnL, double x[], double xb[][2], double e, double space[]) {
    const int ntime0 = com.ntime, np0 = com.np, fixBlength0 = com.fix_blength;
    const int nPara = np0 - ntime0;
    char timeText[32];
    EnsureBranchVar();
    AllocateBranchSpace("oom minB");
    if (ntime0 == 0) ErrorExit("minB: should not come here");
    // A value of zero or less means that the caller has none yet.
    if (*lnL <= 0) *lnL = com.lnLFunc(x, np0);

    // With parameters to fit, early rounds are loose, since precise branch lengths are wasted
    // while the parameters are still far off. Without any, one round at the final tolerance is
    // enough.
    double ep = nPara ? 5 : e, eb = ep;
    const int maxRounds = nPara ? 200 : 1;
    // Must be set before the rounds: minbranches refuses to run otherwise, and the objective would
    // read the shortened vector as if it began with branch lengths.
    com.ntime = 0;
    com.fix_blength = 2;
    // The objectives see only the parameters after the branch block while the lengths live in the nodes.
    com.np = nPara;
    double* xp = x + ntime0;
    double(*xbp)[2] = xb + ntime0;
    double previous = *lnL;
    int status = 0, smallRounds = 0, round = 1;
    bool finished = false, switchMethod = false;
    for (; round <= maxRounds && (nPara == 0 || com.method); round++) {
        if (nPara > 0) {
            if (noisy > 2) printf("\n\nRound %da: Paras (%d) (e=%.6g)", round, nPara, ep);
            ming2(nullptr, lnL, com.lnLFunc, nullptr, xp, xbp, space, ep, nPara);
            if (noisy > 2) {
                printf("\n");
                for (int i = 0; i < nPara; i++) printf("%12.6f", xp[i]);
                printf("%8s%s\n", "", ElapsedTime(timeText));
            }
        }
        branchNoisy = noisy;
        if (noisy > 2) printf("\nRound %db: Blengths (%d, e=%.6g)\n", round, tree.nbranch, eb);
        branchTolerance = eb;
        *lnL = minbranches(xp, -1);
        BranchLengthsToParams(x);
        if (noisy > 2) printf("\n%s\n", ElapsedTime(timeText));

        const double d = std::fabs(*lnL - previous);
        // A small gain counts as convergence only once the tolerance itself is tight; under a
        // loose one it may just mean that ming2 stopped early.
        if (d < e && ep <= 0.02) {
            finished = true;
            break;
        }
        if (d < 0.001) {
            smallRounds++;
            // The count is of small rounds in a row, as one larger gain sets it back to zero. With
            // 200 branches or more the alternation goes on instead, however slow.
            if (smallRounds > 100 && ntime0 < 200) switchMethod = true;
        } else {
            smallRounds = 0;
        }
        if (com.method == 2 && round == 2) switchMethod = true;
        if (noisy && smallRounds > 5) printf("\n%d rounds of small improvement.", smallRounds);

        // The tolerance follows the progress. From 5, a gain of 20 gives 2.5, a gain of 0.8 gives
        // 1.25, and a gain of 0.3 jumps straight to 0.001. Large gains hold it at 0.1 or above,
        // and it never falls below 1e-6.
        ep /= 2;
        if (d < 1) ep /= 2;
        if (d < 0.5 && ep >= 0.001)
            ep = eb = 0.001;
        else if (d > 10 && ep <= 0.1)
            ep = eb = 0.1;
        else
            eb = std::max(ep, 1e-6);
        if (ep <= 1e-6) ep = 1e-6;

        previous = *lnL;
        if (fout) {
            fprintf(fout, "%4d %12.5f x ", round, *lnL);
            for (int i = 0; i < np0; i++) fprintf(fout, "%9.5f", x[i]);
            fprintf(fout, "\n");
            fflush(fout);
        }
        if (switchMethod) {
            if (noisy && com.method != 2) printf("\nToo slow, switching algorithm.");
            break;
        }
    }
    // A break leaves round at or below maxRounds, so only a loop that ran to its end is reported.
    if (nPara > 0 && !finished && !switchMethod && round > maxRounds) status = -1;
    // The joint fit moves lengths and parameters together, so the full counts must be back before
    // ming2 sees the whole of x.
    if (switchMethod) {
        com.ntime = ntime0;
        com.np = np0;
        com.fix_blength = fixBlength0;
        branchNoisy = 0;
        ming2(nullptr, lnL, com.lnLFunc, nullptr, x, xb, space, e, np0);
        // The joint fit gives no per-branch curvature.
        std::fill(branchVarStore.begin(), branchVarStore.end(), -1.0);
        // Its own result is what the fresh evaluation below must agree with.
        previous = *lnL;
    }
    BranchLengthsToParams(x);
    if (noisy > 2) printf("\nlnL  = %12.6f\n", -*lnL);
    com.ntime = ntime0;
    com.np = np0;
    com.fix_blength = fixBlength0;
    *lnL = com.lnLFunc(x, np0);
    // Compares the value reached through one-branch updates with one computed from x alone. A
    // difference would mean that the lengths, parameters or node vectors got out of step.
    if (std::fabs(*lnL - previous) > 1e-5)
        printf("%.6f != %.6f lnL error.  Something is wrong in minB\n", *lnL, previous);
    FreeBranchSpace();
    return status;
}

// The objective handed to ming2 is minbranches itself, so each trial of the parameters is judged
// with the branch lengths refitted to it. It needs at least one branch and one other parameter.
int minB2(FILE*, double* lnL, double x[], double xb[][2], double e, double space[]) {
    const int ntime0 = com.ntime, np0 = com.np, fixBlength0 = com.fix_blength;
    AllocateBranchSpace("oom minB2");
    if (ntime0 == 0 || np0 == ntime0) ErrorExit("minB2: should not come here");
    EnsureBranchVar();
    // The tolerance is global, so the caller's value is kept and put back after the fit.
    const double tolerance0 = branchTolerance;
    branchTolerance = InnerTolerance;
    branchNoisy = 0;
    com.ntime = 0;
    com.fix_blength = 2;
    com.np = np0 - ntime0;
    ming2(nullptr, lnL, minbranches, nullptr, x + ntime0, xb + ntime0, space, e, np0 - ntime0);
    // The full counts return before the last evaluation, which takes the whole vector with the
    // fitted lengths copied into its front.
    com.ntime = ntime0;
    com.np = np0;
    com.fix_blength = fixBlength0;
    branchTolerance = tolerance0;
    BranchLengthsToParams(x);
    *lnL = com.lnLFunc(x, np0);
    FreeBranchSpace();
    return 0;
}
