// Tree indices and labelled histories: every tree of ns tips numbered, listed, drawn at random or ranked.
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Treats a tree as mixed-radix digits: digit k names the branch, out of 2k+3, that takes tip k+3,
// and a rooted tree has one more digit for the root's branch. Building turns digits into the
// shared tree and nodes, and GetIofTree reads them back from there, so both must number branches
// alike. Labelled histories use another radix, the number of lineage pairs open at each join. Node
// orders are listed from the current tree, and renumbering by one of them gives the time-ordered
// numbers that IofLH needs.
constexpr int64_t INDEX_MAX = INT64_MAX;

// Rankings are kept as signed bytes, which hold the node numbers of at most 64 sequences.
constexpr int MAX_NS_RANKED = 64;

// 1 x 3 x 5 x ... x top, or -1 when it does not fit 64 bits.
int64_t DoubleFactorialOdd(int top) {
    int64_t p = 1;
    for (int k = 3; k <= top; k += 2) {
        // Dividing before multiplying keeps the signed product from overflowing. The product up to
        // 33 still fits; the one up to 35 gives -1.
        if (p > INDEX_MAX / k) return -1;
        p *= k;
    }
    return p;
}

// Position weights of the tree-index digits: W[m-1] = 1, W[k] = (2k+5) W[k+1].
void DigitWeights(int m, int64_t w[]) {
    // Needs m of at least 1, so callers skip it when a tree has no digits. Each weight is the
    // number of settings of the digits after it: for m = 3 they are 35, 7, 1.
    w[m - 1] = 1;
    for (int k = m - 2; k >= 0; k--) w[k] = (2 * k + 5) * w[k + 1];
}

// CountTrees gives -1 on overflow, so this admits 3 to 19 tips for unrooted trees and 3 to 18 for
// rooted ones. Indices and weights computed after it then fit 64 bits.
void CheckTipCount(int n, int rooted) {
    if (n != com.ns) ErrorExit("tree index: n differs from ns");
    if (n < 3 || CountTrees(n, rooted) < 0) ErrorExit("tree index: too many or too few sequences");
}

// The internal nodes strictly between a node and one of its ancestors, zero-terminated.
void FillPath(signed char row[], int from, int ancestor) {
    // The ancestor must lie above the start, or the walk would run past the root. Zero can end the
    // row because internal nodes are numbered from ns up; adjacent nodes give an empty row.
    int n = 0;
    for (int v = nodes[from].father; v != ancestor; v = nodes[v].father)
        row[n++] = static_cast<signed char>(v);
    row[n] = 0;
}

bool RowHolds(const signed char row[], int v) {
    for (; *row; row++)
        if (*row == v) return true;
    return false;
}

} // namespace

// A rooted tree is an unrooted one with the root set on one of its 2n-3 branches, hence one more
// factor. Four tips give 3 unrooted and 15 rooted trees.
int64_t CountTrees(int n, int rooted) {
    if (n < 2) return 1;
    return DoubleFactorialOdd(rooted ? 2 * n - 3 : 2 * n - 5);
}

// Going back in time, k lineages can join in k(k-1)/2 ways, and the choices multiply: four tips
// give 6 x 3 x 1 = 18. Returns -1 on overflow, which callers must test.
int64_t CountLabelledHistories(int n) {
    int64_t p = 1;
    for (int k = 3; k <= n; k++) {
        int64_t c = static_cast<int64_t>(k) * (k - 1) / 2;
        if (p > INDEX_MAX / c) return -1;
        p *= c;
    }
    return p;
}

