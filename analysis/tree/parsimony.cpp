// Parsimony: tree lengths by Fitch and Hartigan, the stepwise-addition tree, uninformative patterns and the
// listing of all most-parsimonious reconstructions.
#include "vorlik.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// State of the pass over one pattern: step counts, and bit sets or state lists, one entry per node.
int pattern = 0;
// Points into the work space passed to ParsimonyScore, so it is usable only as long as that space
// is.
int* steps = nullptr;
// The bit sets and the state lists start at the same place in the work space; ParsimonyScore sets
// up one or the other, depending on the tree.
int* bitSet = nullptr;
unsigned char* stateList = nullptr; // nStates bytes a node
unsigned char* listLength = nullptr;
unsigned char* stateCount = nullptr;

// Saved sets of the partial tree during stepwise addition: one row of rowWidth nodes per pattern.
std::vector<int> U0, N0;
// Fixed at 2ns-1 for the full data, so a row has room for every partial tree and its place does
// not move as tips are added.
int rowWidth = 0;

// Hartigan sets of MPReconstructSite: membership flags, nStates bytes a node.
int* hSteps = nullptr;
// The maxSet flags mark the states found in the most sons, max1Set those found in one son fewer,
// and finalSet the states a node takes in some shortest reconstruction.
unsigned char *finalSet = nullptr, *maxSet = nullptr, *max1Set = nullptr;

// Choices of PathwayMP, by internal node k = node - ns.
unsigned char *chosen = nullptr, *nChoice = nullptr, *choicePos = nullptr, *choiceList = nullptr;

// Binary: every internal node has two sons, the root two or three. Bit sets need a bit per state.
bool TreeIsBinary() {
    // Sets are built with 1 << state in an int, so 32 states would reach the sign bit. Such data
    // go through the state lists even on a binary tree.
    if (com.nStates >= 32) return false;
    for (int i = com.ns; i < tree.nnode; i++) {
        int n = nodes[i].nson;
        if (n != 2 && !(i == tree.root && n == 3)) return false;
    }
    return nodes[tree.root].nson >= 2 && tree.nnode > com.ns;
}

// Fitch on two sons: the intersection, or the union at the cost of a step.
void FitchPair(int* set, int* st, int node, int a, int b) {
    // With sets 1 and 2 nothing is shared, so the node gets set 3 and one step; with 3 and 2 it
    // gets set 2 at no cost.
    int common = set[a] & set[b];
    st[node] = st[a] + st[b] + (common == 0);
    set[node] = common ? common : set[a] | set[b];
}

// A root of three sons costs nothing when all share a state, one step when two of them do, else two.
void FitchRoot3(int* set, int* st, int node) {
    // Only the step count is stored. The root's set is left as it was, since no node above it will
    // read it.
    const int* s = nodes[node].sons;
    int a = set[s[0]], b = set[s[1]], c = set[s[2]];
    int extra = (a & b & c) ? 0 : ((a & b) | (a & c) | (b & c)) ? 1 : 2;
    st[node] = st[s[0]] + st[s[1]] + st[s[2]] + extra;
}

} // namespace

// Handles sons before their father and does not descend into tips, whose sets and zero counts must
// be filled in beforehand.
void MPSetsBinary(int inode) {
    const TreeNode& nd = nodes[inode];
    for (int i = 0; i < nd.nson; i++)
        if (nodes[nd.sons[i]].nson) MPSetsBinary(nd.sons[i]);
    if (inode == tree.root && nd.nson == 3)
        FitchRoot3(bitSet, steps, inode);
    else
        FitchPair(bitSet, steps, inode, nd.sons[0], nd.sons[1]);
}

// Hartigan's rule for any number of sons: keep the states that occur in the most sons, and pay one
// step for each son lacking them. Sons A, A, C and G keep A and cost 4 - 2 = 2 steps.
void MPSetsMulti(int inode) {
    const TreeNode& nd = nodes[inode];
    const int n = com.nStates;
    for (int i = 0; i < nd.nson; i++)
        if (nodes[nd.sons[i]].nson) MPSetsMulti(nd.sons[i]);
    // This counter is shared by the whole recursion, so it is cleared only after the sons are
    // done; they would otherwise overwrite it.
    memset(stateCount, 0, n);
    int sum = 0;
    for (int i = 0; i < nd.nson; i++) {
        int s = nd.sons[i];
        sum += steps[s];
        for (int j = 0; j < listLength[s]; j++) stateCount[stateList[s * n + j]]++;
    }
    int most = *std::max_element(stateCount, stateCount + n);
    listLength[inode] = 0;
    for (int k = 0; k < n; k++)
        if (stateCount[k] == most) stateList[inode * n + listLength[inode]++] = static_cast<unsigned char>(k);
    steps[inode] = nd.nson - most + sum;
}

