// Tree topology: the branch list and the node records kept in step, re-rooting, pruning and rearrangements.
#include "vorlik.h"

#include <algorithm>
#include <vector>

namespace {

// The split row being filled by MarkCladeTips.
char* splitRow = nullptr;

// Inserts tip is on branch k of the branch list, the step shared by stepwise addition and the tree indices.
void InsertTipInBranchList(int is, int k) {
    // With is tips in the tree, internal nodes are numbered from is. They move up by two to free
    // is for the new tip and is + 1 for its father, before those numbers enter the list.
    for (int b = 0; b < tree.nbranch; b++)
        for (int j = 0; j < 2; j++)
            if (tree.branches[b][j] >= is) tree.branches[b][j] += 2;
    if (tree.root >= is) tree.root += 2;
    int n = tree.nbranch;
    if (k < n) {
        int s = tree.branches[k][1];
        // Branch k keeps its index but now ends at the new node. With is = 3, the root moved from
        // 3 to 5 and k holding 5..1, slot k becomes 5..4, and 4..1 and 4..3 are appended.
        tree.branches[k][1] = is + 1;
        tree.branches[n][0] = is + 1;
        tree.branches[n][1] = s;
    } else {
        // With k equal to the branch count, the new node goes above the old root and becomes the
        // root itself.
        tree.branches[n][0] = is + 1;
        tree.branches[n][1] = tree.root;
        tree.root = is + 1;
    }
    tree.branches[n + 1][0] = is + 1;
    tree.branches[n + 1][1] = is;
    tree.nbranch += 2;
}

} // namespace

// Sons are listed in branch-list order. tree.root is not touched, so the caller must have set it;
// lengths, labels and ages stay with their node numbers.
void BranchListToNodes() {
    tree.nnode = tree.nbranch + 1;
    for (int i = 0; i < tree.nnode; i++) {
        nodes[i].father = nodes[i].ibranch = -1;
        nodes[i].nson = 0;
    }
    for (int b = 0; b < tree.nbranch; b++) {
        int f = tree.branches[b][0], s = tree.branches[b][1];
        if (nodes[f].nson >= MAXNSONS) ErrorExit("too many daughter nodes, raise MAXNSONS");
        nodes[f].sons[nodes[f].nson++] = s;
        nodes[s].father = f;
        nodes[s].ibranch = b;
    }
}

// Appends the branches below inode, each father before its descendants, so the caller must zero
// tree.nbranch first. The bound check also stops a cyclic set of node records.
void NodesToBranchListRec(int inode) {
    for (int i = 0; i < nodes[inode].nson; i++) {
        int s = nodes[inode].sons[i];
        if (tree.nbranch >= NBRANCH) ErrorExit("nnode != nbranch + 1?");
        tree.branches[tree.nbranch][0] = inode;
        tree.branches[tree.nbranch][1] = s;
        nodes[s].ibranch = tree.nbranch++;
        if (nodes[s].nson) NodesToBranchListRec(s);
    }
}

void NodesToBranchList() {
    tree.nbranch = 0;
    NodesToBranchListRec(tree.root);
    if (tree.nnode != tree.nbranch + 1) ErrorExit("nnode != nbranch + 1?");
}

void ResetNode(int inode) {
    TreeNode& nd = nodes[inode];
    nd.ibranch = nd.father = -1;
    nd.nson = 0;
    nd.age = nd.branch = 0;
}

// The root's two branches become one: lengths 0.1 and 0.2 leave the sibling with 0.3. Only node
// records change, so the branch list and ibranch are stale until the caller rebuilds them.
int DeRoot() {
    TreeNode& r = nodes[tree.root];
    if (r.nson != 2) ErrorExit("in DeRoot?");
    int s0 = r.sons[0], s1 = r.sons[1];
    int newRoot = nodes[s0].nson ? s0 : s1, sibling = newRoot == s0 ? s1 : s0;
    // Two tips under the root leave nothing to root the tree at.
    if (nodes[newRoot].nson == 0 || nodes[newRoot].nson >= MAXNSONS) ErrorExit("in DeRoot?");
    nodes[sibling].branch += nodes[newRoot].branch;
    nodes[newRoot].sons[nodes[newRoot].nson++] = sibling;
    nodes[sibling].father = newRoot;
    nodes[newRoot].father = -1;
    nodes[newRoot].branch = 0;
    tree.root = newRoot;
    tree.nnode--;
    return 0;
}

