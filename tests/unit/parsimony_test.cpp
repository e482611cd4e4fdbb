#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"
#include "tree_fixture.h"
#include "vorlik.h"

namespace {

std::vector<int> work(1 << 16);

// Reads an alignment with only its clean sites kept, and makes room for its trees.
void LoadClean(const std::string& text) {
    com = CommonRecord{};
    SetComStartValues();
    FILE* f = testutil::TextFile(text);
    ASSERT_EQ(ReadSeq(nullptr, f, 1), 0);
    fclose(f);
    nodeStore.assign(2 * com.ns - 1, TreeNode{});
    nodes = nodeStore.data();
    tree = TreeRecord{};
}

// Tips named 1..n with one site pattern per column of the given state letters (one string per tip).
void SetColumns(const std::vector<std::string>& seqs) {
    treetest::SetNumberedTips(static_cast<int>(seqs.size()));
    com.npatt = static_cast<int>(seqs[0].size());
    com.zStore.resize(seqs.size());
    for (size_t j = 0; j < seqs.size(); j++) {
        com.zStore[j].assign(seqs[j].begin(), seqs[j].end());
        CodeSeq(com.zStore[j].data(), com.npatt, 1, 0);
        com.z[j] = com.zStore[j].data();
    }
    com.fpattStore.assign(com.npatt, 1.0);
    com.fpatt = com.fpattStore.data();
}

TEST(Parsimony, LengthsAgreeWithPhangorn) {
    // phangorn 2.11.1 parsimony() on the sites without gaps or ambiguities: method "fitch" on the fixture
    // trees, "sankoff" (unit costs) on the multifurcating trees made from them by di2multi.
    struct Case {
        const char* data;
        std::string tree;
        double length;
    };
    const std::string lauraMulti =
        "(Platypus,((Wallaroo,Possum),Bandicoot,Opposum),((Armadillo,Elephant,Aardvark,Tenrec),((Hedghog,"
        "Gymnure),Mole,Shrew,(Rbat,FruitBat,LongTBat,(FlyingFox,RyFlyFox)),(Horse,Donkey),(WhiteRhino,"
        "IndianRhin),(Pig,Alpaca,(Cow,Sheep),Hippo,((FinWhale,BlueWhale),SpermWhale)),(Cat,Dog,((HarbSeal,"
        "GraySeal),FurSeal))),(Squirrel,Dormouse),(GuineaPig,CaneRat),(Mouse,Vole),((Baboon,Human),Cebus),"
        "Loris,(Rabbit,Pika)));";
    const Case cases[] = {
        {"laurasiatherian.phy", testutil::ReadFile(testutil::Fixture("laurasiatherian.tre")), 9773},
        {"primates.phy", testutil::ReadFile(testutil::Fixture("primates.tre")), 765},
        {"woodmouse.phy", testutil::ReadFile(testutil::Fixture("woodmouse.tre")), 62},
        {"laurasiatherian.phy", lauraMulti, 10311},
        {"primates.phy",
         "(Mouse,((Bovine,Lemur),Tarsier),(Squir_Monk,((Jpn_Macaq,Rhesus_Mac,Crab_E_Mac,BarbMacaq),(Gibbon,"
         "(Orang,Gorilla,(Chimp,Human))))));",
         781},
        {"woodmouse.phy",
         "(No305,((((No304,No0913S),No306),((No0906S,(No0910S,No1202S)),No1206S),No0908S),((No0909S,"
         "No1208S,No1007S),No0912S,No1103S)),No1114S);",
         63},
    };
    for (const Case& c : cases) {
        LoadClean(testutil::ReadFile(testutil::Fixture(c.data)));
        ASSERT_EQ(treetest::ReadTree(c.tree).status, 0) << c.data;
        EXPECT_EQ(ParsimonyScore(work.data()), c.length) << c.data << " " << c.tree.substr(0, 30);
    }
}

TEST(Parsimony, SmallTreesCountedByHand) {
    struct Case {
        std::vector<std::string> seqs;
        const char* tree;
        double length;
    };
    const Case cases[] = {
        {{"A", "A", "G", "G"}, "((1,2),3,4);", 1},
        {{"A", "A", "G", "G"}, "((1,3),2,4);", 2},
        // A node of three sons A, A, G below the root costs one step and passes on {A}.
        {{"A", "A", "G", "A"}, "((1,2,3),4);", 1},
        {{"A", "A", "G", "G"}, "((1,2,3),4);", 2},
        // As many nodes as a binary tree, but one node of three sons and one of a single son.
        {{"A", "G", "G", "A"}, "((1,2,3),(4));", 2},
        {{"A", "G", "G", "G"}, "((1,2,3),(4));", 1},
        // Three sons of the root: all share a state, two do, none does.
        {{"A", "A", "A"}, "(1,2,3);", 0},
        {{"A", "G", "A"}, "(1,2,3);", 1},
        {{"A", "G", "C"}, "(1,2,3);", 2},
    };
    for (const Case& c : cases) {
        SetColumns(c.seqs);
        ASSERT_EQ(treetest::ReadTree(c.tree).status, 0) << c.tree;
        EXPECT_EQ(ParsimonyScore(work.data()), c.length) << c.tree << " " << c.seqs[2];
    }
}

TEST(Parsimony, StepwiseAdditionGivesABinaryTreeOfItsOwnLength) {
    for (const char* data : {"laurasiatherian.phy", "woodmouse.phy"}) {
        LoadClean(testutil::ReadFile(testutil::Fixture(data)));
        const int ns = com.ns;
        SeedRandom(1341);
        ASSERT_EQ(MPStepwiseAddition(work.data()), 0);
        EXPECT_EQ(com.ns, ns);
        EXPECT_EQ(tree.nbranch, 2 * ns - 3);
        EXPECT_EQ(nodes[tree.root].nson, 3);
        std::vector<int> seen(ns, 0);
        for (int b = 0; b < tree.nbranch; b++)
            if (tree.branches[b][1] < ns) seen[tree.branches[b][1]]++;
        EXPECT_EQ(seen, std::vector<int>(ns, 1));
        // The incremental lengths of the insertions must add up to the full count on the final tree.
        EXPECT_EQ(tree.lnL, ParsimonyScore(work.data())) << data;
    }

    // Tip 4 agrees with tip 2 only: the one best position is beside tip 2.
    SetColumns({"AAT", "GGC", "AAT", "GGC"});
    ASSERT_EQ(MPStepwiseAddition(work.data()), 0);
    EXPECT_EQ(tree.lnL, 3);
    EXPECT_EQ(nodes[3].father, nodes[1].father);
}

TEST(Parsimony, UninformativePatternsAreDroppedWithTheirFixedLength) {
    // Columns: AAAG (one singleton: 1 step), ACGT (four singletons, none repeated: 3), AAGG (informative),
    // AAAA (0), AACT (two singletons and a repeat: 2), GGCC (informative).
    SetColumns({"AAAAAG", "ACAAAG", "AGGACC", "GTGATC"});
    com.fpatt[1] = 2;
    com.fpatt[5] = 3;
    double n = 0;
    EXPECT_EQ(DropUninformativePatterns(&n), 1 + 2 * 3 + 0 + 2);
    EXPECT_EQ(n, 1 + 2 + 1 + 1);
    ASSERT_EQ(com.npatt, 2);
    EXPECT_EQ(com.fpatt[0], 1);
    EXPECT_EQ(com.fpatt[1], 3);
    const char kept0[] = {2, 2, 3, 3}, kept1[] = {3, 3, 1, 1}; // AAGG, GGCC
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(com.z[j][0], kept0[j]);
        EXPECT_EQ(com.z[j][1], kept1[j]);
    }
}

