/*
 * Checks that analysing the genes one at a time leaves the shared alignment data in com as it was.
 * A snapshot of the fields is taken once the setup is complete, AnalyseGenesApart is run, and a
 * second snapshot must equal the first, both when trees are fitted and when they are not.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lik_fixture.h"

namespace {

using testutil::InTempDir;

// The data fields that the genes' analyses narrow, with the contents they point at.
struct DataFields {
    int ls, ngene, npatt;
    std::vector<int> lgene, geneStart, pose;
    // Addresses are kept beside the contents, so a pointer left at another place is noticed even
    // if the data there are equal.
    std::vector<char*> zAt;
    std::vector<std::string> z;
    const double* fpattAt;
    const int* poseAt;
    std::vector<double> fpatt, pi;

    static DataFields Now() {
        DataFields d;
        d.ls = com.ls;
        d.ngene = com.ngene;
        d.npatt = com.npatt;
        d.lgene.assign(com.lgene, com.lgene + com.ngene);
        // One entry more than there are genes, as the last marks the end of the last gene.
        d.geneStart.assign(com.geneStart, com.geneStart + com.ngene + 1);
        d.poseAt = com.pose;
        d.pose.assign(com.pose, com.pose + com.ls);
        for (int i = 0; i < com.ns; i++) {
            d.zAt.push_back(com.z[i]);
            d.z.emplace_back(com.z[i], com.npatt);
        }
        d.fpattAt = com.fpatt;
        d.fpatt.assign(com.fpatt, com.fpatt + com.npatt);
        d.pi.assign(com.pi, com.pi + 4);
        return d;
    }
    bool operator==(const DataFields&) const = default;
};

TEST(GenesApart, EveryDataFieldIsGivenBackWhetherOrNotTheGenesAreFitted) {
    for (int runmode : {0, 1}) {
        InTempDir here;
        liktest::LoadAlignment("primates_marks.phy");
        // With a single gene there would be nothing to narrow.
        ASSERT_EQ(com.ngene, 2);
        FILE* fout = tmpfile();
        com.model = HKY85;
        com.nhomo = 0;
        com.kappa = 2;
        com.fix_kappa = 0;
        com.alpha = 0;
        com.ncatG = 1;
        com.fix_alpha = com.fix_rho = 1;
        com.Mgene = 1;
        com.runmode = runmode;
        com.fix_blength = 1;
        CountFrequencies(fout);
        size_t npair = static_cast<size_t>(com.ns) * (com.ns - 1) / 2;
        distanceStore.assign(npair, 0);
        // Taken after assign, which may move the storage.
        distanceArray = distanceStore.data();
        EnlargeSpace(8000000);
        std::filesystem::copy_file(testutil::Fixture("primates.tre"), "trees.tre");
        com.treef = "trees.tre";
        frst = tmpfile();
        frst1 = tmpfile();
        frub = tmpfile();

        const DataFields before = DataFields::Now();
        FILE* pairFiles[1] = {tmpfile()};
        EXPECT_EQ(AnalyseGenesApart(fout, pairFiles, com.space), 0);
        EXPECT_TRUE(DataFields::Now() == before) << "runmode " << runmode;
        // The write position is the length of the output; rewind then lets the same stream be
        // read.
        std::string out(static_cast<size_t>(ftell(fout)), '\0');
        rewind(fout);
        ASSERT_EQ(fread(out.data(), 1, out.size(), fout), out.size());
        // The likelihood line appears only when trees are fitted, which confirms that the two
        // passes took different paths.
        EXPECT_EQ(out.find("lnL(") != std::string::npos, runmode == 0) << "runmode " << runmode;

        for (FILE* f : {fout, frst, frst1, frub, pairFiles[0]}) fclose(f);
        // The globals must not keep pointing at closed files.
        frst = frst1 = frub = nullptr;
    }
}

} // namespace
