// Genes analysed apart (Mgene 1): every gene fitted as a data set of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Fixture;
using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// A run in a fresh folder on the sequence-file text and the tree fixture; the control lines in options
// come after the common ones.
testutil::RunResult RunOn(const TempDir& d, const std::string& seq, const std::string& tree,
                          const std::string& options) {
    WriteFile(d.file("seq.phy"), seq);
    std::filesystem::copy_file(Fixture(tree), d.file("trees.tre"));
    WriteFile(d.file("c.ctl"), "seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 0\n"
                               "verbose = 0\nfix_blength = 1\ngetSE = 0\nmethod = 0\n" +
                                   options);
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

// The alignment with gene lengths in its head: the whole of it, three genes one after another.
std::string LaurasiatherianGenes() {
    std::string text = ReadFile(Fixture("laurasiatherian.phy"));
    return "47 3179 G\nG 3 1200 1000 979\n" + text.substr(text.find('\n') + 1);
}

std::string Marked() {
    return ReadFile(Fixture("primates_marks.phy"));
}

struct Fit {
    double lnL;
    std::vector<double> x;
};

// Each tree's lnL and its estimates (two lines below), in the order of the main output file.
std::vector<Fit> Fits(const std::string& mlb) {
    std::vector<Fit> fits;
    std::istringstream in(mlb);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("lnL(ntime:", 0) != 0) continue;
        Fit f{std::stod(line.substr(line.find("):") + 2)), {}};
        std::getline(in, line);
        std::getline(in, line);
        std::istringstream v(line);
        for (double y; v >> y;) f.x.push_back(y);
        fits.push_back(f);
    }
    return fits;
}

// The site lines of a "rates" file: site, count, data, rate, category.
std::vector<std::string> SiteLines(const std::string& rates) {
    std::vector<std::string> lines;
    std::istringstream in(rates);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Site Freq", 0) == 0)
            table = true;
        else if (table && !line.empty())
            lines.push_back(line);
        else if (table && !lines.empty())
            break;
    }
    return lines;
}

void ExpectSameFit(const Fit& joint, const Fit& alone, const std::string& what) {
    EXPECT_NEAR(joint.lnL, alone.lnL, 1e-4) << what;
    ASSERT_EQ(joint.x.size(), alone.x.size()) << what;
    for (size_t i = 0; i < joint.x.size(); i++)
        EXPECT_NEAR(joint.x[i], alone.x[i], 1e-4 * std::max(1.0, std::fabs(alone.x[i]))) << what << " x" << i;
}

TEST(GenesApart, EachGeneFitsAsItsSitesAlone) {
    // The gene files are the genes' sites cut out of the whole alignment (tests/fixtures/SOURCES.md).
    struct Gene {
        const char* file;
        int ls, npatt; // patterns counted apart, by Python over the columns of the gene file
    };
    struct Case {
        std::string seq, tree;
        std::vector<Gene> genes;
        const char* options;
    };
    const Case cases[] = {
        // Gene lengths in the head; HKY85.
        {LaurasiatherianGenes(),
         "laurasiatherian.tre",
         {{"laurasiatherian_gene1.phy", 1200, 662},
          {"laurasiatherian_gene2.phy", 1000, 456},
          {"laurasiatherian_gene3.phy", 979, 591}},
         "model = 4\nfix_kappa = 0\nkappa = 2\nfix_alpha = 1\nalpha = 0\n"},
        // Gene marks in blocks of ten sites, a gap in the second gene; correlated rates at neighbouring sites
        // and the site rates need each gene's sites in their order.
        {Marked(),
         "primates.tre",
         {{"primates_mark1.phy", 120, 112}, {"primates_mark2.phy", 112, 108}},
         "model = 1\nfix_kappa = 0\nkappa = 2\nfix_alpha = 1\nalpha = 0.5\nfix_rho = 1\nrho = 0.3\n"
         "ncatG = 4\nRateAncestor = 1\n"},
    };
    for (const Case& c : cases) {
        TempDir joint;
        auto r = RunOn(joint, c.seq, c.tree, std::string("runmode = 0\nMgene = 1\n") + c.options);
        ASSERT_EQ(r.status, 0) << c.tree << r.out;
        const std::string mlb = ReadFile(joint.file("mlb")), rst = ReadFile(joint.file("rst"));
        auto fits = Fits(mlb);
        ASSERT_EQ(fits.size(), c.genes.size()) << c.tree;

        std::string rst1, lastRates;
        for (size_t g = 0; g < c.genes.size(); g++) {
            const Gene& gene = c.genes[g];
            rst1 += std::to_string(g + 1) + "\t" + std::to_string(gene.ls) + "\t" +
                    std::to_string(gene.npatt) + "\n";
            char head[64];
            snprintf(head, sizeof head, "\nGene %2zu  ls:%4d  npatt:%4d\n", g + 1, gene.ls, gene.npatt);
            EXPECT_TRUE(Holds(mlb, head)) << head;
            EXPECT_TRUE(Holds(rst, head)) << head;

            TempDir alone;
            auto s =
                RunOn(alone, ReadFile(Fixture(gene.file)), c.tree, std::string("runmode = 0\n") + c.options);
            ASSERT_EQ(s.status, 0) << gene.file << s.out;
            auto own = Fits(ReadFile(alone.file("mlb")));
            ASSERT_EQ(own.size(), 1u) << gene.file;
            ExpectSameFit(fits[g], own[0], gene.file);
            if (std::filesystem::exists(alone.file("rates"))) lastRates = ReadFile(alone.file("rates"));
        }
        EXPECT_EQ(ReadFile(joint.file("rst1")), rst1 + "\n") << c.tree;
        // The site rates are rewritten for every gene and so hold the last one's.
        if (!lastRates.empty()) {
            auto mine = SiteLines(ReadFile(joint.file("rates")));
            ASSERT_EQ(mine.size(), static_cast<size_t>(c.genes.back().ls)) << c.tree;
            EXPECT_EQ(mine, SiteLines(lastRates)) << c.tree;
        }
    }
}

