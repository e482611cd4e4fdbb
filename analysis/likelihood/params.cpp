/*
 * Maps the flat parameter vector x onto the substitution model and back, and prepares x for a fit.
 * The blocks lie in a fixed order: branch lengths or times, gene rates, rate-matrix parameters,
 * frequency sets, gamma shapes and rho, then the rate classes. InitParameters must run first,
 * because it sets the block sizes in com from which the other functions work out their offsets; a
 * change to the layout has to be made in each of them. During a fit SetPar, and SetGenePar for
 * genes with their own model, turn x into frequencies, eigenvalues and category rates held in the
 * shared globals.
 */
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Shared by the random starts in InitParameters and the limits in SetParBounds, so that a start
// lies within the bounds of its fit.
constexpr double ALPHA_BOUNDS[2] = {0.005, 999}, RHO_BOUNDS[2] = {-0.2, 0.99};

// Rate-matrix parameters of one set, by model (JC69 .. UNREST).
int ModelRateCount(int model) {
    static const int count[] = {0, 1, 0, 1, 1, 1, 2, 5, 11};
    return model >= JC69 && model <= UNREST ? count[model] : 0;
}

// T92 needs a single value per set, the GC content; the other models take three values and derive
// the fourth frequency.
int FreqSetLength() {
    return com.model == T92 ? 1 : 3;
}

// Values after the K - 1 category rates of the rate-class block.
int RateClassExtra(int nparK, int K) {
    switch (nparK) {
    case 2:
        return K - 1;
    case 3:
        return (K - 1) * (K - 1);
    case 4:
        return K * (K - 1);
    default:
        return 0;
    }
}

// n - 1 free frequencies from x, plain or as log-ratios; the last one completes the sum to 1.
void FreqsFromParams(const double x[], double f[], int n) {
    // Going from log-ratios to frequencies only reads its first argument when the output is a
    // separate array, so x stays unchanged despite the cast.
    if (plainFreqPars)
        for (int i = 0; i < n - 1; i++) f[i] = x[i];
    else
        FreqLogRatio(const_cast<double*>(x), f, n, 0, 0);
    // Plain values that add up to more than 1 leave a negative last entry here; for the rate
    // classes RateClassPointValid then rejects the point.
    double s = 0;
    for (int i = 0; i < n - 1; i++) s += f[i];
    f[n - 1] = 1 - s;
}

void PiFromParams(const double x[], double pi[4]) {
    if (com.model == T92) {
        // A GC content of 0.4 gives 0.3, 0.2, 0.3, 0.2, so the entries at 1 and 3 are the G and C
        // pair.
        pi[0] = pi[2] = (1 - x[0]) / 2;
        pi[1] = pi[3] = x[0] / 2;
    } else {
        if (plainFreqPars)
            for (int i = 0; i < 3; i++) pi[i] = x[i];
        else
            FreqLogRatio(const_cast<double*>(x), pi, 4, 0, 0);
        pi[3] = 1 - pi[0] - pi[1] - pi[2];
    }
}

void SetFrequencySets() {
    const int ns = com.ns, nnode = tree.nnode, root = tree.root;
    switch (com.nhomo) {
    case -1:
    case 0:
    case 2:
        com.nFreqSets = 0;
        break;
    case 1:
        com.nFreqSets = 1;
        break;
    // Each tip has its own set, the inner nodes other than the root share one, and an internal
    // root has the last. With 5 tips, an internal root and further inner nodes there are 7 sets:
    // labels 0 to 4, then 5 for the inner nodes and 6 for the root.
    case 3: {
        bool innerNonRoot = false;
        for (int i = ns; i < nnode; i++)
            if (i != root) innerNonRoot = true;
        const bool rootInternal = root >= ns;
        com.nFreqSets = ns + innerNonRoot + rootInternal;
        for (int i = 0; i < nnode; i++) nodes[i].label = i < ns ? i : i == root ? com.nFreqSets - 1 : ns;
        break;
    }
    case 4:
        com.nFreqSets = nnode;
        break;
    case 5: {
        int largest = 0;
        for (int i = 0; i < nnode; i++) {
            // The label is later used as a set index into x, so one outside 0 to nnode - 1 stops
            // the run. The test is written in the negated form so that a NaN fails it too.
            if (!(nodes[i].label >= 0 && nodes[i].label <= nnode - 1)) ErrorExit("node label in tree.");
            largest = std::max(largest, static_cast<int>(nodes[i].label));
        }
        com.nFreqSets = largest + 1;
        printf("%d sets of frequency parameters\n", com.nFreqSets);
        break;
    }
    default:
        break;
    }
    // These counts replace the one derived from the model: a kappa per branch, or a single shared
    // one when kappa is fixed under options 3 to 5.
    if (com.nhomo == 2) com.nrate = tree.nbranch;
    if (com.nhomo >= 3 && com.nhomo <= 5) com.nrate = com.fix_kappa ? 1 : tree.nbranch;
}

