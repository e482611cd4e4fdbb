// The estimates of a fitted tree under their names, and the base composition expected at the nodes.
#include "vorlik.h"

#include <vector>

namespace {

// Rate-matrix parameters of one set under each model (REVu and UNRESTu: as many as the pair rates).
int RatesPerSet() {
    // The test for REVu and UNRESTu picks com.nrate instead of an entry here, so the nine entries
    // serve the other models only. PrintGeneRates uses the result as the distance between one
    // gene's set and the next.
    static const int count[] = {0, 1, 0, 1, 1, 1, 2, 5, 11};
    return com.model == REVu || com.model == UNRESTu ? com.nrate : count[com.model];
}

// Each value brings its own leading blank and no line end is written, so callers can put several
// blocks on one line and must end it themselves.
void PrintValues(FILE* fout, const double x[], int n) {
    for (int i = 0; i < n; i++) fprintf(fout, " %8.5f", x[i]);
}

// Expected transitions and transversions along every branch under one kappa per branch.
void PrintBranchKappas(FILE* fout, const double kappa[]) {
    const double* pi = com.pi;
    const double piY = pi[0] + pi[1], piR = pi[2] + pi[3];
    fprintf(fout, "\nbranch         t    kappa      TS     TV\n");
    for (int b = 0; b < tree.nbranch; b++) {
        double k = kappa[b], kY = k, kR = k;
        // Under F84 kappa adds to the common rate, so it is turned into one multiplier per
        // transition pair; other models use k for both. With all frequencies 0.25 and k = 1, kY =
        // kR = 1 + 1 / 0.5 = 3.
        if (com.model == F84) {
            kY = 1 + k / piY;
            kR = 1 + k / piR;
        }
        // S and V need no scaling because only their shares of S + V are used. With the F84
        // numbers above, S = 2 * (0.1875 + 0.1875) = 0.75 and V = 0.5, so a branch of length 0.1
        // splits into 0.06 and 0.04.
        double S = 2 * (pi[0] * pi[1] * kY + pi[2] * pi[3] * kR), V = 2 * piY * piR;
        double t = nodes[tree.branches[b][1]].branch;
        fprintf(fout, "%2d..%-2d %9.5f %8.5f %9.5f %8.5f\n", tree.branches[b][0] + 1, tree.branches[b][1] + 1,
                t, k, t * S / (S + V), t * V / (S + V));
    }
}

// Each gene's rate-matrix parameters: one set shared by all genes under Mgene 2, else a set per gene.
void PrintGeneRates(FILE* fout, const double rateBlock[], int m) {
    int nr, shared = com.Mgene == 2;
    double root[4], cijk[64];
    for (int g = 0; g < com.ngene; g++) {
        fprintf(fout, "\nGene #%d: ", g + 1);
        // With m = 5 the set of the third gene starts at rateBlock[10]; a shared set is read from
        // offset 0 for each gene.
        const double* rates = rateBlock + (shared ? 0 : g * m);
        // Mgene 3 combines each gene's own rates with the pooled frequencies; the other cases take
        // the frequencies of the gene.
        const double* pi = com.Mgene == 3 ? com.pi : com.geneFreqs[g];
        if (com.model <= TN93)
            PrintValues(fout, rates, m);
        else if (com.model == REV || com.model == REVu)
            SetupQREV(fout, rates, pi, &nr, root, cijk);
    }
}

void PrintFrequencySetsPerBranch(FILE* fout, double x[]) {
    // Loads the estimates into the model before the node records are read, both here and in
    // OldDistributions.
    SetPar(x);
    std::vector<double> table;
    // OldDistributions refuses gamma rates, so with alpha above 0 the table stays empty and the
    // bracketed column is left out below.
    if (com.alpha == 0) {
        ResizeOrDie(table, static_cast<size_t>(tree.nnode) * 4, "out of memory for OldDistributions()");
        OldDistributions(tree.root, table.data());
    }
    fprintf(fout, "\n(frequency parameters for branches)  [frequencies at nodes] (see the documentation of "
                  "the per-branch frequency models)\n\n");
    for (int i = 0; i < tree.nnode; i++) {
        fprintf(fout, "Node #%d  (", i + 1);
        for (int j = 0; j < 4; j++) fprintf(fout, " %7.5f ", nodes[i].pi[j]);
        fprintf(fout, ")");
        if (com.alpha == 0) {
            fprintf(fout, "  [");
            for (int j = 0; j < 4; j++) fprintf(fout, " %7.5f", table[i * 4 + j]);
            fprintf(fout, " ]");
        }
        fprintf(fout, "\n");
    }
    fprintf(fout, "\nNote: node %d is root.\n", tree.root + 1);
}

} // namespace