// Returns the steps summed over patterns, each weighted by its frequency. The space holds nnode
// ints of counts, then either nnode ints of bit sets or nnode x n + nnode + n bytes for the lists.
double ParsimonyScore(int space[]) {
    const int nnode = tree.nnode, ns = com.ns, n = com.nStates;
    const bool binary = TreeIsBinary();
    steps = space;
    if (binary) {
        bitSet = space + nnode;
    } else {
        stateList = reinterpret_cast<unsigned char*>(space + nnode);
        listLength = stateList + static_cast<size_t>(nnode) * n;
        stateCount = listLength + nnode;
    }
    double total = 0;
    for (pattern = 0; pattern < com.npatt; pattern++) {
        std::fill(steps, steps + nnode, 0);
        for (int j = 0; j < ns; j++) {
            // Each tip contributes exactly one state, which must lie in 0 to nStates-1 because it
            // serves as a shift or an array index.
            int state = com.z[j][pattern];
            if (binary) {
                bitSet[j] = 1 << state;
            } else {
                stateList[j * n] = static_cast<unsigned char>(state);
                listLength[j] = 1;
            }
        }
        if (binary)
            MPSetsBinary(tree.root);
        else
            MPSetsMulti(tree.root);
        total += steps[tree.root] * com.fpatt[pattern];
    }
    return total;
}

// Scores the tree just after tip is was added. Only the nodes from that tip up to the root can
// have changed, so all other sets come from the rows saved for the tree before it.
double StepwiseMPScore(int is, int space[], int save) {
    const int nnode = tree.nnode, root = tree.root;
    int* set = space;
    int* st = space + nnode;
    double total = 0;
    for (int h = 0; h < com.npatt; h++) {
        const int* u = &U0[static_cast<size_t>(h) * rowWidth];
        const int* c = &N0[static_cast<size_t>(h) * rowWidth];
        for (int j = 0; j < nnode; j++) {
            // Inserting the tip moves the old internal nodes up by two, freeing is for the tip and
            // is+1 for its new father. What gets copied into those two places is overwritten
            // below.
            int old = j >= is ? j - 2 : j;
            set[j] = u[old];
            st[j] = c[old];
        }
        set[is] = 1 << com.z[is][h];
        st[is] = 0;
        // Stops short of the root, which has three sons and is scored separately. Each node on the
        // way needs the set just made for cur and the unchanged set of its sibling.
        for (int cur = is, f = nodes[is].father; f != root; cur = f, f = nodes[f].father) {
            int other = nodes[f].sons[0] == cur ? nodes[f].sons[1] : nodes[f].sons[0];
            FitchPair(set, st, f, cur, other);
        }
        FitchRoot3(set, st, root);
        if (save) {
            // Stores the sets under the new numbering, which the next tip's scoring expects. This
            // may happen only for the position finally kept, since trial positions all read the
            // same saved rows.
            std::copy(set, set + nnode, &U0[static_cast<size_t>(h) * rowWidth]);
            std::copy(st, st + nnode, &N0[static_cast<size_t>(h) * rowWidth]);
        }
        total += st[root] * com.fpatt[h];
    }
    return total;
}