bool RateClassPointValid() {
    const int K = com.ncatG;
    for (int i = 0; i < K; i++)
        if (com.catFreq[i] < 0 || com.catRate[i] < 0) return false;
    // The transition matrix is filled from x only for nparK 3 and 4, so its entries are not tested
    // for the other models.
    if (com.nparK >= 3)
        for (int i = 0; i < K * K; i++)
            if (com.MK[i] < 0) return false;
    return true;
}

} // namespace

int ShapeParamStart() {
    return com.ntime + com.nGeneRate + com.nrate + FreqSetLength() * com.nFreqSets;
}

int InitParameters(double x[], int* fromfile) {
    nFunCalls = 0;
    if (com.clock == 3 && com.ngene <= 1) ErrorExit("Combined clock model requires mutliple genes.");
    InitBranchTimes(x);

    // The order of the tests matters: nparK 1 and 2 use independent classes whatever alpha and rho
    // are, and the chained objective is what remains.
    if (com.alpha == 0 && com.nparK == 0)
        com.lnLFunc = lfun;
    else if (com.nparK == 1 || com.nparK == 2)
        com.lnLFunc = lfundG;
    else if (com.alpha != 0 && com.rho == 0)
        com.lnLFunc = lfundG;
    else
        com.lnLFunc = lfunAutoGamma;

    if (com.clock && com.fix_blength == -1) com.fix_blength = 0;
    if (com.method && com.fix_blength != 2 && com.lnLFunc == lfundG) {
        com.conPPerCategory = 1;
        // The size is in bytes and is built in 64 bits from the first factor on. Three internal
        // nodes, 100 patterns, 4 states and 4 categories need 3 * 100 * 4 * 4 * 8 = 38400 bytes.
        const int64_t need =
            static_cast<int64_t>(tree.nnode - com.ns) * com.npatt * com.nStates * com.ncatG * sizeof(double);
        if (com.sconP1 < need) {
            com.sconP1 = need;
            printf("\n%9lld bytes for conP1, adjusted\n", static_cast<long long>(need));
            ResizeOrDie(com.conPStore, static_cast<size_t>(need / sizeof(double)), "oom conP1");
            // The pointer is taken again because growing the store can move its memory.
            com.conP = com.conPStore.data();
        }
    }
    SetNodeScaling();

    // The first gene is the reference with rate 1, so n genes add n - 1 parameters.
    com.nGeneRate = com.fix_rgene ? 0 : com.ngene - 1;
    // Rates held fixed are never set from x: they must be 1, not what an earlier fit or nothing left.
    std::fill(com.rgene, com.rgene + std::max(com.ngene, 1), 1.0);
    if (com.fix_kappa && (com.Mgene == 3 || com.Mgene == 4)) ErrorExit("Mgene options");
    // REVu and UNRESTu keep the nrate they arrive with, as their number of rates does not follow
    // from the model alone.
    if (com.model != REVu && com.model != UNRESTu) {
        com.nrate = com.fix_kappa ? 0 : ModelRateCount(com.model);
        if (com.Mgene >= 3) com.nrate *= com.ngene;
    }
    // Has to follow the count above, because several values of nhomo overwrite com.nrate, and has
    // to precede the total, which needs both nrate and nFreqSets.
    SetFrequencySets();

    // The whole vector is counted before anything past the branch block is written into it.
    const int K = com.ncatG, k = FreqSetLength();
    const bool rates = com.alpha != 0 || com.nparK != 0;
    const int rateClassLength = com.nparK ? K - 1 + RateClassExtra(com.nparK, K) : 0;
    const int64_t total = static_cast<int64_t>(com.ntime) + com.nGeneRate + com.nrate + k * com.nFreqSets +
                          (rates ? com.nAlphaPar + (com.fix_rho == 0) + rateClassLength : 0);
    if (total > NP) ErrorExit("raise NP and recompile");

    for (int i = 0; i < com.nGeneRate; i++) x[com.ntime + i] = 1;
    // SetPar refreshes only the eigenvalues while the frequencies stay fixed, so the eigenvectors
    // behind Cijk have to be computed once here.
    if (com.model <= TN93 && com.Mgene <= 1)
        EigenTN93(com.model, com.kappa, com.kappa, com.pi, &nRoot, Root, Cijk);

    const int r0 = com.ntime + com.nGeneRate;
    if (com.model == REV || com.model == UNREST) {
        const int m = ModelRateCount(com.model), nsets = com.Mgene >= 3 ? com.ngene : 1;
        for (int s = 0; s < nsets; s++) {
            double* p = x + r0 + s * m;
            for (int j = 0; j < m; j++) p[j] = 0.2 + 0.1 * RandomUniform();
            if (com.model == REV)
                p[0] = 1;
            else
                p[0] = p[3] = p[8] = 1;
        }
    } else {
        for (int i = 0; i < com.nrate; i++) x[r0 + i] = com.kappa;
    }
    const int f0 = r0 + com.nrate;
    // As log-ratios, values near 0 mean nearly equal frequencies: three zeros would give 0.25 for
    // each base.
    for (int i = 0; i < k * com.nFreqSets; i++) x[f0 + i] = 0.2 * RandomUniform();
    int np = f0 + k * com.nFreqSets;

    if (rates) {
        // Starts are held within the bounds of the fit: the category rates are built from them before the
        // fit would move them inside, and a correlation beyond 1 has no rate-class matrix.
        for (int i = 0; i < com.nAlphaPar; i++) {
            // Each start is drawn around the current com.alpha, which it then replaces. With alpha
            // 0.5 the first draw falls between 0.26 and 0.76, and a second shape is drawn around
            // that result.
            com.alpha =
                std::clamp((RandomUniform() + 0.5) * com.alpha + 0.01, ALPHA_BOUNDS[0], ALPHA_BOUNDS[1]);
            x[np++] = com.alpha;
        }
        if (com.fix_rho == 0) {
            com.rho = std::clamp((RandomUniform() + 0.5) * com.rho, RHO_BOUNDS[0], RHO_BOUNDS[1]);
            x[np++] = com.rho;
        }
        // A correlation of 0 needs just the category rates; otherwise the transition matrix
        // between the categories is built along with them.
        if (com.rho == 0) {
            GammaCategoryRates(com.catFreq, com.catRate, com.alpha, com.alpha, K, 1);
        } else {
            double rho1;
            AutoDiscreteGammaMatrix(com.MK, com.catFreq, com.catRate, &rho1, com.alpha, com.rho, K);
        }
        if (com.nparK) {
            // The classes start from the discrete gamma rates, without the last one, which SetPar
            // derives. The zeros after them are log-ratios and stand for equal probabilities, 1/K
            // each.
            for (int i = 0; i < K - 1; i++) x[np++] = com.catRate[i];
            for (int i = 0; i < RateClassExtra(com.nparK, K); i++) x[np++] = 0;
        }
    }
    com.np = np;

    // Replaces the starts laid out so far, branches by values from 0.1 up and the rest by values
    // from 0.5 up. The file is read afterwards, so its values take precedence over these.
    if (com.fix_blength == -1)
        for (int i = 0; i < np; i++) x[i] = RandomUniform() + (i < com.ntime ? 0.1 : 0.5);

    if (finitials)
        ReadInitialValues(x, fromfile);
    else
        *fromfile = 0;
    return 0;
}

