#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

double* branchVar = nullptr;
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
constexpr double InnerTolerance = 1e-9;

std::vector<double> branchVarStore, branchSpaceStore;

void EnsureBranchVar() {
    const size_t n = static_cast<size_t>(std::max(tree.nbranch, 1));
    if (branchVarStore.size() < n) ResizeOrDie(branchVarStore, n, "oom branchVar");
    branchVar = branchVarStore.data();
}

void AllocateBranchSpace(const char* oomMessage) {
    ResizeOrDie(branchSpaceStore, static_cast<size_t>(BranchSpaceDoubles()), oomMessage);
    branchSpace = branchSpaceStore.data();
}

void FreeBranchSpace() {
    std::vector<double>().swap(branchSpaceStore);
    branchSpace = nullptr;
}

void BranchLengthsToParams(double x[]) {
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) x[nodes[i].ibranch] = nodes[i].branch;
}

// A branch with its own kappa carries it in the node below it.
void SpectralFormForBranch(int a) {
    if (com.nhomo == 2) EigenTN93(com.model, nodes[a].kappa, 1, com.pi, &nRoot, Root, Cijk);
}

// The model of gene g. K80 per gene keeps only kappa (its own matrices do not use the spectral form), so the
// one-branch functions build the form themselves.
void SetGeneForBranch(int g, const double x[], bool categories) {
    SetGeneModel(g, x, categories);
    if (com.Mgene > 1 && com.model == K80 && com.nhomo != 2)
        EigenTN93(K80, com.kappa, com.kappa, com.pi, &nRoot, Root, Cijk);
}

// One side of the branch: a vector per pattern, or for a clean tip the observed states.
struct Side {
    const double* v;
    const char* z;
};

Side SideOf(int inode, int64_t blockOffset) {
    if (inode < com.ns && com.cleandata) return {nullptr, com.z[inode]};
    const double* v = nodes[inode].conP;
    if (inode >= com.ns) v += blockOffset;
    return {v, nullptr};
}

// Category weights into fhK and, with scaled nodes, the largest category scale log of each pattern into mh:
// the category sums then stay within the double range.
void CategoryWeights(double mh[]) {
    const int K = com.ncatG, P = com.npatt, nS = com.nScaledNodes;
    if (nS == 0) {
        for (int h = 0; h < P; h++) {
            mh[h] = 0;
            for (int ir = 0; ir < K; ir++) com.fhK[static_cast<int64_t>(ir) * P + h] = com.catFreq[ir];
        }
        return;
    }
    for (int ir = 0; ir < K; ir++) {
        const double* scaleLog = com.scaleLog + static_cast<int64_t>(ir) * nS * P;
        for (int h = 0; h < P; h++) com.fhK[static_cast<int64_t>(ir) * P + h] = ScaleLogSum(scaleLog, h);
    }
    CategoryWeightsFromLogs(com.fhK, mh);
}

// Which of the four one-branch functions is asking: they differ only in their reports.
enum class Caller { Lfunt, Lfuntdd, SiteClass, SiteClassDD };

// The likelihood of the branch as a function of its length t alone: per pattern,
// f(t) = sum over categories and roots of coef * exp(root * t), where coef gathers both sides' vectors, the
// base frequencies and the category weight. Built once per branch, it makes each Newton step cost a few
// terms per pattern instead of a matrix per category. Layout in the work space: the coefficients
// (npatt x K x 4), the log offset of every pattern (npatt), and the roots (ngene x K x 4).
struct BranchTerms {
    int K;
    double *coef, *offset, *roots;
};

BranchTerms TermsIn(double space[], bool categories) {
    const int K = categories ? com.ncatG : 1;
    const int64_t P = com.npatt;
    return {K, space, space + P * K * N4, space + P * K * N4 + P};
}