TEST(GenesApart, DistancesOfEveryGeneOnlyWithAFixedShape) {
    for (int fixAlpha : {0, 1}) {
        TempDir d;
        auto r = RunOn(d, Marked(), "primates.tre",
                       "runmode = 1\nMgene = 1\nmodel = 1\nkappa = 2\nncatG = 4\nalpha = 0.5\nfix_alpha = " +
                           std::to_string(fixAlpha) + "\n");
        ASSERT_EQ(r.status, 0) << r.out;
        // The whole data set's matrix, then one per gene when the shape is fixed.
        std::istringstream base(ReadFile(d.file("2base.t")));
        int matrices = 0;
        for (std::string line; std::getline(base, line);) matrices += line == "    14";
        EXPECT_EQ(matrices, fixAlpha ? 3 : 1) << "fix_alpha " << fixAlpha;
    }
}

TEST(GenesApart, RunmodesWithoutAnAnalysisFitNoGene) {
    for (int runmode : {1, -1}) {
        TempDir d;
        auto r = RunOn(d, Marked(), "primates.tre",
                       "runmode = " + std::to_string(runmode) + "\nMgene = 1\nmodel = 1\nkappa = 2\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        EXPECT_TRUE(Holds(mlb, "\nGene  2  ls: 112  npatt: 108\n")) << runmode;
        EXPECT_FALSE(Holds(mlb, "TREE #")) << runmode;
        EXPECT_FALSE(Holds(mlb, "lnL(")) << runmode;
        EXPECT_EQ(ReadFile(d.file("rst1")), "1\t120\t112\n2\t112\t108\n\n") << runmode;
    }
}

struct Search {
    double lnL;
    std::string tree; // with node numbers, no lengths
};

// The result of every stepwise addition in the report: its last "Added sp." line and the tree below it.
std::vector<Search> StepwiseResults(const std::string& mlb) {
    std::vector<Search> results;
    std::istringstream in(mlb);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Heuristic tree search by stepwise addition", 0) == 0) results.push_back({NAN, ""});
        if (line.rfind("Added sp. ", 0) != 0 || results.empty()) continue;
        results.back().lnL = std::stod(line.substr(line.rfind('[') + 1));
        std::getline(in, results.back().tree);
    }
    return results;
}

TEST(GenesApart, SearchModesSearchEachGeneByStepwiseAddition) {
    const std::string options = "model = 1\nkappa = 2\nfix_kappa = 0\nfix_alpha = 1\nalpha = 0\n";
    std::vector<Search> alone;
    for (const char* gene : {"primates_mark1.phy", "primates_mark2.phy"}) {
        TempDir d;
        auto r = RunOn(d, ReadFile(Fixture(gene)), "primates.tre", "runmode = 3\n" + options);
        ASSERT_EQ(r.status, 0) << gene << r.out;
        auto own = StepwiseResults(ReadFile(d.file("mlb")));
        ASSERT_EQ(own.size(), 1u) << gene;
        alone.push_back(own[0]);
    }
    // Star decomposition too searches each gene by stepwise addition.
    for (int runmode : {2, 3}) {
        TempDir d;
        auto r = RunOn(d, Marked(), "primates.tre",
                       "Mgene = 1\nrunmode = " + std::to_string(runmode) + "\n" + options);
        ASSERT_EQ(r.status, 0) << runmode << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        EXPECT_FALSE(Holds(mlb, "stage 0")) << runmode;
        auto found = StepwiseResults(mlb);
        ASSERT_EQ(found.size(), alone.size()) << runmode;
        for (size_t g = 0; g < alone.size(); g++) {
            EXPECT_NEAR(found[g].lnL, alone[g].lnL, 1.5e-3) << runmode << " gene " << g + 1;
            EXPECT_EQ(found[g].tree, alone[g].tree) << runmode << " gene " << g + 1;
        }
        EXPECT_EQ(ReadFile(d.file("rst1")), "1\t120\t112\n2\t112\t108\n\n") << runmode;
    }
}

TEST(GenesApart, OptionsTheGenesAnalysesDoNotTakeAreRefusedFirst) {
    struct Case {
        const char* options;
        const char* message;
    };
    const char* clock = "Mgene = 1 searches every gene by stepwise addition, which does not take a clock";
    const char* other =
        "Mgene = 1 searches every gene by stepwise addition, which does not take nparK or nhomo";
    const Case cases[] = {
        {"runmode = 2\nclock = 1\nmodel = 1\n", clock},
        {"runmode = 2\nnparK = 1\nmodel = 1\nalpha = 0.5\nncatG = 3\n", other},
        {"runmode = 4\nnhomo = 1\nmodel = 4\n", other},
        {"runmode = 0\nRateAncestor = 1\nmodel = 1\n", "When Mgene=1, use RateAncestor = 0."},
    };
    for (const Case& c : cases) {
        TempDir d;
        auto r = RunOn(d, Marked(), "primates.tre", std::string("Mgene = 1\nkappa = 2\n") + c.options);
        EXPECT_EQ(r.status, 255) << c.options << r.out;
        EXPECT_TRUE(Holds(r.out, std::string("Error: ") + c.message + ".")) << c.options << r.out;
        // Refused before the frequencies, distances or any gene.
        EXPECT_FALSE(Holds(ReadFile(d.file("mlb")), "Gene  1")) << c.options;
        EXPECT_FALSE(Holds(r.out, "Gene  1")) << c.options;
    }
}

} // namespace