// Reads x block by block in the order the fit laid it out: times or branch lengths, gene rates,
// rate-matrix parameters, frequency sets, gamma shapes, rho. A change to that order must be made
// here too, since the blocks are found by their offsets alone.
void PrintParDetails(FILE* fout, double x[], double var[]) {
    // k is the number of free frequency parameters per set: one under T92, three otherwise because
    // four frequencies sum to 1.
    const int K = com.ncatG, k = com.model == T92 ? 1 : 3;
    const char* model = ModelNames[com.model];
    fprintf(fout, "\nDetailed output identifying parameters\n");
    if (com.clock) PrintRatesAndTimes(fout, x, var);

    // Start of the rate-matrix block. With ntime = 7, one gene rate, nrate = 1 and no frequency
    // sets, r0 is 8 and the shapes start at p = 9.
    const int r0 = com.ntime + com.nGeneRate;
    if (com.nGeneRate && !com.clock) {
        // The first gene's rate is the fixed reference 1 and has no place in x, so it is written
        // as a constant ahead of the estimated ones.
        fprintf(fout, "\nrates for %d genes:%6.0f", com.ngene, 1.0);
        PrintValues(fout, x + com.ntime, com.nGeneRate);
        fprintf(fout, "\n");
    }

    if (com.nhomo == 1) {
        if (com.nrate) {
            fprintf(fout, "kappa under %s:", model);
            PrintValues(fout, x + r0, com.nrate);
        }
        fprintf(fout, "\nbase frequency parameters\n");
        PrintValues(fout, com.pi, 4);
        // The rate matrix printed below starts a line of its own.
        if (com.Mgene < 2 && (com.model == REV || com.model == REVu)) fprintf(fout, "\n");
    } else if (com.nhomo >= 3) {
        fprintf(fout, "kappa under %s (in order of branches):", model);
        PrintValues(fout, x + r0, com.nrate);
        fprintf(fout, "\n");
        PrintFrequencySetsPerBranch(fout, x);
    } else if (!com.fix_kappa) {
        fprintf(fout, "\nParameters %s in the rate matrix", com.model <= TN93 ? "(kappa)" : "");
        fprintf(fout, " (%s) (see the documentation of the substitution models):\n", model);
        if (com.nhomo == 2)
            PrintBranchKappas(fout, x + r0);
        else if (com.Mgene >= 2)
            PrintGeneRates(fout, x + r0, RatesPerSet());
        else if (com.model < REV)
            PrintValues(fout, x + r0, com.nrate);
        fprintf(fout, "\n");
    }

    if (com.Mgene < 2) {
        int nr;
        // Local arrays receive the decomposition, which leaves the global Root and Cijk alone. The
        // unrestricted models do overwrite PMat.
        double root[4], cijk[64];
        if (com.model == REV || com.model == REVu)
            SetupQREV(fout, x + r0, com.pi, &nr, root, cijk);
        else if (com.model == UNREST || com.model == UNRESTu)
            SetupQUNREST(fout, PMat, x + r0, com.pi);
    }

    // The blocks after the rate matrix and the frequencies: gamma shapes, rho, rate classes.
    int p = r0 + com.nrate + k * com.nFreqSets;
    // With fix_alpha set, p does not move, because x then holds no shape. Otherwise com.alpha is
    // left at the last shape printed.
    for (int j = 0; j < com.nAlphaPar; j++) {
        if (!com.fix_alpha) {
            com.alpha = x[p++];
            fprintf(fout, "\nalpha (gamma, K=%d) = %8.5f", K, com.alpha);
        }
        // There is one pair of category arrays for all shapes, so with several shapes they are
        // refilled for each one before printing. With a single shape they are printed as they
        // stand.
        if (com.nAlphaPar > 1) GammaCategoryRates(com.catFreq, com.catRate, com.alpha, com.alpha, K, 1);
        fprintf(fout, "\nrate: ");
        PrintValues(fout, com.catRate, K);
        fprintf(fout, "\nfreq: ");
        PrintValues(fout, com.catFreq, K);
        fprintf(fout, "\n");
    }
    // Relies on the loop above having moved p past the shapes.
    if (!com.fix_rho) fprintf(fout, "rho for the auto-discrete-gamma model: %9.5f\n", x[p++]);
    if (com.nparK >= 1 && com.nAlphaPar <= 1) {
        fprintf(fout, "\nrate:");
        PrintValues(fout, com.catRate, K);
        fprintf(fout, "\nfreq:");
        PrintValues(fout, com.catFreq, K);
        fprintf(fout, "\n");
    }
    if (com.rho || (com.nparK >= 3 && com.nAlphaPar <= 1)) {
        fprintf(fout, "transition probabilities between rate categories:\n");
        for (int i = 0; i < K; i++) {
            // MK is K x K by rows, row i giving the probabilities out of category i; with K = 4
            // the third row is elements 8 to 11.
            PrintValues(fout, com.MK + i * K, K);
            fprintf(fout, "\n");
        }
    }
    fprintf(fout, "\n");
}

// Works from father to son, so a call for a node other than the root needs the father's row filled
// already. Overwrites PMat, nRoot, Root and Cijk.
int OldDistributions(int inode, double table[]) {
    if (com.alpha || com.model >= TN93) {
        puts("OldDistributions() does not run when alpha > 0 or model >= TN93");
        return -1;
    }
    TreeNode& nd = nodes[inode];
    if (inode == tree.root) {
        CopyVec(nd.pi, table + inode * 4, 4);
    } else {
        // The node's kappa is the one the likelihood used; with fix_kappa it holds the single shared
        // estimate, which the common kappa (the control-file value) is not.
        EigenTN93(com.model, nd.kappa, nd.kappa, nd.pi, &nRoot, Root, Cijk);
        PMatCijk(PMat, nd.branch);
        // Row vector times matrix: the father's expected composition is carried along the branch
        // by the process of this node. A branch of length zero hands the father's row on
        // unchanged.
        MatProduct(table + nd.father * 4, PMat, table + inode * 4, 1, 4, 4);
    }
    // The result of the inner calls can be dropped: a refusal depends only on com.alpha and
    // com.model, which were checked on entry.
    for (int i = 0; i < nd.nson; i++) OldDistributions(nd.sons[i], table);
    return 0;
}
