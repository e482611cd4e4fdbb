#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tree_fixture.h"
#include "vorlik.h"

namespace {

// Four tips on ((1,2),3,4): the root is node 5, the inner node 6; five branches of length 0.1.
void SetModel(int model) {
    treetest::SetNumberedTips(4);
    ASSERT_EQ(treetest::ReadTree("((1,2),3,4);").status, 0);
    for (int i = 0; i < tree.nnode; i++) nodes[i].branch = 0.1;
    com.model = model;
    com.ntime = tree.nbranch;
    com.fix_rho = 1;
    const double pi[4] = {0.2, 0.2, 0.3, 0.3};
    CopyVec(pi, com.pi, 4);
}

std::string Report(std::vector<double> x) {
    return testutil::Printed([&](FILE* f) { PrintParDetails(f, x.data(), nullptr); });
}

const std::string head = "\nDetailed output identifying parameters\n";
const std::vector<double> branches(5, 0.1);

std::vector<double> With(std::vector<double> rest) {
    std::vector<double> x = branches;
    x.insert(x.end(), rest.begin(), rest.end());
    return x;
}

TEST(ParameterReport, KappaModelsNameTheirParameters) {
    SetModel(HKY85);
    com.nrate = 1;
    EXPECT_EQ(Report(With({5})),
              head + "\nParameters (kappa) in the rate matrix (HKY85) (see the documentation of the "
                     "substitution models):\n  5.00000\n\n");

    // Under a clock the gene rates are the clock report's, but kappa still comes after them.
    com.clock = 1;
    com.ngene = 2;
    com.nGeneRate = 1;
    com.ntime = 2;
    EXPECT_EQ(Report({0.5, 0.6, 1.7, 5}),
              head + "\nParameters (kappa) in the rate matrix (HKY85) (see the documentation "
                     "of the substitution models):\n  5.00000\n\n");

    // REV: no "(kappa)", no row of the five rates; the rate matrix follows.
    SetModel(REV);
    com.nrate = 5;
    std::string r = Report(With({1, 0.5, 0.25, 0.125, 2}));
    EXPECT_EQ(r.rfind(head +
                          "\nParameters  in the rate matrix (REV) (see the documentation of the substitution "
                          "models):\n\nRate parameters:    1.00000  0.50000  0.25000  0.12500  2.00000\n"
                          "Base frequencies:   0.20000  0.20000  0.30000  0.30000\nRate matrix Q",
                      0),
              0u)
        << r;

    // Three genes with a kappa each (Mgene 4).
    SetModel(K80);
    com.ngene = 3;
    com.Mgene = 4;
    com.nrate = 3;
    EXPECT_EQ(Report(With({2, 3, 4})),
              head + "\nParameters (kappa) in the rate matrix (K80) (see the documentation of "
                     "the substitution models):\n\nGene #1:   2.00000\nGene #2:   3.00000"
                     "\nGene #3:   4.00000\n\n");
}

TEST(ParameterReport, KappaPerBranchWithItsTransitionsAndTransversions) {
    // F84, pi (0.2, 0.2, 0.3, 0.3), kappa 2, t 0.1: kappaY = 6, kappaR = 4.333, S = 1.26, V = 0.48, so
    // 0.1 * S / (S + V) = 0.07241 transitions and 0.02759 transversions; the gamma shape follows the kappas.
    SetModel(F84);
    com.nhomo = 2;
    com.nrate = 5;
    com.alpha = 0.5;
    com.nAlphaPar = 1;
    com.fix_alpha = 0;
    com.ncatG = 2;
    com.catRate[0] = 0.25;
    com.catRate[1] = 1.75;
    com.catFreq[0] = com.catFreq[1] = 0.5;
    std::string r = Report(With({2, 2, 2, 2, 2, 0.7}));
    const std::string line = "  0.10000  2.00000   0.07241  0.02759\n";
    EXPECT_EQ(
        r, head +
               "\nParameters (kappa) in the rate matrix (F84) (see the documentation of the substitution "
               "models):\n\nbranch         t    kappa      TS     TV\n" +
               " 5..6  " + line + " 6..1  " + line + " 6..2  " + line + " 5..3  " + line + " 5..4  " + line +
               "\n\nalpha (gamma, K=2) =  0.70000\nrate:   0.25000  1.75000\nfreq:   0.50000  0.50000\n\n");
    EXPECT_EQ(com.alpha, 0.7);
}

TEST(ParameterReport, RateClassesWithTheirTransitionMatrix) {
    // As the control file leaves the options for nparK 3: kappa and alpha fixed, rho 0.4.
    SetModel(JC69);
    com.fix_kappa = 1;
    com.nparK = 3;
    com.ncatG = 3;
    com.alpha = 0.5;
    com.rho = 0.4;
    const double rates[3] = {0.5, 1, 1.5}, freqs[3] = {0.25, 0.5, 0.25};
    const double MK[9] = {0.5, 0.25, 0.25, 0.25, 0.5, 0.25, 0.25, 0.25, 0.5};
    CopyVec(rates, com.catRate, 3);
    CopyVec(freqs, com.catFreq, 3);
    CopyVec(MK, com.MK, 9);
    EXPECT_EQ(Report(branches), head +
                                    "\nrate:  0.50000  1.00000  1.50000\nfreq:  0.25000  0.50000  0.25000\n"
                                    "transition probabilities between rate categories:\n"
                                    "  0.50000  0.25000  0.25000\n  0.25000  0.50000  0.25000\n"
                                    "  0.25000  0.25000  0.50000\n\n");
}

TEST(ParameterReport, CompositionCarriedDownTheTree) {
    // HKY85 along each branch with the node's own frequencies and kappa; rows by scipy.linalg.expm of the
    // scaled rate matrices, multiplied down from the root.
    SetModel(HKY85);
    const double rootPi[4] = {0.1, 0.2, 0.3, 0.4}, equal[4] = {0.25, 0.25, 0.25, 0.25};
    const double tip0Pi[4] = {0.4, 0.3, 0.2, 0.1}, tip2Pi[4] = {0.3, 0.3, 0.2, 0.2};
    CopyVec(rootPi, nodes[4].pi, 4);
    CopyVec(equal, nodes[5].pi, 4);
    CopyVec(tip0Pi, nodes[0].pi, 4);
    CopyVec(tip2Pi, nodes[2].pi, 4);
    for (int i : {1, 3}) CopyVec(equal, nodes[i].pi, 4);
    nodes[5].kappa = 2, nodes[5].branch = 0.3;
    nodes[0].kappa = 4, nodes[0].branch = 0.5;
    nodes[2].kappa = 3, nodes[2].branch = 0.2;
    nodes[1].kappa = nodes[3].kappa = 1;
    const double expected[4][4] = {{0.1, 0.2, 0.3, 0.4},
                                   {0.144036770351, 0.207799585513, 0.292200414487, 0.355963229649},
                                   {0.23536802927, 0.212992526441, 0.29226158024, 0.259377864049},
                                   {0.136753636054, 0.207278394852, 0.290410119893, 0.365557849201}};
    const int node[4] = {4, 5, 0, 2};
    // With fix_kappa the nodes hold the one shared estimate; the control-file kappa plays no part.
    com.kappa = 9;
    for (int fixKappa : {0, 1}) {
        com.fix_kappa = fixKappa;
        std::vector<double> table(24, -1);
        ASSERT_EQ(OldDistributions(tree.root, table.data()), 0);
        for (int r = 0; r < 4; r++)
            for (int j = 0; j < 4; j++)
                EXPECT_NEAR(table[node[r] * 4 + j], expected[r][j], 1e-11) << fixKappa << node[r] << j;
    }
    com.fix_kappa = 0;

    std::vector<double> table(24, -1);
    com.alpha = 0.5;
    EXPECT_EQ(OldDistributions(tree.root, table.data()), -1);
    com.alpha = 0;
    com.model = TN93;
    EXPECT_EQ(OldDistributions(tree.root, table.data()), -1);
}

} // namespace
