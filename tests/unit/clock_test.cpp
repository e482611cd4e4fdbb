/*
 * Tests how a tree under a molecular clock is turned into a parameter vector x of ages, ratios and
 * rates, with start values and bounds, and how x is turned back into node ages, branch lengths and
 * a printed report. A typical test sets the tips and com, reads a tree, then calls
 * InitBranchTimes, which sets com.ntime and fills the front of x; later calls such as
 * ParamsToBranchLengths rely on that layout. The state lives in globals (com, nodes, tree,
 * calibrated) that outlast a test, so the order of calls matters and plainFreqPars is put back to
 * 0 after use.
 */
#include "tree_fixture.h"

#include <cmath>
#include <functional>

namespace {

using namespace treetest;

// Runs f between the start and end of a googletest capture and returns what it printed. googletest
// allows one stdout capture at a time, so f must not start another.
std::string Captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// var is a com.np by com.np matrix of variances, or null for a report without them. The inner call
// is qualified because the plain name would find this function.
std::string Printed(const double x[], const double var[]) {
    return testutil::Printed([&](FILE* f) { PrintRatesAndTimes(f, x, var); });
}

// Numbered tips read into a tree under a clock, then the branch block set up.
void ClockTree(int ns, int clock, const std::string& text, double x[], int ngene = 1) {
    SetNumberedTips(ns, clock);
    com.ngene = ngene;
    // The first gene is the reference, so ngene genes have ngene - 1 free rates. These lie behind
    // the branch block and are not counted in com.ntime.
    com.nGeneRate = ngene - 1;
    com.fix_blength = 0;
    Captured([&] {
        // ASSERT_EQ returns from the lambda alone: after a failed read InitBranchTimes is skipped,
        // but the calling test goes on.
        ASSERT_EQ(ReadTree(text).status, 0);
        InitBranchTimes(x);
    });
}

TEST(Clock, BranchBlockSizesAndStartValues) {
    struct Range {
        double lo, hi;
    };
    // Half-open ranges for random start values: the checks below accept lo and refuse hi.
    const Range rootAge{0.1, 0.6}, ratio{0.4, 0.9}, rate{0.05, 0.15};
    struct Case {
        int clock, ngene;
        const char* text;
        int ntime, nfossil, calibrated, nbrate;
        std::vector<Range> start;
    };
    // Four tips give three inner nodes, and a calibrated one drops out of x. Without a
    // calibration, branch type 0 has the fixed rate 1; with one, its rate is free too. Under clock
    // 3 the other types have a rate per gene: the row with 7 has 3 ages plus 2 genes times 2
    // types, and the last row has 2 ages, 1 overall rate and 3 genes times 1 type, which makes 6.
    const Case cases[] = {
        {1, 1, "((1,2),(3,4));", 3, 0, 0, 1, {rootAge, ratio, ratio}},
        {1, 2, "((1,2)#1,(3,4));", 3, 0, 0, 1, {rootAge, ratio, ratio}},
        // A fossil below the root: the root starts 1.2 to 2.2 times the fossil's age, and the rate is free.
        {1, 1, "((1,2)@0.5,(3,4));", 3, 1, 1, 1, {{0.6, 1.1}, ratio, rate}},
        // A fossil at the root: no root age in the vector.
        {1, 1, "((1,2),(3,4))@2;", 3, 1, 1, 1, {ratio, ratio, rate}},
        {2, 1, "((1,2)#1,(3,4));", 4, 0, 0, 2, {rootAge, ratio, ratio, rate}},
        {2, 1, "((1,2)#1,(3,4)#2)@2;", 5, 1, 1, 3, {ratio, ratio, rate, rate, rate}},
        {3, 2, "((1,2)#1,(3,4)#2);", 7, 0, 0, 3, {rootAge, ratio, ratio, rate, rate, rate, rate}},
        {3, 3, "(((1,2)@0.3,3)#1,4);", 6, 1, 1, 2, {{0.36, 0.66}, ratio, rate, rate, rate, rate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double x[16];
        // -1 lies outside the ranges, so an entry left unwritten fails its check, and the entry
        // just behind the block shows whether InitBranchTimes wrote too far.
        std::fill(x, x + 16, -1.0);
        ClockTree(4, c.clock, c.text, x, c.ngene);
        EXPECT_EQ(com.ntime, c.ntime);
        EXPECT_EQ(nfossil, c.nfossil);
        EXPECT_EQ(calibrated, c.calibrated);
        EXPECT_EQ(com.nbrate, c.nbrate);
        // Must stop the test on a mismatch, because the loop indexes c.start up to c.ntime.
        ASSERT_EQ(static_cast<int>(c.start.size()), c.ntime);
        for (int i = 0; i < c.ntime; i++) {
            EXPECT_GE(x[i], c.start[i].lo) << i;
            EXPECT_LT(x[i], c.start[i].hi) << i;
        }
        EXPECT_EQ(x[c.ntime], -1.0);
    }
}

TEST(Clock, WithoutAClockOneLengthPerBranch) {
    double x[8];
    std::fill(x, x + 8, -1.0);
    SetNumberedTips(5);
    ReadTree("((1,2),3,(4,5));");
    com.fix_blength = -1;
    InitBranchTimes(x);
    // An unrooted binary tree of 5 tips has 2 * 5 - 3 = 7 branches.
    EXPECT_EQ(com.ntime, 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_GE(x[i], 0.01);
        EXPECT_LT(x[i], 0.11);
    }
    // Lengths from the tree file are kept as they are.
    com.fix_blength = 1;
    x[0] = 0.5;
    InitBranchTimes(x);
    EXPECT_EQ(x[0], 0.5);
    double xb[7][2];
    SetBranchAndTimeBounds(xb);
    EXPECT_EQ(xb[0][0], 1e-8); // (6,7), an internal branch
    EXPECT_EQ(xb[1][0], 4e-6); // (7,1), a tip
    EXPECT_EQ(xb[6][1], 50);
}

TEST(Clock, TipDatesAndFossilsOnTheirScale) {
    double x[8];
    SetTips({"a@1990", "b@2000", "c@2010"}, 1);
    noisy = 1;
    std::string out = Captured([&] {
        ReadTree("((a@1990,b@2000),c@2010);");
        InitBranchTimes(x);
    });
    noisy = 0;
    EXPECT_EQ(TipDate, 2010);
    EXPECT_EQ(timeUnit, 100);
    // Ages count back from the youngest tip in units of timeUnit: (2010 - 1990) / 100 = 0.2 and
    // (2010 - 2000) / 100 = 0.1.
    EXPECT_DOUBLE_EQ(nodes[0].age, 0.2);
    EXPECT_DOUBLE_EQ(nodes[1].age, 0.1);
    EXPECT_EQ(nodes[2].age, 0);
    EXPECT_EQ(calibrated, 1);
    EXPECT_EQ(com.ntime, 3);
    // The root cannot be younger than its oldest tip, so the dates alone give it a lower limit.
    EXPECT_DOUBLE_EQ(minAge[tree.root], 0.2);
    EXPECT_NE(out.find("\nTipDate model: Date range: (2010.00, 1990.00), (0, 0.20) after scaling\n"),
              std::string::npos);

    // Dates in small units let a fossil pass the test of its size; it is then scaled like the tips.
    SetTips({"a@1", "b@3", "c@5"}, 1);
    Captured([&] {
        ReadTree("((a@1,b@3)@0.5,c@5);");
        InitBranchTimes(x);
    });
    // The fossil's 0.5 is a date like those of the tips: it lies 5 - 0.5 = 4.5 before the
    // youngest, and a unit of 20 makes that 0.225.
    EXPECT_DOUBLE_EQ(nodes[3].age, 0.225);
    EXPECT_EQ(nfossil, 1);
    EXPECT_EQ(com.ntime, 2);
    EXPECT_DOUBLE_EQ(minAge[4], 0.225);
}

// The messages are matched as regular expressions, hence the escaped brackets and question marks.
// In the first row the fossil date is tested as written, so 1950 fails the limit of 10 although
// the tips' dates are of the same size. In the second a node of age 0.5 sits below a father of age
// 0.3.
TEST(Clock, RefusedCalibrations) {
    struct Case {
        std::vector<std::string> names;
        int clock;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {{"a@1990", "b@2000", "c@2010"},
         1,
         "((a@1990,b@2000)@1950,c@2010);",
         "Error: Change time unit so that fossil dates fall in \\(0.00001, 10\\)."},
        {{"1", "2", "3"}, 1, "((1,2)@0.5,3)@0.3;", "Error: age in tree is in conflict."},
        {{"a@2000", "b@x", "c@2010"},
         1,
         "((a@2000,b@x),c@2010);",
         "Error: tip date of sequence 2 \\(b@x\\) after '@' is not a number."},
        {{"a@2000", "b", "c@2010"},
         1,
         "((a@2000,b),c@2010);",
         "Error: TipDate model: each sequence must have a date."},
        {{"a@-2", "b@1", "c@2"}, 1, "((a@-2,b@1),c@2);", "Error: tip date<0."},
        {{"a@7", "b@7", "c@7"}, 1, "((a@7,b@7),c@7);", "Error: All sequences of the same age\\?"},
        {{"1", "2", "3"}, 5, "((1,2),3);", "Error: needs fossil calibrations."},
    };
    for (const auto& c : cases) {
        // Reading and setting up share one lambda, so a row passes whichever of the two calls
        // stops the run.
        auto init = [&] {
            SetTips(c.names, c.clock);
            ReadTree(c.text);
            double x[8];
            InitBranchTimes(x);
        };
        EXPECT_STOPS(init(), c.message) << c.text;
    }
}

TEST(Clock, BranchTypesOfALocalClock) {
    double x[16];
    SetNumberedTips(5, 2);
    std::string out = Captured([&] {
        ReadTree("((1,2)#2,3,(4,5));");
        InitBranchTimes(x);
    });
    // Type 1 carries no branch: it is reported, and its rate stays in the vector.
    EXPECT_EQ(com.nbrate, 3);
    // Three inner nodes give three ages; types 1 and 2 add a rate apiece, while type 0 stays at 1.
    EXPECT_EQ(com.ntime, 3 + 2);
    EXPECT_NE(out.find("\nNot all branch labels (0, ..., 2) are found on tree?"), std::string::npos) << out;
    EXPECT_NE(out.find("  2  0  0  0  0  0  0\n"), std::string::npos) << out;

    SetNumberedTips(5, 4);
    out = Captured([&] {
        ReadTree("((1,2)#1,3,(4,5));");
        InitBranchTimes(x);
    });
    EXPECT_EQ(com.ntime, 3 + 1);
    EXPECT_NE(out.find("Warning: with clock = 4 every branch has the overall rate"), std::string::npos)
        << out;

    // The label is written into the node after a read without a clock, so the checks of
    // InitBranchTimes are reached with a value that did not come from the tree text. Label 0
    // leaves a single branch type, which is no local clock.
    auto relabelled = [](double label) {
        SetNumberedTips(4, 0);
        ReadTree("((1,2),3,4);");
        com.clock = 2;
        nodes[5].label = label;
        double x[8];
        InitBranchTimes(x);
    };
    EXPECT_STOPS(relabelled(0), "Error: use clock = 1 or add branch rate labels in tree.");
    EXPECT_STOPS(relabelled(4), "Error: branch label in the tree.");
}

TEST(Clock, AgesFromRatiosAndBranchLengths) {
    double x[8];
    ClockTree(4, 1, "((1,2),(3,4));", x);
    // x[0] is the root's age, and the others are ratios to the father's age: 0.5 * 1.0 = 0.5 and
    // 0.25 * 1.0 = 0.25. A branch is the father's age less the node's own, so node 6 gets 1.0 -
    // 0.25 = 0.75. Tips have age 0, and tip 2 gets all of 0.25.
    x[0] = 1.0;
    x[1] = 0.5;
    x[2] = 0.25;
    EXPECT_EQ(ParamsToBranchLengths(x), 0);
    EXPECT_DOUBLE_EQ(nodes[5].age, 0.5);
    EXPECT_DOUBLE_EQ(nodes[6].age, 0.25);
    EXPECT_DOUBLE_EQ(nodes[5].branch, 0.5);
    EXPECT_DOUBLE_EQ(nodes[6].branch, 0.75);
    EXPECT_DOUBLE_EQ(nodes[2].branch, 0.25);

    // With calibrations a ratio places the age between the node's lower limit and its father's age.
    ClockTree(4, 1, "(((1,2)@0.2,3),4);", x);
    x[0] = 1.0;
    x[1] = 0.5;
    ParamsToBranchLengths(x);
    EXPECT_DOUBLE_EQ(nodes[5].age, 0.2 + 0.5 * 0.8);
    EXPECT_DOUBLE_EQ(nodes[6].age, 0.2);
}

TEST(Clock, PlainAgesRoundTripWhateverTheRootsNumber) {
    // The root is the last node here, not node ns: 7 -> (5, 6), 5 -> (1, 2), 6 -> (3, 4).
    SetNumberedTips(4);
    Captured([] { ASSERT_EQ(ReadTree("6 7 5 7 6 5 1 5 2 6 3 6 4").status, 0); });
    ASSERT_EQ(tree.root, 6);
    com.clock = 1;
    com.fix_blength = 0;
    // The calibration is set on the node by hand and must be in place before InitBranchTimes,
    // which then leaves that age out of x: two ages and a rate make three.
    nodes[5].fossil = 1;
    nodes[5].age = 0.5;
    double x[8], var[9] = {0};
    InitBranchTimes(x);
    ASSERT_EQ(com.ntime, 3);
    nodes[6].age = 1.25;
    nodes[4].age = 0.375;
    x[2] = 0.8;
    // Copies the free ages from the nodes into x, root first, and returns how many there are. The
    // rate in x[2] is left alone.
    EXPECT_EQ(PlainNodeAges(x, 1), 2);
    EXPECT_EQ(x[0], 1.25);
    EXPECT_EQ(x[1], 0.375);

    // Cleared so that the ages checked below can only have come from x. With plainFreqPars set, x
    // holds ages instead of ratios, and the lengths are plain age differences, as in 1.25 - 0.375
    // = 0.875, without the rate 0.8.
    nodes[6].age = nodes[4].age = 0;
    plainFreqPars = 1;
    EXPECT_EQ(ParamsToBranchLengths(x), 0);
    plainFreqPars = 0;
    EXPECT_EQ(nodes[6].age, 1.25);
    EXPECT_EQ(nodes[4].age, 0.375);
    EXPECT_EQ(nodes[4].branch, 0.875);
    EXPECT_EQ(nodes[5].branch, 0.75);
    EXPECT_EQ(nodes[0].branch, 0.375);

    // The report finds each node's standard error at that node's own place.
    com.getSE = 1;
    com.np = 3;
    // Variances lie on the diagonal of a 3 by 3 matrix, at i * 3 + i. Their roots 0.1, 0.2 and 0.3
    // belong to node 7, node 5 and the rate, in the order of x; the calibrated node 6 has none.
    var[0] = 0.01;
    var[4] = 0.04;
    var[8] = 0.09;
    EXPECT_EQ(Printed(x, var), "\nSubstitution rate is per time unit\n    0.800000 +- 0.300000\n"
                               "\nNodes and Times\n(JeffNode is for Thorne's multidivtime.  ML analysis uses "
                               "ingroup data only.)\n\n"
                               "Node   5 (Jeffnode   6) Time   0.37500 +- 0.20000\n"
                               "Node   6 (Jeffnode   5) Time   0.50000\n"
                               "Node   7 (Jeffnode   4) Time   1.25000 +- 0.10000\n");
    // nodes[6].age is still 1.25, so x no longer agrees with the tree, and the report stops
    // instead of printing an age at the wrong node.
    x[0] = 0.375;
    EXPECT_STOPS(Printed(x, var), "Error: node order wrong.");

    // A branch clearly below zero is reported; one within rounding is not.
    x[0] = 1.25;
    // Makes a node older than its father by 2e-5, a branch of -2e-5. The tolerance lies between
    // this and the 2e-6 tried next.
    x[1] = 1.25 + 2e-5;
    plainFreqPars = 1;
    EXPECT_EQ(ParamsToBranchLengths(x), -1);
    x[1] = 1.25 + 2e-6;
    EXPECT_EQ(ParamsToBranchLengths(x), 0);
    plainFreqPars = 0;
}

TEST(Clock, ReportWithTipDates) {
    double x[8];
    SetTips({"a@1990", "b@2000", "c@2010"}, 1);
    Captured([&] {
        ReadTree("((a@1990,b@2000),c@2010);");
        InitBranchTimes(x);
    });
    // The report turns ages back into dates: 2010 - 0.5 * 100 = 1960 and 2010 - 0.25 * 100 = 1985.
    // A standard error of an age is multiplied by the unit, sqrt(1e-4) * 100 = 1, while the rate
    // and its error are divided by it, 0.8 / 100 = 0.008.
    x[0] = 0.5;
    x[1] = 0.25;
    x[2] = 0.8;
    plainFreqPars = 1;
    ParamsToBranchLengths(x);
    plainFreqPars = 0;
    com.getSE = 1;
    com.np = 3;
    double var[9] = {1e-4, 0, 0, 0, 4e-4, 0, 0, 0, 9e-4};
    EXPECT_EQ(Printed(x, var), "\nSubstitution rate is per time unit\n    0.008000 +- 0.000300\n"
                               "\nNodes and Times\n(JeffNode is for Thorne's multidivtime.  ML analysis uses "
                               "ingroup data only.)\n\n"
                               "Node   1 (Jeffnode   0) Time 1990.00 \n"
                               "Node   2 (Jeffnode   1) Time 2000.00 \n"
                               "Node   3 (Jeffnode   2) Time 2010.00 \n"
                               "Node   4 (Jeffnode   4) Time 1960.00  +-   1.00\n"
                               "Node   5 (Jeffnode   3) Time 1985.00  +-   2.00\n");
}

TEST(Clock, RatesOfGenesAndBranchTypes) {
    struct Rate {
        int gene, type;
        double rate;
        // The entry of x that holds the rate, or -1 if the rate is fixed or a product of entries.
        int k;
    };
    struct Case {
        int clock, ngene;
        const char* text;
        std::vector<Rate> rates; // with x[i] = 10 + i
    };
    // With x[i] = 10 + i a rate shows which entry it was read from. Under clock 2 a second gene
    // scales the rates of the types, so gene 1 and type 1 give 15 * 13, which has no single entry.
    // Under clock 3 gene 1 has its own entries 5 and 6 for types 1 and 2, with no product.
    const Case cases[] = {
        {1, 2, "((1,2),(3,4));", {{0, 0, 1, -1}, {1, 0, 13, 3}}},
        {1, 2, "((1,2)@0.5,(3,4));", {{0, 0, 12, 2}, {1, 0, 13, 3}}},
        {2, 2, "((1,2)#1,(3,4)#2);", {{0, 0, 1, -1}, {0, 2, 14, 4}, {1, 0, 15, 5}, {1, 1, 15 * 13, -1}}},
        {2, 1, "((1,2)#1,(3,4))@2;", {{0, 0, 12, 2}, {0, 1, 13, 3}}},
        {3,
         2,
         "((1,2)#1,(3,4)#2);",
         {{0, 0, 1, -1}, {0, 1, 13, 3}, {0, 2, 14, 4}, {1, 0, 17, 7}, {1, 1, 15, 5}, {1, 2, 16, 6}}},
        {4, 1, "((1,2)#1,(3,4)@1);", {{0, 0, 12, 2}, {0, 1, 12, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double x[16];
        ClockTree(4, c.clock, c.text, x, c.ngene);
        for (int i = 0; i < 16; i++) x[i] = 10 + i;
        for (const auto& r : c.rates) {
            // -2 is neither an index nor the -1 for no entry, so it shows up if k is not written.
            int k = -2;
            EXPECT_EQ(BranchRateFromParams(r.gene, r.type, x, &k), r.rate) << r.gene << " " << r.type;
            EXPECT_EQ(k, r.k) << r.gene << " " << r.type;
        }
    }
    // Fixed gene rates are not in the vector.
    double x[16] = {0};
    ClockTree(4, 1, "((1,2),(3,4));", x, 2);
    com.nGeneRate = 0;
    com.rgene[1] = 2.5;
    EXPECT_EQ(BranchRateFromParams(1, 0, x, nullptr), 2.5);
}

// A first setup with dates and two branch types fills the globals; a second with fix_blength = 2
// must clear them. Otherwise the old calibration or type count would still shape the rates, which
// are now 1 for both types.
TEST(Clock, FixedLengthsLeaveNoClockStateBehind) {
    double x[8];
    SetTips({"a@1990", "b@2000", "c@2010"}, 2);
    Captured([&] {
        ReadTree("((a@1990,b@2000)#1,c@2010);");
        InitBranchTimes(x);
    });
    ASSERT_EQ(calibrated, 1);
    ASSERT_EQ(com.nbrate, 2);
    com.fix_blength = 2;
    com.method = 1;
    InitBranchTimes(x);
    EXPECT_EQ(com.ntime, 0);
    EXPECT_EQ(com.method, 0);
    EXPECT_EQ(calibrated, 0);
    EXPECT_EQ(TipDate, 0);
    EXPECT_EQ(timeUnit, 1);
    EXPECT_EQ(com.nbrate, 1);
    for (int type : {0, 1}) EXPECT_EQ(BranchRateFromParams(0, type, x, nullptr), 1);
}

TEST(Clock, BoundsUnderAClock) {
    double x[8], xb[8][2];
    // The four entries are the root's age, one ratio and the rates of types 0 and 1. A ratio is
    // kept off 0 and 1, so that a node reaches neither its lower limit nor its father's age.
    ClockTree(4, 2, "(((1,2)@0.3,3)#1,4);", x);
    SetBranchAndTimeBounds(xb);
    EXPECT_DOUBLE_EQ(xb[0][0], 0.3); // the root's age is at least its oldest calibration
    EXPECT_EQ(xb[0][1], 50);
    EXPECT_EQ(xb[1][0], 1e-6);
    EXPECT_EQ(xb[1][1], 0.999999);
    EXPECT_EQ(xb[2][0], 1e-4);
    EXPECT_EQ(xb[3][1], 99);
    EXPECT_EQ(com.ntime, 4);

    // A calibrated root has no entry, so the ratios move up to the front and the rate comes third.
    ClockTree(4, 1, "((1,2),(3,4))@2;", x);
    SetBranchAndTimeBounds(xb);
    EXPECT_EQ(xb[0][0], 1e-6);
    EXPECT_EQ(xb[1][1], 0.999999);
    EXPECT_EQ(xb[2][0], 1e-4);
}

TEST(Clock, StartValuesMovedInsideTheirBounds) {
    struct Case {
        double lo, hi, x, moved;
    };
    // Entries 0 and 1 are the branch block, the others follow it.
    const Case branch[] = {{4e-6, 50, 1e-6, 4.8e-6}, {4e-6, 50, 60, 40}};
    // Behind the block the factors are 1.05 and 1 / 1.05. A negative lower bound is multiplied by
    // 0.95, since 1.05 would move the value outwards. Scaling an upper bound of 0 would stay on
    // it, so that value is placed 1 / 1.05 of the way from lower to upper bound, about -0.238.
    const Case others[] = {
        {1e-5, 999, 1e-5, 1.05e-5},                  // on the lower bound
        {1e-5, 999, 2000, 999 * 0.9523809523809523}, // above the upper bound
        {-0.2, 0.99, -0.5, -0.19},                   // rho below a negative lower bound
        {-19, 9, -19, -18.05},                       // a frequency log-ratio on its lower bound
        {-19, 9, 9, 9 * 0.9523809523809523},         // and on its upper bound
        {-19, 9, 0.5, 0.5},                          // inside: left alone
        {-5, 0, 1, -5 * (1 - 0.9523809523809523)},   // an upper bound of zero
    };
    const int nb = 2, n = nb + static_cast<int>(std::size(others));
    double x[16], xb[16][2];
    for (int i = 0; i < n; i++) {
        const Case& c = i < nb ? branch[i] : others[i - nb];
        x[i] = c.x;
        xb[i][0] = c.lo;
        xb[i][1] = c.hi;
    }
    // ClampInitialsToBounds takes com.ntime as the end of the branch block, which decides the
    // factors for an entry.
    com.ntime = nb;
    ClampInitialsToBounds(n, x, xb);
    for (int i = 0; i < n; i++) {
        const Case& c = i < nb ? branch[i] : others[i - nb];
        EXPECT_DOUBLE_EQ(x[i], c.moved) << i;
        EXPECT_GT(x[i], c.lo) << i;
        EXPECT_LT(x[i], c.hi) << i;
    }
}

TEST(Clock, UncalibratedLocalClockReport) {
    double x[16];
    ClockTree(4, 2, "((1,2)#1,(3,4)#2);", x);
    // Entries 0 to 2 are ages. The report puts the fixed rate 1 of type 0 in front of these two.
    x[3] = 1.5;
    x[4] = 0.25;
    EXPECT_EQ(Printed(x, nullptr), "rates for branches:    1  1.50000  0.25000");
}

} // namespace
