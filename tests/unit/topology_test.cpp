/*
 * Checks the operations that convert, re-root, prune, extend, rearrange, collapse and compare
 * trees. They work on shared global state (tree, nodes, com and the name store), so a test first
 * sets the tips, then builds a tree with ReadTree or SetBranches, and only then calls the
 * operation. Results are read back as branch lists, written trees, splits or distances between
 * tips. A tip written as k is node k - 1, and interior nodes are numbered after the tips.
 */
#include "tree_fixture.h"

#include <fstream>
#include <map>
#include <sstream>

#include "testutil.h"

namespace {

using namespace treetest;
using Branches = std::vector<std::pair<int, int>>;

// Each pair is (father, son). The count and the root must be in place before BranchListToNodes,
// which takes no arguments and builds the node links from the global tree.
void SetBranches(const Branches& list, int root) {
    tree.nbranch = static_cast<int>(list.size());
    for (int b = 0; b < tree.nbranch; b++) {
        tree.branches[b][0] = list[b].first;
        tree.branches[b][1] = list[b].second;
    }
    tree.root = root;
    BranchListToNodes();
}

// The order of the sons is kept, so comparisons also check where a son was inserted.
std::vector<int> Sons(int inode) {
    return std::vector<int>(nodes[inode].sons, nodes[inode].sons + nodes[inode].nson);
}

// A file that cannot be opened gives an empty string and no error here.
std::string FileText(const std::string& name) {
    std::ifstream in(testutil::Fixture(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Skips the header and takes the first word of each line that is not blank, so each sequence must
// stand on one line: a continuation line would add a false name. The file's order becomes the tip
// numbering.
std::vector<std::string> NamesOfPhylip(const std::string& name) {
    std::istringstream in(FileText(name));
    std::string line, word;
    std::getline(in, line);
    std::vector<std::string> names;
    while (std::getline(in, line))
        if (std::istringstream(line) >> word) names.push_back(word);
    return names;
}

// Splits as sets of tip names, the side without the alphabetically first name, so that trees with different
// tip numbers compare.
std::set<std::set<std::string>> NamedSplits() {
    std::string first = com.seqName[0];
    for (int i = 0; i < com.ns; i++) first = std::min(first, std::string(com.seqName[i]));
    std::set<std::set<std::string>> out;
    for (const std::string& row : Splits()) {
        std::set<std::string> side[2];
        // Each row has a character 0 or 1 per tip, telling its side. For tips A B C D both 0011
        // and 1100 end up as {C, D}, the side without A.
        for (int i = 0; i < com.ns; i++) side[row[i] - '0'].insert(com.seqName[i]);
        // A side of one tip or none says nothing about the topology and is left out.
        if (side[0].size() > 1 && side[1].size() > 1) out.insert(side[0].count(first) ? side[1] : side[0]);
    }
    return out;
}

// Each pair is stored once, under its names in alphabetical order, so that the keys agree between
// trees with different tip numbers.
std::map<std::pair<std::string, std::string>, double> NamedDistances() {
    std::map<std::pair<std::string, std::string>, double> d;
    for (int i = 0; i < com.ns; i++)
        for (int j = 0; j < com.ns; j++)
            if (std::string(com.seqName[i]) < com.seqName[j])
                d[{com.seqName[i], com.seqName[j]}] = TipDistance(i, j);
    return d;
}

TEST(Topology, BranchListAndNodesAgree) {
    SetNumberedTips(4);
    const Branches list = {{4, 5}, {5, 0}, {5, 1}, {4, 2}, {4, 3}};
    SetBranches(list, 4);
    EXPECT_EQ(Sons(4), (std::vector<int>{5, 2, 3}));
    EXPECT_EQ(Sons(5), (std::vector<int>{0, 1}));
    EXPECT_EQ(nodes[0].father, 5);
    EXPECT_EQ(nodes[3].ibranch, 4);
    // With the count cleared, NodesToBranchList has to restore it from the node links for the
    // comparison to hold.
    tree.nbranch = 0;
    NodesToBranchList();
    EXPECT_EQ(BranchList(), list);
}

// Root 5 has just tip 4 and node 6 as sons. Node 6 becomes the root and tip 4 its last son, with
// length 0.3 + 0.2 = 0.5. Only the nodes change: the branch list still describes the rooted tree,
// and number 5 is left unused while the count drops to 7.
TEST(Topology, DeRootJoinsTheTwoRootBranches) {
    SetNumberedTips(5);
    ReadTree("(5:0.3,((1,2):0.1,3,4):0.2);");
    ASSERT_EQ(Sons(5), (std::vector<int>{4, 6}));
    Branches before = BranchList();
    DeRoot();
    EXPECT_EQ(tree.root, 6);
    EXPECT_EQ(Sons(6).back(), 4);
    EXPECT_EQ(nodes[4].father, 6);
    EXPECT_DOUBLE_EQ(nodes[4].branch, 0.5);
    EXPECT_EQ(nodes[6].branch, 0);
    EXPECT_EQ(tree.nnode, 7);
    EXPECT_EQ(BranchList(), before);
}

TEST(Topology, PruningSmallTrees) {
    SetNumberedTips(4);
    struct Case {
        // Zero drops a tip. All ones keep the old node numbers; ranks 1, 2, 3 renumber the kept
        // tips, and the root then follows them.
        std::vector<int> keep;
        const char* written;
        int root;
    };
    const Case cases[] = {
        {{1, 0, 1, 1}, "(1: 0.300000, 3: 0.300000, 4: 0.400000);", 4},
        {{2, 0, 1, 3}, "(2: 0.300000, 1: 0.300000, 3: 0.400000);", 3},
    };
    for (const auto& c : cases) {
        // Dropping tip 2 leaves its father with one son, so that node goes too and its length is
        // added: 0.1 + 0.2 = 0.3 for tip 1. In the second case that tip has rank 2 and is written
        // as 2.
        ReadTree("((1:0.1,2:0.2):0.2,3:0.3,4:0.4);");
        std::vector<int> keep = c.keep, map(7, -9);
        ASSERT_EQ(GetSubTreeN(keep.data(), map.data()), 0);
        EXPECT_EQ(WriteTree(0, TREE_LENGTHS), c.written);
        EXPECT_EQ(tree.root, c.root);
        EXPECT_EQ(tree.nnode, tree.nbranch + 1);
    }
    // Renumbered: tip 2 becomes 0, tip 0 becomes 1, tip 3 becomes 2, the root 3, the dropped nodes -1.
    ReadTree("((1:0.1,2:0.2):0.2,3:0.3,4:0.4);");
    // The -9 would show up in any entry GetSubTreeN failed to write. Entry 6 lies beyond the six
    // nodes of this tree and still gets -1.
    std::vector<int> keep = {2, 0, 1, 3}, map(7, -9);
    GetSubTreeN(keep.data(), map.data());
    EXPECT_EQ(map, (std::vector<int>{1, -1, 0, 2, 3, -1, -1}));

    ReadTree("((1,2),3,4);");
    Branches before = BranchList();
    // A single kept tip makes no tree: the call returns -1 and leaves the branch list as it was.
    keep = {0, 0, 1, 0};
    EXPECT_EQ(GetSubTreeN(keep.data(), nullptr), -1);
    EXPECT_EQ(BranchList(), before);
    // Rank 3 occurs twice and rank 2 is missing, which stops the program instead of returning a
    // status.
    keep = {1, 0, 3, 3};
    EXPECT_STOPS(GetSubTreeN(keep.data(), nullptr), "Error: keep\\[\\] not right in GetSubTreeN.");
}

TEST(Topology, PruningKeepsSplitsAndDistancesOfTheKeptTips) {
    const std::vector<std::string> all = NamesOfPhylip("primates.phy");
    // The pruned trees from R's ape 5.7: drop.tip(read.tree("primates.tre"), <the other tips>).
    struct Case {
        std::vector<std::string> kept;
        const char* apeTree;
    };
    const Case cases[] = {
        {{"Mouse", "Lemur", "Tarsier", "Jpn_Macaq", "Crab_E_Mac", "Gibbon", "Gorilla", "Human"},
         "(Mouse:8.380143163,(Lemur:5.978467341,Tarsier:5.375678954):0.8945781042,((Jpn_Macaq:2.2104e-06,"
         "Crab_E_Mac:0.2718301803):1.452749703,(Gibbon:1.321995489,(Gorilla:0.1682555909,Human:0.340449563):"
         "0.6259250045):1.09624684):2.771546271);"},
        // Two of the root's three clades go: the root moves down and the tree stays unrooted.
        {{"Gibbon", "Orang", "Gorilla", "Chimp", "Human", "Rhesus_Mac"},
         "(Rhesus_Mac:1.569857695,(Gibbon:1.321995489,(Orang:0.8653691622,(Gorilla:0.1682555909,(Chimp:"
         "0.2548029813,Human:0.1205634459):0.2198861171):0.2121890027):0.4137360018):1.09624684);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apeTree);
        SetTips(c.kept);
        ASSERT_EQ(ReadTree(c.apeTree).status, 0);
        // The reference values are taken now, because the next SetTips and ReadTree replace the
        // tree and names they are computed from.
        auto splits = NamedSplits();
        auto distances = NamedDistances();

        SetTips(all);
        ASSERT_EQ(ReadTree(FileText("primates.tre")).status, 0);
        std::vector<int> keep(all.size(), 0);
        std::vector<std::string> newNames(c.kept.size());
        int n = 0;
        for (size_t i = 0; i < all.size(); i++)
            if (std::find(c.kept.begin(), c.kept.end(), all[i]) != c.kept.end()) {
                // Ranks follow the order of the full alignment, not that of c.kept, so tip numbers
                // differ from the reference tree and only names can be compared.
                keep[i] = ++n;
                newNames[n - 1] = all[i];
            }
        ASSERT_EQ(GetSubTreeN(keep.data(), nullptr), 0);
        // The pruned tree uses the new tip numbers, so the tip count and the names must be brought
        // in line before NamedSplits and NamedDistances look names up by number.
        com.ns = n;
        for (int i = 0; i < n; i++) snprintf(nameStore[i].data(), LSPNAME + 1, "%s", newNames[i].c_str());
        EXPECT_EQ(nodes[tree.root].nson, 3);
        // An unrooted binary tree of n tips has 2n - 3 branches, 13 for the 8 tips of the first
        // case.
        EXPECT_EQ(tree.nbranch, 2 * n - 3);
        EXPECT_EQ(NamedSplits(), splits);
        for (const auto& [pair, d] : NamedDistances())
            EXPECT_NEAR(d, distances[pair], 1e-8) << pair.first << pair.second;
    }
}

TEST(Topology, InsertingATip) {
    SetNumberedTips(5);
    SetBranches({{3, 0}, {3, 1}, {3, 2}}, 3);
    // Tip 3 goes onto branch 0. It takes the number of the old root, so that root moves up by two
    // to 5 and the new node 4 splits the branch into (5, 4) and (4, 0), with (4, 3) added at the
    // end.
    ASSERT_EQ(AddTipToBranchList(3, 0), 0);
    EXPECT_EQ(BranchList(), (Branches{{5, 4}, {5, 1}, {5, 2}, {4, 0}, {4, 3}}));
    EXPECT_EQ(tree.root, 5);
    EXPECT_EQ(Sons(4), (std::vector<int>{0, 3}));

    SetBranches({{3, 0}, {3, 1}, {3, 2}}, 3);
    // Index 3, one past the last branch, means the place above the root. It is accepted only under
    // a clock, where new node 4 becomes the root over the old root, now 5.
    EXPECT_EQ(AddTipToBranchList(3, 3), -1);
    EXPECT_EQ(AddTipToBranchList(3, -1), -1);
    EXPECT_EQ(BranchList(), (Branches{{3, 0}, {3, 1}, {3, 2}}));
    com.clock = 1;
    ASSERT_EQ(AddTipToBranchList(3, 3), 0);
    EXPECT_EQ(BranchList(), (Branches{{5, 0}, {5, 1}, {5, 2}, {4, 5}, {4, 3}}));
    EXPECT_EQ(tree.root, 4);
    EXPECT_EQ(nodes[4].father, -1);
}

TEST(Topology, MovingTheRootKeepsSplitsLengthsAndLabels) {
    SetTips(NamesOfPhylip("laurasiatherian.phy"));
    ASSERT_EQ(ReadTree(FileText("laurasiatherian.tre")).status, 0);
    for (int i = 0; i < tree.nnode; i++) nodes[i].label = i % 3;
    const int oldRoot = tree.root;
    const Branches list = BranchList();
    const auto splits = Splits();
    std::vector<double> length(tree.nnode), label(tree.nnode);
    std::vector<std::vector<double>> distance(com.ns, std::vector<double>(com.ns));
    for (int a = 0; a < com.ns; a++)
        for (int b = 0; b < com.ns; b++) distance[a][b] = TipDistance(a, b);
    // Lengths and labels are stored at the son's end of a branch, so they are recorded by node
    // number under the original root.
    for (int i = 0; i < tree.nnode; i++) {
        length[i] = nodes[i].branch;
        label[i] = nodes[i].label;
    }
    for (int r = com.ns; r < tree.nnode; r++) {
        if (r == oldRoot) continue;
        // All flags are raised before each move, so a zero afterwards is the work of MoveRoot: the
        // old root must be marked as no longer valid, the new one need not be.
        for (int i = 0; i < tree.nnode; i++) com.conPValid[i] = 1;
        MoveRoot(r);
        EXPECT_EQ(tree.root, r);
        EXPECT_EQ(Splits(), splits);
        // Lengths stay with their branches, so the distances between tips stay too.
        for (int a = 0; a < com.ns; a += 5)
            for (int b = a + 1; b < com.ns; b += 3) EXPECT_NEAR(TipDistance(a, b), distance[a][b], 1e-12);
        EXPECT_EQ(com.conPValid[r], 1);
        EXPECT_EQ(com.conPValid[oldRoot], 0);
        for (int b = 0; b < tree.nbranch; b++) {
            int s = tree.branches[b][1], f = tree.branches[b][0];
            // A branch keeps its index but turns round if it lies between the two roots. If old
            // (10, 12) is now (12, 10), then s = 10 is not the old son, so the recorded values are
            // found under f = 12.
            int oldSon = list[b].second == s ? s : f;
            EXPECT_EQ(nodes[s].branch, length[oldSon]);
            EXPECT_EQ(nodes[s].label, label[oldSon]);
        }
        MoveRoot(oldRoot);
        EXPECT_EQ(BranchList(), list);
        for (int i = 0; i < tree.nnode; i++) {
            if (i != oldRoot) { EXPECT_EQ(nodes[i].branch, length[i]); }
        }
        // The root has no branch above it, so moving back resets these two to -1 and the recorded
        // values do not apply to it.
        EXPECT_EQ(nodes[oldRoot].branch, -1);
        EXPECT_EQ(nodes[oldRoot].label, -1);
    }
}

TEST(Topology, NearestNeighbourInterchanges) {
    SetNumberedTips(5);
    ReadTree("((1,2),3,(4,5));");
    // Each interior branch has two neighbours: number 0 exchanges tip 1 with tip 3 across the
    // first one, number 1 exchanges tip 2 with tip 3.
    EXPECT_EQ(NeighborNNI(0), 0);
    EXPECT_EQ(WriteTree(0, 0), "((2, 3), 1, (4, 5));");
    ReadTree("((1,2),3,(4,5));");
    NeighborNNI(1);
    EXPECT_EQ(WriteTree(0, 0), "((1, 3), 2, (4, 5));");

    // Every neighbour of a binary tree differs from it in exactly one split, and no two neighbours agree.
    SetNumberedTips(8);
    const char* start = "(((1,2),(3,4)),5,((6,7),8));";
    ReadTree(start);
    const auto splits = Splits();
    std::set<std::set<std::string>> seen;
    // Branches less tips leaves the interior ones, 13 - 8 = 5, with two interchanges each.
    const int n = 2 * (tree.nbranch - com.ns);
    EXPECT_EQ(n, 10);
    for (int k = 0; k < n; k++) {
        // NeighborNNI changes the tree in place, so each k must start from a fresh copy.
        ReadTree(start);
        NeighborNNI(k);
        auto s = Splits();
        std::vector<std::string> common;
        std::set_intersection(s.begin(), s.end(), splits.begin(), splits.end(), std::back_inserter(common));
        EXPECT_EQ(common.size(), splits.size() - 1) << k;
        seen.insert(s);
    }
    EXPECT_EQ(static_cast<int>(seen.size()), n);

    SetNumberedTips(5);
    ReadTree("((1,2,3,4),5);");
    EXPECT_STOPS(NeighborNNI(0), "Error: err NeighborNNI: multificating tree.");
    ReadTree("((1,2),3,(4,5));");
    // Two interior branches give neighbours 0 to 3, so 4 is the first number out of range.
    EXPECT_STOPS(NeighborNNI(4), "Error: err NeighborNNI: no such neighbour.");
}

TEST(Topology, ResolvingAStar) {
    for (int clock : {0, 1}) {
        SetNumberedTips(5, clock);
        ReadTree("(1:0.1,2:0.2,3:0.3,4:0.4,5:0.5)@2;");
        trialTreeArea.tree = tree;
        // Nine nodes are the most a rooted tree of five tips can have, 2 x 5 - 1. The area must be
        // filled before ResolveNodeStar, which starts from it.
        std::copy(nodes, nodes + 9, trialTreeArea.nodes);
        nodes[0].branch = 99; // the star is taken from the trial area
        ResolveNodeStar(5, 1, 3);
        EXPECT_EQ(WriteTree(0, 0), "(1, (2, 4), 3, 5);");
        EXPECT_EQ(tree.nnode, 7);
        EXPECT_EQ(nodes[0].branch, 0.1);
        // The new node 6 is placed almost on the root: under a clock its age is 0.9999 of the
        // root's 2, otherwise its branch is 0.001 of the mean length 1.5 / 5 = 0.3.
        EXPECT_DOUBLE_EQ(clock ? nodes[6].age : nodes[6].branch, clock ? 0.9999 * 2 : 0.001 * 1.5 / 5);
    }
}

TEST(Topology, CollapsingANodeRemovesItsSplit) {
    // Under a clock the vector holds one age per internal node.
    SetNumberedTips(5, 1);
    ReadTree("((1,2),3,(4,5));");
    double x[3] = {0.5, 0.6, 0.7};
    com.ntime = 3;
    // The ages belong to nodes 5, 6 and 7. With 6 gone, node 7 becomes 6 and its age 0.7 moves
    // down to x[1].
    CollapsNode(6, x);
    EXPECT_EQ(WriteTree(0, 0), "(1, 2, 3, (4, 5));");
    EXPECT_EQ(BranchList(), (Branches{{5, 0}, {5, 1}, {5, 2}, {5, 6}, {6, 3}, {6, 4}}));
    EXPECT_EQ(com.ntime, 2);
    EXPECT_EQ(x[1], 0.7);
    // Node 5 is the root, which has no branch to collapse.
    EXPECT_STOPS(CollapsNode(5, nullptr), "Error: err CollapsNode.");

    // Without a clock the branch lengths follow the vector, shifted past the removed branch.
    SetNumberedTips(5);
    ReadTree("((1:0.1,2:0.2):0.05,3:0.3,(4:0.4,5:0.5):0.06);");
    double lengths[7] = {0.05, 0.1, 0.2, 0.3, 0.06, 0.4, 0.5};
    com.ntime = 7;
    // The 0.05 of the removed branch is dropped, not added to tips 1 and 2, which keep 0.1 and
    // 0.2.
    CollapsNode(6, lengths);
    EXPECT_EQ(WriteTree(0, TREE_LENGTHS),
              "(1: 0.100000, 2: 0.200000, 3: 0.300000, (4: 0.400000, 5: 0.500000): 0.060000);");
    EXPECT_EQ(com.ntime, 6);
}

TEST(Topology, SharedSplits) {
    SetNumberedTips(6);
    ReadTree("(((1,2),3),4,(5,6));");
    std::vector<char> a(6 * 3), b(6 * 3);
    // BranchPartition reads the current tree, so the first tree's splits must be stored before the
    // second is read. There are three interior splits with six characters each.
    BranchPartition(a.data(), nullptr);
    ReadTree("((1,2),(3,4),(5,6));");
    std::vector<int> branchOf(3), shared(3);
    BranchPartition(b.data(), branchOf.data());
    EXPECT_EQ(branchOf, (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(CountSharedPartitions(a.data(), b.data(), 3, 3, shared.data()), 2);
    // The flags follow the first tree's splits: {1,2,3} is absent from the second tree, {1,2} and
    // {5,6} are in both.
    EXPECT_EQ(shared, (std::vector<int>{0, 1, 1}));
}

} // namespace