// Reads starting values over those already in x. A single-tree run reads the whole vector on each
// call; a tree search reads the parameters after the branch block on the first call and reuses
// them, since branch lengths belong to one tree.
int ReadInitialValues(double x[], int* fromfile) {
    static int ncalls = 0;
    // What the first call of a tree search read: announced as fixed, so every later tree gets it too.
    static std::vector<double> searchValues;
    ncalls++;
    *fromfile = 0;
    if (!finitials) return 0;
    int start = 0, n = com.np;
    if (com.runmode > 0) {
        start = com.ntime;
        n = com.np - com.ntime;
        if (ncalls != 1) {
            // The saved values are used only if this tree has as many parameters after its
            // branches; otherwise x keeps the starts from InitParameters. In both cases fromfile
            // stays 0.
            if (!searchValues.empty() && searchValues.size() == static_cast<size_t>(n))
                std::copy(searchValues.begin(), searchValues.end(), x + start);
            return 0;
        }
    }
    if (n <= 0) return 0;
    printf("\nReading initials/paras from file (np=%d). Stop if wrong.\n", n);
    double* p = x + start;
    // A value that cannot be read, or that is no finite number, stops the run at its position.
    auto read = [&](int i) {
        if (fscanf(finitials, "%lf", &p[i]) != 1)
            printf("\nin.vorlik: value %d of %d cannot be read as a number\n", i + 1, n);
        else if (!std::isfinite(p[i]))
            printf("\nin.vorlik: value %d of %d is %g, not a finite number\n", i + 1, n, p[i]);
        else
            return;
        printf("err at #%d. Edit or remove it.\n", i + 1);
        exit(-1);
    };
    read(0);
    *fromfile = 1;
    int i = 1;
    // A leading value of exactly -1 is a marker, not a parameter: it announces natural-scale
    // values, and reading restarts at index 0 to overwrite it. A file beginning -1 0.1 0.2
    // therefore gives p[0] = 0.1 and p[1] = 0.2.
    if (p[0] == -1) {
        *fromfile = -1;
        plainFreqPars = 1;
        i = 0;
    }
    for (; i < n; i++) read(i);
    if (com.runmode > 0) {
        PrintMatrix(stdout, p, 1, n);
        printf("Those are fixed for tree search.  Stop if wrong.\n");
        searchValues.assign(p, p + n);
    }
    return 0;
}

