// Tree evaluation (runmode 0): every tree of the tree file fitted in turn, its report, the site
// log-likelihoods in "lnf", the export files, and the tree tests after the last tree.
#include "vorlik.h"

#include "ancestral/ancestral.h"
#include "ancestral/siterates.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

bool AncestorsAllowed() {
    return com.nhomo <= 0 && com.nparK == 0 && com.model <= REV && com.rho == 0;
}

namespace {

// Trees evaluated in the whole run: the notes on the tree file's branch lengths are given once.
int treesInRun = 0;

// A tree file without a whole tree to fit stops the run; itree 0 for a file with nothing in it.
[[noreturn]] void TreeFileError(int itree) {
    std::string message = itree ? "tree " + std::to_string(itree) + " in tree file " + com.treef +
                                      " is cut off before its closing parenthesis"
                                : "tree file " + com.treef + " is empty";
    ErrorExit(message.c_str());
}

// Lengths held fixed are taken as they stand; a negative one has no likelihood.
void CheckFixedLengths(int itree) {
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root && nodes[i].branch < 0) {
            char message[200];
            snprintf(message, sizeof(message),
                     "tree file %s, tree %d: the branch length %g is negative, and fix_blength = 2 keeps it",
                     com.treef.c_str(), itree, nodes[i].branch);
            ErrorExit(message);
        }
}

void WriteTreeHeaders(FILE* fout, int itree) {
    if (noisy) printf("\nTREE # %2d: ", itree);
    fprintf(fout, "\nTREE # %2d:  ", itree);
    fprintf(frub, "\n\nTREE # %2d\n", itree);
    if (com.RateAncestor) fprintf(frst, "\n\nTREE # %2d\n", itree);
    fprintf(flnf, "\n\n%2d\n", itree);
}

// The notes on the tree file's lengths (first tree of the run) and, with fix_blength 1, the lengths as the
// starting branch block: for the first tree of every call, so that a later data set or gene starts from its
// own, and for a tree whose branches do not match the block the previous tree left in x one for one.
void UseTreeLengths(double x[], bool ownLengths) {
    if (treesInRun == 0) {
        if (com.clock)
            puts("\nBranch lengths in tree are ignored");
        else
            puts(com.fix_blength == 2 ? "\nBranch lengths in tree are fixed."
                                      : "\nBranch lengths in tree used as initials.");
    }
    if (com.clock || com.fix_blength != 1 || !ownLengths) return;
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) x[nodes[i].ibranch] = nodes[i].branch < 0 ? 1e-5 : nodes[i].branch;
}

// H is the Hessian of all parameters (method 0), or none: then the branches' own curvatures of the
// branch-by-branch optimisation (methods 1 and 3).
void WriteRst2(const double x[], const double H[]) {
    const int np = com.np, ntime = com.ntime;
    fprintf(frst2, "\n %d\n\n", com.ns);
    WriteTreeNewick(frst2, 1, TREE_LENGTHS);
    fprintf(frst2, "\n\n");
    for (int i = 0; i < ntime; i++) fprintf(frst2, " %9.6f", x[i]);
    fprintf(frst2, "\n\n");
    for (int i = 0; i < ntime; i++) fprintf(frst2, " %9.6f", 0.0);
    if (!H) {
        fprintf(frst2, "\n\n\nHessianDiagonal:\n\n");
        for (int i = 0; i < ntime; i++) fprintf(frst2, " %9.3f", branchVar[i]);
        fprintf(frst2, "\n");
        return;
    }
    fprintf(frst2, "\n\n\nHessianMatrix:\n\n");
    for (int i = 0; i < ntime; i++) {
        for (int j = 0; j < ntime; j++) fprintf(frst2, " %9.3f", H[i * np + j]);
        fprintf(frst2, "\n");
    }
}

bool PositiveDefinite(const double H[], int n) {
    std::vector<double> L;
    ResizeOrDie(L, static_cast<size_t>(n) * n, "oom space for SE");
    if (CholeskyFactor(H, n, L.data()) != 0) return false;
    for (int i = 0; i < n; i++)
        if (!(L[i * n + i] > 0)) return false;
    return true;
}

