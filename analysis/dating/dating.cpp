// The multi-locus dating: per-locus fits without a clock, rate smoothing under a rate-drift prior (clock 6),
// and the combined clock fit of node ages, locus rates and model parameters, with its report.
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

// Fits node ages shared by all loci together with rates that belong to each locus.
// DatingMultiLocus drives the run: with clock 6 it first calls AHRS, whose free per-locus fits
// leave branch lengths and variances that LnLRateDriftPrior then smooths into ages and rates,
// while clock 5 goes straight to the combined fit by LnLMultiLocusClock. The functions communicate
// through globals: nodes and tree stand for either the master tree or one gene tree, and
// CopySpeciesTreeToTree and SelectLocus switch between them. Code that needs one of these trees
// must therefore select it again after any call that may have switched.
std::vector<double> locusBranchVar;
std::vector<int64_t> locusBranchVarStart;

namespace {

// Mean of the exponential prior of the drift variances nu.
constexpr double DriftPriorMean = 0.001;
// Largest step-2 vector.
constexpr int MaxSmoothingParameters = 7200;
constexpr int MaxRateGroups = 20;
constexpr double Pi = 3.14159265358979323846;

// Start values handed from step 2 to step 3: the time part first, then the group means of locus 1,
// locus 2 and so on, in the order in which LnLMultiLocusClock reads the head of its vector.
std::vector<double> timerates;

// Length of the time part of the master tree's vector in steps 2 and 3 (ntime holds it and one rate).
int TimeCount() {
    return com.ntime - 1;
}

[[noreturn]] void LocusErrorText(int k, const char* what) {
    std::string message = "locus " + std::to_string(k + 1) + ": " + what;
    ErrorExit(message.c_str());
}

bool KappaFree() {
    return !com.fix_kappa;
}
// A starting alpha of 0 means that alpha is not estimated, even when it is not flagged as fixed.
// The parameter counts and the unpacking of x both rely on this answer, so it has to stay the same
// through a fit.
bool AlphaFree() {
    return !com.fix_alpha && com.alpha != 0;
}

int RateCount() {
    int n = 0;
    for (int k = 0; k < nLoci; k++) n += locusNbrate[k];
    return n;
}

// Work space of ming2 (2n^2 + 10n doubles) and, for the standard errors, of the Hessian and its inverse.
double* OptimiserSpace(int64_t n, bool hessian) {
    // For n = 100 this is 20000 + 1000 = 21000 doubles. The block is the shared com.space, so
    // nothing kept there by one user may be expected to survive the next one.
    int64_t doubles = 2 * n * n + 10 * n;
    if (hessian) doubles = std::max(doubles, n * n + 3 * n + InvertMatrixSpaceDoubles(static_cast<int>(n)));
    EnlargeSpace(doubles * static_cast<int64_t>(sizeof(double)));
    return com.space;
}

// Variance of a step-1 branch length: the inverse of its curvature where minbranches left one for a branch
// off zero; otherwise that of a count of changes over the locus's sites, at least one change.
double BranchVariance(double curvature, double t, int ls) {
    if (curvature > 0 && t > 1e-6) return 1 / curvature;
    // The floor of one change keeps the variance above zero, which matters because
    // LnLRateDriftPrior divides by it. With 500 sites a length of 0 gives 0.002 / 500 = 4e-6, and
    // a length of 0.1 gives 0.0002.
    return std::max(t, 1.0 / ls) / ls;
}

// Node ages of the master tree from the time part of x, copied into the species records.
void MasterAgesFromParams(double x[]) {
    // The master tree stays current on return, so a caller working on a locus has to call
    // SelectLocus afterwards.
    CopySpeciesTreeToTree();
    ParamsToBranchLengths(x);
    for (int i = 0; i < speciesTree.nnode; i++) speciesTree.nodes[i].age = masterNodes[i].age;
}

// Needs the locus to be selected and the species records to be up to date, hence its place after
// MasterAgesFromParams and SelectLocus. The ages stay in the gene tree's own records, where later
// steps find them.
void GeneTreeAgesFromMaster() {
    for (int i = 0; i < tree.nnode; i++) nodes[i].age = speciesTree.nodes[nodes[i].ipop].age;
}

// Rate of the root of the current gene tree: its sons' rates, each weighted by the other's branch time.
double RootRate() {
    const TreeNode& r = nodes[tree.root];
    const int s1 = r.sons[0], s2 = r.sons[1];
    const double t1 = r.age - nodes[s1].age, t2 = r.age - nodes[s2].age;
    if (t1 + t2 < 1e-7) ErrorExit("small root branch.  Think about what to do.");
    // This is linear interpolation along the path between the two sons, so the son with the
    // shorter branch counts more. With branch times 0.1 and 0.3 and rates 1 and 2 the root gets (2
    // * 0.1 + 1 * 0.3) / 0.4 = 1.25.
    return (nodes[s2].label * t1 + nodes[s1].label * t2) / (t1 + t2);
}

// Values read from a file in place of a fit are only evaluated: they must lie within that fit's bounds.
// what(i) says what value i is.
template <class What>
void RefuseValuesOutsideBounds(const std::string& where, const double x[], const double xb[][2], int n,
                               What what) {
    for (int i = 0; i < n; i++) {
        // Written as a test for being inside, so that a NaN, which fails both comparisons, is
        // refused as well.
        if (x[i] >= xb[i][0] && x[i] <= xb[i][1]) continue;
        char text[160];
        snprintf(text, sizeof(text), ": value %d (%s) is %g, outside %g to %g", i + 1, what(i).c_str(), x[i],
                 xb[i][0], xb[i][1]);
        ErrorExit((where + text).c_str());
    }
}

void WaitUnlessNoTerminal(const char* warning) {
    printf("%s", warning);
    fflush(stdout);
#if __has_include(<unistd.h>)
    // In a batch run getchar would otherwise take a character from redirected input, or wait on a
    // pipe that sends nothing.
    if (!isatty(fileno(stdin))) {
        printf("\nNo terminal to wait at: going on.\n");
        return;
    }
#endif
    if (getchar() == EOF) printf("\nNo terminal to wait at: going on.\n");
}

// Cut points of n rate groups over [lo, hi], the last one hi: the groups narrow towards the low rates.
void RateGroupLimits(double lo, double hi, int n, double limits[]) {
    // For n = 4, w is about 0.597, so over the range 0 to 1 the limits are about 0.212, 0.356,
    // 0.597 and 1. With n = 1 the single limit is hi.
    double w = (std::log(static_cast<double>(n)) + 1) / 4;
    if (w > 1) w = 0.99;
    for (int i = 0; i < n; i++) limits[i] = lo + (hi - lo) * std::pow(w, n - 1 - i);
}

// The covariance matrix (np x np) from the Hessian H of -lnL. A parameter without curvature (a rate of an
// empty group, which the likelihood does not see) has no variance: it is left out of the inversion and its
// entries are -1. False when even the others cannot be inverted.
bool InvertHessianOfCurvedParameters(const double H[], int np, std::vector<double>& covariance) {
    std::vector<int> curved;
    // With diagonal entries 4, 0 and 2 only parameters 0 and 2 are kept and a 2 x 2 matrix is
    // inverted. A NaN on the diagonal also fails the test and is left out.
    for (int i = 0; i < np; i++)
        if (H[static_cast<int64_t>(i) * np + i] > 0) curved.push_back(i);
    const int n = static_cast<int>(curved.size());
    std::vector<double> sub, scratch;
    ResizeOrDie(sub, static_cast<size_t>(n) * n, "oom space");
    ResizeOrDie(scratch, static_cast<size_t>(InvertMatrixSpaceDoubles(n)), "oom space");
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++) sub[static_cast<size_t>(a) * n + b] = H[static_cast<int64_t>(curved[a]) * np + curved[b]];
    if (n == 0 || TryInvertMatrix(sub.data(), n, n, scratch.data()) != 0) return false;
    covariance.assign(static_cast<size_t>(np) * np, 0);
    // The diagonal is marked first and the inverted entries then overwrite it for the curved
    // parameters. What remains for a parameter left out is -1 on the diagonal and 0 elsewhere in
    // its row and column, so readers must test the diagonal before taking a root.
    for (int i = 0; i < np; i++) covariance[static_cast<size_t>(i) * np + i] = -1;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            covariance[static_cast<size_t>(curved[a]) * np + curved[b]] = sub[static_cast<size_t>(a) * n + b];
    return true;
}