void CheckInitialValues(double x[], double xb[][2], int fromfile, bool heldFixed) {
    const int np = com.np, ntime = com.ntime;
    const int f0 = ntime + com.nGeneRate + com.nrate, a0 = f0 + FreqSetLength() * com.nFreqSets;
    // Shapes and rho end at a1; from there on come the rate-class values, which the natural-scale
    // check leaves to SetPar.
    const int a1 = a0 + (com.alpha != 0 || com.nparK != 0 ? com.nAlphaPar + (com.fix_rho == 0) : 0);
    const int first = com.runmode > 0 ? ntime : 0;
    const bool refuse = fromfile == -1 || heldFixed;
    for (int i = first; i < np; i++) {
        double lower = xb[i][0], upper = xb[i][1];
        if (fromfile == -1) {
            // On the natural scale a branch may be of length 0 and a frequency lies in 0 to 1; node ages of a
            // clock and the rate-class probabilities have their own checks.
            if (i < ntime && com.clock) continue;
            if (i < ntime) lower = 0;
            if (i >= f0 && i < a0) lower = 0, upper = 1;
            if (i >= a1) continue;
        }
        if (refuse) {
            // Values that will not be fitted may lie on a bound, whereas the test for a fit
            // further down is strict and also reports a value equal to a bound.
            if (x[i] >= lower && x[i] <= upper) continue;
            char message[160];
            snprintf(message, sizeof(message), "in.vorlik: value %d is %g, outside %g to %g, and %s",
                     i - first + 1, x[i], lower, upper,
                     heldFixed ? "the tree search holds it fixed" : "the tree is only evaluated at it");
            ErrorExit(message);
        }
        if (x[i] > lower && x[i] < upper) continue;
        // Positions count from the first value read, leaving out the branch block in a tree search
        // and the marker, so they match the user's list.
        printf("\nin.vorlik: value %d is %g, outside %g to %g; moved inside for the fit.\n", i - first + 1,
               x[i], lower, upper);
    }
    // Plain frequencies leave the last of each set to complete the sum to 1.
    if (fromfile == -1 && com.model != T92)
        for (int i = f0; i < a0; i += 3) {
            // Plain values 0.5, 0.3 and 0.3 each pass the range check but add up to 1.1, which
            // would make the fourth frequency -0.1.
            const double sum = x[i] + x[i + 1] + x[i + 2];
            if (sum <= 1) continue;
            char message[160];
            snprintf(message, sizeof(message),
                     "in.vorlik: the frequencies %d to %d add up to %g, more than 1", i - first + 1,
                     i - first + 3, sum);
            ErrorExit(message);
        }
}

