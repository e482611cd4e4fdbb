/*
 * Compares the log-likelihood at fixed branch lengths and parameters with values from other
 * programs, first for eight substitution models with one, four and five rate categories on three
 * alignments, then for an alignment split into three genes. Each case follows the same chain
 * through lik_fixture.h: an alignment is loaded, a tree is read, SetUp turns a Model into the
 * parameter vector and MinusLnL evaluates it. The order matters, because loading clears the global
 * records com and tree, and SetUp takes the branch lengths from the tree read before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lik_fixture.h"

namespace {

using liktest::Model;

// The models of the peer table: frequencies T C A G and the rate-matrix block in this program's terms
// (F84 kappa 2 is TC = 1 + 2/piY, AG = 1 + 2/piR; T92 GC content 0.4).
Model PeerModel(int model, int K, double alpha) {
    // In the order T C A G. The skewed set has piY = 0.3 + 0.25 = 0.55 and piR = 0.45, so the F84
    // kappa of 2 means TC = 1 + 2/0.55 = 4.636 and AG = 1 + 2/0.45 = 5.444. The T92 set keeps T =
    // A and C = G, as that model demands.
    const double equal[4] = {0.25, 0.25, 0.25, 0.25}, skewed[4] = {0.3, 0.25, 0.3, 0.15},
                 t92[4] = {0.3, 0.2, 0.3, 0.2};
    // The empty braces leave the frequencies at zero and the rate block without entries until they
    // are filled below.
    Model m{model, {}, {}, K, alpha};
    const double* pi = model == JC69 || model == K80 ? equal : model == T92 ? t92 : skewed;
    for (int j = 0; j < 4; j++) m.pi[j] = pi[j];
    switch (model) {
    case K80:
        m.rates = {3};
        break;
    case F84:
        m.rates = {2};
        break;
    case HKY85:
    case T92:
        m.rates = {4};
        break;
    case TN93:
        // Two values, since TN93 gives each of the two kinds of transition its own rate.
        m.rates = {5, 3};
        break;
    case REV:
        m.rates = {4, 0.8, 0.6, 1.2, 0.5};
        break;
    // JC69 and F81 have no kappa to set: the block stays empty, and SetUp then fixes kappa at 1.
    default:
        break;
    }
    return m;
}

// One row of the table. The name in data is the stem of both the .phy and the .tre fixture, K is
// the number of rate categories, and alpha is 0 in the rows with K = 1.
struct PeerCase {
    const char* data;
    int model, K;
    double alpha, lnL;
};

// lnL at fixed branch lengths and parameters from R phangorn 2.11.1 (pml), which IQ-TREE 2.0.7 matches to
// its 4 printed decimals. woodmouse has N, primates a gap; laurasiatherian is clean.
const PeerCase peerCases[] = {
    {"woodmouse", JC69, 1, 0, -1856.2337241511},
    {"woodmouse", K80, 1, 0, -1822.8635345410},
    {"woodmouse", F81, 1, 0, -1812.4033039140},
    {"woodmouse", F84, 1, 0, -1769.7121966690},
    {"woodmouse", HKY85, 1, 0, -1772.8264709836},
    {"woodmouse", T92, 1, 0, -1796.4232536511},
    {"woodmouse", TN93, 1, 0, -1773.5120612087},
    {"woodmouse", REV, 1, 0, -1787.3991139232},
    {"woodmouse", JC69, 4, 0.5, -1847.6992178866},
    {"woodmouse", K80, 4, 0.5, -1814.3370521781},
    {"woodmouse", F81, 4, 0.5, -1803.8289493117},
    {"woodmouse", F84, 4, 0.5, -1761.0668130160},
    {"woodmouse", HKY85, 4, 0.5, -1764.2302579256},
    {"woodmouse", T92, 4, 0.5, -1787.7244465032},
    {"woodmouse", TN93, 4, 0.5, -1764.8684098937},
    {"woodmouse", REV, 4, 0.5, -1778.5053777650},
    {"woodmouse", JC69, 5, 1.3, -1850.7104352371},
    {"woodmouse", K80, 5, 1.3, -1817.3428894348},
    {"woodmouse", F81, 5, 1.3, -1806.8603486465},
    {"woodmouse", F84, 5, 1.3, -1764.1312449690},
    {"woodmouse", HKY85, 5, 1.3, -1767.2712329453},
    {"woodmouse", T92, 5, 1.3, -1790.8130710299},
    {"woodmouse", TN93, 5, 1.3, -1767.9336310030},
    {"woodmouse", REV, 5, 1.3, -1781.6916194446},
    {"primates", JC69, 1, 0, -3606.9040069923},
    {"primates", K80, 1, 0, -3459.9961417335},
    {"primates", F81, 1, 0, -3428.3504452436},
    {"primates", F84, 1, 0, -3202.2027196156},
    {"primates", HKY85, 1, 0, -3236.4388935247},
    {"primates", T92, 1, 0, -3399.5827882217},
    {"primates", TN93, 1, 0, -3228.2471499263},
    {"primates", REV, 1, 0, -3290.5408969015},
    {"primates", JC69, 4, 0.5, -3273.0901232290},
    {"primates", K80, 4, 0.5, -3133.6942526462},
    {"primates", F81, 4, 0.5, -3151.1199420825},
    {"primates", F84, 4, 0.5, -2960.5054831955},
    {"primates", HKY85, 4, 0.5, -2977.9073143600},
    {"primates", T92, 4, 0.5, -3083.1280043755},
    {"primates", TN93, 4, 0.5, -2965.1231648065},
    {"primates", REV, 4, 0.5, -2989.1473362934},
    {"primates", JC69, 5, 1.3, -3338.3997796883},
    {"primates", K80, 5, 1.3, -3189.4438684681},
    {"primates", F81, 5, 1.3, -3205.3866043963},
    {"primates", F84, 5, 1.3, -2989.0290523721},
    {"primates", HKY85, 5, 1.3, -3011.8384990089},
    {"primates", T92, 5, 1.3, -3131.0455490809},
    {"primates", TN93, 5, 1.3, -2997.4448499654},
    {"primates", REV, 5, 1.3, -3034.4677974913},
    {"laurasiatherian", JC69, 1, 0, -56595.7750231353},
    {"laurasiatherian", K80, 1, 0, -53987.1140481776},
    {"laurasiatherian", F81, 1, 0, -56673.2833379379},
    {"laurasiatherian", F84, 1, 0, -53422.3785227969},
    {"laurasiatherian", HKY85, 1, 0, -53465.1284698036},
    {"laurasiatherian", T92, 1, 0, -53528.4490678405},
    {"laurasiatherian", TN93, 1, 0, -53377.4631563671},
    {"laurasiatherian", REV, 1, 0, -54345.2509733449},
    {"laurasiatherian", JC69, 4, 0.5, -48763.8513121240},
    {"laurasiatherian", K80, 4, 0.5, -46150.0443694687},
    {"laurasiatherian", F81, 4, 0.5, -48630.0624073933},
    {"laurasiatherian", F84, 4, 0.5, -45195.9641582683},
    {"laurasiatherian", HKY85, 4, 0.5, -45389.5766751136},
    {"laurasiatherian", T92, 4, 0.5, -45454.3934786064},
    {"laurasiatherian", TN93, 4, 0.5, -45528.3911209668},
    {"laurasiatherian", REV, 4, 0.5, -46679.7792453325},
    {"laurasiatherian", JC69, 5, 1.3, -49834.5755718902},
    {"laurasiatherian", K80, 5, 1.3, -47241.2733937146},
    {"laurasiatherian", F81, 5, 1.3, -49739.0938682852},
    {"laurasiatherian", F84, 5, 1.3, -46379.4880304923},
    {"laurasiatherian", HKY85, 5, 1.3, -46538.7477978486},
    {"laurasiatherian", T92, 5, 1.3, -46604.5987559738},
    {"laurasiatherian", TN93, 5, 1.3, -46661.6097333601},
    {"laurasiatherian", REV, 5, 1.3, -47795.9855312855},
};

TEST(Likelihood, MatchesIndependentProgramsAtFixedValues) {
    std::string loaded;
    for (const PeerCase& c : peerCases) {
        SCOPED_TRACE(std::string(c.data) + " " + ModelNames[c.model] + " K=" + std::to_string(c.K));
        // The rows of one data set stand together, so the 72 rows need three loads; a row out of
        // place would cost a reload but not change a result.
        if (loaded != c.data) {
            liktest::LoadAlignment(std::string(c.data) + ".phy");
            loaded = c.data;
        }
        // Read again for each row, so that the lengths SetUp copies into x come from the file,
        // whatever the previous row left in the nodes.
        liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture(std::string(c.data) + ".tre")));
        std::vector<double> x = liktest::SetUp(PeerModel(c.model, c.K, c.alpha));
        // One category must select lfun and several must select another function. The value alone
        // would not show which route a row with K = 1 had taken.
        EXPECT_EQ(com.lnLFunc == lfun, c.K == 1);
        // The function returns minus lnL, hence the sign. The tolerance is absolute: on the
        // largest value, near 56673, it amounts to a relative error of about 2e-11.
        EXPECT_NEAR(-liktest::MinusLnL(x), c.lnL, 1e-6);
    }
}

TEST(Likelihood, GenesWithTheirOwnModelsMatchAnIndependentProgramGeneByGene) {
    // woodmouse as three genes (sites 1-320, 321-640, 641-965) with rates 1, 0.6 and 1.7 on the tree's
    // lengths and, by Mgene, frequencies or kappas of their own. lnL: the sum over the genes of R phangorn
    // 2.11.1's pml (rate = the gene's rate) on the gene's sites alone with the gene's values.
    const std::string text = testutil::ReadFile(testutil::Fixture("woodmouse.phy"));
    // The first line of the fixture is cut off and replaced by one with the option G and the gene
    // lengths, 320 + 320 + 325 = 965 sites. Loading clears com, so it has to come before the gene
    // settings made in the loop.
    liktest::LoadAlignmentText("15 965 G\nG3 320 320 325\n" + text.substr(text.find('\n') + 1));
    ASSERT_EQ(com.ngene, 3);
    const double pA[4] = {0.3, 0.25, 0.3, 0.15}, pB[4] = {0.2, 0.35, 0.3, 0.15},
                 pC[4] = {0.25, 0.2, 0.35, 0.2};
    // With own, each gene has its frequencies; shared points three times at one set, so the genes
    // then differ only in their rates and kappas.
    const double* own[3] = {pA, pB, pC};
    const double* shared[3] = {pA, pA, pA};
    struct GeneCase {
        int Mgene;
        Model m; // the rate-matrix block: one set for all genes under Mgene 2, one per gene under 3 and 4
        const double* const* freqs;
        double lnL;
    };
    // Mgene decides how long the rate block is: one kappa for HKY85 under 2, two kappas for each
    // of three genes, so six, for TN93 under 3, and one per gene, so three, for HKY85 under 4.
    const GeneCase cases[] = {
        {2, {HKY85, {}, {4}, 1, 0}, own, -1810.5750143056},
        {3, {TN93, {}, {5, 3, 2.5, 6, 9, 1.5}, 4, 0.5}, shared, -1778.7692270433},
        {4, {HKY85, {}, {4, 2.5, 9}, 1, 0}, own, -1810.8161937769},
        {4, {HKY85, {}, {4, 2.5, 9}, 4, 0.5}, own, -1801.1754172120},
    };
    // Taken by value, because the frequencies of the model are filled in below.
    for (GeneCase c : cases) {
        SCOPED_TRACE("Mgene " + std::to_string(c.Mgene) + " K=" + std::to_string(c.m.ncatG));
        // Mgene and the gene frequencies are put into com before SetUp, which does not assign them
        // itself; the parameter counts checked after it depend on Mgene.
        com.Mgene = c.Mgene;
        for (int j = 0; j < 4; j++) c.m.pi[j] = pA[j];
        for (int g = 0; g < 3; g++)
            for (int j = 0; j < 4; j++) com.geneFreqs[g][j] = c.freqs[g][j];
        liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
        std::vector<double> x = liktest::SetUp(c.m);
        // Three genes leave two rates to set, as the first gene's rate stays at 1.
        ASSERT_EQ(com.nGeneRate, 2);
        // SetUp copies rates only while the index is below com.nrate, so surplus values would be
        // dropped without a word; equal sizes rule that out.
        ASSERT_EQ(com.nrate, static_cast<int>(c.m.rates.size()));
        // The vector holds the branch lengths, then the gene rates, then the rate-matrix block.
        // Model has no field for gene rates, so those of the second and third gene are written
        // here, after SetUp has returned the vector.
        x[com.ntime] = 0.6;
        x[com.ntime + 1] = 1.7;
        EXPECT_NEAR(-liktest::MinusLnL(x), c.lnL, 1e-6);
    }
}

} // namespace
