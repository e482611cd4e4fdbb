// The objectives of the multi-locus dating.
#include "dating_fixture.h"

namespace {

using namespace datingtest;

// Two loci on a master tree of four species whose node ((Human, Chimp), Gorilla) is fixed at 0.09: the first
// with the species in the order Orang, Gorilla, Chimp, Human, the second without Chimp; branch i of locus k is
// 0.01 (i + 1) + 0.1 k long.
void TwoLoci(const TempDir& d) {
    WriteFile(d.file("master.tre"), "4 1\n(((Human, Chimp), Gorilla) >0.08=0.09<0.1, Orang);\n");
    WriteFile(d.file("loci.txt"), LocusOf({"Human", "Chimp", "Gorilla", "Orang"}) + "\n" +
                                      "3 6\nOrang      ACCCCA\nHuman      ACCCCA\nGorilla    ACCCCA\n");
    Options o;
    o.clock = 6;
    ReadLoci(d, d.file("master.tre"), d.file("loci.txt"), 2, o);
    testing::internal::CaptureStdout();
    AllocLocusConP();
    testing::internal::GetCapturedStdout();
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 2 * locusNs[k] - 1; i++) geneTrees[k][i].branch = 0.01 * (i + 1) + 0.1 * k;
}

TEST(Dating, RoughRateFromTheCalibrations) {
    // Half the mean path through the calibrated node between a tip under each of its sons, over its age:
    // locus 1 ((0.03 + 0.07 + 0.04 + 0.07) / 2 + 0.02) / 0.18, locus 2 (0.12 + 0.13) / 0.18.
    const double expected[2] = {0.125 / 0.18, 0.25 / 0.18};
    const char* marks[2] = {"0211", "012"};
    TempDir d;
    TwoLoci(d);
    for (int k = 0; k < 2; k++) {
        SelectLocus(k, 0, 0, 1);
        testing::internal::CaptureStdout();
        const double mr = LocusRateFromCalibrations();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(mr, expected[k], 1e-12) << k;
        EXPECT_NE(out.find(marks[k]), std::string::npos) << out;
    }
}

TEST(Dating, RateDriftPriorAtAGivenVector) {
    // A direct evaluation in Python of the three terms (fit to the step-1 lengths, rate drift, prior of nu) on
    // the two gene trees written out by hand: 127.83660752714837 + 86.08994449986898.
    const double expected = 213.92655202701735;
    TempDir d;
    TwoLoci(d);
    // Variances of the step-1 lengths, as step 1 leaves them.
    locusBranchVarStart = {0, 7};
    locusBranchVar.clear();
    for (int j = 0; j < 12; j++) locusBranchVar.push_back(0.001 * (j + 1));

    com.clock = 1;
    CopySpeciesTreeToTree();
    std::vector<double> x(16);
    InitBranchTimes(x.data());
    ASSERT_EQ(com.ntime - 1, 2); // the root's age and the ratio of (Human, Chimp)
    x = {0.2, 0.6, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 0.05, 0.08};
    EXPECT_NEAR(LnLRateDriftPrior(x.data(), 14), expected, 1e-10 * expected);
}

} // namespace