// Must run before conditional probabilities are computed for x, as it sets the shared model state
// they use. The blocks are read in layout order, and the frequencies are set before the
// decompositions that depend on them.
int SetPar(double x[]) {
    if (com.clock == 5 || com.clock == 6) return 0;
    if (com.fix_blength < 2) ParamsToBranchLengths(x);
    // Index 0 is skipped because the first gene keeps rate 1; with fixed gene rates nGeneRate is 0
    // and the loop leaves the rates as set by InitParameters.
    for (int g = 1; g <= com.nGeneRate; g++) com.rgene[g] = x[com.ntime + g - 1];

    const int model = com.model, K = com.ncatG;
    const int r0 = com.ntime + com.nGeneRate, f0 = r0 + com.nrate, a0 = f0 + FreqSetLength() * com.nFreqSets;
    double k1 = com.kappa, k2 = com.kappa;
    if (com.fix_kappa == 0 && model <= TN93) {
        k1 = com.kappa = x[r0];
        if (model == TN93) k2 = x[r0 + 1];
    }
    // Frequencies that are being fitted change at each point, so the full decomposition is redone
    // here, not just its roots.
    if (com.nhomo == 1) {
        PiFromParams(x + f0, com.pi);
        if (model <= TN93) EigenTN93(model, k1, k2, com.pi, &nRoot, Root, Cijk);
    }
    // A branch's kappa is kept at the node at its lower end, branches[b][1].
    if (com.nhomo == 2)
        for (int b = 0; b < tree.nbranch; b++) nodes[tree.branches[b][1]].kappa = x[r0 + b];
    if (model <= TN93 && com.nhomo <= 0 && com.Mgene <= 1) {
        // The eigenvectors depend on the frequencies only; the roots follow kappa as EigenTN93 takes it.
        double beta, a = k1, b = model == TN93 ? k2 : k1;
        // These two models have no rate parameter, so whatever k1 and k2 hold is replaced by 1.
        if (model == JC69 || model == F81) a = b = 1;
        RootsTN93(model, a, b, com.pi, &beta, Root);
    }
    if (com.nhomo >= 3) {
        for (int b = 0; b < tree.nbranch; b++)
            nodes[tree.branches[b][1]].kappa = com.fix_kappa ? x[r0] : x[r0 + b];
        for (int i = 0; i < tree.nnode; i++) {
            // Option 4 gives each node its own set, numbered like the node; options 3 and 5 find
            // the set through the label.
            const int s = com.nhomo == 4 ? i : static_cast<int>(nodes[i].label);
            PiFromParams(x + f0 + FreqSetLength() * s, nodes[i].pi);
        }
        // RootSum weights the root's vector by com.pi, so the root's own frequencies have to be
        // copied there.
        for (int j = 0; j < 4; j++) com.pi[j] = nodes[tree.root].pi[j];
    }
    if ((model == REV || model == REVu) && com.nhomo < 3 && com.Mgene <= 1)
        SetupQREV(nullptr, x + r0, com.pi, &nRoot, Root, Cijk);

    int status = 0;
    const bool gamma = com.alpha != 0 && !(com.fix_alpha && com.fix_rho);
    // With several shapes, one per gene, none is set here: SetGenePar installs each gene's shape
    // when that gene is computed.
    if ((com.nparK > 0 || gamma) && com.nAlphaPar <= 1) {
        int k = a0;
        if (com.fix_alpha == 0) {
            com.alpha = x[k++];
            // When rho is fitted as well, the rates come from AutoDiscreteGammaMatrix below, which
            // needs both values, so this call is left out.
            if (com.fix_rho) GammaCategoryRates(com.catFreq, com.catRate, com.alpha, com.alpha, K, 1);
        }
        if (com.fix_rho == 0) {
            double rho1;
            com.rho = x[k++];
            AutoDiscreteGammaMatrix(com.MK, com.catFreq, com.catRate, &rho1, com.alpha, com.rho, K);
        }
        if (com.nparK > 0) {
            for (int i = 0; i < K - 1; i++) com.catRate[i] = x[k++];
            if (com.nparK == 2) {
                FreqsFromParams(x + k, com.catFreq, K);
            } else if (com.nparK == 3) {
                // Each of the first K - 1 rows takes K - 1 values from x and completes itself to
                // 1.
                for (int i = 0; i < K - 1; i++, k += K - 1) FreqsFromParams(x + k, com.MK + i * K, K);
                for (int j = 0; j < K; j++) {
                    double s = 0;
                    for (int i = 0; i < K - 1; i++) s += com.MK[i * K + j];
                    double& e = com.MK[(K - 1) * K + j];
                    // The last row makes the columns add up to 1 as well. For K = 2 a first row of
                    // 0.7, 0.3 gives 0.3, 0.7; for K = 3, first-column entries 0.8 and 0.6 leave
                    // -0.4, and the point is reported as invalid.
                    e = 1 - s;
                    if (e < 0) printf("SetPar: MK[K-1][j]=%.5f<0\n", e);
                }
            } else if (com.nparK == 4) {
                for (int i = 0; i < K; i++, k += K - 1) FreqsFromParams(x + k, com.MK + i * K, K);
                double space[NCATG * (NCATG + 1)];
                // With all K rows free the class frequencies are no parameters of their own but
                // the stationary distribution of the matrix.
                StationaryFromP(com.MK, com.catFreq, K, space);
            }
            double s = 0;
            for (int i = 0; i < K - 1; i++) s += com.catFreq[i] * com.catRate[i];
            // Solves for the last rate so that the mean rate is 1. With two classes of frequency
            // 0.5, a first rate of 0.4 gives 1.6, while 2.4 gives -0.4; that sets status to -1 and
            // the category objectives return InvalidPointValue.
            com.catRate[K - 1] = (1 - s) / com.catFreq[K - 1];
            if (!RateClassPointValid()) status = -1;
        }
    }
    return status;
}