// Starts from the star of tips 0, 1 and 2 around node 3 and adds the other tips in order, each on
// the branch its digit names. Whatever tree was held before is overwritten.
int BuildTreeFromIndexVector(int n, const int digits[], int rooted) {
    CheckTipCount(n, rooted);
    const int m = n + rooted - 3;
    // An unrooted tree of k+3 tips has 2k+3 branches, which bounds digit k whether it places the
    // next tip or, as the last digit of a rooted tree, the root.
    for (int k = 0; k < m; k++)
        if (digits[k] < 0 || digits[k] >= 2 * k + 3) ErrorExit("tree index out of range");
    tree.nbranch = 3;
    tree.root = 3;
    for (int i = 0; i < 3; i++) {
        tree.branches[i][0] = 3;
        tree.branches[i][1] = i;
    }
    for (int t = 3; t < n; t++) AddTipToBranchList(t, digits[t - 3]);
    tree.root = tree.branches[0][0];
    BranchListToNodes();
    if (rooted) {
        const int b = digits[n - 3], r = 2 * n - 2, f = tree.branches[b][0];
        // The new root splits branch b, so the branches from f up to the old root must be turned
        // to point away from it. The nodes array still has the old directions here, so fathers can
        // be read while the branch list changes.
        for (int c = f; nodes[c].father != -1; c = nodes[c].father) {
            int ib = nodes[c].ibranch;
            tree.branches[ib][0] = c;
            tree.branches[ib][1] = nodes[c].father;
        }
        // With three tips and digit 1, branch 3-1 becomes 4-1 and branch 4-3 is appended, leaving
        // node 3 with tips 0 and 2.
        tree.branches[b][0] = r;
        tree.branches[tree.nbranch][0] = r;
        tree.branches[tree.nbranch][1] = f;
        tree.nbranch++;
        tree.root = r;
        BranchListToNodes();
    }
    return 0;
}

int TreeFromIndex(int64_t itree, int n, int rooted) {
    CheckTipCount(n, rooted);
    const int m = n + rooted - 3;
    std::vector<int> digits(std::max(m, 1), 0);
    if (itree == -1) {
        // Index -1 asks for a random tree. Drawing each digit evenly over its own range makes all
        // trees equally likely, without needing a random 64-bit index.
        for (int k = 0; k < m; k++) digits[k] = static_cast<int>(RandomUniform() * (2 * k + 3));
    } else {
        if (itree < 0 || itree >= CountTrees(n, rooted)) ErrorExit("tree index out of range");
        if (m > 0) {
            std::vector<int64_t> w(m);
            DigitWeights(m, w.data());
            // Peels off digits from the most significant down. For five unrooted tips the weights
            // are 5 and 1, so index 7 gives digits 1 and 2: tip 3 goes on branch 1, then tip 4 on
            // branch 2.
            for (int k = 0; k < m; k++) {
                digits[k] = static_cast<int>(itree / w[k]);
                itree %= w[k];
            }
        }
    }
    return BuildTreeFromIndexVector(n, digits.data(), rooted);
}

int EnumerateTrees(FILE* fout, int n, int rooted) {
    const int ns = com.ns, m = n + rooted - 3;
    if (m < 1) ErrorExit("need 4 or more sequences (3 for rooted trees) to list trees");
    CheckTipCount(n, rooted);
    if (ns <= 12) {
        printf("%20s%20s%20s\n", "Taxa", "Unrooted trees", "Rooted trees");
        for (int i = 4; i <= ns; i++)
            printf("%20d%20lld%20lld\n", i, static_cast<long long>(CountTrees(i, 0)),
                   static_cast<long long>(CountTrees(i, 1)));
        fprintf(fout, "%10d %10lld\n", ns, static_cast<long long>(CountTrees(ns, rooted)));
    }
    const bool names = ns <= 26;
    if (names)
        for (int i = 0; i < ns; i++) {
            // The stored sequence names are replaced by the numbers 1 to ns and stay so after the
            // listing.
            char number[16];
            snprintf(number, sizeof(number), "%d", i + 1);
            StoreSeqName(i, number);
        }
    std::vector<int> digits(m, 0);
    for (int64_t itree = 0;; itree++) {
        BuildTreeFromIndexVector(n, digits.data(), rooted);
        WriteTreeNewick(fout, names, 0);
        fprintf(fout, " [%7lld]\n", static_cast<long long>(itree));
        // Adds one to the digits with the last fastest, the same order as TreeFromIndex, so the
        // number printed in brackets is the tree's index. The listing ends when every digit has
        // wrapped to 0.
        int k = m - 1;
        for (; k >= 0; k--) {
            if (++digits[k] < 2 * k + 3) break;
            digits[k] = 0;
        }
        if (k < 0) break;
    }
    fputc('\n', fout);
    return 0;
}

