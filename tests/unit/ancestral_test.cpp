#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ancestral/ancestral.h"
#include "lik_fixture.h"
#include "testutil.h"
#include "vorlik.h"

namespace {

using liktest::Model;

// A tree of ns tips made by joining random pairs, unrooted at the top (three clades).
std::string RandomTree(int ns, unsigned seed) {
    testutil::Lcg rng(seed);
    std::vector<std::string> clades;
    for (int i = 1; i <= ns; i++) {
        char tip[32];
        snprintf(tip, sizeof tip, "s%d:0.05", i);
        clades.push_back(tip);
    }
    while (clades.size() > 3) {
        const size_t i = rng() % clades.size();
        std::string a = clades[i];
        clades.erase(clades.begin() + static_cast<long>(i));
        const size_t j = rng() % clades.size();
        std::string joined = "(";
        joined.append(a).append(",").append(clades[j]).append("):0.03");
        clades[j] = joined;
    }
    std::string text = "(";
    text.append(clades[0]).append(",").append(clades[1]).append(",").append(clades[2]).append(");");
    return text;
}

int64_t PathNodes(int u, int v) {
    std::vector<int> up;
    for (int a = u; a != -1; a = nodes[a].father) up.push_back(a);
    int64_t n = 0;
    for (int b = v;; b = nodes[b].father, n++) {
        auto it = std::find(up.begin(), up.end(), b);
        if (it != up.end()) return n + (it - up.begin()) + 1;
    }
}

struct NodeRun {
    std::vector<double> lnL;                // at every internal node
    std::vector<std::vector<double>> postP; // npatt x 4 per internal node
    int64_t computed = 0;
};

// The marginal posteriors node by node, as the reconstruction runs them, and the node vectors it computed.
NodeRun RunNodes(std::vector<double>& x) {
    const int P = com.npatt, nin = tree.nnode - com.ns;
    std::vector<double> fh(P), scaleC(std::max(P, com.ncatG)), postP(4 * P), bestProb(nin * P);
    std::vector<char> bestState(nin * P);
    double lnL = 0;
    if (!(com.ncatG > 1 && ConPBlockCount() >= com.ncatG))
        SiteLikelihoodsAnc(x.data(), &lnL, fh.data(), scaleC.data());
    NodeRun run;
    const int root0 = tree.root;
    const int64_t before = ConPNodesComputed();
    for (int i = com.ns; i < tree.nnode; i++) {
        PostProbNode(i, x.data(), fh.data(), scaleC.data(), &lnL, postP.data(), bestState.data(),
                     bestProb.data());
        run.lnL.push_back(-lnL);
        run.postP.push_back(postP);
    }
    run.computed = ConPNodesComputed() - before;
    std::memset(com.conPValid, 0, tree.nnode);
    MoveRoot(root0);
    return run;
}

// Every path of the posteriors gives, at every node, the log-likelihood of the tree. With one rate or with a
// block of conP per category, each re-rooting computes only the nodes on the path from the previous root.
TEST(MarginalReconstruction, EveryNodeGivesTheTreeLnLAtThePathCostOnALargeScaledTree) {
    struct Case {
        const char* path;
        int ncatG, method;
        bool oneBlock; // categories share one block of conP, as when memory is short
    };
    const Case cases[] = {{"one rate", 1, 0, false},
                          {"categories recomputed", 4, 0, true},
                          {"objective's category blocks", 4, 0, false},
                          {"branch drivers' category blocks", 4, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        liktest::LoadAlignmentText(
            testutil::RandomAlignment(300, 30, 7, testutil::Bases::Uniform, testutil::Generator::Lcg));
        liktest::ReadTreeText(RandomTree(300, 5));
        com.method = c.method;
        std::vector<double> x =
            liktest::SetUp(Model{HKY85, {0.3, 0.2, 0.3, 0.2}, {3}, c.ncatG, c.ncatG > 1 ? 0.5 : 0});
        if (c.oneBlock) {
            const ObjectiveFn f = com.lnLFunc;
            com.lnLFunc = lfun;
            SetConPPointers();
            com.lnLFunc = f;
        }
        ASSERT_GT(com.nScaledNodes, 0);
        ASSERT_EQ(com.conPPerCategory, c.method);
        ASSERT_EQ(ConPBlockCount(), c.oneBlock ? 1 : c.ncatG);
        const double lnL = -liktest::MinusLnL(x);
        int64_t path = 0;
        for (int i = com.ns, prev = tree.root; i < tree.nnode; prev = i++) path += PathNodes(prev, i);
        const NodeRun run = RunNodes(x);
        for (size_t i = 0; i < run.lnL.size(); i++)
            ASSERT_NEAR(run.lnL[i], lnL, 1e-8 * std::fabs(lnL)) << "node " << com.ns + i + 1;
        if (c.oneBlock) continue;
        EXPECT_EQ(run.computed, path * c.ncatG);
        // A few passes over the tree, not one per node.
        EXPECT_LT(run.computed, 4 * c.ncatG * (tree.nnode - com.ns));
    }
}

// The neighbours of every node of the current tree with the lengths of the branches between them.
std::vector<std::vector<std::pair<int, double>>> Neighbours() {
    std::vector<std::vector<std::pair<int, double>>> nb(static_cast<size_t>(tree.nnode));
    for (int i = 0; i < tree.nnode; i++) {
        if (i == tree.root) continue;
        nb[i].push_back({nodes[i].father, nodes[i].branch});
        nb[nodes[i].father].push_back({i, nodes[i].branch});
    }
    return nb;
}

// F81 by a plain pruning in long double on the tree rooted at node a, with the genes' frequencies (Mgene 2)
// and rates and the category rates as SetPar leaves them: per pattern the posterior of each state at a
// (npatt x 4) and through lnL the log-likelihood.
std::vector<double> F81Posteriors(const std::vector<std::vector<std::pair<int, double>>>& nb, int a,
                                  long double* lnL) {
    const int P = com.npatt, K = std::max(com.ncatG, 1);
    std::vector<double> post(4 * static_cast<size_t>(P));
    *lnL = 0;
    for (int h = 0; h < P; h++) {
        int g = 0;
        while (g + 1 < com.ngene && h >= com.geneStart[g + 1]) g++;
        const double* pi = com.Mgene == 2 ? com.geneFreqs[g] : com.pi;
        const long double beta = 1 / (1 - (pi[0] * pi[0] + pi[1] * pi[1] + pi[2] * pi[2] + pi[3] * pi[3]));
        long double w[4] = {}, total = 0;
        for (int r = 0; r < K; r++) {
            const double rate = com.ncatG > 1 ? com.catRate[r] : 1;
            // The probability of the data on u's side of the branch to v given state j at v.
            auto message = [&](auto&& self, int u, int v, double t, long double out[4]) -> void {
                long double d[4] = {1, 1, 1, 1};
                if (u < com.ns) {
                    for (int k = 0; k < 4; k++) d[k] = com.z[u][h] == k;
                } else {
                    for (const auto& [c, tc] : nb[u]) {
                        if (c == v) continue;
                        long double m[4];
                        self(self, c, u, tc, m);
                        for (int k = 0; k < 4; k++) d[k] *= m[k];
                    }
                }
                const long double e = std::exp(-beta * t * com.rgene[g] * rate);
                for (int j = 0; j < 4; j++) {
                    out[j] = 0;
                    for (int k = 0; k < 4; k++) out[j] += (pi[k] + ((j == k) - pi[k]) * e) * d[k];
                }
            };
            for (int j = 0; j < 4; j++) {
                long double v = (com.ncatG > 1 ? com.catFreq[r] : 1) * pi[j];
                for (const auto& [c, tc] : nb[a]) {
                    long double m[4];
                    message(message, c, a, tc, m);
                    v *= m[j];
                }
                w[j] += v;
                total += v;
            }
        }
        for (int j = 0; j < 4; j++) post[4 * static_cast<size_t>(h) + j] = static_cast<double>(w[j] / total);
        *lnL += com.fpatt[h] * std::log(total);
    }
    return post;
}

// Roots of two sons (as on every tree under a clock) and nodes of three to five sons at any depth, the tree
// re-rooted at every internal node in turn, with one rate and with categories on every path, and with genes
// of their own frequencies and rates: every node gives the tree's lnL and the posteriors of a pruning of the
// tree rooted there, and the vectors at the first root give the tree's lnL again afterwards.
TEST(MarginalReconstruction, EveryRootingOfRootedAndMultifurcatingTreesMatchesAPruning) {
    const char* trees[] = {
        "(((s1:0.1,s2:0.2):0.05,s3:0.1):0.04,((s4:0.1,s5:0.3):0.07,(s6:0.2,(s7:0.1,s8:0.15):0.03):0.06)"
        ":0.05);",
        "(s1:0.12,s2:0.1,(s3:0.1,(s4:0.1,s5:0.2,s6:0.1):0.05,(s7:0.1,s8:0.1):0.05):0.07);",
        "((s1:0.1,(s2:0.1,s3:0.2,s4:0.05,s5:0.1,s6:0.3):0.1):0.05,(s7:0.2,s8:0.1):0.1);",
        "(s1:0.1,(s2:0.1,(s3:0.1,s4:0.2,s5:0.1,s6:0.05):0.08):0.1,(s7:0.1,s8:0.2):0.05);",
    };
    struct Case {
        const char* path;
        int ncatG, method;
        bool oneBlock;
    };
    const Case cases[] = {{"one rate", 1, 0, false},
                          {"categories recomputed", 4, 0, true},
                          {"objective's category blocks", 4, 0, false},
                          {"branch drivers' category blocks", 4, 1, false}};
    const double freqs[2][4] = {{0.3, 0.25, 0.3, 0.15}, {0.15, 0.35, 0.2, 0.3}};
    for (const char* t : trees)
        for (const Case& c : cases)
            for (int Mgene : {0, 2}) {
                SCOPED_TRACE(testing::Message() << t << " " << c.path << " Mgene " << Mgene);
                liktest::LoadAlignmentText(testutil::RandomAlignment(8, 120, 3, testutil::Bases::Uniform));
                liktest::ReadTreeText(t);
                if (Mgene) {
                    com.ngene = 2;
                    com.Mgene = Mgene;
                    com.geneStart[1] = com.npatt / 3;
                    com.geneStart[2] = com.npatt;
                    for (int g = 0; g < 2; g++)
                        for (int j = 0; j < 4; j++) com.geneFreqs[g][j] = freqs[g][j];
                }
                com.method = c.method;
                std::vector<double> x =
                    liktest::SetUp(Model{F81, {0.2, 0.3, 0.1, 0.4}, {}, c.ncatG, c.ncatG > 1 ? 0.5 : 0});
                com.method = 0;
                if (Mgene) x[com.ntime] = 1.7;
                if (c.oneBlock) {
                    const ObjectiveFn f = com.lnLFunc;
                    com.lnLFunc = lfun;
                    SetConPPointers();
                    com.lnLFunc = f;
                }
                const double lnL = -liktest::MinusLnL(x);
                const auto nb = Neighbours();
                long double pruned = 0;
                F81Posteriors(nb, tree.root, &pruned);
                ASSERT_NEAR(lnL, static_cast<double>(pruned), 1e-9 * std::fabs(lnL));
                const NodeRun run = RunNodes(x);
                for (int i = com.ns; i < tree.nnode; i++) {
                    const std::vector<double> want = F81Posteriors(nb, i, &pruned);
                    EXPECT_NEAR(run.lnL[i - com.ns], lnL, 1e-8 * std::fabs(lnL)) << "node " << i + 1;
                    double worst = 0;
                    for (size_t k = 0; k < want.size(); k++)
                        worst = std::max(worst, std::fabs(run.postP[i - com.ns][k] - want[k]));
                    EXPECT_LT(worst, 1e-9) << "posteriors at node " << i + 1;
                }
                EXPECT_NEAR(-liktest::MinusLnL(x), lnL, 1e-9 * std::fabs(lnL));
            }
}

struct Posterior {
    const char *a, *b; // two tips whose last common ancestor is the node
    int site;          // 1-based
    double p[4];       // T C A G
};

struct Reference {
    const char* data;
    int ncatG;
    double pi[4];
    double lnL;
    std::vector<Posterior> rows;
};

int TipIndex(const char* name) {
    for (int i = 0; i < com.ns; i++)
        if (std::strcmp(com.seqName[i], name) == 0) return i;
    return -1;
}

int CommonAncestor(int u, int v) {
    std::vector<int> up;
    for (int a = u; a != -1; a = nodes[a].father) up.push_back(a);
    for (int b = v; b != -1; b = nodes[b].father)
        if (std::find(up.begin(), up.end(), b) != up.end()) return b;
    return -1;
}

// IQ-TREE 2.0.7 with the same fixed model and tree: iqtree2 -s DATA.phy -te DATA.tre -blfix -asr
// -m "HKY{4}+F{piA,piC,piG,piT}" (+G4{0.5} with ncatG 4); its A C G T columns reordered to T C A G and its
// nodes matched to these by the tips on each side. Per alignment the four least resolved nodes and two more.
const Reference references[] = {
    {"primates",
     1,
     {0.1844779797, 0.4016014783, 0.3748075146, 0.0391130274},
     -3003.8385,
     {{"Orang", "Gorilla", 191, {0.28283, 0.30803, 0.20801, 0.20113}},
      {"Gibbon", "Orang", 191, {0.16841, 0.27139, 0.34869, 0.21151}},
      {"Jpn_Macaq", "Gibbon", 230, {0.16449, 0.37405, 0.37178, 0.08968}},
      {"Squir_Monk", "Jpn_Macaq", 38, {0.17893, 0.38889, 0.38305, 0.04913}},
      {"Gorilla", "Chimp", 87, {0.53497, 0.46146, 0.00324, 0.00034}},
      {"Crab_E_Mac", "BarbMacaq", 12, {0.37020, 0.62795, 0.00167, 0.00017}}}},
    {"primates",
     4,
     {0.1844779797, 0.4016014783, 0.3748075146, 0.0391130274},
     -2853.7567,
     {{"Gibbon", "Orang", 186, {0.06482, 0.34156, 0.23230, 0.36132}},
      {"Orang", "Gorilla", 227, {0.26937, 0.36195, 0.34707, 0.02161}},
      {"Bovine", "Lemur", 163, {0.26913, 0.37221, 0.33091, 0.02776}},
      {"Jpn_Macaq", "Gibbon", 149, {0.16012, 0.32692, 0.37302, 0.13994}},
      {"Gorilla", "Chimp", 87, {0.76910, 0.22902, 0.00170, 0.00018}},
      {"Crab_E_Mac", "BarbMacaq", 12, {0.27086, 0.72642, 0.00246, 0.00026}}}},
    {"woodmouse",
     1,
     {0.3061238692, 0.2613082811, 0.3065414057, 0.1260264440},
     -1771.0459,
     {{"No304", "No0913S", 963, {0.00007, 0.00006, 0.50037, 0.49949}},
      {"No305", "No304", 35, {0.00013, 0.00011, 0.62134, 0.37842}},
      {"No0909S", "No1208S", 962, {0.98870, 0.00798, 0.00235, 0.00097}},
      {"No0909S", "No1007S", 962, {0.98979, 0.00721, 0.00212, 0.00087}},
      {"No0909S", "No1007S", 272, {1.00000, 0.00000, 0.00000, 0.00000}},
      {"No0906S", "No0908S", 641, {0.00000, 0.00000, 1.00000, 0.00000}}}},
    {"woodmouse",
     4,
     {0.3061238692, 0.2613082811, 0.3065414057, 0.1260264440},
     -1762.4403,
     {{"No304", "No0913S", 963, {0.00017, 0.00014, 0.50072, 0.49897}},
      {"No305", "No304", 35, {0.00028, 0.00024, 0.62161, 0.37787}},
      {"No0906S", "No0910S", 306, {0.00000, 0.00000, 0.97226, 0.02774}},
      {"No0909S", "No1208S", 963, {0.00529, 0.00451, 0.98158, 0.00861}},
      {"No0909S", "No1007S", 272, {1.00000, 0.00000, 0.00000, 0.00000}},
      {"No0906S", "No0908S", 641, {0.00000, 0.00000, 1.00000, 0.00000}}}},
    {"laurasiatherian",
     1,
     {0.2646690716, 0.1990790627, 0.3321866237, 0.2040652420},
     -53534.2272,
     {{"Dog", "HarbSeal", 1189, {0.30638, 0.23534, 0.31334, 0.14494}},
      {"Bandicoot", "Opposum", 87, {0.19668, 0.34434, 0.23974, 0.21924}},
      {"Hedghog", "Gymnure", 2184, {0.31366, 0.01067, 0.32896, 0.34671}},
      {"Horse", "WhiteRhino", 136, {0.34704, 0.19629, 0.21547, 0.24120}},
      {"Wallaroo", "Bandicoot", 254, {0.00000, 0.00000, 0.00006, 0.99994}},
      {"Mole", "Shrew", 649, {0.00000, 0.00000, 0.00003, 0.99997}}}},
    {"laurasiatherian",
     4,
     {0.2646690716, 0.1990790627, 0.3321866237, 0.2040652420},
     -45447.8487,
     {{"Dog", "HarbSeal", 1189, {0.29223, 0.26738, 0.29642, 0.14396}},
      {"Baboon", "Human", 3141, {0.15233, 0.28069, 0.25925, 0.30773}},
      {"Aardvark", "Tenrec", 883, {0.29485, 0.28054, 0.10543, 0.31918}},
      {"GuineaPig", "CaneRat", 925, {0.30192, 0.32953, 0.26021, 0.10834}},
      {"Wallaroo", "Bandicoot", 254, {0.00000, 0.00000, 0.00004, 0.99996}},
      {"Mole", "Shrew", 649, {0.00000, 0.00000, 0.00000, 1.00000}}}},
};

TEST(MarginalReconstruction, PosteriorsEqualThoseOfAnIndependentProgram) {
    for (const Reference& ref : references) {
        // With categories both the per-node recomputation and the kept blocks.
        for (bool oneBlock : ref.ncatG > 1 ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
            SCOPED_TRACE(testing::Message()
                         << ref.data << " ncatG " << ref.ncatG << " one block " << oneBlock);
            liktest::LoadAlignment(std::string(ref.data) + ".phy");
            liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture(std::string(ref.data) + ".tre")));
            std::vector<double> x = liktest::SetUp(Model{HKY85,
                                                         {ref.pi[0], ref.pi[1], ref.pi[2], ref.pi[3]},
                                                         {4},
                                                         ref.ncatG,
                                                         ref.ncatG > 1 ? 0.5 : 0});
            if (oneBlock) {
                const ObjectiveFn f = com.lnLFunc;
                com.lnLFunc = lfun;
                SetConPPointers();
                com.lnLFunc = f;
            }
            EXPECT_NEAR(-liktest::MinusLnL(x), ref.lnL, 1e-3);
            std::vector<int> anc;
            for (const Posterior& row : ref.rows)
                anc.push_back(CommonAncestor(TipIndex(row.a), TipIndex(row.b)));
            const NodeRun run = RunNodes(x);
            for (size_t r = 0; r < ref.rows.size(); r++) {
                const Posterior& row = ref.rows[r];
                ASSERT_GE(anc[r], com.ns) << row.a << " " << row.b;
                const double* p = run.postP[anc[r] - com.ns].data() + 4 * com.pose[row.site - 1];
                for (int j = 0; j < 4; j++)
                    EXPECT_NEAR(p[j], row.p[j], 1e-4)
                        << row.a << " " << row.b << " site " << row.site << " state " << j;
            }
        }
    }
}

