#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lik_fixture.h"
#include "tree_fixture.h"
#include "vorlik.h"

namespace {

// The named sequences of laurasiatherian.phy as a sequence file.
std::string Laurasiatherian(const std::vector<std::string>& names) {
    std::istringstream in(testutil::ReadFile(testutil::Fixture("laurasiatherian.phy")));
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::string> seq;
    for (std::string name, s; in >> name >> s;) seq[name] = s;
    std::string out = std::to_string(names.size()) + " " + std::to_string(seq[names[0]].size()) + "\n";
    for (const auto& n : names) out += n + "  " + seq.at(n) + "\n";
    return out;
}

// HKY85 without rate variation, every parameter fitted, as a tree search of the driver would set it.
void SetUpSearch(const std::vector<std::string>& names) {
    liktest::LoadAlignmentText(Laurasiatherian(names));
    com.model = HKY85;
    com.kappa = 2;
    com.fix_kappa = 0;
    com.fix_alpha = com.fix_rho = 1;
    com.alpha = 0;
    com.ncatG = 1;
    com.nhomo = 0;
    com.method = 0;
    com.runmode = 4;
    com.fix_blength = 0;
    const double pi[4] = {0.27, 0.2, 0.33, 0.2};
    for (int j = 0; j < 4; j++) com.pi[j] = pi[j];
    siteRateFactor = 1;
}

int PathToRoot(int inode) {
    int n = 1;
    for (; inode != tree.root; inode = nodes[inode].father) n++;
    return n;
}

// After a tree is scored and one interchange is made, the set-up of the neighbour (parameters, node
// pointers) keeps the stored vectors, and the objective at the same estimates recomputes only the two nodes
// whose sons changed and the nodes above them; the result is that of a full recomputation.
TEST(TreeScore, AnInterchangeRecomputesOnlyThePathItPutOutOfDate) {
    SetUpSearch({"Opposum", "Human", "Mouse", "Cow", "Dog", "Elephant"});
    liktest::ReadTreeText("(((Opposum,Human),(Mouse,Cow)),Dog,Elephant);");
    std::vector<double> x(NP);
    TreeScore(x.data(), com.space);
    const int interior = tree.nbranch - com.ns;
    ASSERT_EQ(interior, 3);
    SaveTree(bestTreeArea, x.data());
    for (int k = 0; k < 2 * interior; k++) {
        SCOPED_TRACE(k);
        RestoreTree(bestTreeArea);
        com.lnLFunc(x.data(), com.np);
        NeighborNNI(k);
        int b = 0;
        for (int seen = -1;; b++)
            if (tree.branches[b][1] >= com.ns && ++seen == k / 2) break;
        const int v = tree.branches[b][1];
        const std::vector<double> estimates = x;
        int fromfile = 0;
        InitParameters(x.data(), &fromfile);
        x = estimates;
        SetConPPointers(true);
        std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
        const int64_t before = ConPNodesComputed();
        const double reused = com.lnLFunc(x.data(), com.np);
        EXPECT_EQ(ConPNodesComputed() - before, PathToRoot(v));
        SetConPPointers();
        const int64_t again = ConPNodesComputed();
        EXPECT_TRUE(liktest::SameBits(reused, com.lnLFunc(x.data(), com.np)));
        EXPECT_EQ(ConPNodesComputed() - again, tree.nnode - com.ns);
    }
}

TEST(TreeScore, KeptStartIsTheFitsStartingPoint) {
    // The same tree scored from the set-up's start and from the estimates of a first fit: one optimum.
    SetUpSearch({"Human", "Mouse", "Cow", "Dog", "Elephant"});
    liktest::ReadTreeText("((Human,Mouse),(Cow,Dog),Elephant);");
    std::vector<double> x(NP);
    const double cold = TreeScore(x.data(), com.space);
    const int calls = nFunCalls;
    const double warm = TreeScore(x.data(), com.space, com.np);
    EXPECT_NEAR(warm, cold, 1e-6);
    // From its own optimum the fit has nothing left to do.
    EXPECT_LT(nFunCalls, calls);
}

TEST(TreeSearchStepwise, ThreeSequencesLeaveTheOneTreeFitted) {
    SetUpSearch({"Human", "Mouse", "Cow"});
    EXPECT_EQ(TreeSearchStepwise(nullptr, com.space), 0);
    EXPECT_EQ(com.ns, 3);
    EXPECT_EQ(tree.nbranch, 3);
    EXPECT_EQ(tree.root, 3);
    const double found = tree.lnL;
    std::vector<double> x(NP);
    EXPECT_NEAR(found, TreeScore(x.data(), com.space), 1e-6);
    EXPECT_GT(found, 0);
}

TEST(TreeSearchNNI, ClockStopsTheSearch) {
    SetUpSearch({"Human", "Mouse", "Cow", "Dog"});
    com.clock = 1;
    EXPECT_STOPS(TreeSearchNNI(nullptr, 1, com.space), "pertubation does not work with a clock yet");
}

// Equal scores: a later candidate replaces the best now and then, with the run's generator, so that a run
// is repeatable; other scores decide without a draw.
TEST(ReplacesBest, EqualScoresReplaceWithProbabilityOneFifth) {
    SeedRandom(1341);
    std::vector<bool> first;
    for (int i = 0; i < 20000; i++) first.push_back(ReplacesBest(5, 5));
    const double share = std::count(first.begin(), first.end(), true) / 20000.0;
    EXPECT_NEAR(share, 0.2, 0.01);
    SeedRandom(1341);
    for (int i = 0; i < 20000; i++) ASSERT_EQ(ReplacesBest(5, 5), first[i]) << i;

    SeedRandom(7);
    const double next = RandomUniform();
    SeedRandom(7);
    EXPECT_TRUE(ReplacesBest(4.9, 5));
    EXPECT_FALSE(ReplacesBest(5.1, 5));
    EXPECT_EQ(RandomUniform(), next);
}

TEST(TopologyKey, OneKeyPerTopologyWhateverTheNumbersSonOrdersAndRoot) {
    treetest::SetNumberedTips(6);
    auto key = [](const std::string& text, bool rooted) {
        treetest::ReadTree(text);
        return TopologyKey(rooted);
    };
    const auto unrooted = key("((1,2),3,(4,(5,6)));", false);
    EXPECT_EQ(unrooted.size(), 3u);
    // The same unrooted tree: other son orders and node numbers, rooted on an internal branch or on a tip's.
    for (const char* same : {"(3,((6,5),4),(2,1));", "((1,2),(3,(4,(5,6))));", "(1,(2,(3,(4,(5,6)))));"}) {
        EXPECT_EQ(key(same, false), unrooted) << same;
    }
    EXPECT_NE(key("((1,3),2,(4,(5,6)));", false), unrooted);
    // Rooted, the root counts; son orders and numbers still do not.
    const auto rooted = key("((1,2),(3,(4,(5,6))));", true);
    EXPECT_EQ(key("((3,((6,5),4)),(2,1));", true), rooted);
    EXPECT_NE(key("(((1,2),3),(4,(5,6)));", true), rooted);

    // Every interchange gives a topology of its own.
    for (bool isRooted : {false, true}) {
        SCOPED_TRACE(isRooted);
        treetest::ReadTree(isRooted ? "(((1,2),3),(4,(5,6)));" : "((1,2),3,(4,(5,6)));");
        SavedTree& area = trialTreeArea;
        SaveTree(area, nullptr);
        std::set<std::vector<uint64_t>> seen = {TopologyKey(isRooted)};
        const int neighbours = 2 * (tree.nbranch - com.ns);
        for (int k = 0; k < neighbours; k++) {
            RestoreTree(area);
            NeighborNNI(k);
            EXPECT_TRUE(seen.insert(TopologyKey(isRooted)).second) << k;
        }
    }
}

TEST(SavedTree, MovesOnlyTheNodesInUse) {
    treetest::SetNumberedTips(6);
    treetest::ReadTree("((1,2),(3,4),(5,6));");
    com.np = 3;
    const double x[4] = {1, 2, 3, 4};
    SavedTree& area = trialTreeArea;
    area.nodes[tree.nnode].branch = 77;
    area.x[3] = 88;
    SaveTree(area, x);
    EXPECT_EQ(area.nodes[tree.nnode].branch, 77);
    EXPECT_EQ(area.x[2], 3);
    EXPECT_EQ(area.x[3], 88);

    const auto branches = treetest::BranchList();
    const std::string text = treetest::WriteTree(0, 0);
    NeighborNNI(0);
    nodes[tree.nnode].branch = 99;
    RestoreTree(area);
    EXPECT_EQ(treetest::BranchList(), branches);
    EXPECT_EQ(treetest::WriteTree(0, 0), text);
    EXPECT_EQ(nodes[tree.nnode].branch, 99);
}

} // namespace