// Works from the tips up, with father -1 as the mark of a dropped node. The sons must be finished
// first, because each may have been dropped or replaced by its own only son.
int PruneSubTreeN(int inode, int keep[]) {
    TreeNode& nd = nodes[inode];
    if (nd.nson == 0) {
        if (inode >= com.ns || !keep[inode]) nd.father = -1;
        return 0;
    }
    for (int i = 0; i < nd.nson; i++) PruneSubTreeN(nd.sons[i], keep);
    int n = 0;
    for (int i = 0; i < nd.nson; i++)
        if (nodes[nd.sons[i]].father != -1) nd.sons[n++] = nd.sons[i];
    nd.nson = n;
    if (n == 0) {
        nd.father = -1;
    } else if (n == 1 && inode != tree.root) {
        // A node left with one son is spliced out and the two lengths are added, so distances
        // between kept tips do not change. The son takes the same slot in f, whose loop over its
        // sons is still running.
        int s = nd.sons[0], f = nd.father;
        nodes[s].father = f;
        nodes[s].branch += nd.branch;
        for (int i = 0; i < nodes[f].nson; i++)
            if (nodes[f].sons[i] == inode) nodes[f].sons[i] = s;
        nd.nson = 0;
        nd.father = -1;
    }
    return 0;
}

int GetSubTreeN(int keep[], int nodeMap[]) {
    const int ns = com.ns;
    if (ns <= 0) return -1;
    int nsonRoot = nodes[tree.root].nson, nkept = 0, sumKeep = 0;
    for (int i = 0; i < ns; i++) {
        if (keep[i]) nkept++;
        sumKeep += keep[i];
    }
    if (nkept < 2) return -1;
    // Surviving nodes keep their old numbers after pruning, so later scans need the old node
    // count, not the reduced one.
    const int oldNnode = tree.nnode;

    PruneSubTreeN(tree.root, keep);
    if (nodes[tree.root].nson == 1) {
        int r = tree.root;
        while (nodes[r].nson == 1) {
            int s = nodes[r].sons[0];
            nodes[r].nson = 0;
            nodes[r].father = -1;
            r = s;
        }
        nodes[r].father = nodes[r].ibranch = -1;
        tree.root = r;
        if (com.clock == 0 && nsonRoot >= 3 && nodes[r].nson == 2) DeRoot();
    }
    // Starts at 1 for the root, whose father is also -1. The count is then checked against the
    // branches found by walking down from the root.
    tree.nnode = 1;
    for (int i = 0; i < oldNnode; i++)
        if (nodes[i].father != -1) tree.nnode++;
    tree.nbranch = 0;
    NodesToBranchListRec(tree.root);
    if (tree.nnode != tree.nbranch + 1) ErrorExit("nnode != nbranch + 1?");

    // A plain 0/1 keep[] sums to nkept and skips this block, leaving nodeMap unwritten. Values 2,
    // 0, 1, 3 sum to 6 with three kept, so old tips 0, 2 and 3 become 1, 0 and 2, and the root
    // becomes 3.
    if (sumKeep > nkept) {
        // The kept values must be the new tip numbers 1 .. n, each once.
        std::vector<int> used(nkept + 1, 0);
        for (int i = 0; i < ns; i++)
            if (keep[i] && (keep[i] < 1 || keep[i] > nkept || used[keep[i]]++))
                ErrorExit("keep[] not right in GetSubTreeN");
        std::vector<int> map, isSon;
        std::vector<double> lengths;
        ResizeOrDie(map, 2 * ns - 1, "oom#");
        ResizeOrDie(isSon, 2 * ns - 1, "oom#");
        ResizeOrDie(lengths, 2 * ns - 1, "oom#");
        std::fill(map.begin(), map.end(), -1);
        for (int b = 0; b < tree.nbranch; b++) isSon[tree.branches[b][1]] = 1;
        for (int i = 0; i < ns; i++)
            if (keep[i]) map[i] = keep[i] - 1;
        map[tree.root] = nkept;
        int next = nkept + 1;
        for (int j = ns; j < oldNnode; j++) {
            if (j == tree.root || nodes[j].father == -1) continue;
            if (!isSon[j]) ErrorExit("strange here");
            map[j] = next++;
        }
        // Old and new numbers overlap, so the lengths are saved before any is written under its
        // new number.
        for (int j = 0; j < oldNnode; j++) lengths[j] = nodes[j].branch;
        for (int b = 0; b < tree.nbranch; b++)
            for (int k = 0; k < 2; k++) tree.branches[b][k] = map[tree.branches[b][k]];
        tree.root = nkept;
        BranchListToNodes();
        for (int j = 0; j < oldNnode; j++)
            if (map[j] >= 0) nodes[map[j]].branch = lengths[j];
        if (nodeMap) std::copy(map.begin(), map.end(), nodeMap);
    }
    return 0;
}

