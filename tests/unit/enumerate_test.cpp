/*
 * Checks that trees, labelled histories and rankings of internal nodes are numbered without gaps
 * or repeats. The functions under test work on one current tree held in the globals com, tree and
 * nodes, so each test sets the number of tips, puts a tree there from text or from an index, and
 * reads it back as text, clades, splits or an index. Because that tree is shared, several tests
 * rebuild it before the next step. The last test feeds input that must stop the program with a
 * message.
 */
#include "tree_fixture.h"

#include <numeric>

namespace {

using namespace treetest;

// The clades of a rooted tree (tip sets below each internal node but the root), which tell rooted trees
// apart.
std::set<std::vector<int>> Clades() {
    std::set<std::vector<int>> out;
    for (int v = com.ns; v < tree.nnode; v++) {
        // The root's clade is the full set of tips in every tree, so it would tell nothing apart.
        if (v == tree.root) continue;
        std::vector<int> tips, stack{v};
        while (!stack.empty()) {
            int u = stack.back();
            stack.pop_back();
            if (u < com.ns) tips.push_back(u);
            for (int i = 0; i < nodes[u].nson; i++) stack.push_back(nodes[u].sons[i]);
        }
        // Sorted tips make the key independent of the order in which sons are stored and visited.
        std::sort(tips.begin(), tips.end());
        out.insert(tips);
    }
    return out;
}

// The 64-bit product holds up to 20!; the largest use here is 14!, for eight rooted tips.
int64_t Factorial(int n) {
    return n <= 1 ? 1 : n * Factorial(n - 1);
}

TEST(Enumerate, FourTipsAndTheirIndices) {
    SetNumberedTips(4);
    const char* expected[3] = {"((1, 4), 2, 3);", "(1, (2, 4), 3);", "(1, 2, (3, 4));"};
    for (int i = 0; i < 3; i++) {
        TreeFromIndex(i, 4, 0);
        EXPECT_EQ(WriteTree(0, 0), expected[i]);
        EXPECT_EQ(GetIofTree(0, 1, nullptr), i);
    }
    // A tree read from a file has its index too, whatever its numbering.
    ReadTree("((2:0.2,4:0.4):0.1,1:0.5,3:0.3);");
    auto saved = BranchList();
    EXPECT_EQ(GetIofTree(0, 1, nullptr), 1);
    EXPECT_EQ(BranchList(), saved);
    EXPECT_EQ(WriteTree(0, TREE_LENGTHS),
              "((2: 0.200000, 4: 0.400000): 0.100000, 1: 0.500000, 3: 0.300000);");
    // The centre of tips 1, 2 and 3 is not the root here: the tree and its lengths come back all the same.
    const char* rooted = "((1: 0.100000, 2: 0.200000): 0.300000, (3: 0.400000, 4: 0.500000): 0.600000);";
    ReadTree(rooted);
    saved = BranchList();
    // Goes from tree to index and back. Clades are compared, not text, since the rebuilt tree may
    // order its sons differently.
    TreeFromIndex(GetIofTree(1, 1, nullptr), 4, 1);
    std::set<std::vector<int>> clades = Clades();
    // TreeFromIndex has replaced the current tree, so the text is read again before its clades
    // and, below, its branch lengths are compared.
    ReadTree(rooted);
    EXPECT_EQ(Clades(), clades);
    GetIofTree(1, 1, nullptr);
    EXPECT_EQ(BranchList(), saved);
    EXPECT_EQ(WriteTree(0, TREE_LENGTHS), rooted);
}

TEST(Enumerate, IndicesRoundTripAndNumberEveryTreeOnce) {
    for (int rooted : {0, 1})
        for (int n = 4; n <= 8; n++) {
            SCOPED_TRACE("n=" + std::to_string(n) + (rooted ? " rooted" : " unrooted"));
            SetNumberedTips(n);
            // For four tips the formula below gives 4! / (2! * 4) = 3 unrooted and 6! / (3! * 8) =
            // 15 rooted trees.
            const int64_t count = CountTrees(n, rooted);
            // (2n-5)!! unrooted and (2n-3)!! rooted trees.
            EXPECT_EQ(count,
                      Factorial(2 * n - 4 + 2 * rooted) / (Factorial(n - 2 + rooted) << (n - 2 + rooted)));
            std::set<std::set<std::vector<int>>> seen;
            for (int64_t i = 0; i < count; i++) {
                TreeFromIndex(i, n, rooted);
                ASSERT_EQ(tree.nbranch, 2 * n - 3 + rooted);
                ASSERT_EQ(GetIofTree(rooted, 1, nullptr), i);
                // Eight tips have 10395 unrooted and 135135 rooted trees; for them only the index
                // round trip is checked.
                if (n > 7) continue;
                std::set<std::vector<int>> key = Clades();
                // The place of the root means nothing in an unrooted tree, so splits replace
                // clades as the key.
                if (!rooted) {
                    key.clear();
                    for (const auto& row : Splits()) key.insert(std::vector<int>(row.begin(), row.end()));
                }
                seen.insert(key);
            }
            if (n <= 7) { EXPECT_EQ(static_cast<int64_t>(seen.size()), count); }
        }
}

TEST(Enumerate, ListingAllTrees) {
    SetNumberedTips(5);
    // EnumerateTrees prints the table of counts to standard output and the trees to the file it is
    // given, so each is captured separately.
    testing::internal::CaptureStdout();
    const std::string listing = testutil::Printed([](FILE* f) { EnumerateTrees(f, 5, 0); });
    std::string table = testing::internal::GetCapturedStdout();
    EXPECT_EQ(table, "                Taxa      Unrooted trees        Rooted trees\n"
                     "                   4                   3                  15\n"
                     "                   5                  15                 105\n");
    EXPECT_EQ(listing.substr(0, 22), "         5         15\n");
    EXPECT_NE(listing.find("); [      0]\n"), std::string::npos);
    EXPECT_EQ(listing.substr(listing.size() - 14), "); [     14]\n\n");
    EXPECT_EQ(std::count(listing.begin(), listing.end(), ';'), 15);

    // The counts of twelve tips do not fit 32 bits.
    EXPECT_EQ(CountTrees(12, 1), 13749310575LL);
    // -1 stands for a count beyond 64 bits: 35!! is about 2.2e20.
    EXPECT_EQ(CountTrees(20, 0), -1);
}

TEST(Enumerate, RandomTreesAreValidIndices) {
    SetNumberedTips(9);
    SeedRandom(1341);
    std::set<int64_t> drawn;
    for (int k = 0; k < 20; k++) {
        // -1 asks for a random tree, whereas -2 is refused as out of range in RefusedIndices.
        TreeFromIndex(-1, 9, 1);
        int64_t i = GetIofTree(1, 1, nullptr);
        EXPECT_LT(i, CountTrees(9, 1));
        drawn.insert(i);
        TreeFromIndex(i, 9, 1);
        EXPECT_EQ(GetIofTree(1, 0, nullptr), i);
    }
    // Nine tips have 2027025 rooted trees, so repeats among 20 draws are rare.
    EXPECT_GT(drawn.size(), 15u);
}

TEST(Enumerate, LabelledHistories) {
    SetNumberedTips(3);
    const char* joinedFirst[3] = {"((1, 2), 3);", "((1, 3), 2);", "(1, (2, 3));"};
    for (int i = 0; i < 3; i++) {
        LabelledHistoryFromIndex(i);
        EXPECT_EQ(WriteTree(0, 0), joinedFirst[i]);
        EXPECT_EQ(IofLH(), i);
    }
    for (int n = 4; n <= 7; n++) {
        SetNumberedTips(n);
        const int64_t count = CountLabelledHistories(n);
        // For four tips this is 24 * 6 >> 3 = 18; the shift applies to the whole product.
        EXPECT_EQ(count, Factorial(n) * Factorial(n - 1) >> (n - 1));
        for (int64_t i = 0; i < count; i++) {
            LabelledHistoryFromIndex(i);
            ASSERT_EQ(IofLH(), i);
        }
    }
}

TEST(Enumerate, NodeOrders) {
    struct Case {
        const char* text;
        int rankings;
    };
    // Only the order between separate clades is free. In the last tree the left clade has three
    // nodes in 2 orders and the right has two in 1 order; they interleave in C(5,2) = 10 ways,
    // giving 20.
    const Case cases[] = {{"((1,2),(3,4));", 2}, {"(((1,2),3),4);", 1}, {"(((1,2),(3,4)),((5,6),7));", 20}};
    for (const auto& c : cases) {
        SetNumberedTips(static_cast<int>(std::count(c.text, c.text + strlen(c.text), ',')) + 1);
        ReadTree(c.text);
        const int L = com.ns - 1;
        std::vector<signed char> orders(32 * L);
        std::vector<int> work(L * L);
        EXPECT_EQ(EnumerateNodeOrders(orders.data(), 32, work.data()), c.rankings) << c.text;
        EXPECT_STOPS(EnumerateNodeOrders(orders.data(), c.rankings - 1, work.data()),
                     "Error: more node orders than the space for them.");
    }

    // Every rooted tree of five tips with every ranking of its nodes is one labelled history, and each
    // history comes once.
    SetNumberedTips(5);
    // By shape, 60 trees have 1 ranking, 15 have 2 and 30 have 3: 60 + 30 + 90 = 180 histories.
    std::set<int64_t> histories;
    std::vector<signed char> orders(24 * 4);
    std::vector<int> work(16);
    for (int64_t t = 0; t < CountTrees(5, 1); t++) {
        TreeFromIndex(t, 5, 1);
        int n = EnumerateNodeOrders(orders.data(), 24, work.data());
        for (int k = 0; k < n; k++) {
            // Renumbering changes the current tree, so it is rebuilt for each order, which refers
            // to the original node numbers.
            TreeFromIndex(t, 5, 1);
            RenumberNodesByOrder(&orders[k * 4]);
            histories.insert(IofLH());
        }
    }
    EXPECT_EQ(static_cast<int64_t>(histories.size()), CountLabelledHistories(5));
    EXPECT_EQ(*histories.rbegin(), CountLabelledHistories(5) - 1);
}

TEST(Enumerate, RefusedIndices) {
    SetNumberedTips(5);
    EXPECT_STOPS(TreeFromIndex(15, 5, 0), "Error: tree index out of range.");
    EXPECT_STOPS(TreeFromIndex(-2, 5, 1), "Error: tree index out of range.");
    // 105 rooted trees are 3 * 5 * 7 choices, so the middle digit runs from 0 to 4.
    const int digits[3] = {0, 5, 0};
    EXPECT_STOPS(BuildTreeFromIndexVector(5, digits, 1), "Error: tree index out of range.");
    EXPECT_STOPS(LabelledHistoryFromIndex(180), "Error: labelled history index out of range.");
    EXPECT_STOPS(TreeFromIndex(0, 4, 0), "Error: tree index: n differs from ns.");
    // This tree is not binary, so it has no index.
    ReadTree("((1,2),3,4,5);");
    EXPECT_STOPS(GetIofTree(0, 1, nullptr), "Error: GetIofTree.");
    SetNumberedTips(16);
    TreeFromIndex(0, 16, 0);
    EXPECT_STOPS(GetIofTree(0, 1, nullptr), "Error: ns too large in GetIofTree.");
    SetNumberedTips(65);
    ReadTree(testutil::CaterpillarClade(65, -1, -1, 1, "") + ";");
    std::vector<signed char> orders(64);
    std::vector<int> work(64 * 64);
    EXPECT_STOPS(EnumerateNodeOrders(orders.data(), 1, work.data()),
                 "Error: too many sequences for node orders \\(64 at most\\).");
    SetNumberedTips(4);
    ReadTree("((1,2),(3,4));");
    // The internal nodes of four tips are 4 to 6; this repeats 4 and leaves out 6.
    const signed char notAnOrder[3] = {4, 5, 4};
    EXPECT_STOPS(RenumberNodesByOrder(notAnOrder), "Error: RenumberNodesByOrder: not a node order.");
}

} // namespace