// Step 1 for one locus: the fit without a clock, the variances of its branch lengths, its rough rate.
double FitLocusWithoutClock(FILE* fout, FILE* fBV, FILE* fStep1, int k, double x[], double xb[][2],
                            double* lnLSum) {
    // Makes the locus current with its model settings. The lengths this fit leaves in the
    // gene-tree nodes are the data that LnLRateDriftPrior compares with later, so they must not be
    // overwritten before step 2 is over.
    SelectLocus(k, 0, 1, 1);
    const int ns = com.ns;
    fprintf(fout, "\nLocus %d (%d sequences)\n", k + 1, ns);
    const int s1 = nodes[tree.root].sons[0], s2 = nodes[tree.root].sons[1];
    SetLocusInitials(x, xb);
    const int np = com.np;
    if (ns > 30) fprintf(frub, "\n\nLocus %d\n", k + 1);
    double lnL = 0;
    bool curvatures = false;
    if (fStep1) {
        printf("read MLEs from step 1 from file");
        // The file is read on from where the previous locus stopped, so it must hold the values of
        // all loci in locus order, each with its branch lengths first, then kappa and alpha where
        // they are free.
        for (int i = 0; i < np; i++)
            if (fscanf(fStep1, "%lf", &x[i]) != 1) LocusErrorText(k, "in.ClockStep1 holds too few values");
        RefuseValuesOutsideBounds("in.ClockStep1, locus " + std::to_string(k + 1), x, xb, np, [](int i) {
            if (i < com.ntime) return std::string("a branch length");
            return std::string(i == com.ntime && KappaFree() ? "kappa" : "alpha");
        });
        // The values read are evaluated, so that lengths, rate and report follow from them.
        lnL = com.lnLFunc(x, np);
    } else {
        minB(ns > 30 ? frub : nullptr, &lnL, x, xb, 1e-8, OptimiserSpace(np, false));
        curvatures = true;
    }
    // The model parameters follow the branch lengths, kappa before alpha. If kappa is fixed, alpha
    // takes the first place, which is why the index moves on only for a parameter that is present.
    int i = com.ntime;
    if (KappaFree()) locusKappa[k] = x[i++];
    if (AlphaFree()) locusAlpha[k] = x[i++];
    *lnLSum += lnL;

    double* var = locusBranchVar.data() + locusBranchVarStart[k];
    // The variances are stored by node while branchVar is indexed by branch, hence the step
    // through ibranch. Values read from the file come without curvatures, and the -1 sends them to
    // the variance based on the number of sites.
    for (int j = 0; j < tree.nnode; j++)
        if (j != tree.root)
            var[j] = BranchVariance(curvatures && branchVar ? branchVar[nodes[j].ibranch] : -1, nodes[j].branch,
                                    com.ls);
    // The root's entry takes the variance of the longer of its two branches. This has to be
    // settled before the next statement makes the two lengths equal.
    var[tree.root] = nodes[s1].branch > nodes[s2].branch ? var[s1] : var[s2];
    // Only the sum of the two root branches is kept as information; the split is arbitrary and set
    // to halves. Lengths 0.03 and 0.01 become 0.02 each, and LocusRateFromCalibrations below
    // already works with these.
    nodes[s1].branch = nodes[s2].branch = (nodes[s1].branch + nodes[s2].branch) / 2;
    const double mr = LocusRateFromCalibrations();

    char timeText[32];
    printf("   Locus %d: %d sequences, %d blengths, lnL = %15.6f mr=%.5f%10s\n", k + 1, ns, np - 1, -lnL, mr,
           ElapsedTime(timeText));
    fprintf(fout, "\nlnL = %.6f\n\n", -lnL);
    WriteBranchPairs(fout);
    fprintf(fout, "\n");
    for (int j = 0; j < np; j++) fprintf(fout, " %8.5f", x[j]);
    fprintf(fout, "\n");
    for (int b = 0; b < tree.nbranch; b++) fprintf(fout, " %8.5f", std::sqrt(var[tree.branches[b][1]]));
    fprintf(fout, "\n\n");
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n");
    fflush(fout);

    fprintf(fBV, "\n\nLocus %d: %d sequences, %d+1 branches\nlnL = %15.6f\n\n", k + 1, ns, tree.nbranch - 1, -lnL);
    WriteBranchPairs(fBV);
    fprintf(fBV, "\n");
    for (int b = 0; b < tree.nbranch; b++) fprintf(fBV, " %12.9f", nodes[tree.branches[b][1]].branch);
    fprintf(fBV, "\n");
    for (int b = 0; b < tree.nbranch; b++) fprintf(fBV, " %12.9f", std::sqrt(var[tree.branches[b][1]]));
    fprintf(fBV, "\n\n");
    WriteTreeNewick(fBV, 1, TREE_LENGTHS);
    fprintf(fBV, "\n");
    fflush(fBV);
    return mr;
}