// The covariance matrix V and the correlations. A parameter without a positive variance has neither:
// its rows and columns show -1, as its standard error does. Where V is not positive definite a
// correlation may come out beyond +-1, which is no correlation either.
void WriteCovariances(FILE* fout, const double V[], int np) {
    auto positive = [&](int i) { return V[static_cast<size_t>(i) * np + i] > 0; };
    fprintf(fout, "\n");
    for (int i = 0; i < np; i++) {
        for (int j = 0; j < np; j++)
            fprintf(fout, " %14.10f", positive(i) && positive(j) ? V[static_cast<size_t>(i) * np + j] : -1.0);
        fprintf(fout, "\n");
    }
    fprintf(fout, "\ncorrelation\n");
    for (int i = 0; i < np; i++)
        for (int j = 0; j < np; j++) {
            double r = -1;
            if (positive(i) && positive(j)) {
                r = V[static_cast<size_t>(i) * np + j] /
                    (sqrt(V[static_cast<size_t>(i) * np + i]) * sqrt(V[static_cast<size_t>(j) * np + j]));
                // Rounding may carry a correlation of 1 a little beyond it; the print shows 1 then.
                if (!(std::fabs(r) <= 1 + 1e-6)) r = -1;
            }
            fprintf(fout, " %8.5f", r);
        }
}

// Standard errors from the numerical Hessian; returns the covariance matrix, which lives in space, or none
// when the Hessian cannot be inverted.
// gate gets the order of the matrices written, which keeps the start values of later trees unblended.
double* StandardErrors(FILE* fout, double x[], double* f, int* gate) {
    const int np = com.np;
    puts("Calculating SE's");
    EnlargeSpace(static_cast<int64_t>(np) * (np + 3) * 8, "oom space for SE");
    double *g = com.space, *H = g + np, *work = H + static_cast<size_t>(np) * np;
    NumericHessian(np, x, *f, g, H, com.lnLFunc, work);
    *f = com.lnLFunc(x, np);

    if (com.getSE >= 2 && nodes[tree.root].nson == 3 && frst2) {
        WriteRst2(x, H);
        *gate = com.ntime;
    }
    // Away from a proper maximum (a parameter on its bound, a flat direction) the curvature is not positive
    // definite: the numbers still follow, under a warning.
    if (!PositiveDefinite(H, np)) {
        const char* warning =
            "Warning: the matrix of second derivatives is not positive definite; the standard "
            "errors below are unreliable.";
        puts(warning);
        fprintf(fout, "%s\n", warning);
    }
    // A Hessian that cannot be inverted leaves every standard error unknown (-1); the run goes on.
    const bool inverted = TryInvertMatrix(H, np, np, work) == 0;
    fprintf(fout, "SEs for parameters:\n");
    for (int i = 0; i < np; i++)
        fprintf(fout, " %8.5f", inverted && H[i * np + i] > 0 ? sqrt(H[i * np + i]) : -1);
    fprintf(fout, "\n");
    if (com.getSE == 2) {
        if (inverted) WriteCovariances(fout, H, np);
        *gate = np;
    }
    return inverted ? H : nullptr;
}

void PrintTreeLengthAndTrees(FILE* fout) {
    if (com.nbrate > 1)
        fprintf(fout, "\nWarning: branch rates are not yet applied in tree length and branch lengths");
    if (calibrated) {
        fprintf(fout, "\nNote: mutation rate is not applied to tree length.  Tree has times, for TreeView\n");
        for (int i = 0; i < tree.nnode; i++) nodes[i].branch *= timeUnit;
    } else {
        double length = 0;
        for (int i = 0; i < tree.nnode; i++)
            if (i != tree.root) length += nodes[i].branch;
        fprintf(fout, "\ntree length = %9.5f%s\n", length, com.ngene > 1 ? " (1st gene)" : "");
    }
    fprintf(fout, "\n");
    WriteTreeNewick(fout, 1, 0);
    fprintf(fout, "\n\n");
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n");
    if (TipDate)
        for (int i = 0; i < tree.nnode; i++) nodes[i].branch /= timeUnit;
}

} // namespace

// -lnL of real data is positive and finite; the objectives return InvalidPointValue at impossible points.
static bool PlausibleMinusLnL(double f) { return std::isfinite(f) && f > 0 && f < InvalidPointValue; }

bool RootUnseen() {
    return com.clock == 0 && com.model <= REV && com.nhomo <= 2;
}

void WarnRootedTree(FILE* fout) {
    puts("\nThis is a rooted tree, without clock.  Check.");
    if (com.verbose && fout) fprintf(fout, "\nThis is a rooted tree.  Please check!");
}