// Coefficients of one category's patterns h0 .. h1 - 1, K categories apart:
// c[k] = w[h] sum over i of pi_i vb[i] sum over j of C[k][i][j] va[j]; the side types are fixed per call so
// that the inner loops carry no branches.
template <bool aTip, bool bTip>
void GatherTerms(const double Ck[N4][16], const Side& sa, const Side& sb, const double* w, int h0, int h1,
                 int K, double* coef) {
    for (int h = h0; h < h1; h++) {
        double* c = coef + static_cast<int64_t>(h) * K * N4;
        if (com.fpatt[h] == 0) {
            for (int k = 0; k < N4; k++) c[k] = 0;
            continue;
        }
        const double wh = w ? w[h] : 1;
        if constexpr (bTip) {
            const int i = sb.z[h];
            const double wi = com.pi[i] * wh;
            for (int k = 0; k < N4; k++) {
                const double* row = Ck[k] + i * N4;
                double u;
                if constexpr (aTip)
                    u = row[static_cast<int>(sa.z[h])];
                else {
                    const double* va = sa.v + static_cast<int64_t>(h) * N4;
                    u = row[0] * va[0] + row[1] * va[1] + row[2] * va[2] + row[3] * va[3];
                }
                c[k] = wi * u;
            }
        } else {
            const double* vb = sb.v + static_cast<int64_t>(h) * N4;
            double wb[N4];
            for (int i = 0; i < N4; i++) wb[i] = com.pi[i] * vb[i] * wh;
            for (int k = 0; k < N4; k++) {
                double acc = 0;
                for (int i = 0; i < N4; i++) {
                    const double* row = Ck[k] + i * N4;
                    double u;
                    if constexpr (aTip)
                        u = row[static_cast<int>(sa.z[h])];
                    else {
                        const double* va = sa.v + static_cast<int64_t>(h) * N4;
                        u = row[0] * va[0] + row[1] * va[1] + row[2] * va[2] + row[3] * va[3];
                    }
                    acc += wb[i] * u;
                }
                c[k] = acc;
            }
        }
        // Terms at the rounding level of the stationary one are no information: left in, they would give a
        // branch that the data do not see a slope of pure noise, and the Newton steps a walk.
        for (int k = 1; k < N4; k++)
            if (std::fabs(c[k]) <= 1e-12 * std::fabs(c[0])) c[k] = 0;
    }
}

BranchTerms PrepareBranch(int a, int b, const double x[], bool categories, double space[]) {
    BranchTerms bt = TermsIn(space, categories);
    const int P = com.npatt, K = bt.K;
    const int64_t stride = categories ? ConPBlockStride() : 0;
    SpectralFormForBranch(a);
    if (categories) {
        CategoryWeights(bt.offset);
    } else {
        for (int h = 0; h < P; h++) bt.offset[h] = com.nScaledNodes ? ScaleLogSum(com.scaleLog, h) : 0;
    }
    for (int g = 0; g < com.ngene; g++) {
        SetGeneForBranch(g, x, categories);
        const int nr = nRoot;
        // The coefficients root by root, padded with zeros to four roots.
        double Ck[N4][16];
        for (int k = 0; k < N4; k++)
            for (int ij = 0; ij < 16; ij++) Ck[k][ij] = k < nr ? Cijk[ij * nr + k] : 0;
        for (int ir = 0; ir < K; ir++) {
            if (categories) siteRateFactor = com.catRate[ir];
            const double rate = com.rgene[g] * (categories ? siteRateFactor : 1);
            double* rr = bt.roots + (static_cast<int64_t>(g) * K + ir) * N4;
            for (int k = 0; k < N4; k++) rr[k] = k > 0 && k < nr ? Root[k] * rate : 0;
            const Side sa = SideOf(a, ir * stride), sb = SideOf(b, ir * stride);
            const double* w = categories ? com.fhK + static_cast<int64_t>(ir) * P : nullptr;
            const int h0 = com.geneStart[g], h1 = com.geneStart[g + 1];
            double* coef = bt.coef + static_cast<int64_t>(ir) * N4;
            if (sa.z && sb.z)
                GatherTerms<true, true>(Ck, sa, sb, w, h0, h1, K, coef);
            else if (sa.z)
                GatherTerms<true, false>(Ck, sa, sb, w, h0, h1, K, coef);
            else if (sb.z)
                GatherTerms<false, true>(Ck, sa, sb, w, h0, h1, K, coef);
            else
                GatherTerms<false, false>(Ck, sa, sb, w, h0, h1, K, coef);
        }
    }
    return bt;
}

