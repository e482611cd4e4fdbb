/*
 * The tests give ReadSeq sequence data as text and check what it leaves in the global com: status,
 * names, patterns, counts, gene limits and the cleandata flag. The reader stores one column per
 * site pattern, so the helpers rebuild sites and genes through com.pose before comparing. ReadText
 * resets com before each read, which keeps cases independent; the test of consecutive data sets
 * resets it once and calls ReadSeq twice on one stream. Input that makes the reader end the
 * process runs in a child process, where exit status and message are matched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "seqdata_helpers.h"
#include "testutil.h"

namespace {

using seqtest::ReadText;
using testutil::TextFile;

// Sequence j site by site, each site taken from its pattern.
std::string Sites(int j) {
    std::string s;
    // Needs com.pose, the pattern number of each site, which is null after pattern input (option
    // P).
    for (int h = 0; h < com.ls; h++) {
        char c = com.z[j][com.pose[h]];
        // With clean data z holds state codes, which index NucAlphabet; otherwise it holds the
        // letters themselves.
        s += com.cleandata ? NucAlphabet[static_cast<int>(c)] : c;
    }
    return s;
}

std::vector<std::string> Names() {
    return std::vector<std::string>(com.seqName, com.seqName + com.ns);
}

std::vector<std::string> Sequences() {
    std::vector<std::string> s;
    for (int j = 0; j < com.ns; j++) s.push_back(Sites(j));
    return s;
}

// The gene of every site, through the pattern it belongs to.
std::vector<int> GeneOfSites() {
    // The patterns of a gene are contiguous: gene g owns geneStart[g] up to, but not including,
    // geneStart[g + 1].
    std::vector<int> genes;
    for (int h = 0; h < com.ls; h++) {
        // With starts 0, 2, 3 the pattern 2 passes gene 0 (2 >= 2) and stops at gene 1 (2 < 3).
        // The entry after the last gene equals npatt, above every pattern number, so the loop
        // ends.
        int g = 0;
        while (com.pose[h] >= com.geneStart[g + 1]) g++;
        genes.push_back(g);
    }
    return genes;
}

TEST(SeqFile, SequentialLayouts) {
    // A dot takes the letter of the first sequence at the same site, and U reads as T: under
    // ACGTAC the text "t..U-." becomes TCGT-C. A name ends at two blanks or when its 50 characters
    // are full, so TCA directly after 50 m's is already sequence, while the "TT T" that runs on to
    // two blanks is dropped with the name.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names, seqs;
    } cases[] = {
        {"plain",
         "4 10\nA  TCAGTCAGTC\nB  TTTTTCCCCC\nC  AAAAAGGGGG\nD  TCAGTCAGTT\n",
         {"A", "B", "C", "D"},
         {"TCAGTCAGTC", "TTTTTCCCCC", "AAAAAGGGGG", "TCAGTCAGTT"}},
        {"marks, blanks, digits, case, U and dots",
         "\n  2   6\n\n>Homo sapiens  acg\n\n 12 u a c\n=  Pan     t..U-.  \n",
         {"Homo sapiens", "Pan"},
         {"ACGTAC", "TCGT-C"}},
        {"Windows line ends and tabs",
         "2 8\r\n\tone  AC\tGT\r\nAC GT\r\ntwo  ACGT\tACGG\r\n",
         {"one", "two"},
         {"ACGTACGT", "ACGTACGG"}},
        {"names of 50 and 51 characters",
         "2 3\n" + std::string(50, 'n') + "  ACG\n" + std::string(50, 'm') + "TCA\n",
         {std::string(50, 'n'), std::string(50, 'm')},
         {"ACG", "TCA"}},
        {"a name of 54 characters before two blanks keeps its first 50",
         "2 3\n" + std::string(50, 'n') + "TT T  ACG\nb  TCA\n",
         {std::string(50, 'n'), "b"},
         {"ACG", "TCA"}},
        {"trailing blanks cut, a name alone on its line",
         "2 4\nfirst \t \nACGT\nsecond  ACGT\n",
         {"first", "second"},
         {"ACGT", "ACGT"}},
    };
    for (const auto& k : cases) {
        // A failed read leaves nothing worth comparing, so it ends the whole test, not just this
        // case.
        ASSERT_EQ(ReadText(k.text), 0) << k.what;
        EXPECT_EQ(Names(), k.names) << k.what;
        EXPECT_EQ(Sequences(), k.seqs) << k.what;
    }
}

TEST(SeqFile, FixturesReadAsByAnIndependentReader) {
    // Names and sequences as R's ape 5.7 reads them (read.dna, read.nexus.data).
    struct Case {
        const char* file;
        std::vector<std::string> names, seqs;
    } cases[] = {
        {"sequential.phy",
         {"alpha", "beta_2", "gamma"},
         {"ACGTACGTACGTACGTACGTACGTACGTAA", "ACGTACGTACGTACGTACGTACGTACGTAG",
          "ACGTTCGTACGTACGTACGTACGTACTTTT"}},
        {"interleaved.phy",
         {"Homo_sapiens", "Pan_paniscus", "Gorilla", "Pongo_abelii"},
         {"ACGTACGTACGTACG-TTAGCCATGA", "ACGTTCGTACGTACGNTTAGCCATGG", "ACGTACGAACGTTCGATTAGCCTRGA",
          "ACCTACGTACGTAC?ATTGGCCATGA"}},
        {"data.nex", {"first", "second", "third"}, {"ACGTACGT", "ACGTAC-T", "ACG?ACGA"}},
    };
    for (const auto& k : cases) {
        // Without a request to remove sites, ambiguous characters such as N, R, ? and - must come
        // back as they stand in the file.
        ASSERT_EQ(ReadText(testutil::ReadFile(testutil::Fixture(k.file))), 0) << k.file;
        EXPECT_EQ(Names(), k.names) << k.file;
        EXPECT_EQ(Sequences(), k.seqs) << k.file;
    }
}

TEST(SeqFile, GenesFromOptionLines) {
    // Marks in the file count genes from 1, the results from 0. With 3 genes the marks are single
    // digits run together; with 12 they are numbers separated by blanks. GC deals the sites out in
    // turn, site h to gene h mod 3.
    struct Case {
        const char* what;
        std::string head;
        int ngene;
        std::vector<int> genes;
    } cases[] = {
        {"codon positions", "2 12 GC\n", 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}},
        {"lengths", "2 12 G\nG 3 4 4 4\n", 3, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}},
        {"lengths over two lines, a comment first",
         "2 12 G\n[genes: 5, 7]\n g2 5\n7\n",
         2,
         {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"marks as digits", "2 12 G\nG 3\n112223331112\n", 3, {0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0, 1}},
        {"marks as numbers",
         "2 12 G\nG 12\n12 11 10 9 8 7\n6 5 4 3 2 1\n",
         12,
         {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& k : cases) {
        // The columns repeat across genes on purpose: with lengths 4 4 4 the sites 0, 4 and 8 are
        // all A over A, yet need three patterns. If they were merged, GeneOfSites would report one
        // gene for all three.
        ASSERT_EQ(ReadText(k.head + "a  ACGTACGTACGT\nb  ACGTACGTACGT\n"), 0) << k.what;
        EXPECT_EQ(com.ngene, k.ngene) << k.what;
        EXPECT_EQ(GeneOfSites(), k.genes) << k.what;
        // lgene holds running totals over the genes, so its last entry is the number of sites.
        EXPECT_EQ(com.lgene[com.ngene - 1], 12) << k.what;
        EXPECT_EQ(Sites(0), "ACGTACGTACGT") << k.what;
    }
    // Checked on the last case, which com still holds; GeneOfSites relies on this closing entry.
    EXPECT_EQ(com.geneStart[com.ngene], com.npatt);
    ReadText("2 6 GC\na  ACGTAC\nb  ACGTAC\n");
    EXPECT_EQ(com.coding, 1);
}

TEST(SeqFile, PatternInput) {
    // With option P the columns are patterns already, and the numbers after the sequences are
    // their counts; the total 3 + 5 + 2 becomes ls.
    ASSERT_EQ(ReadText("3 3 P\na  ACG\nb  ACT\nc  ACC\n3 5 2\n"), 0);
    EXPECT_EQ(com.readpattern, 1);
    EXPECT_EQ(com.npatt, 3);
    EXPECT_EQ(com.ls, 10);
    // There are no single sites to map, so this test reads fpatt and geneStart and must not call
    // Sites.
    EXPECT_EQ(com.pose, nullptr);
    EXPECT_EQ(std::vector<double>(com.fpatt, com.fpatt + 3), (std::vector<double>{3, 5, 2}));
    EXPECT_EQ(com.lgene[0], 10);

    ASSERT_EQ(ReadText("3 3 p\na  ACG\nb  ACT\nc  ACC\n0.25 0.25\n0.5\n"), 0);
    EXPECT_EQ(com.ls, 3); // proportions are not numbers of sites

    // Under P the numbers on the G line are patterns per gene, not sites: 2 and 1 give the starts
    // 0, 2, 3.
    ASSERT_EQ(ReadText("2 3 PG\nG 2 2 1\na  ACG\nb  ACT\n2.5 1 4\n"), 0);
    EXPECT_EQ(com.ls, 7);
    EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + 3), (std::vector<int>{0, 2, 3}));
    // Running totals of the counts, cut to whole numbers: 2.5 + 1 = 3.5 gives 3, and 7.5 gives 7,
    // the same as ls.
    EXPECT_EQ(std::vector<int>(com.lgene, com.lgene + 2), (std::vector<int>{3, 7}));

    // Removing the columns with gaps takes their counts and their genes' numbers of patterns with them.
    ASSERT_EQ(ReadText("2 4 PG\nG 2 2 2\na  A-GT\nb  ACGT\n1 2 3 4\n", 1), 0);
    EXPECT_EQ(com.npatt, 3);
    EXPECT_EQ(std::vector<double>(com.fpatt, com.fpatt + 3), (std::vector<double>{1, 3, 4}));
    // The second column (- over C) goes with its count 2. Gene 1 keeps one pattern, so gene 2
    // starts at 1 instead of 2, and ls is 1 + 3 + 4 = 8.
    EXPECT_EQ(std::vector<int>(com.geneStart, com.geneStart + 3), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(com.ls, 8);
    EXPECT_EQ(com.cleandata, 1);
}

TEST(SeqFile, CleanDataAndSiteRemoval) {
    ASSERT_EQ(ReadText("2 5\na  ACGTU\nb  ACGTT\n"), 0);
    // The flag is also a result: data without ambiguous characters are marked clean and encoded
    // although no removal was asked for.
    EXPECT_EQ(com.cleandata, 1);
    EXPECT_EQ(com.z[0][com.pose[4]], 0); // state codes

    // Site 1 has an R in the third sequence and site 3 a ? in the first.
    const std::string gap = "3 5\na  AC?TA\nb  ACGTA\nc  RCGTA\n";
    ASSERT_EQ(ReadText(gap), 0);
    EXPECT_EQ(com.cleandata, 0);
    EXPECT_EQ(Sequences(), (std::vector<std::string>{"AC?TA", "ACGTA", "RCGTA"}));

    // One ambiguous character removes the site from all sequences, so sites 1 and 3 go and C, T, A
    // remain, three different columns.
    ASSERT_EQ(ReadText(gap, 1), 0);
    EXPECT_EQ(com.cleandata, 1);
    EXPECT_EQ(com.ls, 3);
    EXPECT_EQ(Sequences(), (std::vector<std::string>{"CTA", "CTA", "CTA"}));
    EXPECT_EQ(com.npatt, 3);

    // Each site has a gap in one sequence. This outcome is a returned status, not an exit, so it
    // needs no child process.
    EXPECT_EQ(ReadText("2 2\na  A-\nb  -A\n", 1), 1) << "no site is left";
}

TEST(SeqFile, DataSetsFollowOneAnother) {
    // ReadText would reset com and open a new file each time; here the second read must go on
    // where the first stopped, with com as the first left it.
    seqtest::ResetCom();
    FILE* f = TextFile("2 3\na  ACG\nb  ACG\n\n2 4 I\nc  AC\nd  A-\nGT\nTT\n");
    // As the driver does: the user's request (here none) for every data set, whatever the last one held.
    ASSERT_EQ(ReadSeq(nullptr, f, 0), 0);
    EXPECT_EQ(com.cleandata, 1);
    ASSERT_EQ(ReadSeq(nullptr, f, 0), 0);
    fclose(f);
    // The flag must fall back to 0 for the gap in d; a leftover 1 would make Sites use letters as
    // indices into NucAlphabet.
    EXPECT_EQ(com.cleandata, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "d"}));
    // The interleaved blocks are joined per sequence: AC + GT and A- + TT.
    EXPECT_EQ(Sequences(), (std::vector<std::string>{"ACGT", "A-TT"}));
}

// Matches text that holds the given text.
class HasTextMatcher : public testing::MatcherInterface<const std::string&> {
  public:
    explicit HasTextMatcher(std::string wanted) : wanted_(std::move(wanted)) {}
    // A plain search, so the question marks, dots and parentheses in the messages need no
    // escaping. EXPECT_EXIT would take a bare string as a regular expression.
    bool MatchAndExplain(const std::string& s, testing::MatchResultListener*) const override {
        return s.find(wanted_) != std::string::npos;
    }
    void DescribeTo(std::ostream* os) const override { *os << "holds \"" << wanted_ << "\""; }

  private:
    std::string wanted_;
};

testing::Matcher<const std::string&> HasText(const std::string& wanted) {
    // The Matcher takes ownership of the new object.
    return testing::MakeMatcher(new HasTextMatcher(wanted));
}

// The reader prints its messages on standard output; a death test watches standard error.
void ReadAndExit(const std::string& text) {
    // Text still buffered must leave before the descriptor changes, or it would end up in the
    // output being matched.
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    ReadText(text);
    // Reached only if the reader accepts the text; status 0 then fails the expected 255.
    exit(0);
}

TEST(SeqFileDeathTest, ErrorsEndTheRunWithTheirMessage) {
    const std::string nexus = "#NEXUS\nbegin data;\n";
    // The message is any part of the output. With one blank after the name, "seq1 ACGT" is all
    // name and "seq2" is read as sequence: S is an ambiguity code, E at 2 is the error. Names
    // repeated in a second interleaved block fail alike: after four sites the A of alpha is site 5
    // and L site 6. Gene lengths 4 4 3 give 11, not 12, and the counts 1 + 2147483647 + 3 pass the
    // largest int.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"#NEXUS\nbegin trees;\n",
         "\nseq file is not quor/phylip format.  Trying nexus format.\nError: seq err1: EOF.\n"},
        {nexus + "format;\n", "Error: seq err2: EOF.\n"},
        {nexus + "dimensions nchar=8 ntax 3;\n", "Error: seq err.\n"},
        {nexus + "dimensions ntax=3;\n", "Error: expect nchar.\n"},
        {nexus + "dimensions ntax=3 nchar 8;\n", "Error: expect =.\n"},
        {nexus + "dimensions ntax=3 nchar=8;\nformat;\n", "Error: seq err1: EOF.\n"},
        {"1201 5\n", "Error: too many sequences.. raise NS?.\n"},
        {"0 5\n", "Error: the sequence file gives 0 sequences; at least 1 is needed.\n"},
        {"2 -5\n", "Error: the sequence file gives a negative number of sites, -5.\n"},
        {"2 5", "Error: ReadSeq: first line.\n"},
        {"2 5 I x\n", "\nBad option 'X' in first line of seqfile\n"},
        {"2 5 G2\n", "\nBad option '2' in first line of seqfile\n"},
        {"2 12 C\n", "Error: option C?.\n"},
        {"2 10 GC\n", "Error: option C?.\n"},
        {"2 12 GCP\n", "Error: partterns for coding sequences (G C P) not implemented..\n"},
        {"2 4 G\n X 2 2 2\n", "Bad option 'X' in option lines in seqfile\n"},
        {"2 12 GGC\nG 2 6 6\n", "Error: incorrect option format, use GC?\n.\n"},
        {"2 4 G\nG x\n", "Error: expecting #gene here...\n"},
        {"2 4 G\nG 501\n", "Error: raise NGENE?.\n"},
        {"2 4 G\nG 0\n", "Error: option G needs at least one gene.\n"},
        {"2 4 G\n", "Error: end of seqfile before the gene line (option G).\n"},
        {"2 4 PG\nG 2\n1122\n",
         "Error: option PG: use number of patterns in each gene and not site marks.\n"},
        {"2 4 G\nG 2\n1132\n", "\ngene mark 3 at 3?\n"},
        {"2 4 G\nG 2\n112", "Error: sequence file, gene marks.\n"},
        {"2 4 G\nG 2\n1122", "Error: sequence file, gene marks.\n"},
        {"2 4 G\nG 2 3\n", "Error: EOF at lgene.\n"},
        {"2 4 G\nG 2 5 -1\n", "Error: gene 2 has a negative length (option G).\n"},
        {"2 12 G\nG 3 4 4 3\n",
         "\n     4     4     3\n\n    12 != 11\nOption G: total length over genes is not correct\n"
         "Sequence length in number of nucleotides.\n"},
        {"2 4 G\n[no end", "Error: expecting ].\n"},
        {"2 4\na  ACGT\n", "Error: EOF?.\n"},
        {"2 4\na  ACGT\n\n  \n", "err: empty line (seq 2)\n"},
        {"2 8\na  ACGTACGT\nb  AC\n", "\nEOF at site 3, seq 2\n"},
        {"2 4\na  AC.T\nb  ACGT\n", "Error: . in 1st seq.?.\n"},
        {"2 4\nseq1 ACGT\nseq2 ACGT\n",
         "\nerr: E at 2 seq 1.\nDid you separate the sequence from its name by 2 spaces?\n"},
        {"2 4\na  AC\xffT\nb  ACGT\n", "Error: EOF?.\n"},
        {"2 8 I\na  ACGT\nb  ACGT\nACGT\n",
         "\nerr reading site 5, seq 2 group 2\nsites read in each seq:\nError: EOF?.\n"},
        {"2 8 I\na  ACGT\n\nb  ACGT\n", "\n1, seq 2 group 1\nError: empty line..\n"},
        {"2 8 I\na  ACGT\nb  ACGT\n\n \n", "\n5, seq 1 group 2\nError: EOF?.\n"},
        {"2 4 I\na  AC.T\nb  ACGT\n", "err: . in 1st seq, group 1.\n"},
        {"2 4 I\na  ACJT\nb  ACGT\n", "\nerr:J at 3 seq 1 block 1."},
        {"2 4 I\na  AC\xffT\nb  ACGT\n", "Error: EOF.\n"},
        {"2 8 I\nalpha  ACGT\nbeta  ACGT\nalpha  ACGT\nbeta  ACGT\n", "\nerr:L at 6 seq 1 block 2."},
        {"2 8 I\na  ACG\nb  ACGT.\n", "\nerr: . at 5 seq 2 block 1: the first sequence has no site there.\n"},
        {"2 3 P\na  ACG\nb  ACG\n1 2\n", "Error: only 2 of 3 pattern counts could be read.\n"},
        // Counts weigh the log-likelihood and their total becomes the number of sites.
        {"2 3 P\na  ACG\nb  ACG\n1 -2 3\n", "Error: the count of pattern 2 is -2; counts are finite and not"},
        {"2 3 P\na  ACG\nb  ACG\n1 inf 3\n", "Error: the count of pattern 2 is inf;"},
        {"2 3 P\na  ACG\nb  ACG\n1 nan 3\n", "Error: the count of pattern 2 is nan;"},
        {"2 3 P\na  ACG\nb  ACG\n1 2147483647 3\n", "add up to 2147483651 sites, more than 2147483647.\n"},
        // A head asking for more than the file holds stops before its buffers are filled.
        {"5 2147483647\na  ACGT\n",
         "Error: the head gives 5 sequences of 2147483647 sites, more than the 8 bytes"},
        {"2 99999999999\na  ACGT\n", "Error: the head gives 99999999999 sites, more than 2147483647.\n"},
        // The line before a reader's own message says where it stopped.
        {"3 4\na  ACGT\nb  ACGT\n",
         "\nsequence file (unnamed), end of the file after line 3, sequence 3:\nError: EOF?."},
        {"2 4\nseq1 ACGT\nseq2 ACGT\n",
         "\nsequence file (unnamed), line 3, sequence 1 (seq1 ACGT):\nerr: E at 2"},
    };
    // Every case runs in its own child, so neither the redirected output nor the exit touches the
    // test program. An exit with -1 shows as 255, since only the low eight bits are kept.
    for (const auto& k : cases)
        EXPECT_EXIT(ReadAndExit(k.text), testing::ExitedWithCode(255), HasText(k.message)) << k.text;
}

} // namespace