// Finds the digits by replaying the stepwise addition on the finished tree. A caller's pathTable
// serves as work space of 2 ns rows of ns bytes; with restore zero the tree is left rooted at the
// centre.
int64_t GetIofTree(int rooted, int restore, signed char pathTable[]) {
    const int ns = com.ns;
    if (tree.nnode - ns != (rooted ? ns - 1 : ns - 2)) ErrorExit("GetIofTree");
    if (ns > 15) ErrorExit("ns too large in GetIofTree");
    if (ns < 3) return 0;
    static TreeRecord saved;
    saved = tree;
    std::vector<double> savedBranch(tree.nnode), savedLabel(tree.nnode), savedKappa(tree.nnode);
    for (int i = 0; i < tree.nnode; i++) {
        savedBranch[i] = nodes[i].branch;
        savedLabel[i] = nodes[i].label;
        savedKappa[i] = nodes[i].kappa;
    }

    // The centre of tips 0, 1 and 2: the one internal node on all three of their pairwise paths.
    std::vector<int> passes(tree.nnode, 0), above(tree.nnode, 0);
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int p = 0; p < 3; p++) {
        int a = pairs[p][0], b = pairs[p][1];
        std::fill(above.begin(), above.end(), 0);
        // Marks tip a and all its ancestors, so the first marked node met going up from b is where
        // the two paths meet. That node is counted once, apart from the two arms.
        for (int v = a; v != -1; v = nodes[v].father) above[v] = 1;
        int mrca = b;
        while (!above[mrca]) mrca = nodes[mrca].father;
        for (int v = nodes[a].father; v != mrca; v = nodes[v].father) passes[v]++;
        for (int v = nodes[b].father; v != mrca; v = nodes[v].father) passes[v]++;
        passes[mrca]++;
    }
    int centre = -1;
    for (int i = ns; i < tree.nnode && centre < 0; i++)
        if (passes[i] == 3) centre = i;
    if (centre < 0) ErrorExit("GetIofTree");
    // Rooting at the centre gives the same start as the builder's star, and father links then lead
    // from each tip towards the part already built.
    MoveRoot(centre);

    // Rows of ns bytes leave room for every internal node a rooted tree can have on one branch.
    std::vector<signed char> ownTable;
    if (!pathTable) {
        ownTable.resize(static_cast<size_t>(2 * ns) * ns);
        pathTable = ownTable.data();
    }
    auto row = [&](int b) { return pathTable + static_cast<size_t>(b) * ns; };
    std::vector<int> rb(2 * (2 * ns));
    auto father = [&](int b) -> int& { return rb[2 * b]; };
    auto son = [&](int b) -> int& { return rb[2 * b + 1]; };
    int nb = 3;
    for (int c = 0; c < 3; c++) {
        father(c) = centre;
        son(c) = c;
        FillPath(row(c), c, centre);
    }
    const int m = ns + rooted - 3;
    std::vector<int> digits(ns, 0);
    for (int t = 3; t < ns; t++) {
        int a = -1, k = -1;
        // Climbs from the new tip to the first node lying inside a branch of the partial tree.
        // That node is where the tip joins, and the branch number is its digit.
        for (int v = nodes[t].father; v != centre && k < 0; v = nodes[v].father)
            for (int b = 0; b < nb; b++)
                if (RowHolds(row(b), v)) {
                    a = v;
                    k = b;
                    break;
                }
        if (k < 0) ErrorExit("GetIofTree");
        digits[t - 3] = k;
        // Branch k keeps its upper part, the next number takes the lower part and the one after
        // that the new tip. AddTipToBranchList has to number them the same way, or the index would
        // not lead back to this tree.
        father(nb) = a;
        son(nb) = son(k);
        father(nb + 1) = a;
        son(nb + 1) = t;
        son(k) = a;
        nb += 2;
        // Only these three branches changed their ends. After the last tip no further search is
        // made, so their rows are not refreshed.
        if (t < ns - 1)
            for (int b : {k, nb - 2, nb - 1}) FillPath(row(b), son(b), father(b));
    }
    if (rooted) {
        // The old root now has one neighbour above it and one, x, below. The branch of the rebuilt
        // tree that ends in x is the one carrying the root, and its number is the last digit.
        const int r = saved.root;
        int x = -1;
        for (int b = 0; b < saved.nbranch; b++)
            if (saved.branches[b][0] == r && nodes[saved.branches[b][1]].father == r)
                x = saved.branches[b][1];
        if (x < 0) ErrorExit("rooooot");
        for (int b = 0; b < nb; b++)
            if (son(b) == x) digits[m - 1] = b;
    }
    if (restore) {
        tree = saved;
        BranchListToNodes();
        // The node values were saved separately and go back after the nodes are rebuilt from the
        // branch list, in case the rebuilding disturbs them.
        for (int i = 0; i < tree.nnode; i++) {
            nodes[i].branch = savedBranch[i];
            nodes[i].label = savedLabel[i];
            nodes[i].kappa = savedKappa[i];
        }
    }
    int64_t index = 0;
    if (m > 0) {
        std::vector<int64_t> w(m);
        DigitWeights(m, w.data());
        for (int k = 0; k < m; k++) index += digits[k] * w[k];
    }
    return index;
}