// -lnL at length t and, when dl is given, its first and second derivatives. A site likelihood that
// rounding made zero or negative is floored and adds nothing to the derivatives; one above 1 makes the
// length a point outside the model (InvalidPointValue, no derivatives).
void EvaluateBranch(const BranchTerms& bt, double t, double* l, double* dl, double* ddl, Caller caller) {
    const int K = bt.K, terms = K * N4;
    double E[NCATG * N4], RE[NCATG * N4], RRE[NCATG * N4];
    double sum = 0, dsum = 0, ddsum = 0;
    bool outside = false;
    for (int g = 0; g < com.ngene; g++) {
        const double* rr = bt.roots + static_cast<int64_t>(g) * K * N4;
        for (int m = 0; m < terms; m++) {
            // Root 0 and the padding have rate 0 and factor 1.
            E[m] = rr[m] != 0 ? std::exp(rr[m] * t) : 1;
            RE[m] = rr[m] * E[m];
            RRE[m] = rr[m] * RE[m];
        }
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            if (com.fpatt[h] == 0) continue;
            const double* c = bt.coef + static_cast<int64_t>(h) * terms;
            double f = 0, f1 = 0, f2 = 0;
            for (int m = 0; m < terms; m++) f += c[m] * E[m];
            if (dl)
                for (int m = 0; m < terms; m++) {
                    f1 += c[m] * RE[m];
                    f2 += c[m] * RRE[m];
                }
            if (f < 1e-250) {
                if (caller == Caller::Lfunt && noisy) printf("a bit too small: fh[%d] = %10.6e\n", h, f);
                if (caller == Caller::Lfuntdd && noisy) {
                    printf("too small: fh[%d] = %10.6e\n", h, f);
                    WriteTreeNewick(stdout, 0, TREE_NODE_NUMBERS | TREE_LENGTHS);
                    printf("\n");
                }
                if (caller == Caller::SiteClass) printf("small (lfunt_SiteClass): fh[%d] = %10.6e\n", h, f);
                if (caller == Caller::SiteClassDD) printf("small fh[%d] = %10.6e\n", h, f);
            }
            double lfh = FloorLnL;
            if (f > 0) {
                lfh = std::log(f);
                if (dl) {
                    const double d = f1 / f;
                    dsum -= com.fpatt[h] * d;
                    ddsum -= com.fpatt[h] * (f2 / f - d * d);
                }
            }
            const double lh = lfh + bt.offset[h];
            if (lh > SiteLogLikelihoodSlack) outside = true;
            sum -= com.fpatt[h] * lh;
        }
    }
    *l = outside ? InvalidPointValue : sum;
    if (dl) {
        *dl = outside ? 0 : dsum;
        *ddl = outside ? 0 : ddsum;
    }
}

} // namespace

int64_t BranchSpaceDoubles() {
    const int64_t K = com.conPPerCategory ? com.ncatG : 1;
    return com.npatt * (K * N4 + 1) + static_cast<int64_t>(com.ngene) * K * N4;
}

int lfunt(double t, int a, int b, double x[], double* l, double space[]) {
    const BranchTerms bt = PrepareBranch(a, b, x, false, space);
    EvaluateBranch(bt, t, l, nullptr, nullptr, Caller::Lfunt);
    return 0;
}