// Installs the model of one gene g; the three flags choose which parts are replaced, and the rest
// stays as the previous call left it.
int SetGenePar(int g, int setpi, int setrate, int setalpha, const double x[]) {
    const int model = com.model;
    // With m = 0 the genes share one rate block and read the same parameters. With separate blocks
    // under a one-rate model, ntime 7 and nGeneRate 2, gene 2 reads x[11].
    const int m = com.Mgene == 3 || com.Mgene == 4 ? ModelRateCount(model) : 0;
    const int r = com.ntime + com.nGeneRate + g * m;
    double k1 = com.kappa, k2 = com.kappa;
    if (!com.fix_kappa) {
        k1 = x[r];
        k2 = model == TN93 ? x[r + 1] : k1;
    }
    // Frequencies go first because the decompositions below are built from com.pi.
    if (setpi)
        for (int j = 0; j < 4; j++) com.pi[j] = com.geneFreqs[g][j];
    if (setrate) {
        if (model == K80)
            com.kappa = k1;
        else if (model <= TN93)
            EigenTN93(model, k1, k2, com.pi, &nRoot, Root, Cijk);
        else if (model == REV || model == REVu)
            SetupQREV(nullptr, x + r, com.pi, &nRoot, Root, Cijk);
    }
    if (setalpha) {
        // Relies on one shape per gene being laid out from ShapeParamStart on, in gene order.
        com.alpha = x[ShapeParamStart() + g];
        GammaCategoryRates(com.catFreq, com.catRate, com.alpha, com.alpha, com.ncatG, 1);
    }
    return 0;
}