// Splits the index into one pair choice per join, from ns lineages down to 2, and numbers the
// joins ns, ns+1 and so on, so the root is 2ns-2 and a father always has a higher number than its
// sons.
int LabelledHistoryFromIndex(int64_t ilh) {
    const int ns = com.ns;
    const int64_t count = CountLabelledHistories(ns);
    if (ns < 2 || count < 0) ErrorExit("labelled history: too many or too few sequences");
    if (ilh < 0 || ilh >= count) ErrorExit("labelled history index out of range");
    tree.nnode = 2 * ns - 1;
    for (int i = 0; i < tree.nnode; i++) {
        nodes[i].father = nodes[i].ibranch = -1;
        nodes[i].nson = 0;
        std::fill(nodes[i].sons, nodes[i].sons + std::min(ns, MAXNSONS), -1);
    }
    std::vector<int> list(ns);
    for (int i = 0; i < ns; i++) list[i] = i;
    int inode = ns;
    for (int k = ns; k >= 2; k--, inode++) {
        int64_t c = static_cast<int64_t>(k) * (k - 1) / 2, r = ilh % c;
        ilh /= c;
        // Pairs i < j are numbered r = j(j-1)/2 + i, and this solves for j. For ns = 4 and index
        // 7, r is 1, giving i = 0 and j = 2, and the quotient 1 goes on to the next join.
        int64_t j = static_cast<int64_t>(std::sqrt(8.0 * r + 1) - 1) / 2 + 1;
        // Integer steps keep the pair exact where the square root rounds.
        while (j * (j - 1) / 2 > r) j--;
        while ((j + 1) * j / 2 <= r) j++;
        int64_t i = r - j * (j - 1) / 2;
        nodes[inode].nson = 2;
        nodes[inode].sons[0] = list[i];
        nodes[inode].sons[1] = list[j];
        nodes[list[i]].father = nodes[list[j]].father = inode;
        // The new node takes the place of i and the last lineage fills the gap at j, so the live
        // ones stay in the first k-1 places. IofLH must shuffle its list identically.
        list[i] = inode;
        list[j] = list[k - 1];
    }
    tree.root = 2 * ns - 2;
    NodesToBranchList();
    return 0;
}

int64_t IofLH() {
    const int ns = com.ns;
    if (nodes[tree.root].nson != 2 || tree.nnode != 2 * ns - 1 || tree.root != 2 * ns - 2) ErrorExit("IofLH");
    if (CountLabelledHistories(ns) < 0) ErrorExit("labelled history: too many sequences");
    std::vector<int> list(ns), r(ns + 1, 0);
    for (int i = 0; i < ns; i++) list[i] = i;
    int k = ns;
    for (int v = ns; v <= 2 * ns - 2; v++, k--) {
        if (nodes[v].nson != 2) ErrorExit("IofLH");
        int p0 = -1, p1 = -1;
        for (int q = 0; q < k; q++) {
            if (list[q] == nodes[v].sons[0]) p0 = q;
            if (list[q] == nodes[v].sons[1]) p1 = q;
        }
        // A son numbered above its father is no ranking of the nodes.
        if (p0 < 0 || p1 < 0) ErrorExit("IofLH");
        // Sorting the two places makes the result independent of the order of the sons.
        int i = std::min(p0, p1), j = std::max(p0, p1);
        r[k] = j * (j - 1) / 2 + i;
        list[i] = v;
        list[j] = list[k - 1];
    }
    int64_t index = ns >= 2 ? r[2] : 0;
    // Undoes the divisions in reverse, from the last join to the first. For four tips with r[2] =
    // 0, r[3] = 1 and r[4] = 1 the index goes 0, 1, then 1 + 6 x 1 = 7.
    for (int q = 3; q <= ns; q++) index = r[q] + static_cast<int64_t>(q) * (q - 1) / 2 * index;
    return index;
}