int lfuntdd(double t, int a, int b, double x[], double* l, double* dl, double* ddl, double space[]) {
    const BranchTerms bt = PrepareBranch(a, b, x, false, space);
    EvaluateBranch(bt, t, l, dl, ddl, Caller::Lfuntdd);
    return 0;
}

int lfunt_SiteClass(double t, int a, int b, double x[], double* l, double space[]) {
    const BranchTerms bt = PrepareBranch(a, b, x, true, space);
    EvaluateBranch(bt, t, l, nullptr, nullptr, Caller::SiteClass);
    return 0;
}

int lfuntdd_SiteClass(double t, int a, int b, double x[], double* l, double* dl, double* ddl,
                      double space[]) {
    const int64_t need =
        16 * (static_cast<int64_t>(com.nStates) * com.nStates + 2 * static_cast<int64_t>(com.npatt));
    if (com.sspace < need) {
        printf("\n%lld bytes in space, %lld bytes needed", static_cast<long long>(com.sspace),
               static_cast<long long>(need));
        ErrorExit("lfuntdd_SiteClass: not enough memory is allocated.\nLet me know");
    }
    const BranchTerms bt = PrepareBranch(a, b, x, true, space);
    EvaluateBranch(bt, t, l, dl, ddl, Caller::SiteClassDD);
    return 0;
}

int UpdateConP(const double x[], int inode) {
    // A tip at the lower end of the branch keeps its data.
    if (nodes[inode].nson == 0) return 0;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, x, true);
        if (com.conPPerCategory)
            ForEachRateCategory(true, [&](int) { NodeConP(inode, g, x); });
        else
            NodeConP(inode, g, x);
    }
    return 0;
}

double minbranches(double x[], int) {
    const double e = branchTolerance;
    const bool categories = com.conPPerCategory != 0;
    if (com.ntime) ErrorExit("ntime should be 0 in minbranches");
    EnsureBranchVar();
    if (!branchSpace) AllocateBranchSpace("oom minbranches");
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
    double L = com.lnLFunc(x, -1);
    if (branchNoisy > 2) printf("\tlnL0 =    %14.6f\n", -L);
    // A point outside the model (a rate class turned negative) has no branch lengths to fit.
    if (!(L < InvalidPointValue)) return L;

    const int oldRoot = tree.root;
    // Curvature of a branch at zero: the binomial variance of one change among ls sites.
    const double q = 0.25 / com.ls, fallbackVar = (1 - q) * q / com.ls;
    for (int r = 0; r < 1000; r++) {
        const double Lround = L;
        for (int i = 0; i < tree.nbranch; i++) {
            const int a = tree.branches[i][0], b = tree.branches[i][1];
            double t = nodes[b].branch, L0 = L, ddl = 0;
            std::memset(com.conPValid, 1, static_cast<size_t>(tree.nnode));
            MoveRoot(b);
            UpdateConP(x, a);
            const BranchTerms bt = PrepareBranch(a, b, x, categories, branchSpace);
            // No Newton step brings back a length from beyond the range (a start from elsewhere): it is put
            // on the nearer end first.
            if (!(t >= MinBranch && t <= MaxBranch)) {
                t = t > MaxBranch ? MaxBranch : MinBranch;
                EvaluateBranch(bt, t, &L0, nullptr, nullptr, categories ? Caller::SiteClass : Caller::Lfunt);
            }
            for (int step = 0; step < 10; step++) {
                double l, dl;
                EvaluateBranch(bt, t, &l, &dl, &ddl, categories ? Caller::SiteClassDD : Caller::Lfuntdd);
                if (std::fabs(l - L0) > 0.001 && branchNoisy > 2)
                    printf("\nWarning rounding error? b=%d cycle=%d lnL=%12.7f != %12.7f\n", i, step, L0, l);
                const double g = -dl / std::fabs(ddl);
                // No information on the branch (0/0): it keeps its length.
                if (!std::isfinite(g)) break;
                double s = 0;
                if (std::fabs(g) >= 1e-20) s = std::min(1.0, ((g < 0 ? MinBranch : MaxBranch) - t) / g);
                // Short of the bound in the first round, so that a branch heading for zero can still turn.
                if (r == 0 && s != 0 && s != 1) s *= 0.99;
                if (s <= 1e-20) break;
                double t1 = t, l1 = L0;
                bool improved = false;
                for (;;) {
                    t1 = t + s * g;
                    // Once the step no longer moves t, no smaller one will.
                    if (t1 == t) break;
                    EvaluateBranch(bt, t1, &l1, nullptr, nullptr,
                                   categories ? Caller::SiteClass : Caller::Lfunt);
                    if (l1 < L0) {
                        improved = true;
                        break;
                    }
                    s /= 4;
                    if (s <= 1e-20) break;
                }
                if (!improved) break;
                const bool converged = std::fabs(t1 - t) < e * std::fabs(t1 + 1) && std::fabs(l1 - L0) < e;
                t = t1;
                L0 = l1;
                if (converged) break;
            }
            nodes[a].branch = t;
            L = L0;
            branchVar[i] = t > 1e-6 && ddl > 1e-100 ? ddl : fallbackVar;
        }
        if (branchNoisy > 2) printf("\tCycle %2d: %14.6f\n", r + 1, -L);
        if (std::fabs(L - Lround) < e) break;
    }
    MoveRoot(oldRoot);
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
    return L;
}