// Joins the sons of inode to its father, removes the branch above it and closes the gap in the
// node numbers. x, when given, loses the matching entry.
int CollapsNode(int inode, double x[]) {
    if (inode < com.ns || inode >= tree.nnode || inode == tree.root) ErrorExit("err CollapsNode");
    const int father = nodes[inode].father, ib = nodes[inode].ibranch;
    for (int b = 0; b < tree.nbranch; b++)
        if (tree.branches[b][0] == inode) tree.branches[b][0] = father;
    for (int b = ib; b < tree.nbranch - 1; b++) {
        tree.branches[b][0] = tree.branches[b + 1][0];
        tree.branches[b][1] = tree.branches[b + 1][1];
    }
    tree.nbranch--;
    com.ntime--;
    for (int b = 0; b < tree.nbranch; b++)
        for (int k = 0; k < 2; k++)
            if (tree.branches[b][k] > inode) tree.branches[b][k]--;
    // The root's number moves with the others.
    if (tree.root > inode) tree.root--;
    BranchListToNodes();
    if (x) {
        if (com.clock) {
            // With a clock, x is indexed by node number less ns. tree.nnode has already dropped by
            // one, so it equals the old last node: with ns = 5, eight nodes and inode = 6, only
            // x[2] moves, to x[1].
            for (int i = inode + 1; i <= tree.nnode; i++) x[i - com.ns - 1] = x[i - com.ns];
        } else {
            for (int b = ib; b < tree.nbranch; b++) x[b] = x[b + 1];
            ParamsToBranchLengths(x);
        }
    }
    return 0;
}

// Only sets ones, so splitRow must point to a cleared row; BranchPartition sees to that.
void MarkCladeTips(int inode) {
    const TreeNode& nd = nodes[inode];
    if (nd.nson == 0 && inode < com.ns) splitRow[inode] = 1;
    for (int i = 0; i < nd.nson; i++) MarkCladeTips(nd.sons[i]);
}

void BranchPartition(char splits[], int branchOfSplit[]) {
    const int ns = com.ns;
    int nrows = 0;
    for (int b = 0; b < tree.nbranch; b++) {
        int s = tree.branches[b][1];
        if (s < ns) continue;
        splitRow = splits + static_cast<size_t>(nrows) * ns;
        std::fill(splitRow, splitRow + ns, 0);
        MarkCladeTips(s);
        if (branchOfSplit) branchOfSplit[nrows] = b;
        // Turning the row so that tip 0 reads 0 gives a split the same row wherever the root lies:
        // with five tips, 11000 becomes 00111.
        if (splitRow[0])
            for (int i = 0; i < ns; i++) splitRow[i] = !splitRow[i];
        nrows++;
    }
    splitRow = nullptr;
    if (nrows != tree.nbranch - ns) ErrorExit("err BranchPartition");
}

// Rows are compared byte by byte, so both sets need the same com.ns and the orientation of
// BranchPartition. A row of A counts once even if B holds it twice.
int CountSharedPartitions(const char splitsA[], const char splitsB[], int nA, int nB, int shared[]) {
    const size_t ns = com.ns;
    int n = 0;
    for (int i = 0; i < nA; i++) {
        shared[i] = 0;
        for (int j = 0; j < nB && !shared[i]; j++)
            shared[i] = std::equal(splitsA + i * ns, splitsA + (i + 1) * ns, splitsB + j * ns);
        n += shared[i];
    }
    return n;
}

// is must equal the present number of tips. The place above the root, k == tree.nbranch, is open
// only under a clock; a refused call returns -1 with the tree unchanged.
int AddTipToBranchList(int is, int k) {
    if (k < 0 || k > tree.nbranch || (k == tree.nbranch && !com.clock)) return -1;
    if (tree.nbranch + 2 > NBRANCH) return -1;
    InsertTipInBranchList(is, k);
    BranchListToNodes();
    return 0;
}

