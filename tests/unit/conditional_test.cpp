/*
 * Holds the pruning arithmetic, from tip data and branch lengths to the log likelihood, to
 * independent or freshly computed results, mostly bit for bit. The kernel test feeds random
 * numbers to the kernels and compares them with NaiveFactor. The likelihood tests load an
 * alignment, then a tree, then call SetUp, in that order, because SetUp returns the parameter
 * vector x for what the globals com, tree and nodes already hold. InvalidateConP turns the next
 * evaluation into a full one, and ConPNodesComputed shows how much work an evaluation did. The
 * globals outlive a test, so changed settings are put back by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "likelihood/conpkernel.h"
#include "lik_fixture.h"

namespace {

using liktest::Model;
using liktest::SameBits;
using testutil::Bases;
using testutil::Caterpillar;
using testutil::CaterpillarClade;
using testutil::RandomAlignment;

// Frequencies are in the order T, C, A, G and sum to 1. The fourth field is the number of rate
// categories, read below as ncatG; the last is 0 when there is a single category.
const Model hkyGamma{HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, 4, 0.5};
const Model hkyOneRate{HKY85, {0.3, 0.25, 0.3, 0.15}, {4}, 1, 0};

// The conditional-probability formula written out plainly: entry j of a son's factor is
// sum over k of P[j][k] v[k], summed from k = 0, and factors are multiplied in son order.
double NaiveFactor(const double P[16], const double v[4], int j) {
    // Floating-point sums depend on their order, so adding upwards from k = 0 is what lets
    // SameBits demand identical results. P is stored by rows: entry [2][1] sits at 2 * 4 + 1 = 9.
    double s = 0;
    for (int k = 0; k < 4; k++) s += P[j * 4 + k] * v[k];
    return s;
}

TEST(ConPKernels, EveryKernelAndPathGivesTheBitsOfThePlainFormula) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    // 37 is not a multiple of 2, 4 or 8, so a kernel that takes several patterns at a time must
    // also get its leftover patterns right.
    const int n = 37;
    double P[2][16], PT[2][16], table[2][64];
    for (int s = 0; s < 2; s++) {
        for (double& p : P[s]) p = u(rng);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) PT[s][j * 4 + i] = P[s][i * 4 + j];
        conpkernel::BuildCodedTable(P[s], table[s]);
    }
    std::vector<double> va(4 * n), vb(4 * n), start(4 * n);
    std::vector<uint8_t> ca(n), cb(n);
    for (int h = 0; h < n; h++) {
        // A code is a set of bases in four bits, 0 to 15. The empty set 0 can be drawn too, and
        // its factor must be 0.
        ca[h] = static_cast<uint8_t>(rng() % 16);
        cb[h] = static_cast<uint8_t>(rng() % 16);
        for (int j = 0; j < 4; j++) {
            va[4 * h + j] = u(rng) * 1e-3;
            vb[4 * h + j] = u(rng);
            start[4 * h + j] = u(rng);
        }
    }
    // Spells a code out as a vector: bit k set means 1 for state k, so code 5 (binary 0101)
    // becomes {1, 0, 1, 0}. The coded kernels can then be checked with the same NaiveFactor.
    auto codedVec = [](const std::vector<uint8_t>& c, int h) {
        std::vector<double> v(4);
        for (int k = 0; k < 4; k++) v[k] = (c[h] >> k) & 1;
        return v;
    };
    const std::vector<const conpkernel::Kernels*> paths = conpkernel::AvailableKernels();
    if (paths.size() == 1)
        GTEST_LOG_(INFO) << "no vector instructions on this processor: only the scalar kernels";
    for (const conpkernel::Kernels* K : paths) {
        SCOPED_TRACE(K->name);
        std::vector<double> out(4 * n);
        auto check = [&](auto expected) {
            for (int h = 0; h < n; h++)
                for (int j = 0; j < 4; j++)
                    EXPECT_TRUE(SameBits(out[4 * h + j], expected(h, j))) << h << " " << j;
        };
        // The last argument chooses between storing the factor (0) and multiplying it into what
        // out holds (1). Here out is all zeros, so a kernel that multiplied would leave zeros and
        // fail.
        K->vector(out.data(), PT[0], va.data(), n, 0);
        check([&](int h, int j) { return NaiveFactor(P[0], &va[4 * h], j); });
        // A multiplying call depends on the previous content of out, so start is copied in before
        // each one. The two-son kernels further down overwrite out and need no such reset.
        out = start;
        K->vector(out.data(), PT[0], va.data(), n, 1);
        check([&](int h, int j) { return start[4 * h + j] * NaiveFactor(P[0], &va[4 * h], j); });
        out = start;
        K->coded(out.data(), table[0], ca.data(), n, 1);
        check([&](int h, int j) { return start[4 * h + j] * NaiveFactor(P[0], codedVec(ca, h).data(), j); });
        K->codedCoded(out.data(), table[0], ca.data(), table[1], cb.data(), n);
        check([&](int h, int j) {
            return NaiveFactor(P[0], codedVec(ca, h).data(), j) *
                   NaiveFactor(P[1], codedVec(cb, h).data(), j);
        });
        K->codedVector(out.data(), table[0], ca.data(), PT[1], vb.data(), n);
        check([&](int h, int j) {
            return NaiveFactor(P[0], codedVec(ca, h).data(), j) * NaiveFactor(P[1], &vb[4 * h], j);
        });
        K->vectorVector(out.data(), PT[0], va.data(), PT[1], vb.data(), n);
        check([&](int h, int j) {
            return NaiveFactor(P[0], &va[4 * h], j) * NaiveFactor(P[1], &vb[4 * h], j);
        });
        // One value per pattern: the weights start times each state's factor, added in pairs.
        auto dot = [&](auto factor) {
            // One number per pattern, so the first n entries of out are compared. The pairing
            // matters for the bits: adding the four products from left to right can round
            // differently.
            for (int h = 0; h < n; h++) {
                double p[4];
                for (int j = 0; j < 4; j++) p[j] = start[4 * h + j] * factor(h, j);
                EXPECT_TRUE(SameBits(out[h], (p[0] + p[1]) + (p[2] + p[3]))) << h;
            }
        };
        K->codedDot(out.data(), table[0], ca.data(), start.data(), n);
        dot([&](int h, int j) { return NaiveFactor(P[0], codedVec(ca, h).data(), j); });
        K->vectorDot(out.data(), PT[0], va.data(), start.data(), n);
        dot([&](int h, int j) { return NaiveFactor(P[0], &va[4 * h], j); });
    }
}

TEST(ConPKernels, ObjectivesAgreeToTheBitOnEveryKernelPath) {
    const std::vector<const conpkernel::Kernels*> paths = conpkernel::AvailableKernels();
    if (paths.size() == 1) GTEST_SKIP() << "no vector instructions on this processor";
    for (const char* data : {"woodmouse", "laurasiatherian"}) {
        liktest::LoadAlignment(std::string(data) + ".phy");
        liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture(std::string(data) + ".tre")));
        std::vector<double> x = liktest::SetUp(hkyGamma);
        std::vector<double> values;
        for (const conpkernel::Kernels* K : paths) {
            conpkernel::ForceKernels(K);
            // Without this the second path could reuse vectors stored by the first, and the values
            // would agree without the kernels under test having run.
            InvalidateConP();
            values.push_back(liktest::MinusLnL(x));
            EXPECT_TRUE(SameBits(values.back(), values.front())) << data << " " << K->name;
        }
        conpkernel::ForceKernels(nullptr);
    }
}

// Nodes on the path from a node to the root, the node included.
int PathLength(int inode) {
    // The root's father is -1 and ends the walk, so the root gives 1. PathLength(son) - 1 is thus
    // the number of nodes above son: for a son of the root, 2 - 1 = 1.
    int n = 0;
    for (int v = inode; v != -1; v = nodes[v].father) n++;
    return n;
}

TEST(Likelihood, RecomputesOnlyThePathAfterOneBranchAndMatchesAFullRecomputationBitForBit) {
    for (const char* data : {"woodmouse", "laurasiatherian"})
        for (const Model& m : {hkyOneRate, hkyGamma}) {
            SCOPED_TRACE(std::string(data) + " K=" + std::to_string(m.ncatG));
            liktest::LoadAlignment(std::string(data) + ".phy");
            liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture(std::string(data) + ".tre")));
            std::vector<double> x = liktest::SetUp(m);
            const double f0 = liktest::MinusLnL(x);
            for (int b : {0, com.ntime / 2, com.ntime - 1}) {
                const int son = tree.branches[b][1];
                const double old = x[b];
                x[b] = old * 1.7;
                const int64_t before = ConPNodesComputed();
                const double incremental = liktest::MinusLnL(x);
                // The father of the branch and every node above it, once per category.
                EXPECT_EQ(ConPNodesComputed() - before, (PathLength(son) - 1) * m.ncatG) << "branch " << b;
                // Drops the stored vectors, so the second evaluation at the same x is a full one;
                // equal bits show that the incremental one used nothing stale.
                InvalidateConP();
                EXPECT_TRUE(SameBits(liktest::MinusLnL(x), incremental)) << "branch " << b;
                EXPECT_NE(incremental, f0);
                x[b] = old;
                // Going back is again a change against the stored state. A vector left over from
                // the longer branch would show here.
                EXPECT_TRUE(SameBits(liktest::MinusLnL(x), f0)) << "branch " << b;
            }
            // In x, kappa follows the branch lengths and the gene rates. It enters every
            // transition matrix, so all nnode - ns nodes above the tips are due, once per
            // category.
            const int kappa = com.ntime + com.nGeneRate;
            x[kappa] = 2.5;
            const int64_t before = ConPNodesComputed();
            const double changed = liktest::MinusLnL(x);
            EXPECT_EQ(ConPNodesComputed() - before, (tree.nnode - com.ns) * m.ncatG);
            InvalidateConP();
            EXPECT_TRUE(SameBits(liktest::MinusLnL(x), changed));
        }
}

TEST(Likelihood, CategoryBlocksKeptApartOrNotGiveTheSameBits) {
    liktest::LoadAlignment("woodmouse.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
    std::vector<double> x = liktest::SetUp(hkyGamma);
    ASSERT_EQ(ConPBlockCount(), 4);
    const double blocked = liktest::MinusLnL(x);
    // One block, every category recomputed in place.
    com.lnLFunc = lfun;
    // The blocks are laid out here according to the objective in com.lnLFunc, so lfun is set just
    // for this call. With lfundG back in place the count stays 1, and the four categories have to
    // share one block.
    SetConPPointers();
    com.lnLFunc = lfundG;
    ASSERT_EQ(ConPBlockCount(), 1);
    EXPECT_TRUE(SameBits(liktest::MinusLnL(x), blocked));
    // Blocks for the branch-length driver: the pointers are back at block 0 after the call.
    com.method = 1;
    x = liktest::SetUp(hkyGamma);
    com.method = 0;
    ASSERT_EQ(com.conPPerCategory, 1);
    EXPECT_TRUE(SameBits(liktest::MinusLnL(x), blocked));
    const int root = tree.root;
    EXPECT_GE(nodes[root].conP, com.conP);
    EXPECT_LT(nodes[root].conP, com.conP + ConPBlockStride());
    com.conPPerCategory = 0;
}

TEST(Likelihood, GenesKeepTheirOwnVectorsAndModels) {
    liktest::LoadAlignment("laurasiatherian.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("laurasiatherian.tre")));
    // Two genes with their own frequencies and kappa (Mgene 4), the patterns split in halves.
    com.ngene = 2;
    com.Mgene = 4;
    // Gene g owns the patterns from geneStart[g] up to but not including geneStart[g + 1], so the
    // last entry must be npatt. SetUp comes afterwards because the length and layout of x depend
    // on the genes.
    com.geneStart[1] = com.npatt / 2;
    com.geneStart[2] = com.npatt;
    const double freqs[2][4] = {{0.3, 0.25, 0.3, 0.15}, {0.2, 0.3, 0.25, 0.25}};
    for (int g = 0; g < 2; g++)
        for (int j = 0; j < 4; j++) com.geneFreqs[g][j] = freqs[g][j];
    std::vector<double> x = liktest::SetUp(hkyGamma);
    ASSERT_EQ(com.nGeneRate, 1);
    ASSERT_EQ(com.nrate, 2);
    // A change confined to the second gene costs its internal nodes in 4 categories, plus 4 root
    // evaluations for the other gene. A branch belongs to both genes, hence the factor 2 on its
    // path.
    const int internal = tree.nnode - com.ns;
    struct Change {
        const char* what;
        int index;
        int64_t nodes;
    };
    // After the ntime branch lengths come the second gene's rate at ntime and the two kappas at
    // ntime + 1 and ntime + 2.
    const int kappa1 = com.ntime + 2, geneRate = com.ntime;
    // The root of the unchanged gene is recomputed in every category all the same.
    const Change changes[] = {{"second gene's kappa", kappa1, internal * 4 + 4},
                              {"second gene's rate", geneRate, internal * 4 + 4},
                              {"a branch", 5, 2 * (PathLength(tree.branches[5][1]) - 1) * 4}};
    liktest::MinusLnL(x);
    for (const Change& c : changes) {
        // The changes pile up, as x is not put back. The full evaluation ending each round stores
        // vectors for exactly this x, so the next count sees a single change.
        x[c.index] *= 1.3;
        const int64_t before = ConPNodesComputed();
        const double incremental = liktest::MinusLnL(x);
        EXPECT_EQ(ConPNodesComputed() - before, c.nodes) << c.what;
        InvalidateConP();
        EXPECT_TRUE(SameBits(liktest::MinusLnL(x), incremental)) << c.what;
    }
}

TEST(Likelihood, NodeConPNoticesAModelChangedOutsideTheParameterVector) {
    liktest::LoadAlignment("woodmouse.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
    std::vector<double> x = liktest::SetUp(hkyOneRate);
    liktest::MinusLnL(x);
    // As a per-gene set-up would: another kappa straight into the spectral form.
    EigenTN93(HKY85, 9, 9, com.pi, &nRoot, Root, Cijk);
    NodeConP(tree.root, 0, x.data());
    const double* v = nodes[tree.root].conP;
    // A copy is needed, since v points into the live buffer that the second NodeConP may write to.
    const std::vector<double> seen(v, v + 4 * com.npatt);
    // Fresh slices and no stored vectors: every node computed anew.
    SetConPPointers();
    NodeConP(tree.root, 0, x.data());
    v = nodes[tree.root].conP;
    EXPECT_EQ(std::vector<double>(v, v + 4 * com.npatt), seen);
}

TEST(NodeScaling, LargeCaterpillarMatchesALongDoublePruning) {
    const int ns = 600;
    liktest::LoadAlignmentText(RandomAlignment(ns, 40, 11, Bases::SomeN));
    liktest::ReadTreeText(Caterpillar(ns, 0.5));
    for (int K : {1, 4}) {
        SCOPED_TRACE("K=" + std::to_string(K));
        std::vector<double> x = liktest::SetUp(Model{JC69, {0.25, 0.25, 0.25, 0.25}, {}, K, K > 1 ? 0.5 : 0});
        // Clades of 101 effective tips: 101, 201, ..., 501 tips.
        ASSERT_EQ(com.nScaledNodes, 5);
        // Counts the tips below each marked node by walking from every tip to the root. A marked
        // clade counts as one tip further up, so the next mark comes 100 tips later: 101 tips,
        // then 201, each leaving 1 on division by 100.
        for (int i = 0; i < tree.nnode; i++) {
            if (!com.scaledNode[i]) continue;
            int tips = 0;
            for (int v = 0; v < ns; v++)
                for (int a = v; a != -1; a = nodes[a].father)
                    if (a == i) tips++;
            EXPECT_EQ(tips % 100, 1);
        }
        const std::vector<double> rates(com.catRate, com.catRate + K), probs(com.catFreq, com.catFreq + K);
        const long double reference =
            liktest::JC69LnL(K > 1 ? rates : std::vector<double>{1}, K > 1 ? probs : std::vector<double>{1});
        // The sites' likelihoods lie far below the smallest double.
        EXPECT_LT(reference / com.npatt, -745);
        // MinusLnL returns the negated log likelihood, hence the sign. A tolerance replaces
        // SameBits because long double arithmetic rounds differently.
        EXPECT_NEAR(-liktest::MinusLnL(x), static_cast<double>(reference), 1e-6);
    }
}

TEST(NodeScaling, MarksOnlyCladesAboveTheThresholdAndNeverTheRoot) {
    struct Case {
        std::string tree;
        int ns, marked;
    };
    // 150 tips at the root in three clades of 50.
    std::string star = "(";
    star.append(CaterpillarClade(50, 0.1, 0.1)).append(":0.1,").append(CaterpillarClade(50, 0.1, 0.1, 51));
    star.append(":0.1,").append(CaterpillarClade(50, 0.1, 0.1, 101)).append(":0.1);");
    // In the star each clade of 50 is below the threshold, and the root, with 150 tips, is above
    // it yet stays unmarked. The caterpillar of 250 is marked at 101 and 201 tips; the 50
    // effective tips left at its root give no third mark.
    const Case cases[] = {{Caterpillar(100, 0.1), 100, 0}, {star, 150, 0}, {Caterpillar(250, 0.1), 250, 2}};
    for (const Case& c : cases) {
        liktest::LoadAlignmentText(RandomAlignment(c.ns, 5, 3, Bases::SomeN));
        liktest::ReadTreeText(c.tree);
        liktest::SetUp(hkyOneRate);
        EXPECT_EQ(com.nScaledNodes, c.marked) << c.ns;
    }
}

TEST(NodeScaling, ScaleDividesByTheLargestEntryAndFixesOnlyAllZeroVectors) {
    liktest::LoadAlignmentText(RandomAlignment(3, 3, 5, Bases::SomeN));
    liktest::ReadTreeText("((s1:0.1,s2:0.1):0.1,s3:0.1);");
    liktest::SetUp(hkyOneRate);
    // Three tips are too few for a mark of their own, so the father of the first tip is marked by
    // hand to give ScaleNodeConP a node to work on.
    const int inode = nodes[0].father;
    com.scaledNodeStore.assign(tree.nnode, 0);
    // assign may move the vector's storage, so the raw pointer is taken after it; the same holds
    // for scaleLog below.
    com.scaledNode = com.scaledNodeStore.data();
    com.scaledNode[inode] = 1;
    com.nScaledNodes = 1;
    com.scaleLogStore.assign(com.npatt, 99);
    com.scaleLog = com.scaleLogStore.data();
    const double tiny = 1e-305;
    // Row 0 is divided by its largest entry, 2, and logs log 2. Row 1 is tiny but not zero, so it
    // is scaled like any other, to {1, 0.5, 0, 0} with a log near -702. Row 2 has nothing to
    // divide by and becomes all ones with the fixed log -800.
    const double rows[3][4] = {{0.5, 0.25, 2, 1}, {tiny, tiny / 2, 0, 0}, {0, 0, 0, 0}};
    for (int h = 0; h < 3; h++)
        for (int j = 0; j < 4; j++) nodes[inode].conP[h * 4 + j] = rows[h][j];
    ScaleNodeConP(inode, 0, 3);
    const double* v = nodes[inode].conP;
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0.25, 0.125, 1, 0.5}));
    EXPECT_DOUBLE_EQ(com.scaleLog[0], std::log(2.0));
    EXPECT_EQ(std::vector<double>(v + 4, v + 8), (std::vector<double>{1, 0.5, 0, 0}));
    EXPECT_DOUBLE_EQ(com.scaleLog[1], std::log(tiny));
    EXPECT_EQ(std::vector<double>(v + 8, v + 12), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(com.scaleLog[2], -800);
}

TEST(TipConP, AmbiguityCodesSetTheirBases) {
    // With states in the order T, C, A, G, R (A or G) sets the last two entries and Y (T or C) the
    // first two. N, ? and - give equal vectors but remain separate patterns, so npatt is 6.
    liktest::LoadAlignmentText("2 6\na  TRN?-Y\nb  TTTTTT\n");
    ASSERT_FALSE(com.cleandata);
    InitTipConP();
    const double* v = nodes[0].conP;
    // Patterns in order of first appearance: T, R, N, ?, -, Y in sequence a.
    const std::vector<std::vector<double>> expected = {{1, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 1},
                                                       {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 0}};
    ASSERT_EQ(com.npatt, 6);
    for (int h = 0; h < 6; h++) EXPECT_EQ(std::vector<double>(v + 4 * h, v + 4 * h + 4), expected[h]) << h;
}

TEST(TipConP, TreeRootedAtAnAmbiguousTipKeepsTheTipDataAndTheLikelihood) {
    liktest::LoadAlignment("woodmouse.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
    std::vector<double> x = liktest::SetUp(hkyOneRate);
    const double unrooted = liktest::MinusLnL(x);
    // A tip with N in it becomes the root; its branch keeps its length.
    int tip = -1;
    for (int i = 0; i < com.ns && tip < 0; i++)
        for (int h = 0; h < com.npatt; h++)
            if (com.z[i][h] == 'N') tip = i;
    ASSERT_GE(tip, 0);
    // Tip vectors lie one after another in conP0, npatt * 4 numbers each. The copy is taken before
    // the move because a root's vector is computed from its sons, and writing it into this slice
    // would destroy the tip's data.
    const std::vector<double> data(com.conP0 + tip * com.npatt * 4, com.conP0 + (tip + 1) * com.npatt * 4);
    MoveRoot(tip);
    SetConPPointers();
    // HKY85 is time-reversible, so the place of the root changes the likelihood by rounding alone;
    // hence a tolerance and not equal bits.
    EXPECT_NEAR(liktest::MinusLnL(x), unrooted, 1e-8);
    EXPECT_EQ(std::vector<double>(com.conP0 + tip * com.npatt * 4, com.conP0 + (tip + 1) * com.npatt * 4),
              data);
}

TEST(TipConP, BranchListWithATipRootAndUnaryNodesGetsASliceForEveryNodeWithSons) {
    const std::string data = RandomAlignment(4, 50, 9, Bases::Uniform);
    // Tip 1 is the root; node 6 has one son. Four nodes with sons, one more than main sizes conP for.
    liktest::LoadAlignmentText(data);
    // The list gives 6 branches as father and son, numbered from 1, while nodes[] counts from 0.
    // Tip 1 is the father of 5, 5 of 6 and 7, 6 of tips 2 and 3, and 7 of tip 4 alone.
    FILE* f = testutil::TextFile("6  1 5  5 6  6 2  6 3  5 7  7 4\n");
    ReadaTreeB(f, 1);
    fclose(f);
    // Indexed by node from 0, with 0 for the root. Tip 4 has 0.1 and its one-son father 0.05,
    // which add up to the 0.15 of s4 in the tree text below.
    const double t[7] = {0, 0.2, 0.3, 0.1, 0.4, 0.15, 0.05};
    for (int i = 0; i < 7; i++) nodes[i].branch = t[i];
    std::vector<double> x = liktest::SetUp(hkyOneRate);
    EXPECT_GE(com.conPStore.size(), static_cast<size_t>(4) * com.npatt * 4);
    const double branchList = liktest::MinusLnL(x);
    liktest::LoadAlignmentText(data);
    liktest::ReadTreeText("(s1:0.4,(s2:0.2,s3:0.3):0.15,s4:0.15);");
    x = liktest::SetUp(hkyOneRate);
    EXPECT_NEAR(liktest::MinusLnL(x), branchList, 1e-9);
}

// Code between objective calls (the branch drivers' sides of a branch) reads block 0: every objective
// leaves the node pointers and scaleLog there, whether the categories' blocks are kept for the driver or
// only to be reused.
TEST(Likelihood, ObjectivesLeaveTheNodesOnBlockZero) {
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        liktest::LoadAlignmentText(RandomAlignment(250, 60, 4, Bases::Uniform));
        liktest::ReadTreeText(Caterpillar(250, 0.02));
        com.method = method;
        std::vector<double> x = liktest::SetUp(hkyGamma);
        com.method = 0;
        ASSERT_EQ(com.conPPerCategory, method);
        ASSERT_EQ(ConPBlockCount(), 4);
        ASSERT_GT(com.nScaledNodes, 0);
        std::vector<const double*> block0(static_cast<size_t>(tree.nnode));
        // Recorded right after SetUp, which leaves the pointers on block 0, and compared once the
        // objective has gone through its 4 categories.
        for (int i = 0; i < tree.nnode; i++) block0[i] = nodes[i].conP;
        const double* scaleLog0 = com.scaleLog;
        liktest::MinusLnL(x);
        for (int i = 0; i < tree.nnode; i++) EXPECT_EQ(nodes[i].conP, block0[i]) << i;
        EXPECT_EQ(com.scaleLog, scaleLog0);
        com.conPPerCategory = 0;
    }
}

// The same sequences under the names shifted by one: the same patterns, other data for every tip.
std::string RowsShifted(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
        lines.push_back(text.substr(at, eol - at));
    std::string out = lines[0] + "\n";
    const size_t n = lines.size() - 1;
    for (size_t i = 1; i <= n; i++) {
        const std::string& next = lines[i % n + 1];
        out.append(lines[i].substr(0, lines[i].find(' '))).append(next.substr(next.find(' '))).append("\n");
    }
    return out;
}

// A new data set read over the old one, the model and the buffers kept: every lnL is that of its data
// loaded alone, with one rate and with category blocks kept from call to call, clean and unclean.
TEST(StoredVectors, FollowEveryChangeOfTheData) {
    for (const bool withN : {false, true})
        for (const Model& m : {hkyOneRate, hkyGamma}) {
            SCOPED_TRACE(testing::Message() << (withN ? "unclean" : "clean") << ", K = " << m.ncatG);
            const std::string a = RandomAlignment(8, 60, 17, withN ? Bases::SomeN : Bases::Uniform),
                              b = RowsShifted(a);
            const std::string tree = Caterpillar(8, 0.1);
            double alone[2];
            for (int d = 0; d < 2; d++) {
                liktest::LoadAlignmentText(d ? b : a);
                liktest::ReadTreeText(tree);
                std::vector<double> x = liktest::SetUp(m);
                alone[d] = liktest::MinusLnL(x);
            }
            ASSERT_NE(alone[0], alone[1]);
            liktest::LoadAlignmentText(a);
            liktest::ReadTreeText(tree);
            std::vector<double> x = liktest::SetUp(m);
            ASSERT_EQ(com.cleandata, !withN);
            const int npatt = com.npatt;
            // The first 0 rereads the data already loaded; the later steps switch back and forth
            // with x kept from SetUp. InvalidateConP is not called, so the change of data has to
            // be noticed without it.
            for (int d : {0, 1, 0, 1}) {
                FILE* f = testutil::TextFile(d ? b : a);
                ASSERT_EQ(ReadSeq(nullptr, f, 0), 0);
                fclose(f);
                ASSERT_EQ(com.npatt, npatt);
                const double lnL = liktest::MinusLnL(x);
                EXPECT_TRUE(SameBits(lnL, alone[d])) << lnL << " " << alone[d];
            }
        }
}

} // namespace