// F81 on a star of three tips: the posterior at the centre is pi_j prod_i P_j,x_i(t_i) over its sum, with
// P_jk(t) = pi_k + (delta_jk - pi_k) exp(-t / (1 - sum pi^2)).
TEST(MarginalReconstruction, StarOfThreeTipsHasTheClosedForm) {
    liktest::LoadAlignmentText("3 4\na  TCAG\nb  TTAC\nc  CGAA\n");
    liktest::ReadTreeText("(a:0.1,b:0.4,c:0.9);");
    const double pi[4] = {0.1, 0.2, 0.3, 0.4};
    std::vector<double> x = liktest::SetUp(Model{F81, {pi[0], pi[1], pi[2], pi[3]}, {}, 1, 0});
    const double t[3] = {0.1, 0.4, 0.9};
    const double beta = 1 / (1 - (0.01 + 0.04 + 0.09 + 0.16));
    const char* seqs[3] = {"TCAG", "TTAC", "CGAA"};
    const NodeRun run = RunNodes(x);
    for (int k = 0; k < 4; k++) {
        double w[4], sum = 0;
        for (int j = 0; j < 4; j++) {
            w[j] = pi[j];
            for (int i = 0; i < 3; i++) {
                const int s = static_cast<int>(std::strchr("TCAG", seqs[i][k]) - "TCAG");
                w[j] *= pi[s] + ((j == s) - pi[s]) * std::exp(-beta * t[i]);
            }
            sum += w[j];
        }
        for (int j = 0; j < 4; j++) EXPECT_NEAR(run.postP[0][4 * com.pose[k] + j], w[j] / sum, 1e-12) << k;
    }
}