// Step 2, after the fit: the branch rates of every locus collapsed into its rate groups, whose means follow
// the times in timerates.
void CollapseRatesIntoGroups(FILE* fout, FILE* fRateDist, const double x[], int np) {
    // The rates are consumed in the order LnLRateDriftPrior uses: locus by locus, nodes ascending,
    // root left out. No ages are set here, so the function must follow an evaluation of that
    // objective at the same x.
    const double* rate = x + TimeCount();
    for (int k = 0; k < nLoci; k++) {
        SelectLocus(k, 0, 0, 1);
        for (int i = 0; i < tree.nnode; i++)
            if (i != tree.root) nodes[i].label = *rate++;
        // The root's rate has to come first: it is built from the unchanged rates of its sons, and
        // a tip hanging directly from the root is then averaged with it.
        nodes[tree.root].label = RootRate();
        TipRateMidpoint(tree.root);

        fprintf(fout, "\nLocus %d (%d sequences)\n\n", k + 1, com.ns);
        fprintf(fout, "nu = %.6g\n", x[np - nLoci + k]);
        fprintf(fout, "\nnode \tage \tlength \trate\n");
        for (int i = 0; i < tree.nnode; i++) {
            fprintf(fout, "%02d\t%.3f", i + 1, nodes[i].age);
            if (i != tree.root) fprintf(fout, "\t%.5f\t%.5f", nodes[i].branch, nodes[i].label);
            fprintf(fout, "\n");
        }
        fprintf(fout, "\nRates as labels in tree:\n");
        WriteTreeNewick(fout, 1, TREE_LABELS);
        fprintf(fout, "\n");
        fflush(fout);

        const int n = locusNbrate[k];
        // Checked before the fixed-size arrays below are filled, since they have room for
        // MaxRateGroups entries.
        if (n > MaxRateGroups) ErrorExit("too many rate classes?  Change source.");
        double lo = 0, hi = 0;
        bool first = true;
        for (int i = 0; i < tree.nnode; i++) {
            if (i == tree.root) continue;
            const double r = nodes[i].label;
            if (r < 0 && noisy) printf("node label<0?");
            lo = first ? r : std::min(lo, r);
            hi = first ? r : std::max(hi, r);
            first = false;
        }
        fprintf(fRateDist, "\n%6d\n", tree.nnode - 1);
        for (int i = 0; i < tree.nnode; i++) {
            if (i == tree.root) continue;
            fprintf(fRateDist, "R%-10.7f  ", nodes[i].label);
            for (int j = 0; j < i; j++)
                if (j != tree.root) fprintf(fRateDist, " %9.6f", std::fabs(nodes[i].label - nodes[j].label));
            fprintf(fRateDist, "\n");
        }
        fflush(fRateDist);

        double limits[MaxRateGroups], sum[MaxRateGroups] = {0};
        int count[MaxRateGroups] = {0};
        RateGroupLimits(lo, hi, n, limits);
        printf("\nLocus %d: nu = %.6f, rate range (%.6f, %.6f)\n", k + 1, x[np - nLoci + k], lo, hi);
        printf("Cutting points:\n");
        for (int i = 0; i < n; i++) printf(" < %.6f, ", limits[i]);
        for (int i = 0; i < tree.nnode; i++) {
            if (i == tree.root) continue;
            // A rate belongs to the first group whose limit lies strictly above it, so a rate
            // equal to a cut point moves up one group. The search stops at the last group, which
            // is how the highest rate, equal to the last limit, finds its place. With limits
            // 0.212, 0.356, 0.597 and 1 a rate of 0.3 goes to group 1.
            int g = 0;
            while (g < n - 1 && !(limits[g] > nodes[i].label)) g++;
            sum[g] += nodes[i].label;
            count[g]++;
            // From here on the label is a group number and no longer a rate. LnLMultiLocusClock
            // uses it as an index into the rates of the locus.
            nodes[i].label = g;
        }
        nodes[tree.root].label = -1;
        fprintf(fout, "\nCollapsing rates into groups\nRate range: (%.6f, %.6f)\n", lo, hi);
        for (int g = 0; g < n; g++) {
            // An empty group still gets an entry, so each locus contributes exactly locusNbrate[k]
            // values and those of the loci after it stay in place.
            const double mean = count[g] ? sum[g] / count[g] : -1;
            fprintf(fout, "rate group %d  (%2d): <%9.6f, mean %9.6f\n", g, count[g], limits[g], mean);
            timerates.push_back(mean);
        }
        fprintf(fout, "\n");
        WriteTreeNewick(fout, 1, TREE_LABELS);
        fprintf(fout, "\n");
        fprintf(fout, "\n\nRough rates for branch groups at locus %d\n", k + 1);
    }
}

} // namespace