// Greedy search: each tip in turn is tried on every branch and stays where the tree is shortest.
// Earlier placements are not revisited, so the result need not be the shortest tree overall.
int MPStepwiseAddition(int space[]) {
    const int ns = com.ns, npatt = com.npatt;
    rowWidth = 2 * ns - 1;
    size_t cells = static_cast<size_t>(npatt) * rowWidth;
    ResizeOrDie(U0, cells, "oom U0&step0");
    ResizeOrDie(N0, cells, "oom U0&step0");
    if (noisy > 2) printf("\n%9ld bytes for MP (U0 & N0)\n", static_cast<long>(cells * 8));

    // The global tip count is lowered to the partial tree's size and grows with it, ending again
    // at the full number; the local ns keeps that number meanwhile.
    com.ns = tree.root = tree.nbranch = 3;
    for (int i = 0; i < 3; i++) {
        tree.branches[i][0] = 3;
        tree.branches[i][1] = i;
    }
    BranchListToNodes();
    // Only the three tips need starting values. The root's entry is copied along later, but its
    // set is not read and its step count is computed anew.
    for (int h = 0; h < npatt; h++)
        for (int i = 0; i < 3; i++) {
            U0[static_cast<size_t>(h) * rowWidth + i] = 1 << com.z[i][h];
            N0[static_cast<size_t>(h) * rowWidth + i] = 0;
        }

    double best = 0;
    int stagesWithTies = 0;
    auto restoreTrial = [&] {
        tree = trialTreeArea.tree;
        std::copy(trialTreeArea.nodes, trialTreeArea.nodes + tree.nnode, nodes);
    };
    for (int s = 3; s < ns; s++) {
        trialTreeArea.tree = tree;
        std::copy(nodes, nodes + tree.nnode, trialTreeArea.nodes);
        int kbest = 0, tie = 0;
        for (int k = 0; k < trialTreeArea.tree.nbranch; k++) {
            // Adding a tip changes the tree in place, so every trial starts again from the copy
            // taken before this stage.
            restoreTrial();
            com.ns = s + 1;
            AddTipToBranchList(s, k);
            double length = StepwiseMPScore(s, space, 0);
            // Equal positions: a later one is taken now and then, so that ties do not always favour the
            // first branch.
            if (k == 0 || length < best || (length == best && RandomUniform() < 0.1)) {
                best = length;
                kbest = k;
                tie = 0;
            } else if (length == best) {
                tie = 1;
            }
        }
        restoreTrial();
        com.ns = s + 1;
        AddTipToBranchList(s, kbest);
        // Scored once more on the chosen branch, this time saving the sets for the next stage.
        best = StepwiseMPScore(s, space, 1);
        stagesWithTies += tie;
        if (noisy) {
            printf("\r  Added %d [%5.0f steps]", s + 1, best);
            fflush(stdout);
        }
    }
    if (noisy > 2) printf("  %d stages with ties, ", stagesWithTies);
    // With three tips no stage runs and best is still 0, so the single tree is scored directly.
    tree.lnL = ns > 3 ? best : ParsimonyScore(space);
    // The saved rows have a meaning only during the addition, so StepwiseMPScore cannot be used
    // after this point.
    U0 = {};
    N0 = {};
    return 0;
}

// Keeps the patterns in which at least two states each occur twice or more. The returned length
// must be added to a tree's score on the kept patterns to give its length on all the data.
double DropUninformativePatterns(double* nUninformative) {
    const int ns = com.ns, n = com.nStates;
    std::vector<int> count(n);
    double length = 0;
    *nUninformative = 0;
    int kept = 0;
    for (int h = 0; h < com.npatt; h++) {
        std::fill(count.begin(), count.end(), 0);
        for (int j = 0; j < ns; j++) count[com.z[j][h]]++;
        int repeated = 0, singletons = 0;
        for (int k = 0; k < n; k++) {
            repeated += count[k] >= 2;
            singletons += count[k] == 1;
        }
        if (repeated >= 2) {
            // Kept patterns are packed to the front in place. As kept never exceeds h, no unread
            // column is overwritten.
            for (int j = 0; j < ns; j++) com.z[j][kept] = com.z[j][h];
            com.fpatt[kept++] = com.fpatt[h];
        } else {
            // Such a column costs the same on every tree: one step per singleton, less one when no state
            // repeats (one of the singletons can sit at the root).
            *nUninformative += com.fpatt[h];
            // A column AACG has two singletons and a repeated A, so it costs 2 steps; ACGT has
            // four and no repeat, so 3; a constant column costs 0.
            length += com.fpatt[h] * (singletons - (repeated == 0 ? 1 : 0));
        }
    }
    com.npatt = kept;
    DataChanged();
    return length;
}

