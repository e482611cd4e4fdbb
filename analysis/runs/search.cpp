// Tree search: star decomposition (runmode 2), stepwise addition (runmode 3) and NNI hill climbing from a
// parsimony tree or the tree file (runmode 4, 5). Every candidate is a full fit of the model; the search
// keeps its best tree, with the estimates, in the saved-tree areas.
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

SavedTree bestTreeArea, trialTreeArea;
int fromFileFlag = 0;

namespace {

double bounds[NP][2];

// The tolerance of every fit of the searches.
constexpr double FitTolerance = 1e-9;

// The optimiser stops once -lnL changes by less than the tolerance's share of itself: a smaller gain is
// rounding, such as the gain of a tree that differs from the best one only across branches of length zero.
bool Better(double score, double best) {
    return best - score > FitTolerance * std::max(1.0, std::fabs(best));
}

// Fixed pseudo-random keys of the tips (splitmix64); the run's own generator is left alone.
uint64_t TipKey(int i) {
    uint64_t z = (static_cast<uint64_t>(i) + 1) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

struct Clade {
    uint64_t key; // the tip keys below, combined by exclusive or
    int size;     // the number of tips below
};

// The clade of inode; the clades of the internal nodes below it, and of inode unless it is the root, go to out.
Clade CollectClades(int inode, std::vector<Clade>& out) {
    if (nodes[inode].nson == 0) return {TipKey(inode), 1};
    Clade c{0, 0};
    for (int i = 0; i < nodes[inode].nson; i++) {
        const Clade s = CollectClades(nodes[inode].sons[i], out);
        c.key ^= s.key;
        c.size += s.size;
    }
    if (inode != tree.root) out.push_back(c);
    return c;
}

// Every report labelled lnL prints the log-likelihood, the score negated.
double LnL(double score) {
    return -score;
}

void PrintParameters(FILE* f, const double x[]) {
    if (!f || com.np <= com.ntime) return;
    fprintf(f, "\tparameters:");
    for (int i = com.ntime; i < com.np; i++) fprintf(f, "%9.5f", x[i]);
    fprintf(f, "\n");
}

void PrintAllParameters(FILE* f, const double x[]) {
    for (int i = 0; i < com.np; i++) fprintf(f, "%9.5f", x[i]);
    fprintf(f, "\n");
}

// A tree of the NNI search under its heading: with numbers, with names and lengths, and its lnL.
void PrintNNITree(FILE* f, const char* heading) {
    fprintf(f, "%s", heading);
    WriteTreeNewick(f, 0, 0);
    fprintf(f, "\n");
    WriteTreeNewick(f, 1, TREE_LENGTHS);
    fprintf(f, "\n");
    fprintf(f, "\nlnL = %.4f\n", LnL(tree.lnL));
}

// The searches build their trees themselves; nothing of an earlier tree may stay in the node records.
void ClearNodes() {
    for (int i = 0; i < 2 * com.ns - 1; i++) nodes[i] = TreeNode{};
}

// What every search does before its first candidate: the tip vectors of unclean data are filled once (they
// do not change during the search), and nothing stored by an earlier analysis is trusted.
void PrepareSearch() {
    if (!com.cleandata) InitTipConP();
    InvalidateConP();
}

// A star of fewer than three tips has no internal node to resolve, and no tree to rearrange.
void RefuseTooFewSequences() {
    if (com.ns >= 3) return;
    char message[160];
    snprintf(message, sizeof(message), "runmode = %d searches trees of 3 or more sequences; %s holds %d",
             com.runmode, com.seqf.c_str(), com.ns);
    ErrorExit(message);
}

// A root of two sons that the model does not see only adds interchanges that re-root the same tree, and hides
// the interchanges of the branch it sits on. The root's internal son (the first when both are) is joined into
// the root: its sons take its place among the root's sons, and the other son's branch takes both lengths, so
// that the tree is the one the same tree written unrooted reads as.
void JoinRootBranches() {
    const int r = tree.root;
    int a = nodes[r].sons[0], b = nodes[r].sons[1];
    if (nodes[a].nson == 0) std::swap(a, b);
    nodes[b].branch += nodes[a].branch;
    int n = 0;
    for (int i = 0; i < tree.nbranch; i++) {
        if (tree.branches[i][1] == a) continue;
        tree.branches[n][0] = tree.branches[i][0] == a ? r : tree.branches[i][0];
        tree.branches[n][1] = tree.branches[i][1];
        n++;
    }
    tree.nbranch = n;
    // The nodes after a move down one number with their values; the vectors stay where they are.
    for (int i = a + 1; i < tree.nnode; i++) {
        double* conP = nodes[i - 1].conP;
        nodes[i - 1] = nodes[i];
        nodes[i - 1].conP = conP;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < 2; j++)
            if (tree.branches[i][j] > a) tree.branches[i][j]--;
    if (tree.root > a) tree.root--;
    BranchListToNodes();
}

} // namespace

void SaveTree(SavedTree& area, const double x[]) {
    area.tree = tree;
    std::copy(nodes, nodes + tree.nnode, area.nodes);
    if (x && x != area.x) std::copy(x, x + com.np, area.x);
}

void RestoreTree(const SavedTree& area) {
    tree = area.tree;
    std::copy(area.nodes, area.nodes + area.tree.nnode, nodes);
}

std::vector<uint64_t> TopologyKey(bool rooted) {
    std::vector<Clade> clades;
    clades.reserve(static_cast<size_t>(tree.nnode));
    const Clade all = CollectClades(tree.root, clades);
    std::vector<uint64_t> key;
    key.reserve(clades.size());
    for (const Clade& c : clades) {
        if (rooted)
            key.push_back(c.key);
        else if (c.size >= 2 && c.size <= com.ns - 2)
            // A split is the same from either side.
            key.push_back(std::min(c.key, c.key ^ all.key));
    }
    std::sort(key.begin(), key.end());
    // The two branches at a root of two sons split the tips alike.
    key.erase(std::unique(key.begin(), key.end()), key.end());
    return key;
}

bool ReplacesBest(double score, double best) {
    return score < best || (score == best && RandomUniform() < 0.2);
}

double TreeScore(double x[], double[], int keepStart) {
    if (com.clock == 2) ErrorExit("local clock in TreeScore");
    com.ntime = com.clock ? tree.nnode - com.ns : tree.nbranch;
    std::vector<double> start(x, x + keepStart);
    int fromfile = 0;
    // Branch lengths the caller supplies are the tree's own initial lengths: the set-up then fits no
    // least-squares lengths that would be thrown away.
    const int fixBlength = com.fix_blength;
    if (keepStart >= com.ntime && com.ntime > 0 && fixBlength != 2) com.fix_blength = 1;
    InitParameters(x, &fromfile);
    com.fix_blength = fixBlength;
    if (fromfile) {
        fromFileFlag = 1;
        // The search holds the values of the file fixed: one outside its bounds would stay there.
        // The fit prints the bounds it uses; this look at them is silent.
        // The fit fills the same table again afterwards.
        const int loud = noisy;
        noisy = 0;
        SetParBounds(com.np, bounds);
        noisy = loud;
        CheckInitialValues(x, bounds, fromfile, true);
    }
    std::copy(start.begin(), start.end(), x);
    // The data are those of the search: vectors of subtrees the last rearrangement left alone stay valid.
    SetConPPointers(true);
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));

    const bool joint = com.method == 0 || com.ntime == 0;
    double f = 0;
    FitCurrentTree(fromFileFlag ? FitPurpose::TreeSearchBranchLengths : FitPurpose::TreeSearch, nullptr, &f, x,
                   bounds, FitTolerance);
    if (joint) {
        // ming2 ends having evaluated a trial point; the reports and the next candidate want the estimates.
        const int calls = nFunCalls;
        com.lnLFunc(x, com.np);
        nFunCalls = calls;
    }
    // No data have a likelihood above 1: such a score would beat every true one.
    if (!std::isfinite(f) || f < 0) {
        char message[96];
        snprintf(message, sizeof(message), "tree search: a fit ended without a likelihood (lnL = %g)", -f);
        ErrorExit(message);
    }
    return f;
}

