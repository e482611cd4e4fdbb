// The input of the multi-locus dating: master tree and calibrations, loci, gene trees, the current locus.
#include "dating_fixture.h"
#include "lik_fixture.h"
#include "tree_fixture.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace datingtest;
using testutil::Fixture;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

TEST(DatingInput, CalibrationTypesFromTheMasterTree) {
    // Gamma fit of '>0.5=0.6<0.8' (mode 0.6, 2.5% and 97.5% points 0.5 and 0.8): the shape that minimises the
    // fit's criterion and its probabilities below, between and below the upper point, from scipy 1.10.1
    // (gamma.cdf on a fine grid of shapes, refined by minimize_scalar).
    const double a = 83.39446, b = 137.32410;
    struct Case {
        const char* suffix; // written after the clause (Human, Chimp)
        int type;
        double bound0, bound1, age;
    };
    const Case cases[] = {
        {">0.5=0.6<0.8", 4, a, b, 0.6}, {">0.5", 1, 0.5, 0, 0},      {"<0.8", 2, 0, 0.8, 0},
        {">0.5<0.8", 3, 0.5, 0.8, 0},   {"=0.6", 0, 0, 0, 0.6},     {">0.5=0.6", 1, 0.5, 0, 0.6},
    };
    TempDir d;
    WriteFile(d.file("loci.txt"), LocusOf({"Human", "Chimp", "Gorilla", "Orang"}));
    for (const auto& c : cases) {
        WriteFile(d.file("master.tre"),
                  std::string("4 1\n(((Human, Chimp) ") + c.suffix + ", Gorilla), Orang);\n");
        std::string out;
        ReadLoci(d, d.file("master.tre"), d.file("loci.txt"), 1, Options{}, &out);
        const int node = speciesTree.nodes[0].father; // Human and Chimp are the first two species
        const SpeciesNode& sn = speciesTree.nodes[node];
        EXPECT_EQ(sn.fossil, c.type) << c.suffix;
        EXPECT_EQ(sn.usefossil, c.type != 0) << c.suffix;
        EXPECT_EQ(speciesTree.nfossil, c.type != 0) << c.suffix;
        EXPECT_NEAR(sn.fossilBound[0], c.bound0, 1e-5 * c.bound0) << c.suffix;
        EXPECT_NEAR(sn.fossilBound[1], c.bound1, 1e-5 * c.bound1) << c.suffix;
        EXPECT_DOUBLE_EQ(sn.age, c.age) << c.suffix;
        if (c.type == 4) {
            EXPECT_NEAR((sn.fossilBound[0] - 1) / sn.fossilBound[1], 0.6, 1e-12);
            EXPECT_NE(out.find("CDFs (0.046249 0.950000 0.996249)"), std::string::npos) << out;
        }
        for (int i = 0; i < speciesTree.nnode; i++)
            EXPECT_EQ(speciesTree.nodes[i].fossil, i == node ? c.type : 0) << c.suffix << " node " << i;
    }

    // Lengths after ':' stand where lower bounds stand: every node that has one carries a lower bound.
    WriteFile(d.file("master.tre"), "4 1\n(((Human: 0.1, Chimp: 0.2): 0.3, Gorilla: 0.4): 0.5, Orang: 0.6);\n");
    ReadLoci(d, d.file("master.tre"), d.file("loci.txt"), 1, Options{});
    int lower = 0;
    for (int i = 0; i < speciesTree.nnode; i++) {
        if (i == speciesTree.root) continue;
        EXPECT_EQ(speciesTree.nodes[i].fossil, 1) << i;
        EXPECT_GT(speciesTree.nodes[i].fossilBound[0], 0.05) << i;
        lower++;
    }
    EXPECT_EQ(lower, 6);
    EXPECT_EQ(speciesTree.nfossil, 6);
}

// The clades of the current tree below its root, each as its sorted tip names.
std::set<std::string> Clades() {
    std::set<std::string> clades;
    for (int i = com.ns; i < tree.nnode; i++) {
        if (i == tree.root) continue;
        std::vector<std::string> names;
        std::vector<int> stack{i};
        while (!stack.empty()) {
            int v = stack.back();
            stack.pop_back();
            if (nodes[v].nson == 0) names.push_back(com.seqName[v]);
            for (int j = 0; j < nodes[v].nson; j++) stack.push_back(nodes[v].sons[j]);
        }
        std::sort(names.begin(), names.end());
        std::string s;
        for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
        clades.insert(s);
    }
    return clades;
}