int SetParBounds(int np, double xb[][2]) {
    // Ranges are cut at np, so no bound is written past the parameters in use.
    auto bound = [&](int from, int count, double lower, double upper) {
        for (int i = from; i < from + count && i < np; i++) {
            xb[i][0] = lower;
            xb[i][1] = upper;
        }
    };
    SetBranchAndTimeBounds(xb);
    const int k = FreqSetLength(), K = com.ncatG;
    const int r0 = com.ntime + com.nGeneRate, f0 = r0 + com.nrate, a0 = f0 + k * com.nFreqSets;
    // Gives everything after the branch block a broad default; the calls below narrow it block by
    // block, so they have to come later.
    bound(com.ntime, np - com.ntime, 1e-5, 999);
    bound(com.ntime, com.nGeneRate, 1e-4, 999);
    bound(r0, com.nrate, 1e-5, 999);
    // A GC content is bounded as a proportion, just inside 0 and 1. Log-ratios run from -19 to 9,
    // which puts a frequency between about 6e-9 and 8100 times the last one of its set.
    if (com.model == T92)
        bound(f0, k * com.nFreqSets, 1e-5, 0.99999);
    else
        bound(f0, k * com.nFreqSets, -19, 9);
    bound(a0, com.nAlphaPar, ALPHA_BOUNDS[0], ALPHA_BOUNDS[1]);
    if (com.fix_rho == 0 && np > 0) bound(np - 1, 1, RHO_BOUNDS[0], RHO_BOUNDS[1]);
    if (com.nparK) {
        const int c0 = a0 + com.nAlphaPar;
        bound(c0, K - 1, 1e-5, 999);
        bound(c0 + K - 1, RateClassExtra(com.nparK, K), -19, 9);
    }
    if (noisy > 2 && np < 50) {
        printf("\nBounds (np=%d):\n", np);
        for (int i = 0; i < np; i++) printf(" %10.6f", xb[i][0]);
        printf("\n");
        for (int i = 0; i < np; i++) printf(" %10.6f", xb[i][1]);
        printf("\n");
    }
    return 0;
}

// Frequencies 0.1, 0.2, 0.3 and 0.4 become log(0.25), log(0.5) and log(0.75). On the way back s is
// 1 + 0.25 + 0.5 + 0.75 = 2.5, and 0.25 / 2.5 restores 0.1. Each direction finishes its sum before
// writing, which is what allows y and f to be the same array.
int FreqLogRatio(double y[], double f[], int n, int toRatio, int withLast) {
    if (toRatio) {
        double s = 0;
        for (int i = 0; i < n - 1; i++) s += f[i];
        // The last frequency is the denominator of every ratio.
        if (1 - s < 1e-80) ErrorExit("f[n-1]==1, not dealt with.");
        const double last = 1 - s;
        for (int i = 0; i < n - 1; i++) y[i] = std::log(f[i] / last);
        if (withLast) y[n - 1] = 0;
    } else {
        double s = 1;
        for (int i = 0; i < n - 1; i++) s += std::exp(y[i]);
        for (int i = 0; i < n - 1; i++) f[i] = std::exp(y[i]) / s;
        // Written only on request: inside x a set has n - 1 slots, and the next slot already
        // belongs to another parameter.
        if (withLast) f[n - 1] = 1 / s;
    }
    return 0;
}

int TransformedToFreqs(double x[]) {
    const int K = com.ncatG, k = FreqSetLength();
    const int f0 = com.ntime + com.nGeneRate + com.nrate;
    // Under T92 a frequency set is the GC content itself, already on its natural scale.
    if (com.model != T92)
        for (int s = 0; s < com.nFreqSets; s++) FreqLogRatio(x + f0 + 3 * s, x + f0 + 3 * s, 4, 0, 0);
    // Steps over the K - 1 category rates, which are not log-ratios. The position matters only for
    // nparK 2 to 4, since otherwise sets stays 0.
    int p = f0 + k * com.nFreqSets + K - 1;
    int sets = 0;
    if (com.nparK == 2) sets = 1;
    if (com.nparK == 3) sets = K - 1;
    if (com.nparK == 4) sets = K;
    // One set of K - 1 values per free row or frequency vector, in step with RateClassExtra: for K
    // = 4 and nparK 3, three sets of three cover its 9 values.
    for (int s = 0; s < sets; s++, p += K - 1) FreqLogRatio(x + p, x + p, K, 0, 0);
    return 0;
}