// A tip with rate 1.4 under a father with rate 1.0 gets 1.2. Interior rates are left alone, so the
// order of the recursion does not matter, but a second call would move the tips again. The
// father's label must already hold a rate, including the root's.
void TipRateMidpoint(int inode) {
    TreeNode& nd = nodes[inode];
    if (nd.nson == 0) {
        nd.label = (nodes[nd.father].label + nd.label) / 2;
        return;
    }
    for (int i = 0; i < nd.nson; i++) TipRateMidpoint(nd.sons[i]);
}

// Each calibrated node that the gene tree contains gives one estimate, path length over twice the
// age, and the result is their plain mean. If the tips under one son lie on average 0.12 from the
// node, those under the other 0.08, and the age is 0.5, the estimate is 0.20 / 1.0 = 0.2.
double LocusRateFromCalibrations() {
    const int ns = com.ns;
    double sum = 0;
    int used = 0;
    std::vector<int> mark(static_cast<size_t>(ns));
    for (int c = speciesTree.nspecies; c < speciesTree.nnode; c++) {
        if (!speciesTree.nodes[c].fossil) continue;
        int i = ns;
        while (i < tree.nnode && nodes[i].ipop != c) i++;
        // The locus's lineages do not meet at this node: none of its species lie under one of its sons.
        if (i == tree.nnode) {
            printf("this calibration is not in gene tree.\n");
            continue;
        }
        double d1 = 0, d2 = 0;
        int n1 = 0, n2 = 0;
        for (int a = 0; a < ns; a++) {
            double d = 0;
            int j = a;
            mark[a] = 0;
            // Climbs from the tip until it meets node i or the root. The son of i through which
            // the path arrives decides the side; a tip outside i ends at the root with mark 0, and
            // its distance is dropped.
            for (; j != tree.root && j != i; j = nodes[j].father) {
                if (nodes[j].father == i) mark[a] = nodes[i].sons[0] == j ? 1 : 2;
                d += nodes[j].branch;
            }
            if (mark[a] == 1) d1 += d, n1++;
            if (mark[a] == 2) d2 += d, n2++;
        }
        // The mean over all pairs of one tip under each son of the path through the node.
        const double A = nodes[i].age, d = d1 / n1 + d2 / n2;
        printf("node age & mr n%-4d %9.5f%9.5f  ", i, A, d);
        if (ns < 100)
            for (int a = 0; a < ns; a++) printf("%d", mark[a]);
        printf("\n");
        sum += d / (2 * A);
        used++;
    }
    if (used == 0) {
        printf("need fossils for this locus (locus %d): no calibrated node has species of the locus "
               "under both its sons\n",
               currentLocus + 1);
        exit(-1);
    }
    return sum / used;
}