int EvaluateTrees(FILE* fout) {
    int ntree, isNexus;
    FILE* ftree = OpenFileOrAsk(com.treef, "r");
    if (ReadTreeFileHead(ftree, &ntree, &isNexus, 0) < 0) TreeFileError(0);
    FILE *frate = nullptr, *fing = nullptr;
    if (com.alpha) {
        frate = OpenFileOrAsk(ratesFileName, "w");
        if (com.rho == 0 && com.nhomo <= 0 && com.nparK == 0 && com.ns < 15)
            fing = OpenFileOrAsk("in.vorlikg", "w");
    }
    flnf = OpenFileOrAsk("lnf", "w+");
    fprintf(flnf, "%6d %6d %6d\n", ntree, com.ls, com.npatt);
    if (!com.cleandata) InitTipConP();
    if (com.getSE && com.method != 0) {
        char note[96];
        snprintf(note, sizeof(note), "Note: standard errors need method = 0; method = %d computes none.",
                 com.method);
        puts(note);
        fprintf(fout, "\n%s\n", note);
    }

    std::vector<double> x(NP), carried;
    auto bounds = std::make_unique<double[][2]>(NP);
    double(*xb)[2] = bounds.get();
    double lnL1 = 0, fbest = 0;
    int ibest = 0, converge = 0, blendGate = 0, itree = 0;
    // Branches in the block x holds from the previous tree; -1 when it holds none.
    int previousBranches = -1;

    for (; ntree == -1 || itree < ntree; itree++) {
        int lengths, labels;
        int read = ReadTreeNewick(ftree, &lengths, &labels, 0, 1);
        // A cut-off tree would otherwise end the run as if the file had simply been read to its end.
        if (read == -2) TreeFileError(itree + 1);
        if (read) {
            puts("\nend of tree file.");
            // A head that counts more trees than the file holds would size the tree tests by its count.
            if (ntree != -1) {
                char message[200];
                snprintf(message, sizeof(message),
                         "tree file %s: the head announces %d trees, but only %d could be read",
                         com.treef.c_str(), ntree, itree);
                ErrorExit(message);
            }
            break;
        }
        WriteTreeHeaders(fout, itree + 1);
        plainFreqPars = 0;
        if (com.fix_blength == 2 && !lengths) ErrorExit("no branch lengths in tree");
        if (com.fix_blength == 2 && !com.clock) CheckFixedLengths(itree + 1);
        if (com.fix_blength > 0 && !lengths) com.fix_blength = 0;
        if (com.fix_blength > 0 && lengths)
            UseTreeLengths(x.data(), itree == 0 || tree.nbranch != previousBranches);
        treesInRun++;

        double mp = com.cleandata ? ParsimonyScore(reinterpret_cast<int*>(com.space)) : -1;
        if (noisy && com.ns < 99) {
            WriteTreeNewick(stdout, 0, 0);
            printf(" MP score: %.2f\n", mp);
        }
        WriteTreeNewick(fout, 0, 0);
        fprintf(fout, "  MP score: %.2f", mp);
        if (RootUnseen() && nodes[tree.root].nson <= 2 && com.ns > 2) WarnRootedTree(fout);
        fflush(fout);
        fflush(flnf);

        int fromfile = 0;
        InitParameters(x.data(), &fromfile);
        const bool optimise = fromfile != -1;
        const int np = com.np, ntime = com.ntime;
        previousBranches = com.clock || com.fix_blength == 2 ? -1 : ntime;
        // Later trees start from what the earlier ones estimated, when the blocks line up.
        if (itree > 0 && !finitials && (com.nhomo <= 0 || com.nhomo == 2) &&
            carried.size() == static_cast<size_t>(np - ntime))
            for (int j = 0; j < np - ntime; j++) x[ntime + j] = carried[j] > 0.001 ? carried[j] : 0.001;

        if (optimise && com.method == 3 && np > 0) {
            if (ntime == 0)
                ErrorExit("method = 3 needs branch lengths to estimate (fix_blength = 2); use method = 0");
            if (np == ntime)
                ErrorExit("method = 3 needs parameters besides the branch lengths; use method = 1");
        }
        if (fromfile) {
            SetParBounds(np, xb);
            CheckInitialValues(x.data(), xb, fromfile);
            if (optimise) ClampInitialsToBounds(np, x.data(), xb);
        }

        SetConPPointers();
        double lnL0 = -com.lnLFunc(x.data(), np);
        if (noisy) {
            printf("\nntime & nrate & np:%6d%6d%6d\n", ntime, com.nrate, np);
            if (noisy > 2 && com.ns < 50) {
                WriteBranchPairs(stdout);
                printf("\n");
                PrintMatrix(stdout, x.data(), 1, np);
            }
            printf("\nlnL0 = %12.6f\n", lnL0);
        }

        double f = -lnL0;
        if (optimise && np > 0) {
            FILE* trace = noisy >= 3 ? frub : nullptr;
            const int status = FitCurrentTree(FitPurpose::TreeEvaluation, trace, &f, x.data(), xb, 1e-7);
            // A large -lnL is no sign of trouble for a big alignment; a failed fit or an impossible value is.
            converge = status == -1 || !PlausibleMinusLnL(f) ? -1 : 0;
            blendGate = status;
        } else {
            converge = PlausibleMinusLnL(f) ? 0 : -1;
            if (fromfile == -1 && converge == -1) {
                char message[160];
                snprintf(message, sizeof(message),
                         "in.vorlik: the values for tree %d give no likelihood (lnL = %g)", itree + 1, -f);
                ErrorExit(message);
            }
        }
        // No data have a likelihood above 1.
        if (!std::isfinite(f) || f < 0) {
            char message[96];
            snprintf(message, sizeof(message), "tree %d: the fit ended without a likelihood (lnL = %g)",
                     itree + 1, -f);
            ErrorExit(message);
        }

        if (itree == 0) {
            lnL1 = -f;
            fbest = f;
        } else if (f < fbest) {
            fbest = f;
            ibest = itree;
        }
        if (noisy) printf("Out...\nlnL  = %12.6f\n", -f);
        fprintf(fout, "\nlnL(ntime:%3d  np:%3d):%14.6f%+12.6f\n", ntime, np, -f, -f - lnL1);
        if (com.fix_blength < 2) {
            WriteBranchPairs(fout);
            fprintf(fout, "\n");
        }

        if (plainFreqPars == 0) {
            plainFreqPars = 1;
            if ((com.nFreqSets && com.model != T92) || com.nparK >= 2) TransformedToFreqs(x.data());
        }
        if (com.clock) blendGate = PlainNodeAges(x.data(), 1);
        for (int i = 0; i < np; i++) fprintf(fout, " %8.5f", x[i]);
        fprintf(fout, "\n");
        fflush(fout);
        if (fing) PrintMatrix(fing, x.data(), 1, np);

        double* var = nullptr;
        if (com.getSE) {
            if (com.method == 0) {
                var = StandardErrors(fout, x.data(), &f, &blendGate);
            } else if ((com.method == 1 || com.method == 3) && com.getSE >= 2 && nodes[tree.root].nson == 3 &&
                       frst2 && branchVar) {
                WriteRst2(x.data(), nullptr);
                blendGate = ntime;
            }
        }
        PrintTreeLengthAndTrees(fout);
        if (np != ntime || com.clock) PrintParDetails(fout, x.data(), var);
        if (converge == -1) {
            puts("convergence?");
            fprintf(fout, "check convergence..\n");
        }

        if (itree == 0)
            carried.assign(x.begin() + ntime, x.begin() + np);
        else if (blendGate == 0 && carried.size() == static_cast<size_t>(np - ntime))
            for (int j = 0; j < np - ntime; j++) carried[j] = 0.2 * x[ntime + j] + 0.8 * carried[j];

        com.RateAncestor -= 9;
        com.lnLFunc(x.data(), np);
        com.RateAncestor += 9;
        if (com.RateAncestor && com.lnLFunc != lfun) lfunRates(frate, x.data(), np);
        if (com.RateAncestor && AncestorsAllowed()) AncestralSeqs(frst, x.data());

        if (com.coding && com.Mgene >= 2 && !calibrated) {
            fprintf(fout, "\nTree with branch lengths for codon models:\n");
            for (int i = 0; i < tree.nnode; i++) nodes[i].branch *= 1 + com.rgene[1] + com.rgene[2];
            fprintf(fout, "\n");
            WriteTreeNewick(fout, 1, TREE_LENGTHS);
            fprintf(fout, "\n");
        }
    }

    if (ntree > 1) {
        fprintf(frst1, "\t%d\t", ibest + 1);
        CopyTreeFromFile(frst1, ftree, ibest);
    }
    if (fing) CloseFileOrDie(fing, "in.vorlikg");
    if (frate) CloseFileOrDie(frate, ratesFileName.c_str());
    fclose(ftree);
    if (ntree == -1) ntree = itree;
    if (ntree > 1) {
        FlushFileOrDie(flnf, "lnf");
        rewind(flnf);
        rell(flnf, fout, ntree);
    }
    CloseFileOrDie(flnf, "lnf");
    flnf = nullptr;
    return 0;
}