int minB(FILE* fout, double* lnL, double x[], double xb[][2], double e, double space[]) {
    const int ntime0 = com.ntime, np0 = com.np, fixBlength0 = com.fix_blength;
    const int nPara = np0 - ntime0;
    char timeText[32];
    EnsureBranchVar();
    AllocateBranchSpace("oom minB");
    if (ntime0 == 0) ErrorExit("minB: should not come here");
    if (*lnL <= 0) *lnL = com.lnLFunc(x, np0);

    double ep = nPara ? 5 : e, eb = ep;
    const int maxRounds = nPara ? 200 : 1;
    com.ntime = 0;
    com.fix_blength = 2;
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
        if (d < e && ep <= 0.02) {
            finished = true;
            break;
        }
        if (d < 0.001) {
            smallRounds++;
            if (smallRounds > 100 && ntime0 < 200) switchMethod = true;
        } else {
            smallRounds = 0;
        }
        if (com.method == 2 && round == 2) switchMethod = true;
        if (noisy && smallRounds > 5) printf("\n%d rounds of small improvement.", smallRounds);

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
    if (nPara > 0 && !finished && !switchMethod && round > maxRounds) status = -1;
    if (switchMethod) {
        com.ntime = ntime0;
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
    com.fix_blength = fixBlength0;
    *lnL = com.lnLFunc(x, np0);
    if (std::fabs(*lnL - previous) > 1e-5)
        printf("%.6f != %.6f lnL error.  Something is wrong in minB\n", *lnL, previous);
    FreeBranchSpace();
    return status;
}

int minB2(FILE*, double* lnL, double x[], double xb[][2], double e, double space[]) {
    const int ntime0 = com.ntime, np0 = com.np, fixBlength0 = com.fix_blength;
    AllocateBranchSpace("oom minB2");
    if (ntime0 == 0 || np0 == ntime0) ErrorExit("minB2: should not come here");
    EnsureBranchVar();
    const double tolerance0 = branchTolerance;
    branchTolerance = InnerTolerance;
    branchNoisy = 0;
    com.ntime = 0;
    com.fix_blength = 2;
    ming2(nullptr, lnL, minbranches, nullptr, x + ntime0, xb + ntime0, space, e, np0 - ntime0);
    com.ntime = ntime0;
    com.fix_blength = fixBlength0;
    branchTolerance = tolerance0;
    BranchLengthsToParams(x);
    *lnL = com.lnLFunc(x, np0);
    FreeBranchSpace();
    return 0;
}