// The vector holds the free times, then one rate per non-root node for each locus in turn, then
// one nu per locus. AHRS builds it in this order, and the step-1 lengths and variances must still
// be in place.
double LnLRateDriftPrior(double x[], int np) {
    MasterAgesFromParams(x);
    // Keeps the time span of a branch above zero when two nodes have the same age, because the
    // span is used as a divisor and inside a logarithm below.
    const double shortest = minAge[speciesTree.root] * 1e-20;
    const double* rate = x + TimeCount();
    double f = 0;
    for (int k = 0; k < nLoci; k++) {
        SelectLocus(k, 0, 0, 0);
        const double* var = locusBranchVar.data() + locusBranchVarStart[k];
        const double nu = x[np - nLoci + k];
        GeneTreeAgesFromMaster();
        for (int i = 0; i < tree.nnode; i++)
            if (i != tree.root) nodes[i].label = *rate++;
        const int root = tree.root, s1 = nodes[root].sons[0], s2 = nodes[root].sons[1];
        nodes[root].label = RootRate();
        const TreeNode& r = nodes[root];
        for (int l = 0; l < tree.nnode; l++) {
            // The sons of the root have no term of their own: step 1 determined only the sum of
            // their lengths, which is compared once, under the root's index.
            if (l == s1 || l == s2) continue;
            double m, h;
            if (l == root) {
                m = ((r.age - nodes[s2].age) * (nodes[s2].label + r.label) +
                     (r.age - nodes[s1].age) * (nodes[s1].label + r.label)) /
                    2;
                h = nodes[s1].branch + nodes[s2].branch;
            } else {
                const TreeNode& fa = nodes[nodes[l].father];
                // The expected length is the mean of the rates at both ends times the duration:
                // rates 0.4 and 0.6 over 0.2 time units give 0.1.
                m = (fa.label + nodes[l].label) * (fa.age - nodes[l].age) / 2;
                h = nodes[l].branch;
            }
            if (var[l] < 1e-20) printf("small variance");
            // Squared deviation of a normal approximation to the step-1 likelihood. The variances
            // stay fixed during the search, so their normalising term would be a constant and is
            // left out.
            f += (m - h) * (m - h) / (2 * var[l]);
        }
        for (int l = 0; l < tree.nnode; l++) {
            if (l == root) continue;
            const TreeNode& fa = nodes[nodes[l].father];
            const double t = std::max(fa.age - nodes[l].age, shortest), rl = nodes[l].label, rA = fa.label;
            if (rl < 1e-20 || rA < 1e-20 || t < 1e-20) printf("small r, rA, or t");
            // The drift is on the log scale with variance t * nu. The shift by t * nu / 2 makes
            // the expected rate at the node equal to its father's; without it the mean rate would
            // grow down the tree.
            const double v = std::log(rl / rA) + t * nu / 2;
            f += v * v / (2 * t * nu) - std::log(rl) - 0.5 * std::log(2 * Pi * t * nu);
        }
        f += std::log(nu) + nu / DriftPriorMean;
    }
    return f;
}

double LnLMultiLocusClock(double x[], int np) {
    (void)np;
    // The layout is times, the rates of all loci, the kappas of all loci, then the alphas. Kappa
    // and alpha are stored before the loop because SelectLocus passes them on to the model of each
    // locus.
    int i = TimeCount() + RateCount();
    if (KappaFree())
        for (int k = 0; k < nLoci; k++) locusKappa[k] = x[i++];
    if (AlphaFree())
        for (int k = 0; k < nLoci; k++) locusAlpha[k] = x[i++];
    MasterAgesFromParams(x);
    const double* p = x + TimeCount();
    double lnL = 0;
    // The pointer has to advance by the rate count of the locus just finished, so it is moved
    // before k is incremented.
    for (int k = 0; k < nLoci; p += locusNbrate[k], k++) {
        SelectLocus(k, 0, 1, 1);
        GeneTreeAgesFromMaster();
        for (int j = 0; j < tree.nnode; j++) {
            if (j == tree.root) continue;
            TreeNode& nd = nodes[j];
            // Duration times the rate of the branch's group: ages 0.6 and 0.35 with a group rate
            // of 0.8 give a length of 0.2. This overwrites the step-1 lengths in the gene trees.
            nd.branch = (nodes[nd.father].age - nd.age) * p[static_cast<int>(nd.label)];
            if (nd.branch < -1e-4) printf("b<0");
        }
        lnL += com.lnLFunc(x, -1);
    }
    return lnL;
}