// The upward pass of MPSetsMulti, also recording the states one son short of the best, which the
// downward pass needs. The counter has 64 places, which bounds the number of states.
int MPStateSetsUp(int inode) {
    const TreeNode& nd = nodes[inode];
    const int n = com.nStates;
    for (int i = 0; i < nd.nson; i++)
        if (nodes[nd.sons[i]].nson) MPStateSetsUp(nd.sons[i]);
    int count[64] = {0};
    int sum = 0;
    for (int i = 0; i < nd.nson; i++) {
        int s = nd.sons[i];
        sum += hSteps[s];
        for (int k = 0; k < n; k++) count[k] += maxSet[s * n + k];
    }
    int most = *std::max_element(count, count + n);
    // When no state is shared the best count is 1, so states absent from every son are one short:
    // sons A and C give the best set A, C and the second set G, T.
    for (int k = 0; k < n; k++) {
        maxSet[inode * n + k] = count[k] == most;
        max1Set[inode * n + k] = count[k] == most - 1;
    }
    hSteps[inode] = nd.nson - most + sum;
    return 0;
}

// Goes from father to sons and needs the father's final set to be complete. Tips are passed over
// because their final set is the observed state.
int MPStateSetsDown(int inode) {
    const TreeNode& nd = nodes[inode];
    const int n = com.nStates;
    const unsigned char* F = finalSet + inode * n;
    for (int i = 0; i < nd.nson; i++) {
        int s = nd.sons[i];
        if (!nodes[s].nson) continue;
        unsigned char* Fs = finalSet + s * n;
        const unsigned char* Us = maxSet + s * n;
        const unsigned char* Ls = max1Set + s * n;
        bool inside = true;
        for (int k = 0; k < n; k++)
            if (F[k] && !Us[k]) inside = false;
        // If the son's best set holds all of the father's states, the son takes just those.
        // Otherwise it keeps its best states and adds those of the father that are one short:
        // father A over best set C gives A and C if A is one short, else C alone.
        for (int k = 0; k < n; k++) Fs[k] = inside ? F[k] : (Us[k] || (F[k] && Ls[k]));
        MPStateSetsDown(s);
    }
    return 0;
}

// Gives the length of pattern h and, with withStates set, the candidate states of each internal
// node, indexed from ns. The space must be aligned for int and hold nnode ints plus three blocks
// of nnode x n bytes.
int MPReconstructSite(int withStates, int h, int* length, unsigned char nCand[], unsigned char cand[],
                      unsigned char space[]) {
    const int nnode = tree.nnode, ns = com.ns, n = com.nStates;
    const size_t block = static_cast<size_t>(nnode) * n;
    hSteps = reinterpret_cast<int*>(space);
    finalSet = space + static_cast<size_t>(nnode) * sizeof(int);
    maxSet = finalSet + block;
    max1Set = maxSet + block;
    std::fill(hSteps, hSteps + nnode, 0);
    // The three sets lie one after another, so a single fill clears them all, including flags left
    // by the previous pattern.
    std::fill(finalSet, finalSet + 3 * block, 0);
    for (int j = 0; j < ns; j++) {
        int state = com.z[j][h];
        maxSet[j * n + state] = finalSet[j * n + state] = 1;
    }
    MPStateSetsUp(tree.root);
    *length = hSteps[tree.root];
    if (withStates) {
        // The root has no father to restrict it, so its best states are already final.
        std::copy(maxSet + tree.root * n, maxSet + (tree.root + 1) * n, finalSet + tree.root * n);
        MPStateSetsDown(tree.root);
        for (int k = 0; k < nnode - ns; k++) {
            nCand[k] = 0;
            for (int j = 0; j < n; j++)
                if (finalSet[(ns + k) * n + j]) cand[k * n + nCand[k]++] = static_cast<unsigned char>(j);
        }
    }
    return 0;
}

namespace {

// Candidates of inode given its father's chosen state: that state when it is among the node's best, else
// the node's best states, with the father's added when it is one step short of them. The first is chosen.
void DeriveCandidates(int inode, int father) {
    const int ns = com.ns, n = com.nStates;
    const int k = inode - ns, x = chosen[father - ns];
    const unsigned char* U = maxSet + inode * n;
    const bool addFather = max1Set[inode * n + x];
    unsigned char* list = choiceList + k * n;
    nChoice[k] = 0;
    // With the father's state x among the best, anything else costs a step more. If x is one
    // short, taking it costs a step below but saves the change above, so it ties with the best
    // states and both are listed.
    for (int j = 0; j < n; j++)
        if (U[x] ? j == x : U[j] || (addFather && j == x)) list[nChoice[k]++] = static_cast<unsigned char>(j);
    choicePos[k] = 0;
    chosen[k] = list[0];
}

} // namespace

