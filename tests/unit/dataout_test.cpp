/*
 * Checks the printed and saved forms of alignments and site patterns by parsing short inline
 * sequences into the shared com record, running a writer, and comparing its text exactly or
 * feeding it back to the reader. Reading replaces the contents of com, so a round trip must copy
 * the patterns, counts and gene bounds, and produce its output, before the next read. Tests of
 * routines that write files under fixed names work inside an InTempDir. Cases where a routine must
 * stop the program run as death tests in a child process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "seqdata_helpers.h"
#include "testutil.h"

namespace {

using namespace seqtest;
using testutil::InTempDir;
using testutil::Printed;
using testutil::ReadFile;
using testutil::TextFile;

// The name must not be longer than width, because the subtraction is unsigned and would wrap to a
// huge count. Padded("alpha", 31) is 5 letters, 26 fill blanks and 2 separating blanks.
std::string Padded(const std::string& name, int width) {
    return name + std::string(width - name.size(), ' ') + "  ";
}

// PrintAlignment's form of a whole alignment on one line per sequence.
std::string Lines(const std::vector<std::pair<std::string, std::string>>& seqs) {
    std::string s = "\n";
    for (const auto& [name, chars] : seqs) s += Padded(name, 31) + chars + "\n";
    return s + "\n\n";
}

TEST(DataOutput, PatternDump) {
    // Sites 1 and 6 are both the column AAA, so six sites collapse to five patterns with counts 2
    // 1 1 1 1. The patterns stand in order of first appearance: AAA, CCC, GGG, TTT, ACA.
    ReadText("3 6\nalpha  ACGTAA\nb  ACGTCA\nc  ACGTAA\n");
    EXPECT_EQ(Printed([](FILE* f) { WriteSitePatterns(f); }),
              "\n         3          5  P\n" + Lines({{"alpha", "ACGTA"}, {"b", "ACGTC"}, {"c", "ACGTA"}}) +
                  "\n    2    1    1    1    1\n\n");
}

// The dump read back holds the same patterns, genes and counts.
void ExpectDumpReadsBack(const std::string& seqs) {
    ReadText(seqs);
    int ngene = com.ngene;
    // One entry more than there are genes: the last one closes the pattern range of the last gene.
    std::vector<int> geneStart(com.geneStart, com.geneStart + ngene + 1);
    std::vector<std::string> columns;
    for (int p = 0; p < com.npatt; p++) columns.push_back(Column(p));
    std::vector<double> counts = Counts();
    std::string dump = Printed([](FILE* f) { WriteSitePatterns(f); });

    ASSERT_EQ(ReadText(dump), 0) << dump;
    EXPECT_EQ(com.readpattern, 1);
    EXPECT_EQ(com.ngene, ngene) << dump;
    EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + ngene + 1), geneStart) << dump;
    // Fatal on a mismatch, since the loop below indexes columns by the new pattern count.
    ASSERT_EQ(com.npatt, static_cast<int>(columns.size())) << dump;
    for (int p = 0; p < com.npatt; p++) EXPECT_EQ(Column(p), columns[p]) << p << dump;
    EXPECT_EQ(Counts(), counts) << dump;
}

TEST(DataOutput, PatternDumpReadsBack) {
    // Column AA occurs in both genes (sites 1, 2 and 9), so the gene bounds have to survive the
    // dump as well as the patterns.
    ExpectDumpReadsBack("2 10 G\nG 2 6 4\nalpha  AACCGGTTAC\nbeta  AACCGGTTAA\n");
    ExpectDumpReadsBack("2 4\nshort  AN-?\nname with blanks  ACGR\n");
    // Fractional counts keep their digits.
    ExpectDumpReadsBack("2 3 P\na  ACG\nb  ACT\n0.1 2.5 0.30000000000000004\n");
}

TEST(DataOutput, ReaderWritesTheAlignmentAndTheDump) {
    // Site 3 has a gap in sequence a and is dropped from both sequences, which leaves 3 of the 4
    // sites and turns ACGT into ACT.
    std::string out = Printed([](FILE* f) { ReadText("2 4\na  AC-T\nbb  ACGT\n", 1, f); });
    EXPECT_EQ(out,
              "\nBefore deleting alignment gaps\n      2      4\n" + Lines({{"a", "AC-T"}, {"bb", "ACGT"}}) +
                  "\nAfter deleting gaps. 3 sites\n      2      3\n" + Lines({{"a", "ACT"}, {"bb", "ACT"}}) +
                  "\nPrinting out site pattern counts\n\n\n         2          3  P\n" +
                  Lines({{"a", "ACT"}, {"bb", "ACT"}}) + "\n    1    1    1\n\n");
}

std::set<std::string> ColumnsOfGene(const std::vector<std::string>& seqs, const std::vector<int>& genes,
                                    int g) {
    std::set<std::string> columns;
    for (size_t h = 0; h < genes.size(); h++) {
        if (genes[h] != g) continue;
        std::string col;
        for (const auto& s : seqs) col += s[h];
        columns.insert(col);
    }
    return columns;
}

TEST(DataOutput, BootstrapSamplesStayWithinTheirGenes) {
    InTempDir here;
    const std::vector<std::string> seqs = {"AACCGGTTACGT", "AACCGGTTAAGG", "ATCCGCTTAAGA"};
    struct Case {
        std::vector<int> genes;
        int ngene;
    } cases[] = {{std::vector<int>(12, 0), 1}, {{0, 1, 2, 0, 1, 2, 2, 2, 0, 1, 1, 1}, 3}};
    for (const auto& k : cases) {
        SetLetters(seqs, k.genes, k.ngene);
        com.bootstrap = 4;
        // The draws depend on the generator's state, so the data and the seed are both set again
        // before the second run.
        SeedRandom(1341);
        BootstrapSeq("boot.txt");
        std::string first = ReadFile("boot.txt");
        const char* head = k.ngene == 1 ? "     3     12\nseq1                  "
                                        : "     3     12  G\nG 3      3    5    4\n\nseq1  ";
        EXPECT_EQ(first.substr(0, strlen(head)), head);
        // The blank after the first group of ten sites.
        EXPECT_EQ(first[strlen(head) + 10], ' ');
        SetLetters(seqs, k.genes, k.ngene);
        com.bootstrap = 4;
        SeedRandom(1341);
        BootstrapSeq("again.txt");
        EXPECT_EQ(ReadFile("again.txt"), first) << "the same seed draws the same samples";

        std::vector<int> sizes(k.ngene, 0);
        for (int g : k.genes) sizes[g]++;
        ResetCom();
        // All four samples are read from this one stream, so each read has to stop exactly where
        // the next sample begins.
        FILE* f = TextFile(first);
        for (int sample = 0; sample < 4; sample++) {
            ASSERT_EQ(ReadSeq(nullptr, f, 0), 0) << first;
            ASSERT_EQ(com.ngene, k.ngene);
            EXPECT_EQ(std::vector<std::string>(com.seqName, com.seqName + 3),
                      (std::vector<std::string>{"seq1", "seq2", "seq3"}));
            // lgene holds cumulative ends, not sizes: genes of 3, 5 and 4 sites give 3, 8 and 12.
            for (int g = 0, end = 0; g < k.ngene; g++) {
                end += sizes[g];
                EXPECT_EQ(com.lgene[g], end) << "gene " << g << " keeps its size";
                auto own = ColumnsOfGene(seqs, k.genes, g);
                // Resampling may repeat or lose columns but cannot create one, so a pattern absent
                // from the gene's own original columns must have come from another gene.
                for (int p = com.geneStart[g]; p < com.geneStart[g + 1]; p++)
                    EXPECT_TRUE(own.count(Column(p))) << Column(p) << " drawn for gene " << g;
            }
        }
        fclose(f);
    }
}

TEST(DataOutputDeathTest, PatternDataAreNotBootstrapped) {
    InTempDir here;
    // EXPECT_EXIT matches the child's standard error, so standard output is redirected there to
    // catch a message on either stream. The exit(0) makes the test fail if BootstrapSeq returns;
    // 255 is the status of exit(-1).
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            ReadText("2 2 P\na  AC\nb  AC\n1 1\n");
            com.bootstrap = 1;
            BootstrapSeq("boot.txt");
            exit(0);
        },
        testing::ExitedWithCode(255), "Error: work on bootstrapping pattern data.");
}

TEST(DataOutput, GeneFilesReadBack) {
    InTempDir here;
    ResetCom();
    // Set after the reset and before the read, because the gene files are written during reading.
    com.Mgene = 1;
    testing::internal::CaptureStdout();
    // The digits assign sites to genes: 1, 3, 5, 7, 9 and 10 go to gene 1 and 2, 4, 6 and 8 to
    // gene 2, so alpha splits into ACGTAC and ACGT.
    ReadTextAsIs("2 10 G\nG 2\n1212121211\nalpha  AACCGGTTAC\nbeta  AACCGGTTAA\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Separating sites in genes into different files.\n\n6 sites in gene 1 go to file Gene1.seq\n"
              "4 sites in gene 2 go to file Gene2.seq\n");
    EXPECT_EQ(ReadFile("Gene2.seq"),
              "       2       4\nalpha                 ACGT\nbeta                  ACGT\n");
    struct Case {
        const char* file;
        std::vector<std::string> seqs;
    } cases[] = {{"Gene1.seq", {"ACGTAC", "ACGTAA"}}, {"Gene2.seq", {"ACGT", "ACGT"}}};
    for (const auto& k : cases) {
        ReadText(ReadFile(k.file));
        EXPECT_EQ(std::vector<std::string>(com.seqName, com.seqName + 2),
                  (std::vector<std::string>{"alpha", "beta"}));
        for (int j = 0; j < 2; j++) {
            std::string s;
            // pose maps a site to its pattern and z holds state codes, so this rebuilds the
            // sequence in site order from the compressed data.
            for (int h = 0; h < com.ls; h++) s += NucAlphabet[static_cast<int>(com.z[j][com.pose[h]])];
            EXPECT_EQ(s, k.seqs[j]) << k.file;
        }
    }

    // Site patterns have no sites to share out.
    std::filesystem::remove("Gene1.seq");
    // Gene1.seq from the first half is gone by now, so finding it at the end would mean that this
    // read wrote it.
    ResetCom();
    com.Mgene = 1;
    testing::internal::CaptureStdout();
    ReadTextAsIs("2 3 PG\nG 2 2 1\na  ACG\nb  ACT\n1 1 1\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nGenes given as site patterns: no separate gene files written.\n");
    EXPECT_FALSE(std::filesystem::exists("Gene1.seq"));
}

TEST(DataOutput, SiteColumnsAndSequenceCharacters) {
    ReadText("3 2\na  TA\nb  AC\nc  AC\n");
    EXPECT_EQ(Printed([](FILE* f) { WriteSiteColumn(f, 0); }), "TAA");
    ReadText("3 2\na  TN\nb  AC\nc  AC\n");
    EXPECT_EQ(Printed([](FILE* f) { WriteSiteColumn(f, 1); }), "NCC");

    const char states[] = {0, 1, 2, 3};
    const int site[] = {3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1};
    // Each site index picks a state and each state code a letter, with 0 to 3 standing for T, C, A
    // and G; a blank follows the tenth letter.
    EXPECT_EQ(Printed([&](FILE* f) { WriteSeqChars(f, states, 12, 1, site); }), "GGACTTCAGG AC");
    // With the coded flag at 0 and no site map, the characters are printed directly as given.
    EXPECT_EQ(Printed([&](FILE* f) { WriteSeqChars(f, "ACGTN", 5, 0, nullptr); }), "ACGTN");
}

TEST(DataOutput, AlignmentLayouts) {
    const std::string seqs = "3 12\nfirst  ACGTACGTAAAA\nsecond  ACGTACGTCCCA\nthird  ACTTACGTAACG\n";
    ReadText(seqs);
    const char keep[] = {1, 0, 1};
    // keep drops the second sequence, and the head line counts the 2 that remain.
    EXPECT_EQ(Printed([&](FILE* f) { WriteAlignment(f, com.pose, keep, 0); }),
              "\n\n     2      12 \n\n" + Padded("first", 30) + "ACGTACGTAA AA\n" + Padded("third", 30) +
                  "ACTTACGTAA CG\n\n\n");

    // The NEXUS block and the pattern form read back through the reader.
    std::string nexus = Printed([&](FILE* f) { WriteAlignment(f, com.pose, nullptr, 2); });
    const std::string nexusHead =
        "\nbegin data;\n   dimensions ntax=3 nchar=12;\n   format datatype=dna missing=? gap=-;\n   matrix\n";
    EXPECT_EQ(nexus.substr(0, nexusHead.size()), nexusHead);
    // Without a site-to-pattern map the patterns themselves are written, with their counts. This
    // must come before the NEXUS text is read, which replaces com.
    std::string patterns = Printed([&](FILE* f) { WriteAlignment(f, nullptr, nullptr, 1); });
    std::vector<std::string> columns;
    for (int p = 0; p < com.npatt; p++) columns.push_back(Column(p));
    std::vector<double> counts = Counts();

    testing::internal::CaptureStdout();
    ReadText(nexus);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<std::string>(com.seqName, com.seqName + 3),
              (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(com.npatt, static_cast<int>(columns.size()));
    ReadText(patterns);
    EXPECT_EQ(com.readpattern, 1);
    ASSERT_EQ(com.npatt, static_cast<int>(columns.size()));
    for (int p = 0; p < com.npatt; p++) EXPECT_EQ(Column(p), columns[p]);
    EXPECT_EQ(Counts(), counts);
}

TEST(DataOutputDeathTest, AlignmentsNeedCleanData) {
    // The N makes WriteAlignment stop, whereas WriteSitePatterns accepts such characters in the
    // read-back test above.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            ReadText("2 2\na  AN\nb  AC\n");
            WriteAlignment(stdout, nullptr, nullptr, 0);
            exit(0);
        },
        testing::ExitedWithCode(255), "Error: check different routines for printing seqs.");
}

TEST(DataOutput, ParsimonyInformativeSites) {
    InTempDir here;
    // A site is informative when at least two states each occur in at least two sequences. Sites 2
    // (AACC) and 5 (TTGG) qualify; site 1 is constant, site 3 (AGGG) has a single A, and in site 4
    // (CCTA) only C repeats.
    ReadText("4 5\na  AAACT\nb  AAGCT\nc  ACGTG\nd  ACGAG\n");
    testing::internal::CaptureStdout();
    MPInformSites();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nMPInformSites: missing data not dealt with yet?\n\n"
              "\nSorting parsimony-informative sites: MPinf.seq & MPninf.seq\n");
    EXPECT_EQ(ReadFile("MPinf.seq"), "     4     2\n\na\nAT\n\nb\nAT\n\nc\nCG\n\nd\nCG\n");
    EXPECT_EQ(ReadFile("MPninf.seq"), "     4     3\n\na\nAAC\n\nb\nAGC\n\nc\nAGT\n\nd\nAGA\n");
}

} // namespace