TEST(Parsimony, AllReconstructionsOfAPatternAreListed) {
    // Tips A, C, G, G on ((1,2),3,4): the root (node 5) must be G; node 6 may be C, A or G, each at two
    // steps. A column of one state has the single reconstruction of that state everywhere.
    SetColumns({"AT", "CT", "GT", "GT"});
    ASSERT_EQ(treetest::ReadTree("((1,2),3,4);").status, 0);
    ASSERT_EQ(tree.root, 4);
    std::vector<unsigned char> space(4096);
    static std::vector<unsigned char>* sp;
    sp = &space;
    std::string listing = testutil::Printed([](FILE* f) { PathwayMP(f, sp->data()); });
    EXPECT_EQ(listing, "\n   1     1  ACGG:  GC  GA  GG   |   3 (2)"
                       "\n   2     1  TTTT:  TT   |   1 (0)");

    unsigned char nCand[2], cand[8];
    int length = -1;
    MPReconstructSite(1, 0, &length, nCand, cand, space.data());
    EXPECT_EQ(length, 2);
    EXPECT_EQ(nCand[0], 1);
    EXPECT_EQ(cand[0], 3);
    ASSERT_EQ(nCand[1], 3);
    EXPECT_EQ(std::vector<int>(cand + 4, cand + 7), (std::vector<int>{1, 2, 3}));
}

} // namespace