// Together with MPChooseSons this walks down the subtree and gives each internal node its first
// candidate. The father's state must already be chosen.
int MPChooseNodeState(int inode, int father) {
    DeriveCandidates(inode, father);
    MPChooseSons(inode);
    return 0;
}

int MPChooseSons(int inode) {
    for (int i = 0; i < nodes[inode].nson; i++) {
        int s = nodes[inode].sons[i];
        if (nodes[s].nson) MPChooseNodeState(s, inode);
    }
    return 0;
}

namespace {

// Internal nodes below inode in pre-order: every node after its father, as the odometer needs.
void ListInternalNodes(int inode, std::vector<int>& order) {
    order.push_back(inode);
    for (int i = 0; i < nodes[inode].nson; i++)
        if (nodes[nodes[inode].sons[i]].nson) ListInternalNodes(nodes[inode].sons[i], order);
}

} // namespace

// For each pattern, lists the states of the internal nodes in every most-parsimonious
// reconstruction, followed by their number and the length.
int PathwayMP(FILE* fout, unsigned char space[]) {
    const int ns = com.ns, n = com.nStates, m = tree.nbranch - ns + 1;
    // One block holds three single-byte arrays of m entries and the m x n candidate lists. The
    // file-level pointers into it are valid only while this function runs.
    std::vector<unsigned char> state(static_cast<size_t>(m) * (n + 3));
    chosen = state.data();
    nChoice = chosen + m;
    choicePos = nChoice + m;
    choiceList = choicePos + m;
    std::vector<unsigned char> nCand(m), cand(static_cast<size_t>(m) * n);

    std::vector<int> order;
    ListInternalNodes(tree.root, order);

    for (int h = 0; h < com.npatt; h++) {
        fprintf(fout, "\n%4d%6.0f  ", h + 1, com.fpatt[h]);
        for (int j = 0; j < ns; j++) fprintf(fout, "%c", NucAlphabet[static_cast<int>(com.z[j][h])]);
        fprintf(fout, ":  ");
        int length;
        MPReconstructSite(1, h, &length, nCand.data(), cand.data(), space);

        // The root's choices come straight from its final set. Those of other nodes depend on the
        // state chosen for their father, so they are derived during the walk and not taken from
        // cand.
        const int kr = tree.root - ns;
        nChoice[kr] = nCand[kr];
        std::copy(&cand[kr * n], &cand[kr * n] + n, choiceList + kr * n);
        choicePos[kr] = 0;
        chosen[kr] = choiceList[kr * n];
        MPChooseSons(tree.root);

        int nrecon = 0;
        for (;;) {
            nrecon++;
            for (int k = 0; k < m; k++) fprintf(fout, "%c", NucAlphabet[chosen[k]]);
            fprintf(fout, "  ");
            // Counts the changes along the branches as a check on the length from the upward pass.
            // A mismatch is reported, and the listing goes on.
            int changes = 0;
            for (int b = 0; b < tree.nbranch; b++) {
                int f = tree.branches[b][0], s = tree.branches[b][1];
                int sf = chosen[f - ns], ss = s < ns ? com.z[s][h] : chosen[s - ns];
                changes += sf != ss;
            }
            if (changes != length) {
                printf("\a\nerr:PathwayMP");
                fprintf(fout, ".%d. ", changes);
            }
            // Odometer over the list, the last node fastest; the nodes after the one that moved start afresh.
            int pos = static_cast<int>(order.size()) - 1;
            for (; pos >= 0; pos--) {
                int k = order[pos] - ns;
                if (choicePos[k] + 1 < nChoice[k]) break;
            }
            if (pos < 0) break;
            int k = order[pos] - ns;
            chosen[k] = choiceList[k * n + ++choicePos[k]];
            // Candidates depend on the father's state, and pre-order ensures that each father is
            // renewed before its sons. For ((A,C),(A,C)) both lower nodes follow the root, so its
            // move from A to C turns AAA into CCC, two reconstructions of 2 steps each.
            for (size_t p = pos + 1; p < order.size(); p++)
                DeriveCandidates(order[p], nodes[order[p]].father);
        }
        fprintf(fout, " |%4d (%d)", nrecon, length);
    }
    return 0;
}