// The most recent common ancestor of two master nodes, from the species records.
int MasterAncestor(int a, int b) {
    std::set<int> up;
    for (int v = a; v != -1; v = speciesTree.nodes[v].father) up.insert(v);
    for (int v = b;; v = speciesTree.nodes[v].father)
        if (up.count(v)) return v;
}

TEST(DatingInput, GeneTreesArePrunedMasterTrees) {
    // Clades of the master tree pruned to each locus's species by R ape 5.7 keep.tip (every internal node
    // but the root, tips sorted by name).
    const std::vector<std::set<std::string>> expected = {
        {"BarbMacaq Chimp Crab_E_Mac Gibbon Gorilla Human Jpn_Macaq Lemur Mouse Orang Rhesus_Mac Squir_Monk Tarsier",
         "BarbMacaq Chimp Crab_E_Mac Gibbon Gorilla Human Jpn_Macaq Lemur Orang Rhesus_Mac Squir_Monk Tarsier",
         "BarbMacaq Chimp Crab_E_Mac Gibbon Gorilla Human Jpn_Macaq Orang Rhesus_Mac Squir_Monk Tarsier",
         "BarbMacaq Chimp Crab_E_Mac Gibbon Gorilla Human Jpn_Macaq Orang Rhesus_Mac Squir_Monk",
         "BarbMacaq Chimp Crab_E_Mac Gibbon Gorilla Human Jpn_Macaq Orang Rhesus_Mac",
         "BarbMacaq Crab_E_Mac Jpn_Macaq Rhesus_Mac", "BarbMacaq Crab_E_Mac Rhesus_Mac", "BarbMacaq Crab_E_Mac",
         "Chimp Gibbon Gorilla Human Orang", "Chimp Gorilla Human Orang", "Chimp Gorilla Human", "Chimp Human"},
        {"BarbMacaq Chimp Crab_E_Mac Gibbon Human Jpn_Macaq Mouse Orang Rhesus_Mac Squir_Monk",
         "BarbMacaq Chimp Crab_E_Mac Gibbon Human Jpn_Macaq Orang Rhesus_Mac Squir_Monk",
         "BarbMacaq Chimp Crab_E_Mac Gibbon Human Jpn_Macaq Orang Rhesus_Mac",
         "BarbMacaq Crab_E_Mac Jpn_Macaq Rhesus_Mac", "BarbMacaq Crab_E_Mac Rhesus_Mac", "BarbMacaq Crab_E_Mac",
         "Chimp Gibbon Human Orang", "Chimp Human Orang", "Chimp Human"},
        {"Crab_E_Mac Gorilla Human Lemur Orang Rhesus_Mac Squir_Monk Tarsier",
         "Crab_E_Mac Gorilla Human Orang Rhesus_Mac Squir_Monk", "Crab_E_Mac Gorilla Human Orang Rhesus_Mac",
         "Crab_E_Mac Gorilla Human Orang Rhesus_Mac Squir_Monk Tarsier", "Crab_E_Mac Rhesus_Mac",
         "Gorilla Human Orang", "Gorilla Human"},
        // Without the two outgroups the gene tree's root is a node deep inside the master tree.
        {"BarbMacaq Chimp Gibbon Gorilla Human Jpn_Macaq Orang Rhesus_Mac Squir_Monk Tarsier",
         "BarbMacaq Chimp Gibbon Gorilla Human Jpn_Macaq Orang Rhesus_Mac Squir_Monk",
         "BarbMacaq Chimp Gibbon Gorilla Human Jpn_Macaq Orang Rhesus_Mac", "BarbMacaq Jpn_Macaq Rhesus_Mac",
         "BarbMacaq Rhesus_Mac", "Chimp Gibbon Gorilla Human Orang", "Chimp Gorilla Human Orang",
         "Chimp Gorilla Human", "Chimp Human"},
    };
    TempDir d;
    ReadLoci(d, Fixture("primates_master.tre"), Fixture("primates_loci.phy"), 4, Options{});
    ASSERT_EQ(nLoci, 4);
    const auto sets = DataSets(ReadFile(Fixture("primates_loci.phy")));
    EXPECT_EQ(com.cleandata, 0); // the second and fourth loci hold a gap
    for (int k = 0; k < nLoci; k++) {
        testing::internal::CaptureStdout();
        AllocLocusConP();
        SelectLocus(k, 0, 0, 1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(static_cast<int>(geneTrees[k].size()), 2 * locusNs[k] - 1) << k;
        EXPECT_EQ(tree.nnode, 2 * locusNs[k] - 1);
        EXPECT_EQ(Clades(), expected[k]) << "locus " << k + 1;
        EXPECT_EQ(locusCleandata[k], k == 0 || k == 2);
        // Tip i is sequence i of the locus, standing for the species of that name.
        std::istringstream in(sets[k]);
        std::string line;
        std::getline(in, line);
        for (int i = 0; i < com.ns; i++) {
            std::getline(in, line);
            EXPECT_EQ(line.substr(0, line.find(' ')), speciesTree.nodes[nodes[i].ipop].name) << k << " " << i;
        }
        // An internal node stands for the master node where the lineages of its two sons meet.
        for (int i = com.ns; i < tree.nnode; i++) {
            auto anyTip = [&](int v) {
                while (nodes[v].nson) v = nodes[v].sons[0];
                return nodes[v].ipop;
            };
            auto otherTip = [&](int v) {
                while (nodes[v].nson) v = nodes[v].sons[nodes[v].nson - 1];
                return nodes[v].ipop;
            };
            const int m = MasterAncestor(anyTip(nodes[i].sons[0]), otherTip(nodes[i].sons[1]));
            EXPECT_EQ(nodes[i].ipop, m) << "locus " << k + 1 << " node " << i;
            EXPECT_EQ(nodes[i].age, speciesTree.nodes[m].age);
        }
    }
}

TEST(DatingInput, ASelectedLocusIsAnOrdinaryDataSet) {
    // The lnL of each locus at given branch lengths, computed while all loci share their blocks, equals that of
    // the same alignment and tree read alone as one data set with the lengths fixed.
    struct Case {
        int locus;
        Options o;
    };
    const Case cases[] = {
        {0, {HKY85, 1, "3.5", "0", 1}}, // clean
        {1, {HKY85, 1, "3.5", "0", 1}}, // a gap
        {3, {K80, 1, "2.5", "0", 1}},   // a gap, tip vectors after those of locus 2
        {1, {K80, 1, "2.5", "0.4", 4}},
        {2, {HKY85, 1, "4", "0.6", 5}},
    };
    const auto sets = DataSets(ReadFile(Fixture("primates_loci.phy")));
    for (const auto& c : cases) {
        TempDir d;
        ReadLoci(d, Fixture("primates_master.tre"), Fixture("primates_loci.phy"), 4, c.o);
        testing::internal::CaptureStdout();
        AllocLocusConP();
        testing::internal::GetCapturedStdout();
        com.lnLFunc = com.alpha ? lfundG : lfun;
        std::vector<double> x(NP, 0);
        std::vector<double> all;
        // Every locus in turn, then back: loci sharing the blocks must not disturb each other's vectors.
        for (int pass = 0; pass < 2; pass++)
            for (int j = 0; j < nLoci; j++) {
                const int k = pass ? nLoci - 1 - j : j;
                SelectLocus(k, 0, 1, 1);
                for (int i = 0; i < tree.nnode; i++)
                    if (i != tree.root) nodes[i].branch = 0.02 + 0.01 * (i % 7);
                all.push_back(com.lnLFunc(x.data(), -1));
            }
        for (int k = 0; k < nLoci; k++) EXPECT_EQ(all[k], all[2 * nLoci - 1 - k]) << "locus " << k + 1;
        SelectLocus(c.locus, 0, 1, 1);
        const std::string treeText = treetest::WriteTree(1, TREE_LENGTHS);
        const double dating = all[c.locus];

        liktest::LoadAlignmentText(sets[c.locus]);
        FILE* f = tmpfile();
        testing::internal::CaptureStdout();
        com.model = c.o.model;
        com.nhomo = c.o.model == K80 ? -1 : 0;
        CountFrequencies(f);
        testing::internal::GetCapturedStdout();
        fclose(f);
        liktest::ReadTreeText(treeText);
        liktest::Model m{c.o.model, {com.pi[0], com.pi[1], com.pi[2], com.pi[3]}, {std::stod(c.o.kappa)},
                         c.o.ncatG, std::stod(c.o.alpha)};
        std::vector<double> y = liktest::SetUp(m);
        EXPECT_NEAR(dating, liktest::MinusLnL(y), 1e-9 * std::fabs(dating)) << "locus " << c.locus + 1;
    }
}

TEST(DatingInput, AOneRateLocusIsUntouchedByAnEarlierGammaRun) {
    // A gamma evaluation leaves the rate factor at its last category; a one-rate dating run read after it in
    // the same process must start from a factor of one again.
    const Options o{HKY85, 1, "3.5", "0", 1};
    auto locusLnL = [&]() {
        TempDir d;
        ReadLoci(d, Fixture("primates_master.tre"), Fixture("primates_loci.phy"), 4, o);
        testing::internal::CaptureStdout();
        AllocLocusConP();
        testing::internal::GetCapturedStdout();
        com.lnLFunc = lfun;
        std::vector<double> x(NP, 0);
        SelectLocus(0, 0, 1, 1);
        for (int i = 0; i < tree.nnode; i++)
            if (i != tree.root) nodes[i].branch = 0.02 + 0.01 * (i % 7);
        return com.lnLFunc(x.data(), -1);
    };
    const double first = locusLnL();
    const std::string treeText = treetest::WriteTree(1, TREE_LENGTHS);

    liktest::LoadAlignmentText(DataSets(ReadFile(Fixture("primates_loci.phy")))[0]);
    liktest::ReadTreeText(treeText);
    std::vector<double> y = liktest::SetUp({HKY85, {0.25, 0.25, 0.25, 0.25}, {3.5}, 4, 0.5});
    ASSERT_EQ(com.lnLFunc, lfundG);
    liktest::MinusLnL(y);
    ASSERT_NE(siteRateFactor, 1.0);

    EXPECT_TRUE(liktest::SameBits(locusLnL(), first));
}

TEST(DatingInput, EveryLocusStartsFromTheControlFile) {
    struct Case {
        Options o;
        std::vector<double> kappa, alpha;
    };
    const Case cases[] = {
        {{K80, 1, "2 3", "0", 1}, {2, 3, 3, 3}, {0, 0, 0, 0}}, // a short list is padded with its last value
        {{HKY85, 1, "2 3 4 5 6", "0", 1}, {2, 3, 4, 5}, {0, 0, 0, 0}},
        {{JC69, 1, "2 3", "0", 1}, {1, 1, 1, 1}, {0, 0, 0, 0}}, // no transitions apart: kappa 1
        {{HKY85, 0, "4", "0", 1}, {4, 4, 4, 4}, {0, 0, 0, 0}},
        {{K80, 1, "2", "0.5 0.7", 4}, {2, 2, 2, 2}, {0.5, 0.7, 0.7, 0.7}},
    };
    for (const auto& c : cases) {
        TempDir d;
        ReadLoci(d, Fixture("primates_master.tre"), Fixture("primates_loci.phy"), 4, c.o);
        for (int k = 0; k < nLoci; k++) {
            EXPECT_EQ(locusKappa[k], c.kappa[k]) << c.o.kappa << " locus " << k + 1;
            EXPECT_EQ(locusAlpha[k], c.alpha[k]) << c.o.alpha << " locus " << k + 1;
        }
    }
}

TEST(DatingInput, RefusedInput) {
    struct Case {
        const char* master;
        const char* loci;
        int ndata;
        const char* message;
    };
    const Case cases[] = {
        {"4 1\n(((Human, Chimp), Gorilla), Orang);\n", "", 501, "at most 500 can be analysed together"},
        {"4 1\n(((Human, Chimp), Gorilla), Orang);\n", "1 5\nHuman  ACGTA\n", 1,
         "locus 1: it has 1 sequence; a locus needs at least two"},
        {"4 1\n(((Human, Chimp), Gorilla), Orang);\n", "3 5\nHuman  ACGTA\nChimp  ACGTT\nHuman  ACGTC\n", 1,
         "locus 1: sequences 1 and 3 are both named Human"},
        {"4 1\n(((Human, Chimp), Gorilla), Orang);\n", "2 5\nHuman  ACGTA\nBonobo  ACGTT\n", 1,
         "species Bonobo not found in master tree"},
        {"4 1\n((Human, Chimp, Gorilla), Orang);\n", "2 5\nHuman  ACGTA\nChimp  ACGTT\n", 1,
         "check and think about multificating trees."},
    };
    for (const auto& c : cases) {
        TempDir d;
        WriteFile(d.file("master.tre"), c.master);
        WriteFile(d.file("loci.txt"), c.loci);
        EXPECT_STOPS(ReadLoci(d, d.file("master.tre"), d.file("loci.txt"), c.ndata, Options{}, nullptr, false),
                     c.message)
            << c.message;
    }
}

} // namespace