int TreeSearchStepwise(FILE* fout, double space[]) {
    const int ns = com.ns;
    if (ns > 50) printf("if this crashes, increase com.sspace?");
    if (ns == 2) ErrorExit("2 sequences, no need for tree search");
    RefuseTooFewSequences();
    if (noisy) printf("\n\nHeuristic tree search by stepwise addition\n");
    if (fout) fprintf(fout, "\n\nHeuristic tree search by stepwise addition\n");
    PrepareSearch();
    ClearNodes();

    const int t = com.clock ? 2 : 3;
    com.ns = tree.root = tree.nbranch = t;
    for (int i = 0; i < t; i++) {
        tree.branches[i][0] = t;
        tree.branches[i][1] = i;
    }
    BranchListToNodes();

    double* x = trialTreeArea.x;
    double best = 0;
    auto score = [&](int k) {
        const double f = TreeScore(x, space);
        tree.lnL = f;
        if (noisy > 1) {
            printf("\n ");
            WriteTreeNewick(stdout, 0, 0);
            printf("%12.3f", LnL(f));
        }
        if (k == 0 || ReplacesBest(f, best)) {
            best = f;
            SaveTree(bestTreeArea, x);
        }
    };
    // Three sequences without a clock: the start tree is the one tree there is, and it is the result, as
    // if the third sequence had been added to it.
    for (int s = ns == t ? t - 1 : t; s < ns; s++) {
        if (s < t) {
            score(0);
        } else {
            SaveTree(trialTreeArea, nullptr);
            const int positions = trialTreeArea.tree.nbranch + (com.clock ? 1 : 0);
            for (int k = 0; k < positions; k++) {
                RestoreTree(trialTreeArea);
                com.ns = s + 1;
                AddTipToBranchList(s, k);
                score(k);
                com.ns = s;
            }
        }
        com.ns = s + 1;
        RestoreTree(bestTreeArea);
        std::copy(bestTreeArea.x, bestTreeArea.x + com.np, x);

        FILE* outs[2] = {noisy ? stdout : nullptr, fout};
        for (FILE* f : outs) {
            if (!f) continue;
            fprintf(f, "\n\nAdded sp. %d, %s [%.3f]\n", s + 1, com.seqName[s], LnL(best));
            WriteTreeNewick(f, 0, 0);
            fprintf(f, "\n");
            WriteTreeNewick(f, 1, f == fout ? TREE_LENGTHS : 0);
            fprintf(f, "\n");
            PrintParameters(f, x);
        }
        if (fout) fflush(fout);
    }
    com.ns = ns;
    tree.lnL = best;
    return 0;
}