// Writes each order as a row of ns-1 node numbers, root first and fathers before sons, and returns
// the number of rows. The work array must hold (ns-1) squared ints.
int EnumerateNodeOrders(signed char orders[], int capacity, int work[]) {
    const int ns = com.ns, L = ns - 1;
    if (tree.nnode - ns != ns - 1) ErrorExit("binary tree?");
    if (ns > MAX_NS_RANKED) ErrorExit("too many sequences for node orders (64 at most)");
    if (ns < 2) return 0;
    // Row l of work holds the candidates of level l; pos and chosen follow the odometer.
    std::vector<int> ncand(L), pos(L, 0), chosen(L);
    auto cand = [&](int l) { return work + static_cast<size_t>(l) * L; };
    auto fillFrom = [&](int l0) {
        for (int l = l0; l < L; l++) {
            if (l == 0) {
                cand(0)[0] = tree.root;
                ncand[0] = 1;
            } else {
                int n = 0;
                // The candidates at a level are the nodes whose father is already placed: those
                // passed over one level up, plus the internal sons of the node just chosen.
                for (int q = 0; q < ncand[l - 1]; q++)
                    if (q != pos[l - 1]) cand(l)[n++] = cand(l - 1)[q];
                const TreeNode& c = nodes[chosen[l - 1]];
                for (int q = 0; q < c.nson; q++)
                    if (c.sons[q] >= ns) cand(l)[n++] = c.sons[q];
                ncand[l] = n;
            }
            chosen[l] = cand(l)[pos[l]];
        }
    };
    fillFrom(0);
    int count = 0;
    for (;;) {
        if (count >= capacity) ErrorExit("more node orders than the space for them");
        for (int l = 0; l < L; l++)
            orders[static_cast<size_t>(count) * L + l] = static_cast<signed char>(chosen[l]);
        count++;
        int l = L - 1;
        for (; l >= 0; l--) {
            if (++pos[l] < ncand[l]) break;
            pos[l] = 0;
        }
        if (l < 0) break;
        chosen[l] = cand(l)[pos[l]];
        // Later candidate lists depend on the choice that moved, so they are rebuilt. For
        // ((1,2),(3,4)) the two lower nodes swap places, which gives two orders.
        fillFrom(l + 1);
    }
    return count;
}

// The first node of the order becomes 2ns-2, the next 2ns-3 and so on, while tips keep their
// numbers. With fathers listed before their sons, the result meets the numbering IofLH expects.
int RenumberNodesByOrder(const signed char order[]) {
    const int ns = com.ns;
    if (ns > MAX_NS_RANKED) ErrorExit("too many sequences for node orders (64 at most)");
    std::vector<int> map(2 * ns - 1, -1);
    for (int i = 0; i < ns; i++) map[i] = i;
    for (int j = 0; j < ns - 1; j++) {
        int a = order[j];
        if (a < ns || a > 2 * ns - 2 || map[a] != -1) ErrorExit("RenumberNodesByOrder: not a node order");
        map[a] = 2 * ns - 2 - j;
    }
    if (map[tree.root] != 2 * ns - 2) ErrorExit("RenumberNodesByOrder: not a node order");
    for (int b = 0; b < tree.nbranch; b++)
        for (int k = 0; k < 2; k++) tree.branches[b][k] = map[tree.branches[b][k]];
    tree.root = 2 * ns - 2;
    BranchListToNodes();
    return 0;
}
