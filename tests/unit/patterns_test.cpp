#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "seqdata_helpers.h"
#include "testutil.h"

namespace {

using namespace seqtest;

void ReadFixture(const char* name) {
    ASSERT_EQ(ReadText(testutil::ReadFile(testutil::Fixture(name))), 0);
}

// An alignment as the reader leaves it before compression: letters, or state codes when clean.
void SetAlignment(const std::vector<std::string>& seqs, const std::vector<int>& genes, int ngene, int clean) {
    SetLetters(seqs, genes, ngene);
    com.cleandata = static_cast<char>(clean);
    if (clean)
        for (int j = 0; j < com.ns; j++) CodeSeq(com.z[j], com.ls, 1, 0);
}

TEST(SitePatterns, ColumnsAreCountedPerGeneInFirstOccurrenceOrder) {
    ASSERT_EQ(ReadText("3 6\na  AACAAC\nb  GGTGGT\nc  AACAAT\n"), 0);
    EXPECT_EQ(com.npatt, 3);
    EXPECT_EQ(Counts(), (std::vector<double>{4, 1, 1}));
    EXPECT_EQ(std::vector<int>(com.pose, com.pose + 6), (std::vector<int>{0, 0, 1, 0, 0, 2}));

    // Marks that alternate: the patterns of gene 1 still come first; a column met in both genes is a
    // pattern in each.
    ASSERT_EQ(ReadText("2 6 G\nG 2\n212121\na  ACCCAG\nb  ACCCAG\n"), 0);
    EXPECT_EQ(com.npatt, 4);
    EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + 3), (std::vector<int>{0, 2, 4}));
    const char* columns[] = {"CC", "GG", "AA", "CC"};
    for (int p = 0; p < 4; p++) EXPECT_EQ(Column(p), columns[p]) << p;
    EXPECT_EQ(Counts(), (std::vector<double>{2, 1, 2, 1}));
    EXPECT_EQ(std::vector<int>(com.pose, com.pose + 6), (std::vector<int>{2, 0, 3, 0, 2, 1}));
    EXPECT_EQ(std::vector<int>(com.lgene, com.lgene + 2), (std::vector<int>{3, 6}));
}

TEST(SitePatterns, RealAlignments) {
    // Distinct columns counted by a plain Python set over the columns; Laurasiatherian also by phangorn.
    struct Case {
        const char* file;
        int npatt, clean;
    } cases[] = {{"woodmouse.phy", 65, 0}, {"primates.phy", 217, 0}, {"laurasiatherian.phy", 1605, 1}};
    for (const auto& k : cases) {
        ReadFixture(k.file);
        EXPECT_EQ(com.npatt, k.npatt) << k.file;
        EXPECT_EQ(com.cleandata, k.clean) << k.file;
        EXPECT_EQ(std::accumulate(com.fpatt, com.fpatt + com.npatt, 0.0), com.ls) << k.file;
    }
}

// The plain search over the patterns found so far, gene by gene, as a reference.
struct Reference {
    std::vector<std::string> columns;
    std::vector<double> counts;
    std::vector<int> pose, geneStart;
};

Reference NaivePatterns(const std::vector<std::string>& seqs, const std::vector<int>& genes, int ngene) {
    Reference r;
    r.pose.assign(genes.size(), -1);
    for (int g = 0; g < ngene; g++) {
        r.geneStart.push_back(static_cast<int>(r.columns.size()));
        for (size_t h = 0; h < genes.size(); h++) {
            if (genes[h] != g) continue;
            std::string col;
            for (const auto& s : seqs) col += s[h];
            size_t p = r.geneStart[g];
            while (p < r.columns.size() && r.columns[p] != col) p++;
            if (p == r.columns.size()) {
                r.columns.push_back(col);
                r.counts.push_back(0);
            }
            r.counts[p]++;
            r.pose[h] = static_cast<int>(p);
        }
    }
    r.geneStart.push_back(static_cast<int>(r.columns.size()));
    return r;
}