int TreeSearchStar(FILE* fout, double space[]) {
    const int ns = com.ns;
    RefuseTooFewSequences();
    PrepareSearch();
    ClearNodes();
    tree.nnode = ns + 1;
    tree.root = tree.nbranch = ns;
    for (int i = 0; i < ns; i++) {
        tree.branches[i][0] = ns;
        tree.branches[i][1] = i;
    }
    com.ntime = com.clock ? 1 : ns;
    BranchListToNodes();

    std::vector<double> xv(NP);
    double* x = xv.data();
    if (noisy) {
        printf("\n\nstage 0: ");
        WriteTreeNewick(stdout, 0, 0);
    }
    fprintf(frst, "\n\nstage 0: ");
    WriteTreeNewick(frst, 0, 0);
    if (fout) {
        fprintf(fout, "\n\nstage 0: ");
        WriteTreeNewick(fout, 0, 0);
    }
    tree.lnL = TreeScore(x, space);
    if (noisy) printf("\nlnL:%14.6f%6d", LnL(tree.lnL), nFunCalls);
    fprintf(frst, "\nlnL:%14.6f%6d", LnL(tree.lnL), nFunCalls);
    if (fout) {
        fprintf(fout, "\nlnL(ntime:%3d  np:%3d):%14.6f\n", com.ntime, com.np, LnL(tree.lnL));
        WriteBranchPairs(fout);
        fprintf(fout, "\n");
        PrintAllParameters(fout, x);
    }
    SaveTree(bestTreeArea, x);

    int result = 0, ntried = 0;
    for (int stage = 1, improved = 1; improved; stage++) {
        improved = 0;
        RestoreTree(bestTreeArea);
        int inode = -1;
        for (int i = tree.nnode - 1; i >= ns && inode < 0; i--) {
            const int nson = nodes[i].nson;
            if (com.clock ? nson > 2 : (i == tree.root ? nson > 3 : nson > 2)) inode = i;
        }
        if (inode < 0) break;

        SaveTree(trialTreeArea, bestTreeArea.x);
        const double starScore = bestTreeArea.tree.lnL;
        const int nson = nodes[inode].nson;
        const int ntrees = !com.clock && inode == tree.root && nson == 4 ? 3 : nson * (nson - 1) / 2;
        com.ntime++;
        com.np++;
        if (noisy) {
            printf("\n\nstage %d:%6d trees, ntime:%3d  np:%3d\nstar tree: ", stage, ntrees, com.ntime, com.np);
            WriteTreeNewick(stdout, 0, 0);
            printf("  lnL:%10.3f\n", LnL(starScore));
        }
        fprintf(frst, "\n\nstage %d:%6d trees, ntime:%3d  np:%3d\nstar tree: ", stage, ntrees, com.ntime, com.np);
        WriteTreeNewick(frst, 0, 0);
        fprintf(frst, "  lnL:%10.6f\n", LnL(starScore));
        if (fout) {
            fprintf(fout, "\n\nstage %d:%6d trees\nstar tree: ", stage, ntrees);
            WriteTreeNewick(fout, 0, 0);
            fprintf(fout, " lnL:%14.6f\n", LnL(starScore));
            WriteTreeNewick(fout, 1, TREE_LENGTHS);
            fprintf(fout, "\n");
        }

        int itree = 0;
        for (int i1 = 0; i1 < nson && itree < ntrees; i1++)
            for (int i2 = i1 + 1; i2 < nson && itree < ntrees; i2++) {
                ResolveNodeStar(inode, i1, i2);
                itree++;
                ntried++;
                if (noisy) {
                    printf("\nS=%d:%3d/%d  T=%4d  ", stage, itree, ntrees, ntried);
                    WriteTreeNewick(stdout, 0, 0);
                }
                fprintf(frst, "\nS=%d:%3d/%d  T=%4d  ", stage, itree, ntrees, ntried);
                WriteTreeNewick(frst, 0, 0);
                if (fout) {
                    fprintf(fout, "\nS=%d:%4d/%4d  T=%4d ", stage, itree, ntrees, ntried);
                    WriteTreeNewick(fout, 0, 0);
                }
                tree.lnL = TreeScore(x, space);
                if (tree.lnL < bestTreeArea.tree.lnL) {
                    SaveTree(bestTreeArea, x);
                    result = itree;
                    improved = 1;
                }
                const double gain = starScore - tree.lnL;
                if (noisy) printf("%6d%2c %+8.6f", nFunCalls, 'X', gain);
                fprintf(frst, "%6d%2c", nFunCalls, 'X');
                for (int i = com.ntime; i < com.np; i++) fprintf(frst, "%7.3f", x[i]);
                fprintf(frst, " %+8.6f", gain);
                fflush(frst);
                if (fout) {
                    fprintf(fout, "\nlnL(ntime:%3d  np:%3d):%14.6f\n", com.ntime, com.np, LnL(tree.lnL));
                    WriteBranchPairs(fout);
                    fprintf(fout, "\n");
                    PrintAllParameters(fout, x);
                    fflush(fout);
                }
            }
    }

    RestoreTree(bestTreeArea);
    FILE* outs[3] = {noisy ? stdout : nullptr, frst, fout};
    for (FILE* f : outs) {
        if (!f) continue;
        fprintf(f, "\n\nbest tree: ");
        WriteTreeNewick(f, 0, 0);
        fprintf(f, "   lnL:%14.6f\n", LnL(tree.lnL));
    }
    if (fout) {
        WriteTreeNewick(fout, 1, TREE_LENGTHS);
        fprintf(fout, "\n");
    }
    // A later stage without a strict gain (ties, or optimiser noise near a node of zero length) ends the
    // search on the best tree found so far; that is a result, not a fault.
    return ns <= 4 ? result : 0;
}

