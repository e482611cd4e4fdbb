// The multi-locus dating run end to end on the example's three loci and master tree.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

std::string Example(const std::string& name) {
    return std::string(VORLIK_EXAMPLES) + "/" + name;
}

std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double y; in >> y;) v.push_back(y);
    return v;
}

// The line after the first line that starts with head.
std::string LineAfter(const std::string& text, const std::string& head, int skip = 1) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) {
            for (int i = 0; i < skip; i++) std::getline(in, line);
            return line;
        }
    return "";
}

// The line "lnL(ntime: T  np: n): lnL" of the combined fit (or of a fit with fixed lengths).
struct FitLine {
    int ntime = -1, np = -1;
    double lnL = NAN;
};
FitLine FitOf(const std::string& mlb) {
    FitLine f;
    const size_t at = mlb.find("lnL(ntime:");
    if (at != std::string::npos) sscanf(mlb.c_str() + at, "lnL(ntime:%d np:%d):%lf", &f.ntime, &f.np, &f.lnL);
    return f;
}

// Every place where the text continues with the head.
std::vector<const char*> Places(const std::string& text, const std::string& head) {
    std::vector<const char*> v;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        v.push_back(text.c_str() + at);
    return v;
}

// A run in a fresh folder on the example's loci and master tree (or on the given files instead).
testutil::RunResult RunDating(const TempDir& d, const std::string& options, const std::string& master = "",
                        const std::string& loci = "") {
    if (master.empty())
        std::filesystem::copy_file(Example("primates_master.tre"), d.file("master.tre"));
    else
        WriteFile(d.file("master.tre"), master);
    if (loci.empty())
        std::filesystem::copy_file(Example("primates_loci.phy"), d.file("loci.phy"));
    else
        WriteFile(d.file("loci.phy"), loci);
    WriteFile(d.file("c.ctl"), "seqfile = loci.phy\ntreefile = master.tre\noutfile = mlb\nnoisy = 2\nverbose = 0\n"
                               "runmode = 0\ncleandata = 0\nmethod = 0\nfix_alpha = 1\nalpha = 0\n" +
                                   options);
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

TEST(Dating, CombinedClockLikelihoodIsTheSumOverLociOfIndependentOnes) {
    // R phangorn 2.11.1 pml without optimisation, locus by locus: each locus's gene tree (ape keep.tip of the
    // reported chronogram) with branch lengths (age of father - age) x the locus's reported rate, K80 with the
    // locus's reported kappa, summed over the three loci: -1017.305456 - 811.229390 - 653.994680.
    const double reference = -2482.529526;
    TempDir d;
    auto r = RunDating(d, "clock = 5\nndata = 3\nmodel = 1\nfix_kappa = 0\nkappa = 2\ngetSE = 1\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mlb = ReadFile(d.file("mlb"));
    const FitLine fit = FitOf(mlb);
    // Three loci, one rate and a free kappa each: np = T + 6, with T = 13 internal nodes - 2 calibrated.
    EXPECT_EQ(fit.ntime, 11);
    EXPECT_EQ(fit.np, 17);
    EXPECT_NEAR(fit.lnL, reference, 1e-4);
    const auto x = Numbers(LineAfter(mlb, "lnL(ntime:", 2));
    ASSERT_EQ(x.size(), 17u);
    EXPECT_EQ(Numbers(LineAfter(mlb, "SEs for parameters:")).size(), 17u);
    EXPECT_TRUE(Holds(mlb, "Node  20 (Jeffnode  21) Time   0.28000\n")) << mlb;
    EXPECT_TRUE(Holds(r.out, "Time used:"));
}

TEST(Dating, RateSmoothingOnTheExample) {
    // The example as shipped: clock 6 with standard errors.
    TempDir d;
    for (const char* f : {"dating.ctl", "primates_loci.phy", "primates_master.tre"})
        std::filesystem::copy_file(Example(f), d.file(f));
    auto r = RunProgram(d.path(), VORLIK_EXE, "dating.ctl");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mlb = ReadFile(d.file("mlb_dating"));
    for (const char* step : {"Step 1: Estimate branch lengths under no clock.", "Step 2: Ad hoc rate smoothing",
                             "Step 3: ML estimation of times and rates."})
        EXPECT_TRUE(Holds(mlb, step)) << step;
    // Every step-1 branch has a positive variance: in.BV's line after the lengths holds their square roots.
    const std::string bv = ReadFile(d.file("in.BV"));
    EXPECT_TRUE(Holds(bv, "Locus 3: 9 sequences, 15+1 branches"));
    const size_t branches[3] = {26, 20, 16};
    int blocks = 0;
    for (size_t at = bv.find("lnL ="); at != std::string::npos; at = bv.find("lnL =", at + 1), blocks++) {
        const auto spread = Numbers(LineAfter(bv.substr(at), "lnL =", 4));
        ASSERT_LT(blocks, 3);
        EXPECT_EQ(spread.size(), branches[blocks]);
        for (double s : spread) EXPECT_GT(s, 0);
    }
    EXPECT_EQ(blocks, 3);
    EXPECT_TRUE(Holds(ReadFile(d.file("RateDist.txt")), "R"));

    // Four groups per locus, cut at min + (max - min) w^(3 - i) with w = (ln 4 + 1) / 4.
    const double w = (std::log(4.0) + 1) / 4;
    int loci = 0;
    for (const char* p : Places(r.out, "rate range (")) {
        double lo, hi, c[4];
        ASSERT_EQ(sscanf(p, "rate range (%lf, %lf) Cutting points: < %lf, < %lf, < %lf, < %lf,", &lo, &hi, &c[0],
                         &c[1], &c[2], &c[3]),
                  6)
            << p;
        for (int i = 0; i < 4; i++) EXPECT_NEAR(c[i], lo + (hi - lo) * std::pow(w, 3 - i), 2e-6) << i;
        loci++;
    }
    EXPECT_EQ(loci, 3) << r.out;

    // np = T + 4 rates for each of three loci + 3 kappas; a group left empty by the smoothing has a rate the
    // likelihood does not see: its error is unavailable, the others are still given.
    EXPECT_EQ(FitOf(mlb).ntime, 11);
    ASSERT_EQ(FitOf(mlb).np, 26);
    const auto se = Numbers(LineAfter(mlb, "SEs for parameters:"));
    ASSERT_EQ(se.size(), 26u);
    int g = 0, empty = -1;
    for (const char* p : Places(mlb, "rate group ")) {
        int group = -1, members = -1;
        ASSERT_EQ(sscanf(p, "rate group %d (%d)", &group, &members), 2) << p;
        if (members == 0) empty = g;
        g++;
    }
    ASSERT_EQ(g, 12);
    ASSERT_GE(empty, 0) << "the example no longer leaves a group empty";
    EXPECT_EQ(se[11 + empty], -1);
    for (int i = 0; i < 11; i++) EXPECT_GT(se[i], 0) << i;
    // Without a terminal the run does not wait when the smoothing stops short of convergence.
    if (Holds(r.out, "may not have converged")) {
        EXPECT_TRUE(Holds(r.out, "No terminal to wait at: going on."));
    }
}

TEST(Dating, LengthsOfTheFirstStepReadFromFileAreEvaluated) {
    // With in.ClockStep1 each locus's lnL in step 1 is that of its gene tree at the lengths read, as the same
    // alignment and tree fixed in a runmode 0 run give it.
    TempDir d;
    std::string lengths;
    for (int nbranch : {26, 20, 16}) {
        for (int i = 0; i < nbranch; i++) lengths += std::to_string(0.01 + 0.002 * i) + " ";
        lengths += "\n";
    }
    WriteFile(d.file("in.ClockStep1"), lengths);
    auto r = RunDating(d, "clock = 6\nndata = 3\nmodel = 1\nfix_kappa = 1\nkappa = 3\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mlb = ReadFile(d.file("mlb"));
    const std::string loci = ReadFile(Example("primates_loci.phy"));
    size_t at = 0, from = 0;
    for (int k = 0; k < 3; k++) {
        at = mlb.find("\nlnL = ", at + 1);
        ASSERT_NE(at, std::string::npos) << k;
        const double dating = std::stod(mlb.substr(at + 7));
        const std::string tree = LineAfter(mlb.substr(at + 1), "lnL = ", 6);
        ASSERT_EQ(tree.back(), ';') << tree;
        // The locus alone: its block of the sequence file, and its gene tree with those lengths.
        const size_t head = loci.find_first_not_of("\n", from);
        const int ns = std::stoi(loci.substr(head));
        size_t end = head;
        for (int i = 0; i <= ns; i++) end = loci.find('\n', end) + 1;
        from = end;
        TempDir alone;
        WriteFile(alone.file("locus.phy"), loci.substr(head, end - head));
        WriteFile(alone.file("tree.tre"), std::to_string(ns) + " 1\n" + tree + "\n");
        WriteFile(alone.file("c.ctl"), "seqfile = locus.phy\ntreefile = tree.tre\noutfile = mlb\nnoisy = 0\n"
                                       "runmode = 0\nmodel = 1\nfix_kappa = 1\nkappa = 3\nfix_alpha = 1\n"
                                       "alpha = 0\nfix_blength = 2\ncleandata = 0\n");
        auto one = RunProgram(alone.path(), VORLIK_EXE, "c.ctl");
        ASSERT_EQ(one.status, 0) << one.out;
        const FitLine fit = FitOf(ReadFile(alone.file("mlb")));
        EXPECT_EQ(fit.ntime, 0);
        EXPECT_NEAR(dating, fit.lnL, 1e-6) << "locus " << k + 1;
    }
}

TEST(Dating, CalibratedRootHasNoAgeParameter) {
    std::string master = ReadFile(Example("primates_master.tre"));
    master.replace(master.rfind(';'), 1, " >0.5=0.6<0.9;");
    TempDir d;
    auto r = RunDating(d, "clock = 5\nndata = 3\nmodel = 1\nfix_kappa = 0\nkappa = 2\ngetSE = 1\n", master);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mlb = ReadFile(d.file("mlb"));
    EXPECT_TRUE(Holds(mlb, "lnL(ntime: 10  np: 16)")) << mlb;
    EXPECT_TRUE(Holds(mlb, "Node  15 (Jeffnode  26) Time   0.60000\n")) << mlb;
    EXPECT_TRUE(Holds(r.out, "node 14 age fixed at 0.600"));
}

TEST(Dating, StopsAndWarningsNameTheFileLocusOrNode) {
    const std::string master = ReadFile(Example("primates_master.tre"));
    const std::string loci = ReadFile(Example("primates_loci.phy"));
    auto edited = [&](std::vector<std::pair<std::string, std::string>> edits) {
        std::string t = master;
        for (const auto& [from, to] : edits) t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string older = ">0.25=0.28<0.34", younger = ">0.12=0.15<0.18";
    const std::string outgroupsAndMacaques = "4 10\nBovine      ACCAAACCTG\nMouse       ACCAAAAAAA\n"
                                             "Jpn_Macaq   ACTCCACCTG\nRhesus_Mac  ACTTCACCCG\n";
    // Step-1 values: locus 1 in bounds (26 lengths and kappa), locus 2 with kappa 0. Step-2 values: the
    // root's age, 10 ratios, 26 + 20 + 16 branch rates (the 4th of locus 2 at -2) and 3 drift variances.
    std::string step1, step2 = "0.5";
    for (int i = 0; i < 26 + 20; i++) step1 += " 0.05" + std::string(i == 25 ? " 2\n" : "");
    step1 += " 0\n";
    for (int i = 0; i < 10; i++) step2 += " 0.5";
    for (int i = 0; i < 62; i++) step2 += i == 26 + 3 ? " -2" : " 0.1";
    step2 += " 0.01 0.01 0.01\n";
    const std::string loci3 = "ndata = 3\nmodel = 1\nfix_kappa = 0\nkappa = 2\n";
    const std::string options = "clock = 6\n" + loci3;
    const std::string node20 = "node 20 (the ancestor of Jpn_Macaq and Gibbon)";
    struct Case {
        std::string master, loci, options, file, text;
        int status;
        std::vector<std::string> once; // each printed exactly once
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {edited({{older, ">0.25<0.34"}}), loci, options, "", "", 255,
         {"Error: " + node20 + " has calibration bounds but no age"}, {}},
        {edited({{older, ""}, {younger, ""}}), loci, options, "", "", 255,
         {"Error: needs fossil calibrations."}, {}},
        // Ages without bounds calibrate nothing: said once per node, and a run without a calibration stops.
        {edited({{older, "=0.28"}, {younger, "=0.15"}}), loci, options, "", "", 255,
         {"Warning: " + node20 + " has the age 0.28 but no bounds",
          "Warning: node 25 (the ancestor of Orang and Gorilla) has the age 0.15 but no bounds",
          "Error: needs fossil calibrations."},
         {}},
        {edited({{older, "=0.28"}}), loci, "clock = 5\n" + loci3, "", "", 0,
         {"Warning: " + node20 +
              " has the age 0.28 but no bounds: it does not calibrate the dating, and its age is estimated.",
          "node 24 age fixed at 0.150", "Time used:"},
         {"node 19 age fixed"}},
        {master, loci + "\n" + outgroupsAndMacaques, "clock = 6\nndata = 4\nmodel = 1\n", "", "", 255,
         {"this calibration is not in gene tree.\nthis calibration is not in gene tree.\n"
          "need fossils for this locus (locus 4)"},
         {"Locus 4: 4 sequences"}},
        {master, loci, "clock = 6\nndata = 4\nmodel = 1\n", "", "", 255,
         {"Error: the sequence file ends before locus 4 of 4."}, {"nexus", "Step 1"}},
        {master, loci, options + "alpha = 0.5 0 0.5\n", "", "", 255,
         {"Error: alpha: the gamma shape of locus 2 is 0; with a list every locus needs a shape above 0"},
         {"Reading master tree"}},
        {master, loci, options + "alpha = 0 0.5 0.5\n", "", "", 255,
         {"Error: alpha: the gamma shape of locus 1 is 0"}, {"Reading master tree"}},
        {edited({{"Chimp, Human", "Chimp, Chimp"}}), loci, options, "", "", 255,
         {"Error: the master tree in master.tre names species Chimp twice (tips 13 and 14)."},
         {"Fitting gamma", "Locus 1"}},
        {edited({{older, ">-0.5=-0.28<0.34"}}), loci, options, "", "", 255,
         {"Error: " + node20 + " has the calibration age -0.28; an age must be above 0."},
         {"Fitting gamma to  '>-0.5", "Locus 1"}},
        {master, loci, options, "in.ClockStep1", step1, 255,
         {"Error: in.ClockStep1, locus 2: value 21 (kappa) is 0, outside 0.001 to 999."},
         {"Locus 2: 11 sequences"}},
        {master, loci, options, "in.ClockStep2", step2, 255,
         {"Error: in.ClockStep2: value 41 (a branch rate of locus 2) is -2, outside 0.001 to 99."},
         {"Estimated divergence times"}},
    };
    for (const auto& c : cases) {
        TempDir d;
        if (!c.file.empty()) WriteFile(d.file(c.file), c.text);
        auto r = RunDating(d, c.options, c.master, c.loci);
        const std::string what = c.once.front();
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.out;
        for (const auto& text : c.once) EXPECT_EQ(testutil::Count(r.out, text), 1) << text << "\n" << r.out;
        const std::string mlb = std::filesystem::exists(d.file("mlb")) ? ReadFile(d.file("mlb")) : "";
        for (const auto& text : c.absent) EXPECT_FALSE(Holds(r.out + mlb, text)) << what << ": " << text;
        // A stopped run reports no result.
        if (c.status != 0) {
            EXPECT_FALSE(Holds(r.out, "Time used:")) << what;
            EXPECT_FALSE(Holds(mlb, "lnL(ntime:")) << what;
        }
    }
}

} // namespace