TEST(SitePatterns, AgreeWithAPlainSearchOnRandomAlignments) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; trial++) {
        int ns = 1 + rng() % 6, ls = 1 + rng() % 400, ngene = 1 + rng() % 5, clean = trial % 2;
        // Few letters make many repeated columns, and hash collisions among the rest get compared too.
        std::string letters = clean ? "TCAG" : "TCAGR-?";
        int nletters = 1 + rng() % letters.size();
        std::vector<std::string> seqs(ns);
        for (auto& s : seqs)
            for (int h = 0; h < ls; h++) s += letters[rng() % nletters];
        std::vector<int> genes(ls);
        for (int& g : genes) g = rng() % ngene; // some genes may stay empty
        Reference r = NaivePatterns(seqs, genes, ngene);

        SetAlignment(seqs, genes, ngene, clean);
        CountSitePatterns();
        ASSERT_EQ(com.npatt, static_cast<int>(r.columns.size())) << trial;
        for (int p = 0; p < com.npatt; p++) {
            ASSERT_EQ(Column(p), r.columns[p]) << trial << " pattern " << p;
        }
        EXPECT_EQ(Counts(), r.counts) << trial;
        EXPECT_EQ(std::vector<int>(com.pose, com.pose + ls), r.pose) << trial;
        EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + ngene + 1), r.geneStart) << trial;
        EXPECT_EQ(com.lgene[ngene - 1], ls) << trial;
    }
}

TEST(SitePatterns, JC69MergesColumnsEqualUpToRenaming) {
    // Columns top to bottom: AACG and CCGT merge (TTCA); AACA stays apart; AARA keeps its letters;
    // A?AC becomes T-TC. The second gene keeps its own copy of TTCA.
    SetAlignment({"ACAAAAC", "ACAA?AC", "CGCRAAG", "GTAACCT"}, {0, 0, 0, 0, 0, 1, 1}, 2, 0);
    CountSitePatterns();
    ASSERT_EQ(com.npatt, 7);
    CollapsePatternsJC69(nullptr);
    ASSERT_EQ(com.npatt, 6);
    const char* columns[] = {"TTCA", "TTCT", "AARA", "T-TC", "TTTC", "TTCA"};
    for (int p = 0; p < 6; p++) EXPECT_EQ(Column(p), columns[p]) << p;
    EXPECT_EQ(Counts(), (std::vector<double>{2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + 3), (std::vector<int>{0, 4, 6}));
    EXPECT_EQ(std::vector<int>(com.pose, com.pose + 7), (std::vector<int>{0, 0, 1, 2, 3, 4, 5}));

    // A column with an ambiguity code merges only with the identical column.
    SetAlignment({"AAG", "AAG", "RRR"}, {0, 0, 0}, 1, 0);
    CountSitePatterns();
    CollapsePatternsJC69(nullptr);
    EXPECT_EQ(com.npatt, 2);
    EXPECT_EQ(Counts(), (std::vector<double>{2, 1}));

    // Laurasiatherian: 1359 classes of columns equal up to renaming, counted in Python.
    ReadFixture("laurasiatherian.phy");
    int before = com.npatt;
    CollapsePatternsJC69(nullptr);
    EXPECT_EQ(before, 1605);
    EXPECT_EQ(com.npatt, 1359);
    EXPECT_EQ(std::accumulate(com.fpatt, com.fpatt + com.npatt, 0.0), 3179);
}

TEST(SitePatterns, EmptyGenesKeepTheirPlaceAfterTheCollapse) {
    SetAlignment({"AC", "AC"}, {0, 2}, 4, 1);
    CountSitePatterns();
    CollapsePatternsJC69(nullptr);
    EXPECT_EQ(com.npatt, 2);
    EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + 5), (std::vector<int>{0, 1, 1, 2, 2}));
}

TEST(SitePatterns, SimpleWeightsAndTheSiteMap) {
    SetAlignment({"ACGTA", "ACGTC"}, {0, 0, 0, 0, 0}, 1, 1);
    PatternWeightSimple(0);
    EXPECT_EQ(com.npatt, 5);
    SetAlignment({"ACGTA", "ACGTC"}, {0, 0, 0, 0, 0}, 1, 1);
    PatternWeightSimple(1);
    EXPECT_EQ(com.npatt, 2);
    EXPECT_EQ(Counts(), (std::vector<double>{4, 1}));

    SetAlignment({"ACAAAAAAAAAC"}, std::vector<int>(12, 0), 1, 0);
    CountSitePatterns();
    EXPECT_EQ(testutil::Printed([](FILE* f) { PrintSitePatternMap(f); }),
              "\n\nMapping site to pattern (i.e. site 11 has pattern 1):\n"
              "     1     2     1     1     1     1     1     1     1     1\n     1     2\n");
}

} // namespace
