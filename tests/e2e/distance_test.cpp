/*
 * Runs the program with runmode = 1 on three short sequences and checks the pairwise distances it
 * reports. RunDistances writes the alignment and control file into the test's folder; the tests
 * then compare the outfile, 2base.t or the console text. Exact strings are compared, so column
 * widths and rounding count as well as values.
 */
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

testutil::RunResult RunDistances(const TempDir& d, const std::string& seqs, int model) {
    WriteFile(d.file("s.txt"), seqs);
    // No treefile is given: the distances need only the alignment.
    WriteFile(d.file("c.ctl"),
              "seqfile = s.txt\noutfile = out\nrunmode = 1\nmodel = " + std::to_string(model) + "\n");
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

// K80 distances by hand: b-a P = 0.1, Q = 0; c-a P = Q = 1/9 over the 9 sites without the gap; c-b Q = 1/9.
TEST(Distances, EveryRunPrintsTheMatrixAndWrites2baseT) {
    TempDir d;
    auto r =
        RunDistances(d, "3 10\nseqA  TCAGTCAGTC\nseqB  TCAGTCAGTT\na_rather_long_name_x  TCAGTC-GAT\n", 1);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Holds(ReadFile(d.file("out")),
                      "\nDistances:  K80 (kappa)  (alpha set at 0.00)\n"
                      "This matrix is not used in later m.l. analysis.\n"
                      "\n(Pairwise deletion.)"
                      "\nseqA             "
                      "\nseqB               0.1116(999.0000)"
                      "\na_rather_long_name_x    0.2656( 2.2268)  0.1217(-0.0627)\n"))
        << ReadFile(d.file("out"));
    // The same lower triangle without the kappas. For b-a, -0.5 ln(1 - 2 * 0.1) = 0.1116.
    EXPECT_EQ(ReadFile(d.file("2base.t")), "     3\n"
                                           "seqA              \n"
                                           "seqB                0.1116\n"
                                           "a_rather_long_name_x     0.2656  0.1217\n");
}

// A pair without pyrimidines has no HKY85 distance: it gets 9 and a warning, and the run goes on.
TEST(Distances, PairWithoutPyrimidinesDoesNotStopTheRun) {
    TempDir d;
    // Only a and b lack T and C; c has both, so a-b is the one pair that gets the fallback of 9.
    auto r = RunDistances(d, "3 10\na  AAGGAAGGAG\nb  AAGGAAGGAA\nc  TCAGTCAGTC\n", 4);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Holds(r.out, "\nY or R = 0 in a pair of sequences, setting distance to large d")) << r.out;
    std::string t = ReadFile(d.file("2base.t"));
    EXPECT_TRUE(Holds(t, "\nb                   9.0000\nc                ")) << t;
}

} // namespace
