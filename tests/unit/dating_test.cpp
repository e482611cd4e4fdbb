// The objectives of the multi-locus dating.
#include "dating_fixture.h"

namespace {

using namespace datingtest;

TEST(Dating, RateDriftPriorAtAGivenVector) {
    // Two loci on a master tree of four species whose node ((Human, Chimp), Gorilla) is fixed at 0.09: the
    // first with the species in the order Orang, Gorilla, Chimp, Human, the second without Chimp. The value is
    // a direct evaluation in Python of the three terms (fit to the step-1 lengths, rate drift, prior of nu) on
    // the two gene trees written out by hand: 127.83660752714837 + 86.08994449986898.
    const double expected = 213.92655202701735;
    TempDir d;
    WriteFile(d.file("master.tre"), "4 1\n(((Human, Chimp), Gorilla) >0.08=0.09<0.1, Orang);\n");
    WriteFile(d.file("loci.txt"), LocusOf({"Human", "Chimp", "Gorilla", "Orang"}) + "\n" +
                                      "3 6\nOrang      ACCCCA\nHuman      ACCCCA\nGorilla    ACCCCA\n");
    Options o;
    o.clock = 6;
    ReadLoci(d, d.file("master.tre"), d.file("loci.txt"), 2, o);
    testing::internal::CaptureStdout();
    AllocLocusConP();
    testing::internal::GetCapturedStdout();

    // Step-1 lengths and their variances, as step 1 leaves them.
    locusBranchVarStart = {0, 7};
    locusBranchVar.clear();
    for (int j = 0; j < 12; j++) locusBranchVar.push_back(0.001 * (j + 1));
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 2 * locusNs[k] - 1; i++) geneTrees[k][i].branch = 0.01 * (i + 1) + 0.1 * k;

    com.clock = 1;
    CopySpeciesTreeToTree();
    std::vector<double> x(16);
    InitBranchTimes(x.data());
    ASSERT_EQ(com.ntime - 1, 2); // the root's age and the ratio of (Human, Chimp)
    x = {0.2, 0.6, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 0.05, 0.08};
    EXPECT_NEAR(LnLRateDriftPrior(x.data(), 14), expected, 1e-10 * expected);
}

} // namespace