int TreeSearchNNI(FILE* fout, int fromParsimony, double space[]) {
    RefuseTooFewSequences();
    if (com.clock) ErrorExit("\n\aerr: pertubation does not work with a clock yet.\n");
    if (fromParsimony && !com.cleandata) ErrorExit("\ncannot get initial parsimony tree for gapped data yet.");
    if (fout) fprintf(fout, "\n\nHeuristic tree search by NNI perturbation\n");

    double* x = trialTreeArea.x;
    if (fromParsimony) {
        if (noisy) printf("\nInitial tree from stepwise addition with MP:\n");
        if (fout) fprintf(fout, "\nInitial tree from stepwise addition with MP:\n");
        ClearNodes();
        MPStepwiseAddition(reinterpret_cast<int*>(space));
        PrepareSearch();
    } else {
        if (noisy) printf("\nInitial tree read from file %s:\n", com.treef.c_str());
        if (fout) fprintf(fout, "\nInitial tree read from file.\n");
        FILE* ftree = fopen(com.treef.c_str(), "r");
        if (!ftree) ErrorExit("treefile not exist?");
        // The reader knows every form of the head, including none at all.
        int ntree = 0, isNexus = 0, lengths = 0, labels = 0;
        ReadTreeFileHead(ftree, &ntree, &isNexus, 0);
        if (ReadTreeNewick(ftree, &lengths, &labels, 0, 1)) ErrorExit("err tree..");
        fclose(ftree);
        if (nodes[tree.root].nson == 2 && RootUnseen()) {
            WarnRootedTree(fout);
            // The start tree follows on a line of its own.
            if (com.verbose && fout) fprintf(fout, "\n");
            JoinRootBranches();
        }
        PrepareSearch();
    }
    if (noisy) {
        printf("\n");
        WriteTreeNewick(stdout, 0, 0);
        printf("\n");
    }

    tree.lnL = TreeScore(x, space);
    if (noisy) {
        WriteTreeNewick(stdout, 0, TREE_LENGTHS);
        printf("\n lnL = %.4f\n", LnL(tree.lnL));
    }
    if (fout) {
        WriteTreeNewick(fout, 1, TREE_LENGTHS);
        fprintf(fout, "\n lnL = %.4f\n", LnL(tree.lnL));
        PrintParameters(fout, x);
        fflush(fout);
    }
    SaveTree(bestTreeArea, x);
    // A move goes to a tree this search has not taken yet, the start tree included; where the model sees the
    // root, trees rooted apart are trees apart.
    const bool rooted = !RootUnseen();
    std::set<std::vector<uint64_t>> taken{TopologyKey(rooted)};

    int ntried = 0, moves = 0;
    for (bool moved = true; moved;) {
        moved = false;
        for (int k = 0; k < 2 * (bestTreeArea.tree.nbranch - com.ns); k++) {
            RestoreTree(bestTreeArea);
            NeighborNNI(k);
            ntried++;
            if (noisy) {
                printf("\nTrying tree # %d (%d move[s]) \n", ntried, moves);
                WriteTreeNewick(stdout, 0, 0);
                printf("\n");
            }
            // Every branch keeps its index and length through the interchange: the neighbour starts from the
            // estimates of the tree it came from.
            std::copy(bestTreeArea.x, bestTreeArea.x + com.np, x);
            tree.lnL = TreeScore(x, space, com.np);
            if (noisy) {
                WriteTreeNewick(stdout, 0, TREE_LENGTHS);
                printf("\n lnL = %.4f\n", LnL(tree.lnL));
                PrintParameters(stdout, x);
            }
            if (Better(tree.lnL, bestTreeArea.tree.lnL) && taken.insert(TopologyKey(rooted)).second) {
                SaveTree(bestTreeArea, x);
                moves++;
                moved = true;
                if (noisy) printf(" moving to this tree\n");
                if (fout) {
                    PrintNNITree(fout, "\nA better tree:\n");
                    PrintParameters(fout, x);
                    fflush(fout);
                }
            }
        }
    }

    RestoreTree(bestTreeArea);
    FILE* outs[2] = {noisy ? stdout : nullptr, fout};
    for (FILE* f : outs)
        if (f) PrintNNITree(f, "\n\nBest tree found:\n");
    return 0;
}
