#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Count;
using testutil::Fixture;
using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

struct Outcome {
    int status;
    std::string out, rst, rst1;
};

// A runmode 0 run with ancestral states under HKY85 with one rate; extra control lines override.
Outcome Reconstruct(const std::string& seq, const std::string& trees, const std::string& extra) {
    TempDir d;
    WriteFile(d.file("seq.phy"), seq);
    WriteFile(d.file("trees.tre"), trees);
    WriteFile(d.file("c.ctl"),
              "seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 1\nverbose = 0\n"
              "runmode = 0\nmodel = 4\nfix_kappa = 0\nkappa = 2\nncatG = 1\nfix_alpha = 1\n"
              "alpha = 0\nfix_blength = 1\ngetSE = 0\nRateAncestor = 1\nmethod = 0\n" +
                  extra);
    const testutil::RunResult r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
    Outcome run{r.status, r.out, "", ""};
    if (std::filesystem::exists(d.file("rst"))) run.rst = ReadFile(d.file("rst"));
    if (std::filesystem::exists(d.file("rst1"))) run.rst1 = ReadFile(d.file("rst1"));
    return run;
}

std::string Section(const std::string& text, const std::string& from, const std::string& to) {
    const size_t a = text.find(from);
    if (a == std::string::npos) return "";
    const size_t b = text.find(to, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The log-likelihood printed at every node is that of the fitted tree, and both reconstructions are written,
// for both values of RateAncestor that ask for ancestral states.
TEST(AncestralStates, OneRateWritesBothReconstructionsAndEveryNodeGivesTheFittedLnL) {
    for (const char* value : {"1", "2"}) {
        SCOPED_TRACE(value);
        const Outcome r = Reconstruct(ReadFile(Fixture("woodmouse.phy")), ReadFile(Fixture("woodmouse.tre")),
                                      std::string("RateAncestor = ") + value + "\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t at = r.out.find("lnL  = ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string lnL = r.out.substr(at + 7, 12);
        EXPECT_EQ(Count(r.out, "lnL = " + lnL), 13) << r.out; // 13 internal nodes
        EXPECT_TRUE(Holds(r.rst, "\nNodes 16 to 28 are ancestral\n"));
        EXPECT_TRUE(Holds(r.rst, "(1) Marginal reconstruction of ancestral sequences"));
        EXPECT_TRUE(Holds(r.rst, "(2) Joint reconstruction of ancestral sequences"));
        EXPECT_EQ(Count(r.rst, "List of extant and reconstructed sequences"), 2);
        EXPECT_TRUE(Holds(r.rst, "Summary of changes along branches."));
        EXPECT_EQ(Count(r.rst, "\nnode #28         "), 2);
    }
}

// Data given as patterns are listed by pattern, with the counts after the sequences and no summary of changes
// along branches; a tip whose character is ambiguous always differs from its father; with verbose 2 the
// distributions are listed, one state for a resolved pattern.
TEST(AncestralStates, PatternDataListByPatternAndAmbiguityCountsAsAChange) {
    const std::string seq = "4 3 P\na  TTN\nb  TTA\nc  TCA\nd  TCA\n40 1 1\n";
    const Outcome r =
        Reconstruct(seq, "((a:0.002,b:0.002):0.002,c:0.002,d:0.002);", "verbose = 2\nfix_blength = 2\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Holds(r.rst, "Prob of best state at each node, listed by pattern"));
    EXPECT_FALSE(Holds(r.rst, "Summary of changes along branches"));
    EXPECT_TRUE(Holds(r.rst, "     6      3  P\n\n"));
    EXPECT_TRUE(Holds(r.rst, "\n   40    1    1\n"));
    const std::string changes = Section(r.rst, "Counts of changes at sites, listed by pattern", "(2) Joint");
    ASSERT_FALSE(changes.empty()) << r.rst;
    EXPECT_TRUE(Holds(changes, "\n   1  (0)\n")) << changes;
    EXPECT_TRUE(Holds(changes, " AN ")) << changes;
    EXPECT_EQ(Count(r.rst, "Prob distribution at node"), 2);
    const std::string node5 = Section(r.rst, "Prob distribution at node 5, by pattern", "\n      2 ");
    EXPECT_TRUE(Holds(node5, "TTTT: T(")) << node5;
    EXPECT_EQ(Count(node5, "("), 1) << node5;
}

// A star tree has no joint reconstruction; a tree without internal nodes has no reconstruction at all.
TEST(AncestralStates, StarTreeHasOnlyTheMarginalReconstruction) {
    const std::string seq = "3 6\na  TCAGTT\nb  TCAGTA\nc  TCCGTA\n";
    const Outcome r = Reconstruct(seq, "(a:0.1,b:0.1,c:0.1);", "");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Holds(r.rst, "(1) Marginal reconstruction"));
    EXPECT_FALSE(Holds(r.rst, "(2) Joint reconstruction"));
    EXPECT_EQ(Count(r.rst, "\nnode #4           "), 1);
    // Every branch of the summary of changes ends with a blank line of its own.
    EXPECT_TRUE(Holds(r.rst, " -> T\n\n\nBranch 2:")) << r.rst;
}

// Coding data whose codons reconstruct to a stop codon at the nodes: the pairs with a stop codon are left out
// of the synonymous and nonsynonymous counts with a warning, and the run finishes both reconstructions.
TEST(AncestralStates, StopCodonAtNodesIsSkippedWithAWarning) {
    const std::string seq = "4 9\na  ATGTAACTG\nb  ATGTAACTA\nc  ATGTAGCTG\nd  ATATAACTG\n";
    const Outcome r = Reconstruct(seq, "((a:0.1,b:0.1):0.1,c:0.1,d:0.1);", "icode = 0\nfix_blength = 2\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Holds(r.rst, "Best amino acids reconstructed from nucleotide model."));
    EXPECT_TRUE(Holds(r.rst, " TAA(*)"));
    EXPECT_TRUE(Holds(r.rst, "codon pair(s) with a stop codon left out of the n and s counts above."));
    EXPECT_TRUE(Holds(r.rst, "(2) Joint reconstruction"));
    EXPECT_EQ(Count(r.rst, "List of extant and reconstructed sequences"), 2);
    EXPECT_TRUE(Holds(r.rst1, "Suzuki-Gojobori (1999) style test"));
    // Codon 2 has only stop codons: nothing to share out, and no test.
    EXPECT_TRUE(Holds(r.rst1, "\n   2 S N:   0.000  0.000 Sd Nd:    0.0   0.0 \n")) << r.rst1;
    EXPECT_TRUE(Holds(r.rst1, "\n   1 S N: ")) << r.rst1;
}

} // namespace

namespace {

// A large alignment runs through both reconstructions, and the same tree evaluated again after the joint
// reconstruction borrowed the likelihood's buffers gives the same lnL and the same reconstructions.
TEST(AncestralStates, LargeAlignmentRepeatsItselfAfterTheJointReconstruction) {
    const std::string tree = ReadFile(Fixture("laurasiatherian.tre"));
    const Outcome r =
        Reconstruct(ReadFile(Fixture("laurasiatherian.phy")), "47 2\n" + tree + "\n" + tree + "\n",
                    "fix_blength = 2\nfix_kappa = 1\nkappa = 4\nnoisy = 0\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t second = r.rst.find("TREE #  2");
    ASSERT_NE(second, std::string::npos);
    const std::string first = r.rst.substr(0, second), again = r.rst.substr(second);
    const std::string marginal = Section(first, "(1) Marginal", "(2) Joint");
    ASSERT_FALSE(marginal.empty());
    EXPECT_EQ(marginal, Section(again, "(1) Marginal", "(2) Joint"));
    const std::string joint = Section(first, "(2) Joint", "\n\n\nList of extant");
    EXPECT_EQ(Count(joint, " (total "), 1605);
    EXPECT_EQ(joint, Section(again, "(2) Joint", "\n\n\nList of extant"));
}

} // namespace

namespace {

// With gamma rates the marginal reconstruction runs on every path the categories take (recomputed at every
// node, the objective's blocks, the branch drivers' blocks, lengths fixed with method 1) and gives the fitted
// lnL at every node; the joint reconstruction is left out.
TEST(AncestralStates, GammaRatesGiveOnlyTheMarginalReconstruction) {
    const char* variants[] = {"method = 0\n", "method = 1\n", "method = 1\nfix_blength = 2\n"};
    for (const char* v : variants) {
        SCOPED_TRACE(v);
        const Outcome r = Reconstruct(ReadFile(Fixture("primates.phy")), ReadFile(Fixture("primates.tre")),
                                      std::string("ncatG = 4\nfix_alpha = 1\nalpha = 0.5\n") + v);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Holds(r.out, "Rates are variable among sites, marginal reconstructions only."));
        const size_t at = r.out.find("lnL  = ");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(Count(r.out, "lnL = " + r.out.substr(at + 7, 12)), 12) << r.out;
        EXPECT_TRUE(Holds(r.rst, "(1) Marginal reconstruction"));
        EXPECT_FALSE(Holds(r.rst, "(2) Joint reconstruction"));
        EXPECT_EQ(Count(r.rst, "List of extant and reconstructed sequences"), 1);
    }
}

} // namespace

namespace {

// The example control file asks for its gamma model; with RateAncestor 1 or 2 it writes the marginal
// reconstruction, each node giving the fitted lnL, and the site rates beside it.
TEST(AncestralStates, ExampleControlFileReconstructsUnderItsGammaModel) {
    for (const char* value : {"1", "2"}) {
        SCOPED_TRACE(value);
        TempDir d;
        for (const char* f : {"woodmouse.phy", "woodmouse.tre"})
            std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/" + f, d.file(f));
        std::string ctl = ReadFile(std::string(VORLIK_EXAMPLES) + "/vorlik.ctl");
        ctl += std::string("\nRateAncestor = ") + value + "\nnoisy = 1\n";
        WriteFile(d.file("vorlik.ctl"), ctl);
        const testutil::RunResult r = RunProgram(d.path(), VORLIK_EXE, "vorlik.ctl");
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t at = r.out.find("lnL  = ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string lnL = r.out.substr(at + 7, 12);
        EXPECT_EQ(Count(r.out, "\tNode "), 13) << r.out;
        EXPECT_EQ(Count(r.out, ": lnL = " + lnL), 13) << r.out;
        const std::string rst = ReadFile(d.file("rst"));
        EXPECT_TRUE(Holds(rst, "(1) Marginal reconstruction of ancestral sequences"));
        EXPECT_FALSE(Holds(rst, "(2) Joint reconstruction"));
        EXPECT_TRUE(std::filesystem::exists(d.file("rates")));
    }
}

} // namespace

namespace {

struct PrintedPosterior {
    int node, site; // as numbered in rst
    double p[4];    // T C A G
};

// The posteriors that rst lists for one node and site with verbose 2 (0 where a state is not listed).
std::vector<double> Listed(const std::string& rst, int node, int site) {
    const std::string section =
        Section(rst, "Prob distribution at node " + std::to_string(node) + ",", "\nProb ");
    std::istringstream in(section);
    std::vector<double> p(4, 0);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int k = 0;
        if (!(fields >> k) || k != site) continue;
        for (size_t at = line.find(": ") + 2; at + 1 < line.size() && line[at + 1] == '(';
             at = line.find(' ', at) + 1)
            p[std::string("TCAG").find(line[at])] = std::stod(line.substr(at + 2));
    }
    return p;
}

// The program only evaluating, at values given in in.vorlik after -1 and with the frequencies it counts,
// lists the posteriors of IQ-TREE 2.0.7 (iqtree2 -te primates.tre -blfix -asr -m "HKY{4}+F{counted}" and
// +G4{0.5}; its nodes matched by the tips on each side, its A C G T columns reordered) to the printed digits,
// at the lnL IQ-TREE reports.
TEST(AncestralStates, EvaluatedPosteriorsAreThoseOfAnIndependentProgram) {
    struct Case {
        const char *ctl, *initials;
        double lnL;
        std::vector<PrintedPosterior> rows;
    };
    const Case cases[] = {
        {"ncatG = 1\nalpha = 0\n",
         "-1 4\n",
         -3003.8385,
         {{24, 191, {0.28283, 0.30803, 0.20801, 0.20113}},
          {23, 191, {0.16841, 0.27139, 0.34869, 0.21151}},
          {19, 230, {0.16449, 0.37405, 0.37178, 0.08968}},
          {25, 87, {0.53497, 0.46146, 0.00324, 0.00034}}}},
        {"ncatG = 4\nfix_alpha = 0\nalpha = 0.3\n",
         "-1 4 0.5\n",
         -2853.7567,
         {{23, 186, {0.06482, 0.34156, 0.23230, 0.36132}},
          {17, 163, {0.26913, 0.37221, 0.33091, 0.02776}},
          {25, 87, {0.76910, 0.22902, 0.00170, 0.00018}},
          {22, 12, {0.27086, 0.72642, 0.00246, 0.00026}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctl);
        TempDir d;
        WriteFile(d.file("seq.phy"), ReadFile(Fixture("primates.phy")));
        WriteFile(d.file("trees.tre"), ReadFile(Fixture("primates.tre")));
        WriteFile(d.file("in.vorlik"), c.initials);
        WriteFile(d.file("c.ctl"),
                  std::string("seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 0\n"
                              "verbose = 2\nmodel = 4\nfix_kappa = 0\nkappa = 2\nfix_blength = 2\n"
                              "RateAncestor = 1\n") +
                      c.ctl);
        const testutil::RunResult r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mlb = ReadFile(d.file("mlb")), rst = ReadFile(d.file("rst"));
        const size_t at = mlb.find("):");
        ASSERT_NE(at, std::string::npos) << mlb;
        EXPECT_NEAR(std::stod(mlb.substr(at + 2)), c.lnL, 1e-3);
        for (const PrintedPosterior& row : c.rows) {
            const std::vector<double> p = Listed(rst, row.node, row.site);
            for (int j = 0; j < 4; j++) {
                if (p[j] == 0)
                    EXPECT_LT(row.p[j], 0.001) << row.node << " " << row.site << " " << j;
                else
                    EXPECT_NEAR(p[j], row.p[j], 5.1e-4) << row.node << " " << row.site << " " << j;
            }
        }
    }
}

} // namespace

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The "(total %6.3f)" of every pattern of the joint reconstruction.
std::vector<double> JointTotals(const std::string& rst) {
    std::vector<double> totals;
    for (size_t at = rst.find("(total "); at != std::string::npos; at = rst.find("(total ", at + 1))
        totals.push_back(std::stod(rst.substr(at + 7)));
    return totals;
}

// Trees whose root has two sons (read rooted without a clock, and fitted under a clock) and trees with a
// node of three sons below the root's sons: the marginal reconstruction re-roots the tree at every node,
// each gives the fitted lnL, and the joint reconstruction at the root it comes back to lists probabilities
// that sum to at most 1.
TEST(AncestralStates, RootedAndMultifurcatingTreesGiveTheFittedLnLAtEveryNode) {
    const std::string four = "4 8\na  ACGTACGT\nb  ACGTACGA\nc  ACCTTCGA\nd  TCCTTCAA\n";
    const std::string fourTree = "((a:0.1,b:0.2):0.05,(c:0.1,d:0.3):0.07);";
    const std::string jc = "model = 0\ncleandata = 1\n";
    // The pair (No0909S, No1208S) joined into its father, a node of three sons two levels below the root.
    const std::string woodmouse = Replaced(ReadFile(Fixture("woodmouse.tre")),
                                           "((No0909S:0.0010824400,No1208S:0.0010822832):0.0010825287,"
                                           "No1007S:0.0000010000)",
                                           "(No0909S:0.00108244,No1208S:0.0010822832,No1007S:1e-06)");
    // Rooted on Mouse's branch.
    const std::string primates =
        Replaced(Replaced(ReadFile(Fixture("primates.tre")), "(Mouse:8.3801431635,", "(("), ");",
                 "):4.19,Mouse:4.19);");
    ASSERT_NE(woodmouse.find("(No0909S:0.00108244,"), std::string::npos);
    ASSERT_NE(primates.find("((Bovine"), std::string::npos);
    const std::string gamma = "ncatG = 4\nalpha = 0.5\nfix_alpha = 1\n";
    struct Case {
        const char* what;
        std::string seq, tree, ctl;
        int internal;
        bool joint;
    };
    const Case cases[] = {
        {"two sons at the root", four, fourTree, jc + "fix_blength = 2\n", 3, true},
        {"clock", four, fourTree, jc + "clock = 1\nfix_blength = 0\n", 3, true},
        {"deep multifurcation", ReadFile(Fixture("woodmouse.phy")), woodmouse,
         "kappa = 20\nfix_kappa = 1\nfix_blength = 2\n", 12, true},
        {"rooted, genes with their own frequencies", ReadFile(Fixture("primates_marks.phy")), primates,
         "Mgene = 2\n", 13, true},
        {"rooted, gamma", ReadFile(Fixture("primates.phy")), primates, gamma, 13, false},
        {"rooted, gamma, method 1", ReadFile(Fixture("primates.phy")), primates, gamma + "method = 1\n", 13,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = Reconstruct(c.seq, c.tree, c.ctl);
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t at = r.out.find("lnL  = ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string lnL = r.out.substr(at + 7, 12);
        EXPECT_EQ(Count(r.out, "\tNode "), c.internal) << r.out;
        EXPECT_EQ(Count(r.out, ": lnL = " + lnL), c.internal) << r.out;
        const std::vector<double> totals = JointTotals(r.rst);
        EXPECT_EQ(totals.empty(), !c.joint);
        for (double t : totals) EXPECT_LE(t, 1.0);
    }
}

} // namespace
