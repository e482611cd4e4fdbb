/*
 * Checks how a model's free parameters are packed into one vector x, started, bounded and unpacked
 * again. A test loads a small random alignment and a tree, copies an Options into the global com
 * with Apply, and lets InitParameters set the block sizes and starting values. SetPar or
 * SetGenePar then turns an edited x into frequencies, eigenvalues, rates and transition matrices,
 * which the test reads back from globals. The blocks lie in a fixed order: branch lengths, gene
 * rates, substitution rates, frequencies, then rate categories or gamma shapes. Indices are
 * therefore built from com.ntime, com.nGeneRate and com.nrate, which are valid only after
 * InitParameters has run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lik_fixture.h"

namespace {

using testutil::TextFile;

// Options of a run as the control file and the data-set checks leave them.
struct Options {
    // The defaults describe HKY85 with a free kappa and one rate for all sites, so a test sets
    // only the fields in which its model differs.
    int model = HKY85, nhomo = 0, fix_kappa = 0;
    double alpha = 0;
    int fix_alpha = 1, nAlphaPar = 0, ncatG = 1, nparK = 0;
    double rho = 0;
    int ngene = 1, Mgene = 0;
};

// Also resets kappa to 5, the frequencies to 0.25 and the two input files to null. A test that
// wants other frequencies or a file of initial values must set them after this call and before
// InitParameters.
void Apply(const Options& o) {
    com.model = o.model;
    com.nhomo = o.nhomo;
    com.fix_kappa = o.fix_kappa;
    com.alpha = o.alpha;
    com.fix_alpha = o.fix_alpha;
    com.nAlphaPar = o.nAlphaPar;
    com.ncatG = o.ncatG;
    com.nparK = o.nparK;
    com.rho = o.rho;
    com.fix_rho = 1;
    com.ngene = o.ngene;
    com.Mgene = o.Mgene;
    com.kappa = 5;
    for (double& p : com.pi) p = 0.25;
    ancestorTable = nullptr;
    finitials = nullptr;
}

// The alignment is loaded first; the tree text then refers to its sequences as s1, s2 and so on.
void LoadTree(int ns, const std::string& treeText) {
    liktest::LoadAlignmentText(testutil::RandomAlignment(ns, 30, 1, testutil::Bases::Uniform));
    liktest::ReadTreeText(treeText);
}

// The root has three sons, so n tips give 2n - 3 branches: 7 here and 5 in the tree of four tips.
const std::string fiveTips = "((s1:0.1,s2:0.2):0.1,s3:0.3,(s4:0.1,s5:0.2):0.2);";
const std::string fourTips = "((s1:0.1,s2:0.2):0.1,s3:0.3,s4:0.1);";

TEST(InitParameters, CountsBlocksAndChoosesTheObjective) {
    struct Case {
        const char* what;
        Options options;
        int ntime, nrate, nFreqSets, np;
        ObjectiveFn objective;
    };
    // np is the sum of the blocks. With 7 branches and one kappa, gamma adds a shape (9). nparK 4
    // with 3 classes adds 2 free rates and 3 rows of 2 log-ratios (7 + 1 + 2 + 6 = 16). TN93 with
    // its own two rates in each of three genes has 6 rates plus 2 relative gene rates (7 + 2 + 6 =
    // 15).
    Options gamma;
    gamma.alpha = 0.5, gamma.fix_alpha = 0, gamma.nAlphaPar = 1, gamma.ncatG = 4;
    Options rev;
    rev.model = REV;
    Options nhomo3;
    nhomo3.nhomo = 3;
    Options nparK4;
    nparK4.alpha = 0.5, nparK4.ncatG = 3, nparK4.nparK = 4, nparK4.rho = 0.4;
    Options tn93genes;
    tn93genes.model = TN93, tn93genes.ngene = 3, tn93genes.Mgene = 3;
    const Case cases[] = {
        {"HKY85", Options{}, 7, 1, 0, 8, lfun},
        {"HKY85+gamma", gamma, 7, 1, 0, 9, lfundG},
        {"REV", rev, 7, 5, 0, 12, lfun},
        {"nparK 4, K 3", nparK4, 7, 1, 0, 16, lfunAutoGamma},
        {"TN93, three genes, Mgene 3", tn93genes, 7, 6, 0, 15, lfun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadTree(5, fiveTips);
        Apply(c.options);
        // The filler -7 shows later whether an element past np was touched, and the 9 in fromfile
        // shows that the flag is really written.
        std::vector<double> x(NP, -7);
        int fromfile = 9;
        InitParameters(x.data(), &fromfile);
        EXPECT_EQ(fromfile, 0);
        EXPECT_EQ(com.ntime, c.ntime);
        EXPECT_EQ(com.nrate, c.nrate);
        EXPECT_EQ(com.np, c.np);
        EXPECT_EQ(com.lnLFunc, c.objective);
        // Nothing is written past the vector.
        EXPECT_EQ(x[com.np], -7);
        // Substitution rates start after the gene rates, at 7 with one gene and at 9 with three.
        const int r0 = com.ntime + com.nGeneRate;
        if (c.options.model == HKY85 && c.options.nparK == 0) { EXPECT_EQ(x[r0], 5); }
        // The shape is the last element. It is checked against a range, not a value.
        if (c.options.fix_alpha == 0) {
            EXPECT_GE(x[com.np - 1], 0.26);
            EXPECT_LT(x[com.np - 1], 0.76);
        }
        if (c.options.model == REV) {
            EXPECT_EQ(x[r0], 1);
            for (int i = 1; i < 5; i++) {
                EXPECT_GE(x[r0 + i], 0.2);
                EXPECT_LT(x[r0 + i], 0.3);
            }
        }
        // Elements 0 to 7 are the branches and kappa, so the two free class rates are at 8 and 9
        // and the six log-ratios fill 10 to 15.
        if (c.options.nparK == 4) {
            EXPECT_EQ(x[8], com.catRate[0]);
            EXPECT_EQ(x[9], com.catRate[1]);
            for (int i = 10; i < 16; i++) EXPECT_EQ(x[i], 0);
        }
    }
}

TEST(InitParameters, FrequencySetsPerNodeUnderNhomo3) {
    LoadTree(4, fourTips);
    Options o;
    o.nhomo = 3;
    Apply(o);
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    // The tree has 4 tips and 2 internal nodes. Six sets of three free frequencies make the 18
    // below, and each branch has its own kappa.
    EXPECT_EQ(com.nFreqSets, 6);
    EXPECT_EQ(com.nrate, tree.nbranch);
    EXPECT_EQ(com.np, com.ntime + com.nrate + 18);
    // The label picks a node's frequency set: tips use their own index, the root takes the last
    // set and the other internal node the one before it.
    for (int i = 0; i < tree.nnode; i++) EXPECT_EQ(nodes[i].label, i < 4 ? i : i == tree.root ? 5 : 4);
}

TEST(InitParameters, StopsBeforeWritingATooLongVectorAndOnMgeneWithFixedKappa) {
    LoadTree(500, testutil::Caterpillar(500, 0.1));
    Options perNode;
    perNode.nhomo = 4;
    Apply(perNode);
    std::vector<double> x(NP);
    int fromfile;
    // A death test matches only stderr, so stdout is redirected there first. The exit happens in a
    // child process, which leaves this process able to go on.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            InitParameters(x.data(), &fromfile);
        },
        testing::ExitedWithCode(255), "raise NP and recompile");
    // Back to a small tree, so that the length limit cannot stop the run before the Mgene check
    // does.
    LoadTree(5, fiveTips);
    Options genes;
    genes.model = TN93, genes.fix_kappa = 1, genes.ngene = 3, genes.Mgene = 3;
    Apply(genes);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            InitParameters(x.data(), &fromfile);
        },
        testing::ExitedWithCode(255), "Mgene options");
}

TEST(ReadInitialValues, NaturalScaleMarkerAndShortOrBadFiles) {
    LoadTree(5, fiveTips);
    Apply(Options{});
    std::vector<double> x(NP);
    int fromfile;
    // The leading -1 is a marker and not a parameter; the eight values after it are the seven
    // branches and kappa.
    finitials = TextFile("-1 0.1 0.2 0.3 0.4 0.5 0.6 0.7 2.5");
    InitParameters(x.data(), &fromfile);
    fclose(finitials);
    finitials = nullptr;
    EXPECT_EQ(fromfile, -1);
    EXPECT_EQ(plainFreqPars, 1);
    EXPECT_EQ(std::vector<double>(x.begin(), x.begin() + 8),
              (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 2.5}));
    // The flag is global and would otherwise change how later tests read their frequencies.
    plainFreqPars = 0;

    struct Bad {
        const char* text;
        const char* message;
    };
    // The number in the message counts values from 1: three good values fail at the fourth, and a
    // letter fails at the first.
    for (const Bad& b :
         {Bad{"0.1 0.2 0.3", "err at #4\\. Edit or remove it"}, Bad{"x 0.2", "err at #1\\. Edit"}}) {
        // The file is opened inside the statement, so finitials stays null in the parent process.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                finitials = TextFile(b.text);
                InitParameters(x.data(), &fromfile);
            },
            testing::ExitedWithCode(255), b.message);
    }
}

TEST(SetPar, FrequenciesFromLogRatiosAndT92GCContent) {
    LoadTree(5, fiveTips);
    Options o;
    o.nhomo = 1;
    Apply(o);
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    const int f0 = com.ntime + com.nrate;
    // Each frequency is exp(x) over the sum, with the fourth base fixed at exp(0) = 1, so three
    // zeros give 1/4 each.
    x[f0] = x[f0 + 1] = x[f0 + 2] = 0;
    SetPar(x.data());
    EXPECT_EQ(std::vector<double>(com.pi, com.pi + 4), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));

    o.model = T92;
    Apply(o);
    InitParameters(x.data(), &fromfile);
    // T92 has one frequency parameter, the G+C content. 0.6 is split evenly into 0.3 for C and G,
    // and the remaining 0.4 into 0.2 for T and A, in the order T, C, A, G.
    x[com.ntime + com.nrate] = 0.6;
    SetPar(x.data());
    EXPECT_DOUBLE_EQ(com.pi[0], 0.2);
    EXPECT_DOUBLE_EQ(com.pi[2], 0.2);
    EXPECT_DOUBLE_EQ(com.pi[1], 0.3);
    EXPECT_DOUBLE_EQ(com.pi[3], 0.3);

    double f[4] = {0.1, 0.2, 0.3, 0.4}, y[4];
    // Forward, each entry is log(f[i] / f[3]), so the first is log(0.1 / 0.4). The way back runs
    // in place, with y as both input and output.
    FreqLogRatio(y, f, 4, 1, 1);
    EXPECT_DOUBLE_EQ(y[0], std::log(0.25));
    EXPECT_EQ(y[3], 0);
    FreqLogRatio(y, y, 4, 0, 1);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(y[i], f[i], 1e-15);
}

TEST(SetPar, KappaMovesOnlyTheRootsUnderAHomogeneousModel) {
    LoadTree(5, fiveTips);
    Apply(Options{});
    com.pi[0] = 0.1, com.pi[1] = 0.2, com.pi[2] = 0.3, com.pi[3] = 0.4;
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    SetPar(x.data());
    // Cijk depends on the frequencies alone, so a new kappa must leave it bit for bit the same
    // while the eigenvalues move. They are then compared with a fresh decomposition at kappa 2.
    const std::vector<double> cijk(Cijk, Cijk + 64), roots(Root, Root + 4);
    x[com.ntime] = 2;
    SetPar(x.data());
    EXPECT_EQ(std::vector<double>(Cijk, Cijk + 64), cijk);
    EXPECT_NE(std::vector<double>(Root, Root + 4), roots);
    int nr;
    double r[4], c[64];
    EigenTN93(HKY85, 2, 2, com.pi, &nr, r, c);
    for (int k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(Root[k], r[k]);
}

TEST(SetPar, RateClassesFixTheLastRateAndRefuseImpossiblePoints) {
    LoadTree(5, fiveTips);
    Options o;
    o.alpha = 0.5, o.ncatG = 3, o.nparK = 2;
    Apply(o);
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    const int c0 = com.ntime + com.nrate;
    // The first two elements are free rates and the next two log-ratios of the class frequencies.
    // The last rate makes the mean 1: (1 - (0.5 + 1) / 3) / (1/3) = 1.5.
    x[c0] = 0.5, x[c0 + 1] = 1, x[c0 + 2] = x[c0 + 3] = 0;
    EXPECT_EQ(SetPar(x.data()), 0);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(com.catFreq[i], 1.0 / 3);
    EXPECT_DOUBLE_EQ(com.catRate[2], 1.5);

    // Rates of 2 in two classes of 1/3 leave -1 for the last: no likelihood is computed there.
    x[c0] = x[c0 + 1] = 2;
    SetConPPointers();
    EXPECT_EQ(SetPar(x.data()), -1);
    EXPECT_EQ(lfundG(x.data(), com.np), InvalidPointValue);

    // nparK 3: rows of log-ratios 0 are uniform; two rows that both favour the first class leave the last
    // row a negative entry there, and no likelihood is computed from it.
    o.nparK = 3;
    o.rho = 0.4;
    Apply(o);
    InitParameters(x.data(), &fromfile);
    SetConPPointers();
    x[c0] = 0.5, x[c0 + 1] = 1;
    EXPECT_EQ(SetPar(x.data()), 0);
    for (int i = 0; i < 9; i++) EXPECT_DOUBLE_EQ(com.MK[i], 1.0 / 3);
    EXPECT_LT(lfunAutoGamma(x.data(), com.np), InvalidPointValue);
    // These are the first log-ratios of rows 0 and 1, giving e^2 / (e^2 + 2), about 0.787, in
    // both. With equal class frequencies each column must sum to 1, so MK[6], in row 2, becomes 1
    // - 2 * 0.787, about -0.57.
    x[c0 + 2] = x[c0 + 4] = 2;
    EXPECT_EQ(SetPar(x.data()), -1);
    EXPECT_LT(com.MK[6], 0);
    EXPECT_EQ(lfunAutoGamma(x.data(), com.np), InvalidPointValue);

    o.nparK = 4;
    o.rho = 0.4;
    Apply(o);
    InitParameters(x.data(), &fromfile);
    const double rows[6] = {0.3, -0.2, 1.1, 0.4, -0.5, 0.7};
    for (int i = 0; i < 6; i++) x[c0 + 2 + i] = rows[i];
    x[c0] = 0.4, x[c0 + 1] = 0.9;
    EXPECT_EQ(SetPar(x.data()), 0);
    // Under nparK 4 all three rows are free and the class frequencies follow from them: they must
    // be stationary, unchanged by one step of the chain. The mean rate must still be 1.
    for (int j = 0; j < 3; j++) {
        double s = 0;
        for (int i = 0; i < 3; i++) s += com.catFreq[i] * com.MK[i * 3 + j];
        EXPECT_NEAR(s, com.catFreq[j], 1e-12);
    }
    EXPECT_NEAR(com.catFreq[0] * 0.4 + com.catFreq[1] * 0.9 + com.catFreq[2] * com.catRate[2], 1, 1e-12);
}

TEST(SetParBounds, EachBlockGetsItsRange) {
    LoadTree(5, fiveTips);
    Options o;
    o.nhomo = 1, o.alpha = 0.5, o.fix_alpha = 0, o.nAlphaPar = 1, o.ncatG = 4;
    Apply(o);
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    std::vector<double> xb(2 * NP);
    // Views the flat vector as np pairs of lower and upper bound.
    auto* b = reinterpret_cast<double(*)[2]>(xb.data());
    // The bounds are printed only at a raised noise level, which is put back afterwards because it
    // is global.
    noisy = 3;
    testing::internal::CaptureStdout();
    SetParBounds(com.np, b);
    const std::string out = testing::internal::GetCapturedStdout();
    noisy = 0;
    EXPECT_EQ(com.np, 12);
    // Branches to tips and to internal nodes, kappa, three log-ratios, the gamma shape.
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(b[i][0], tree.branches[i][1] < com.ns ? 4e-6 : 1e-8) << i;
        EXPECT_EQ(b[i][1], 50) << i;
    }
    const double rest[5][2] = {{1e-5, 999}, {-19, 9}, {-19, 9}, {-19, 9}, {0.005, 999}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(b[7 + i][0], rest[i][0]) << i;
        EXPECT_EQ(b[7 + i][1], rest[i][1]) << i;
    }
    EXPECT_NE(out.find("\nBounds (np=12):\n"), std::string::npos);
    // The printed row of lower bounds ends with the last log-ratio and the shape.
    EXPECT_NE(out.find(" -19.000000   0.005000\n"), std::string::npos);
}

TEST(SetGenePar, EachGeneTakesItsOwnGammaShape) {
    LoadTree(5, fiveTips);
    Options o;
    o.alpha = 0.5, o.fix_alpha = 0, o.nAlphaPar = 3, o.ncatG = 4, o.ngene = 3;
    Apply(o);
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    const int a0 = com.ntime + com.nGeneRate + com.nrate;
    x[a0 + 2] = 1.7;
    // Gene indices start at 0, so gene 2 reads the third shape, at a0 + 2. Equal shape and rate
    // arguments in the reference call below give the gamma a mean of 1.
    SetGenePar(2, 0, 0, 1, x.data());
    EXPECT_EQ(com.alpha, 1.7);
    double freq[4], rate[4];
    GammaCategoryRates(freq, rate, 1.7, 1.7, 4, 1);
    EXPECT_EQ(std::vector<double>(com.catRate, com.catRate + 4), std::vector<double>(rate, rate + 4));
}

TEST(TransformedToFreqs, LogRatiosBecomePlainFrequenciesButT92KeepsItsGCContent) {
    LoadTree(5, fiveTips);
    Options o;
    o.nhomo = 1;
    Apply(o);
    std::vector<double> x(NP);
    int fromfile;
    InitParameters(x.data(), &fromfile);
    const int f0 = com.ntime + com.nrate;
    // The ratios to the last base are 2, 1 and 3, and with its own 1 they sum to 7.
    x[f0] = std::log(2.0), x[f0 + 1] = 0, x[f0 + 2] = std::log(3.0);
    TransformedToFreqs(x.data());
    EXPECT_DOUBLE_EQ(x[f0], 2.0 / 7);
    EXPECT_DOUBLE_EQ(x[f0 + 1], 1.0 / 7);
    EXPECT_DOUBLE_EQ(x[f0 + 2], 3.0 / 7);
    o.model = T92;
    Apply(o);
    InitParameters(x.data(), &fromfile);
    // This parameter is already a plain proportion, so it must come back unchanged.
    x[com.ntime + com.nrate] = 0.45;
    TransformedToFreqs(x.data());
    EXPECT_EQ(x[com.ntime + com.nrate], 0.45);
}

} // namespace