// Two tips of different states on equal branches under JC69 leave their two states equally probable at the
// root: the best state is the one earlier in T C A G, whichever tip holds it.
TEST(MarginalReconstruction, EqualPosteriorsReportTheEarliestState) {
    liktest::LoadAlignmentText("2 6\na  TCGACG\nb  CTAGGC\n");
    liktest::ReadTreeText("(a:0.2,b:0.2);");
    std::vector<double> x = liktest::SetUp(Model{JC69, {0.25, 0.25, 0.25, 0.25}, {}, 1, 0});
    const int P = com.npatt;
    std::vector<double> fh(P), postP(4 * P), bestProb(P);
    std::vector<char> bestState(P);
    double lnL = 0;
    SiteLikelihoodsAnc(x.data(), &lnL, fh.data(), nullptr);
    PostProbNode(tree.root, x.data(), fh.data(), nullptr, &lnL, postP.data(), bestState.data(),
                 bestProb.data());
    const int expected[6] = {0, 0, 2, 2, 1, 1}; // TC CT GA AG CG GC
    for (int k = 0; k < 6; k++) {
        const int h = com.pose[k];
        EXPECT_EQ(postP[4 * h + expected[k]], bestProb[h]) << k;
        EXPECT_EQ(bestState[h], expected[k]) << k;
    }
}

} // namespace