// Each call starts again from the tree saved in trialTreeArea, so pairs can be tried in turn
// without undoing the last. i1 and i2 are positions in the son list, not node numbers.
int ResolveNodeStar(int inode, int i1, int i2) {
    const int ns = com.ns;
    tree = trialTreeArea.tree;
    std::copy(trialTreeArea.nodes, trialTreeArea.nodes + 2 * ns - 1, nodes);
    TreeNode& nd = nodes[inode];
    if (i1 == i2 || i1 < 0 || i2 < 0 || i1 >= nd.nson || i2 >= nd.nson || tree.nnode >= 2 * ns - 1)
        ErrorExit("err ResolveNodeStar");

    double sum = 0;
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) sum += nodes[i].branch;
    const double mean = sum / tree.nbranch;

    const int m = tree.nnode;
    ResetNode(m);
    nodes[m].label = 0;
    nodes[m].fossil = 0;
    nodes[m].nson = 2;
    nodes[m].sons[0] = nd.sons[i1];
    nodes[m].sons[1] = nd.sons[i2];
    nodes[nd.sons[i1]].father = nodes[nd.sons[i2]].father = m;
    nodes[m].father = inode;
    // The new node takes slot i1 and slot i2 is closed up: sons a, b, c, d with i1 = 0 and i2 = 2
    // become m, b, d.
    nd.sons[i1] = m;
    for (int i = i2; i < nd.nson - 1; i++) nd.sons[i] = nd.sons[i + 1];
    nd.nson--;
    tree.nnode++;
    NodesToBranchList();
    // The new node starts close to the node it was split from.
    if (com.clock)
        nodes[m].age = 0.9999 * nd.age;
    else
        nodes[m].branch = 0.001 * mean;
    return 0;
}

// Only the branches between the two roots are turned round, each keeping its index: with path 7,
// 6, 5, the branches 6..7 and 5..6 become 7..6 and 6..5.
void MoveRoot(int newRoot) {
    const int oldRoot = tree.root;
    if (newRoot == oldRoot) return;
    static int path[NNODE];
    int n = 0;
    for (int c = newRoot; c != oldRoot; c = nodes[c].father) {
        if (c < 0 || n >= NNODE - 1) ErrorExit("err MoveRoot");
        path[n++] = c;
    }
    path[n] = oldRoot;
    for (int i = 0; i < n; i++) {
        int c = path[i], f = nodes[c].father, b = nodes[c].ibranch;
        tree.branches[b][0] = c;
        tree.branches[b][1] = f;
        com.conPValid[f] = 0;
    }
    tree.root = newRoot;
    BranchListToNodes();
    // Lengths and labels stay with their branches: each node on the path takes those of its new father.
    for (int i = n; i >= 1; i--) {
        // Going from the old root back to the new one reads each record before it is overwritten.
        // If 7 had 0.3 and 6 had 0.2, then 5 gets 0.2 and 6 gets 0.3.
        TreeNode &to = nodes[path[i]], &from = nodes[path[i - 1]];
        to.branch = from.branch;
        to.label = from.label;
        if (com.nhomo == 2) to.kappa = from.kappa;
    }
    nodes[newRoot].branch = nodes[newRoot].label = -1;
    if (com.nhomo == 2) nodes[newRoot].kappa = -1;
}

// Each internal branch u..v has two neighbours: k / 2 picks the branch and k % 2 the son of v that
// changes places with a sibling of v. The tree is changed in place.
int NeighborNNI(int k) {
    const int ns = com.ns;
    if (tree.nbranch != 2 * ns - 2 && !(tree.nbranch == 2 * ns - 3 && nodes[tree.root].nson == 3))
        ErrorExit("err NeighborNNI: multificating tree.");
    if (k < 0 || k >= 2 * (tree.nbranch - ns)) ErrorExit("err NeighborNNI: no such neighbour.");
    int b = 0;
    for (int seen = -1;; b++)
        if (tree.branches[b][1] >= ns && ++seen == k / 2) break;
    int u = tree.branches[b][0], v = tree.branches[b][1];
    int a = nodes[u].sons[0] == v ? nodes[u].sons[1] : nodes[u].sons[0];
    int c = nodes[v].sons[k % 2];
    // Only the father ends of the two branches are swapped, so both subtrees keep their branch
    // indices and lengths.
    tree.branches[nodes[a].ibranch][0] = v;
    tree.branches[nodes[c].ibranch][0] = u;
    BranchListToNodes();
    return 0;
}