int AHRS(FILE* fout, double x[], double xb[][2], double*) {
    // The per-locus fits change the current model settings, so they are saved here and put back
    // before the combined fit is set up.
    const int model0 = com.model, fixKappa0 = com.fix_kappa, omegaFixed0 = com.omegaFixed, fixAlpha0 = com.fix_alpha;
    const double kappa0 = com.kappa, omega0 = com.omega, alpha0 = com.alpha;
    FILE* fBV = OpenFileOrAsk("in.BV", "w");
    FILE* fRateDist = OpenFileOrAsk("RateDist.txt", "w");
    // Both input files are optional. Where one can be opened, its values take the place of that
    // step's optimisation.
    FILE* fStep1 = fopen("in.ClockStep1", "r");
    FILE* fStep2 = fopen("in.ClockStep2", "r");
    noisy = 4;
    int64_t nVar = 0;
    ResizeOrDie(locusBranchVarStart, static_cast<size_t>(nLoci), "oom AHRS");
    for (int k = 0; k < nLoci; k++) {
        // A gene tree of n tips has 2n - 1 nodes, so loci with 5 and 3 sequences start at 0 and 9
        // and use 14 entries together.
        locusBranchVarStart[k] = nVar;
        nVar += 2 * locusNs[k] - 1;
    }
    locusBranchVar.clear();
    ResizeOrDie(locusBranchVar, static_cast<size_t>(nVar), "oom AHRS");
    std::fill(locusBranchVar.begin(), locusBranchVar.end(), -1.0);

    printf("\nStep 1: Estimate branch lengths under no clock.\n");
    fprintf(fout, "\n\nStep 1: Estimate branch lengths under no clock.\n");
    com.clock = 0;
    com.method = 1;
    for (int k = 0; k < nLoci; k++) {
        if (KappaFree()) locusKappa[k] = kappa0;
        if (AlphaFree()) locusAlpha[k] = alpha0;
        locusOmega[k] = omega0;
    }
    std::vector<double> mr(static_cast<size_t>(nLoci));
    double lnLSum = 0;
    for (int k = 0; k < nLoci; k++) mr[k] = FitLocusWithoutClock(fout, fBV, fStep1, k, x, xb, &lnLSum);
    CloseFileOrDie(fBV, "in.BV");
    if (nLoci > 1) fprintf(fout, "\nSum of lnL over loci = %15.6f\n", -lnLSum);

    printf("\nStep 2: Ad hoc rate smoothing to estimate branch rates.\n");
    fprintf(fout, "\n\nStep 2: Ad hoc rate smoothing to estimate branch rates.\n");
    com.clock = 1;
    CopySpeciesTreeToTree();
    // Fills the time part of x for the master tree under the clock. TimeCount is read only
    // afterwards, because the free fits before it used com.ntime for branch lengths.
    InitBranchTimes(x);
    const int T = TimeCount();
    int64_t np64 = T + nLoci, nrates = 0;
    for (int k = 0; k < nLoci; k++) {
        // One rate for each branch, none for the root. With 3 free times and loci of 5 and 3
        // sequences the vector has 3 + 2 + 8 + 4 = 17 entries.
        np64 += 2 * locusNs[k] - 2;
        nrates += 2 * locusNs[k] - 1;
    }
    if (np64 > MaxSmoothingParameters) ErrorExit("change NP for ad hoc rate smoothing.");
    const int np = static_cast<int>(np64);

    for (int i = 0; i < T; i++) {
        xb[i][0] = 1e-5;
        xb[i][1] = 0.99999;
    }
    // Without a calibration on the root, x[0] is its age and not a ratio, so it needs bounds of
    // its own. A minAge of 8 gives 8.0008 to 80, and a minAge of 1 gives 1.0001 to 50.
    if (!masterNodes[tree.root].fossil) {
        xb[0][0] = minAge[tree.root] * 1.0001;
        xb[0][1] = std::max(minAge[tree.root] * 10, 50.0);
    }
    for (int i = T; i < np; i++) {
        xb[i][0] = 0.001;
        xb[i][1] = 99;
    }
    int i = T;
    // Branch rates start at 0.8 to 1.2 times the rough rate of their locus, and the nu values
    // below start between 0.001 and 0.101, which is inside the bounds set above.
    for (int k = 0; k < nLoci; k++)
        for (int j = 0; j < 2 * locusNs[k] - 2; j++) x[i++] = (0.4 * RandomUniform() + 0.8) * mr[k];
    for (int k = 0; k < nLoci; k++) x[i++] = 0.1 * RandomUniform() + 0.001;
    if (noisy > 3) {
        for (int j = 0; j < np; j++) {
            printf(" %10.5f", x[j]);
            if (j == T - 1) printf("\n");
        }
        printf("\n");
        if (np < 200) {
            for (int j = 0; j < np; j++) printf(" %10.5f", xb[j][0]);
            printf("\n");
            for (int j = 0; j < np; j++) printf(" %10.5f", xb[j][1]);
            printf("\n");
        }
    }
    printf("  %d times, %lld rates, %d parameters, ", T, static_cast<long long>(nrates), np);
    noisy = 3;
    double f = LnLRateDriftPrior(x, np);
    if (noisy > 2) printf("\nf0 = %12.6f\n", f);
    if (fStep2) {
        printf("read MLEs from step 2 from file");
        for (int j = 0; j < np; j++)
            if (fscanf(fStep2, "%lf", &x[j]) != 1) ErrorExit("in.ClockStep2 holds too few values");
        RefuseValuesOutsideBounds("in.ClockStep2", x, xb, np, [&](int j) {
            if (j == 0 && !masterNodes[tree.root].fossil) return std::string("the root's age");
            if (j < T) return std::string("an age ratio");
            if (j >= np - nLoci) return "nu of locus " + std::to_string(j - (np - nLoci) + 1);
            int k = 0;
            // Here first is the index just past the rates of locus k. With T = 3 and loci of 5 and
            // 3 sequences, locus 1 covers 3 to 10, so index 12 moves k on once and is reported as
            // locus 2.
            for (int first = T + 2 * locusNs[0] - 2; j >= first; first += 2 * locusNs[k] - 2) k++;
            return "a branch rate of locus " + std::to_string(k + 1);
        });
        PrintMatrix(stdout, x, 1, np);
    } else if (ming2(frub, &f, LnLRateDriftPrior, nullptr, x, xb, OptimiserSpace(np, false), 1e-9, np) == -1) {
        WaitUnlessNoTerminal(
            "\nad hoc rate smoothing iteration may not have converged.\nEnter to continue; Ctrl-C to break.");
    }
    // The ages reported are those of the estimates, not of the optimiser's last trial.
    f = LnLRateDriftPrior(x, np);
    // LnLRateDriftPrior reads these variances and cannot be called any more from here on.
    locusBranchVar.clear();
    locusBranchVar.shrink_to_fit();

    fprintf(fout, "\nEstimated divergence times from ad hoc rate smoothing\n\n");
    CopySpeciesTreeToTree();
    for (int j = 0; j < tree.nnode; j++) nodes[j].branch *= 100;
    for (int j = com.ns; j < tree.nnode; j++) fprintf(fout, "Node %2d   Time %9.5f\n", j + 1, nodes[j].age * 100);
    fprintf(fout, "\n");
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n");

    fprintf(fout, "\nEstimated rates from ad hoc rate smoothing\n");
    timerates.assign(x, x + T);
    CollapseRatesIntoGroups(fout, fRateDist, x, np);

    const int n = static_cast<int>(timerates.size());
    printf("\n\n%d times, %d timerates from AHRS:\n", T, n);
    fprintf(fout, "\n\n%d times, %d timerates from AHRS\n", T, n);
    for (int j = 0; j < n; j++) {
        printf("%12.6f", timerates[j]);
        fprintf(fout, "%12.6f", timerates[j]);
        if (j == T - 1) {
            printf("\n");
            fprintf(fout, "\n");
        }
    }
    printf("\n");
    fprintf(fout, "\n");
    // Each start value is multiplied by a random factor between 0.9 and 1.1. The head of x now has
    // the times and grouped rates in the order of the combined fit.
    for (int j = 0; j < n; j++) x[j] = timerates[j] * (0.2 * RandomUniform() + 0.9);

    com.model = model0;
    com.fix_kappa = fixKappa0;
    com.omegaFixed = omegaFixed0;
    com.kappa = kappa0;
    com.omega = omega0;
    com.alpha = alpha0;
    com.fix_alpha = fixAlpha0;
    com.clock = 6;
    CloseFileOrDie(fRateDist, "RateDist.txt");
    fflush(fout);
    char timeText[32];
    printf(" %10s\n", ElapsedTime(timeText));
    if (fStep1) fclose(fStep1);
    if (fStep2) fclose(fStep2);
    return 0;
}

void DatingMultiLocus(FILE* fout) {
    // The loci's fits use the ordinary blocks of the vector alone.
    if (com.nhomo >= 1 || com.nparK || com.rho != 0 || com.Mgene)
        ErrorExit("the multi-locus dating (clock 5 and 6) takes no nhomo, nparK, rho or Mgene");
    // Branch lengths are always estimated here: the per-locus fits start from random lengths.
    com.fix_blength = 0;
    ReadMasterTreeLoci(fout);
    com.nbrate = 1;
    for (int i = 0; i < speciesTree.nnode; i++) {
        speciesTree.nodes[i].fossilBound[0] = speciesTree.nodes[i].fossilBound[1] = -1;
    }
    speciesTree.nfossil = 0;
    for (int i = speciesTree.nspecies; i < speciesTree.nnode; i++) {
        SpeciesNode& sn = speciesTree.nodes[i];
        if (!sn.fossil && sn.age != 0)
            printf("\nWarning: %s has the age %g but no bounds: it does not calibrate the dating, and its "
                   "age is estimated.\n",
                   MasterNodeName(i).c_str(), sn.age);
        if (!sn.fossil) continue;
        // Calibrated nodes are fixed at their age: bounds alone would fix them at age 0.
        if (!(sn.age > 0)) {
            std::string message = MasterNodeName(i) +
                                  " has calibration bounds but no age; the dating fixes calibrated nodes at their "
                                  "age: give it with '=' (as in '>0.5=0.6<0.8')";
            ErrorExit(message.c_str());
        }
        printf("node %2d age fixed at %.3f\n", i, sn.age);
        speciesTree.nfossil++;
    }
    // Found here rather than after the per-locus fits of clock 6.
    if (speciesTree.nfossil == 0) ErrorExit("needs fossil calibrations");
    AllocLocusConP();

    // x and its bounds hold the largest vector of the three steps.
    const int internal = speciesTree.nspecies - 1, T = internal - speciesTree.nfossil;
    const int nLocusPars = KappaFree() + AlphaFree();
    int64_t largest = 0, smoothing = T + nLoci, combined = T + static_cast<int64_t>(nLoci) * nLocusPars;
    for (int k = 0; k < nLoci; k++) {
        largest = std::max<int64_t>(largest, 2 * locusNs[k] - 2 + nLocusPars);
        smoothing += 2 * locusNs[k] - 2;
        combined += com.clock == 6 ? 4 : 1;
    }
    // With T = 3, loci of 5 and 3 sequences, and kappa and alpha free, the three steps of clock 6
    // need 10, 17 and 15 entries, so 17 are allocated. The smoothing size can be capped because
    // AHRS ends the run before it fills a longer vector.
    largest = std::max({largest, combined, com.clock == 6 ? std::min<int64_t>(smoothing, MaxSmoothingParameters) : 0});
    std::vector<double> x, xbStore;
    ResizeOrDie(x, static_cast<size_t>(largest), "oom space");
    ResizeOrDie(xbStore, 2 * static_cast<size_t>(largest), "oom space");
    double(*xb)[2] = reinterpret_cast<double(*)[2]>(xbStore.data());

    if (com.clock == 6) {
        // The four groups must agree with the 4 added per locus to the combined size above;
        // changing one requires changing the other.
        for (int k = 0; k < nLoci; k++) locusNbrate[k] = 4;
        AHRS(fout, x.data(), xb, com.space);
        printf("\nStep 3: ML estimation of times and rates.");
        fprintf(fout, "\n\nStep 3: ML estimation of times and rates.\n");
    } else {
        for (int k = 0; k < nLoci; k++) {
            locusNbrate[k] = 1;
            // With clock 5 a locus has a single rate, and label 0 on every node makes
            // LnLMultiLocusClock pick it.
            for (TreeNode& nd : geneTrees[k]) nd.label = 0;
        }
    }

    noisy = 3;
    CopySpeciesTreeToTree();
    SetClockInitials(x.data());
    const int np = com.np;
    // LnLMultiLocusClock finds its parameters by position, and x was sized from this count. A
    // different number from SetClockInitials, for instance through another free parameter, would
    // shift the meaning of the entries.
    if (np != combined || TimeCount() != T) ErrorExit("the parameters of the combined fit are miscounted");
    SetParBounds(np, xb);

    double lnL = LnLMultiLocusClock(x.data(), np);
    if (noisy) {
        printf("\nntime & nrate & np:%6d%6d%6d\n", TimeCount(), com.nrate, np);
        PrintMatrix(stdout, x.data(), 1, np);
        printf("\nlnL0 = %12.6f\n", -lnL);
    }
    ming2(frub, &lnL, LnLMultiLocusClock, nullptr, x.data(), xb, OptimiserSpace(np, com.getSE != 0), 1e-7, np);
    // Evaluated once more at the estimates, so that the ages below are theirs.
    lnL = LnLMultiLocusClock(x.data(), np);
    if (noisy) printf("Out...\nlnL  = %12.6f\n", -lnL);

    // The evaluation above ended with the last locus current, while the report describes the
    // master tree.
    CopySpeciesTreeToTree();
    PlainNodeAges(x.data(), 1);
    plainFreqPars = 1;
    CopySpeciesTreeToTree();
    ParamsToBranchLengths(x.data());

    fprintf(fout, "\n\nTree:  ");
    WriteTreeNewick(fout, 0, 0);
    fprintf(fout, "\nlnL(ntime:%3d  np:%3d):%14.6f\n", TimeCount(), np, -lnL);
    WriteBranchPairs(fout);
    fprintf(fout, "\n");
    for (int i = 0; i < np; i++) fprintf(fout, " %9.5f", x[i]);
    fprintf(fout, "\n");
    fflush(fout);

    // Standard errors come after the estimates are written: a Hessian that cannot be inverted (a parameter the
    // likelihood does not see) leaves them unavailable, not the run ended.
    double* var = nullptr;
    std::vector<double> covariance;
    if (com.getSE) {
        if (np > 100) printf("Calculating SE's");
        double* space = OptimiserSpace(np, true);
        // The block is shared out as np doubles for the gradient, np * np for the Hessian and 2 *
        // np of work space behind them, which is the np * np + 3 * np that OptimiserSpace allows
        // for.
        double* g = space;
        double* H = g + np;
        NumericHessian(np, x.data(), lnL, g, H, LnLMultiLocusClock, H + static_cast<int64_t>(np) * np);
        if (InvertHessianOfCurvedParameters(H, np, covariance))
            var = covariance.data();
        else
            printf("\nThe Hessian cannot be inverted: standard errors are not available.\n");
        // The Hessian evaluates the likelihood at shifted vectors and leaves a locus selected, so
        // the master tree and the ages of the estimates are restored before they are printed.
        CopySpeciesTreeToTree();
        ParamsToBranchLengths(x.data());
    }
    // Gives -1 where no standard error exists: when the inversion failed, when the parameter had
    // no curvature, or when its variance is not positive.
    auto se = [&](int i) {
        const double v = var ? var[static_cast<int64_t>(i) * np + i] : -1;
        return v > 0 ? std::sqrt(v) : -1.0;
    };
    if (com.getSE) {
        fprintf(fout, "SEs for parameters:\n");
        for (int i = 0; i < np; i++) fprintf(fout, " %9.5f", se(i));
        fprintf(fout, "\n");
        if (com.getSE == 2 && var) PrintMatrixWP(fout, var, np, np, 15, 10);
    }

    fprintf(fout, "\nTree with node ages for TreeView\n");
    for (int i = 0; i < tree.nnode; i++) nodes[i].branch *= 100;
    fprintf(fout, "\n");
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n\n");
    WriteTreeNewick(fout, 1, TREE_NODE_NUMBERS);
    fprintf(fout, "\n\n");
    WriteTreeNewick(fout, 1, TREE_LABELS | TREE_AGES);
    fprintf(fout, "\n\n");
    WriteTreeNewick(fout, 1, 0);
    fprintf(fout, "\n");

    PrintRatesAndTimes(fout, x.data(), var);

    fprintf(fout, "\nSubstititon rates for genes (per time unit)\n");
    // This index runs on through the rates and then through the kappas and alphas below, so the
    // blocks must be printed in the order of the vector and none that is present may be skipped.
    int k0 = TimeCount();
    for (int k = 0; k < nLoci; k++) {
        fprintf(fout, "   Gene %2d: ", k + 1);
        for (int j = 0; j < locusNbrate[k]; j++, k0++) {
            fprintf(fout, "%10.5f", x[k0]);
            if (com.getSE) fprintf(fout, " +- %.5f", se(k0));
            if (com.clock == 6) fprintf(fout, " ");
        }
        fprintf(fout, "\n");
    }
    auto perLocus = [&](const char* head) {
        fprintf(fout, "%s", head);
        for (int k = 0; k < nLoci; k++, k0++) {
            fprintf(fout, "%10.5f", x[k0]);
            if (com.getSE) fprintf(fout, " +- %.5f", se(k0));
        }
    };
    if (KappaFree()) perLocus("\nkappa for genes\n");
    if (AlphaFree()) perLocus("\nalpha for genes\n");
    fprintf(fout, "\n");
    fflush(fout);

    FreeLocusData();
    char timeText[32];
    printf("\nTime used: %s\n", ElapsedTime(timeText));
    CloseRunFiles();
    exit(0);
}
