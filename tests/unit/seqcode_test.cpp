/*
 * Tests the routines that turn letters into state codes and back, translate codons, tabulate pair
 * frequencies and print sequences. Most expectations are literal strings or values worked out by
 * hand or by another program. Nucleotide codes follow the order T, C, A, G as 0 to 3, and the
 * codon tables build on that order. Where a routine prints as well as returns, its output is
 * captured and compared along with the return value, so a changed message or column width fails
 * here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "testutil.h"
#include "tools.h"

namespace {

using testutil::Printed;

// The flush comes before the capture is read, since text still in the stdio buffer would be
// missing from the result. Captures do not nest, so run must not start one itself.
std::string Stdout(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The second argument of CharCode picks the alphabet: 0 and 1 are checked with nucleotides, where
// U counts as T, and 2 with amino acids. Lower case is not accepted, so callers convert it first.
TEST(SeqCode, EncodeAndDecode) {
    EXPECT_EQ(CharCode('U', 0), 0);
    EXPECT_EQ(CharCode('G', 1), 3);
    EXPECT_EQ(CharCode('t', 0), -1);
    EXPECT_EQ(CharCode('V', 2), 19);
    EXPECT_EQ(CharCode('*', 2), -1);
    EXPECT_EQ(CharCode('C', 3), 1);
    EXPECT_EQ(CharCode('A', 3), -1);

    char z[] = {'T', 'C', 'A', 'G', 'N'};
    // Encoding works in place. N is no single state, so its byte becomes -1, seen as \xff, and the
    // return value is -1 although the other four letters were encoded. The string length is given
    // because the codes begin with a zero byte.
    EXPECT_EQ(CodeSeq(z, 5, 1, 0), -1);
    EXPECT_EQ(std::string(z, 5), std::string("\0\1\2\3\xff", 5));

    char states[] = {0, 1, 2, 3, 4};
    EXPECT_EQ(CodeSeq(states, 5, 0, 0), 0);
    EXPECT_EQ(std::string(states, 5), "TCAGU");
    char aa[] = {0, 19, 20};
    EXPECT_EQ(CodeSeq(aa, 3, 0, 2), 0);
    EXPECT_EQ(std::string(aa, 3), "AV*");

    // Bytes beyond the alphabet are no states: left as they are and reported.
    char bad[] = {1, 18, 2, static_cast<char>(200)};
    EXPECT_EQ(CodeSeq(bad, 4, 0, 0), -1);
    // The literal is split after \x12 because a following A would be read as another hexadecimal
    // digit of the escape.
    EXPECT_EQ(std::string(bad, 4), std::string("C\x12"
                                               "A\xc8",
                                               4));
    EXPECT_EQ(CodeSeq(bad, 0, 1, 0), 0);
}

TEST(SeqCode, NucListallGivesTheTableNucleotides) {
    struct Case {
        char c;
        std::vector<int> states;
    } cases[] = {{'A', {2}},    {'U', {0}},       {'R', {2, 3}},    {'Y', {0, 1}},       {'M', {1, 2}},
                 {'W', {0, 2}}, {'V', {1, 2, 3}}, {'D', {0, 2, 3}}, {'-', {0, 1, 2, 3}}, {'?', {0, 1, 2, 3}}};
    for (const auto& k : cases) {
        // Four places are enough, as no letter stands for more than the four nucleotides.
        int nb = -1, ib[4];
        EXPECT_EQ(NucListall(k.c, &nb, ib), 0) << k.c;
        EXPECT_EQ(std::vector<int>(ib, ib + nb), k.states) << k.c;
    }
    // The values 7 and 9 are marks: a strange character must leave both outputs untouched.
    int nb = 7, ib[4] = {9, 9, 9, 9};
    std::string out = Stdout([&] { EXPECT_EQ(NucListall('x', &nb, ib), -1); });
    EXPECT_EQ(out, "NucListall: strange character x\n");
    EXPECT_EQ(nb, 7);
    EXPECT_EQ(ib[0], 9);
}

std::string CodeLetters(int icode) {
    std::string s;
    // The index of a codon is 16 * first + 4 * second + third. ATG is 16 * 2 + 4 * 0 + 3 = 35,
    // where the string of row 0 has M. A negative table entry is a stop.
    for (int k = 0; k < 64; k++)
        s += GeneticCodeTable[icode][k] < 0 ? '*' : AAAlphabet[GeneticCodeTable[icode][k]];
    return s;
}

TEST(SeqCode, GeneticCodes) {
    // Rows 0, 1, 3 and 4 as translated by R ape 5.7, trans() with codes 1, 2, 4 and 5.
    EXPECT_EQ(CodeLetters(0), "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(1), "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(3), "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(4), "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG");
    // The other rows against the NCBI translation tables 3, 6, 9, 10, 12, 13 and 15.
    EXPECT_EQ(CodeLetters(2), "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(5), "FFLLSSSSYYQQCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(6), "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(7), "FFLLSSSSYY**CCCWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    // This row differs from row 0 only at CTG, index 16 + 0 + 3 = 19, which is S instead of L.
    EXPECT_EQ(CodeLetters(8), "FFLLSSSSYY**CC*WLLLSPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(9), "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG");
    EXPECT_EQ(CodeLetters(10), "FFLLSSSSYY*QCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    // Row 11 has no stops: four codons with the same first two bases share one letter, giving 16
    // letters in all.
    EXPECT_EQ(CodeLetters(11), "RRRRNNNNDDDDCCCCQQQQEEEEGGGGHHHHIIIILLLLKKKKMMMMFFFFPPPPSSSSTTTT");
}

TEST(SeqCode, TranslateCodonResolvesAmbiguity) {
    // The result is 0 when the codons that are not stops agree on one amino acid, 1 when they
    // differ, and -1 when none is left. TTY is TTT or TTC, both Phe; TTN adds two Leu codons, so
    // it gives 1 and the code 20. TRA is TAA or TGA: both stop under code 0, but under code 1 TGA
    // is Trp.
    struct Case {
        const char* codon;
        int icode, result, iaa;
        const char* aa3;
        const char* printed;
    } cases[] = {
        {"ATG", 0, 0, 12, "Met", ""},
        {"TTY", 0, 0, 13, "Phe", ""},
        {"TTN", 0, 1, 20, "***", ""},
        {"TAR", 0, -1, 20, "***", "stop codon TAR\n"},
        {"TRA", 0, -1, 20, "***", "stop codon TRA\n"},
        {"TRA", 1, 0, 17, "Trp", ""},
        {"TAN", 0, 0, 18, "Tyr", ""}, // the stops TAA and TAG are skipped
        {"TxA", 0, -1, 20, "***", "NucListall: strange character x\nstop codon TxA\n"},
    };
    for (const auto& k : cases) {
        char aa3[4] = "   ";
        // Neither -5 nor 9 is an expected value, so a result left unset shows.
        int iaa = -5, result = 9;
        std::string out = Stdout([&] { result = TranslateCodon(k.codon, aa3, k.icode, &iaa); });
        EXPECT_EQ(result, k.result) << k.codon;
        EXPECT_EQ(iaa, k.iaa) << k.codon;
        EXPECT_STREQ(aa3, k.aa3) << k.codon;
        EXPECT_EQ(out, k.printed) << k.codon;
    }
    char aa[3];
    // Both TAA and the ambiguous TTN become a star, but only TAA is reported as a stop, and the
    // return value stays 0.
    std::string out = Stdout([&] { EXPECT_EQ(TranslateSeq("ATGTAATTN", aa, 3, 0), 0); });
    EXPECT_EQ(std::string(aa, 3), "M**");
    EXPECT_EQ(out, "stop codon TAA\n stop codon at 2 out of 3\n");
}

TEST(SeqCode, SmallRoutines) {
    char out[4] = {'x', 'x', 'x', 'x'};
    // Nine characters from offset 0 in steps of 3 give positions 0, 3 and 6. The last x must
    // survive, which shows that no terminating zero is written.
    PickEveryKth("0123456789", 9, 0, 3, out);
    EXPECT_EQ(std::string(out, 4), "036x");
    PickEveryKth("0123456789", 10, 1, 3, out);
    EXPECT_EQ(std::string(out, 4), "147x");

    double p[16];
    for (double& x : p) x = 1.0 / 16;
    EXPECT_EQ(CheckJointFreq16(p), 0);
    p[0] += 2e-4;
    EXPECT_EQ(CheckJointFreq16(p), -1);
    // The excess taken by p[1] brings the sum back to 1, so only the negative entry can cause the
    // rejection.
    p[0] = -1e-3, p[1] += 1e-3 + 1.0 / 16;
    EXPECT_EQ(CheckJointFreq16(p), -1);

    const double good[4] = {0.3, 0.7, 0, 1}, offSum[4] = {0.3, 0.6, 0.5, 0.5},
                 negFirst[4] = {-0.1, 1.1, 0.5, 0.4};
    EXPECT_EQ(Stdout([&] { EXPECT_EQ(CheckRowSums(good, 2), 0); }), "");
    EXPECT_EQ(Stdout([&] { EXPECT_EQ(CheckRowSums(offSum, 2), -1); }), "\nrow sum (# 1) = 1 =   0.900000");
    // A negative entry raises the flag first, so the bad second row sum is not printed.
    EXPECT_EQ(Stdout([&] { EXPECT_EQ(CheckRowSums(negFirst, 2), -1); }), "");

    // C = A' diag(w) B, checked against numpy: (A.T * w) @ B.
    const double A[16] = {1, 2, 0, 0, 0, 1, 3, 0, 0, 0, 1, 4, 5, 0, 0, 1};
    const double B[16] = {1, 0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 0, 0, 0, 3, 1};
    const double w[4] = {1, 2, 3, 4};
    // Element (0, 2), for example, sums A[k][0] * w[k] * B[k][2] over k; only k = 3 contributes,
    // with 5 * 4 * 3 = 60.
    const double expected[16] = {1, 0, 60, 21, 2, 4, 0, 2, 3, 15, 3, 0, 12, 12, 24, 4};
    double C[16];
    WeightedMat4Product(A, B, w, C);
    for (int i = 0; i < 16; i++) EXPECT_DOUBLE_EQ(C[i], expected[i]) << i;
}

TEST(SeqCode, DinucleotideFrequencies) {
    // T C T C A with codes 1..4: T 2/5, C 2/5, A 1/5; pairs TC twice, CT once, CA once.
    const char z[] = {1, 2, 1, 2, 3};
    double mono[4], di[16], cond[16];
    std::string s = Printed([&](FILE* f) { DinucFreqs(f, z, 5, 0, mono, di, cond); });
    EXPECT_DOUBLE_EQ(mono[0], 0.4);
    EXPECT_DOUBLE_EQ(mono[2], 0.2);
    EXPECT_DOUBLE_EQ(di[0 * 4 + 1], 0.5);
    EXPECT_DOUBLE_EQ(di[1 * 4 + 2], 0.25);
    // The pair frequency is divided by that of its first base, 0.5 / 0.4. It can exceed 1 because
    // pairs are counted over 4 positions and single bases over 5.
    EXPECT_DOUBLE_EQ(cond[0 * 4 + 1], 1.25);
    EXPECT_EQ(cond[3 * 4 + 0], 0); // G never occurs
    EXPECT_EQ(s.substr(0, 62), "\nmono-\n      0.4000      0.4000      0.2000      0.0000\n\ndi-  ");
    EXPECT_NE(s.find("\n   0.0000 0.0000     0.5000 1.2500     0.0000 0.0000     0.0000 0.0000  \n"),
              std::string::npos)
        << s;

    // With the circle closed there are 5 pairs, so TC becomes 2/5 and the new AT pair 1/5.
    DinucFreqs(tmpfile(), z, 5, 1, mono, di, cond); // the pair A T closes the circle
    EXPECT_DOUBLE_EQ(di[2 * 4 + 0], 0.2);
    EXPECT_DOUBLE_EQ(di[0 * 4 + 1], 0.4);
}

TEST(SeqCode, PrintSeqBlocksAlignsTheLastNumber) {
    std::string z(25, 'A');
    // A short last line is padded so that 25 ends in the same column as 10 and 20.
    EXPECT_EQ(Printed([&](FILE* f) { PrintSeqBlocks(f, z.c_str(), 25, 10, 5); }),
              "AAAAA AAAAA      10\nAAAAA AAAAA      20\nAAAAA            25\n\n");
    EXPECT_EQ(Printed([&](FILE* f) { PrintSeqBlocks(f, z.c_str(), 12, 10, 0); }),
              "AAAAAAAAAA     10\nAA             12\n\n");
}

TEST(SeqCode, PrintAlignment) {
    char s0[] = "ACGT-?ACGTAC", s1[] = "ACGA-?ACGTAA";
    char* z[] = {s0, s1};
    char n0[] = "first", n1[] = "second";
    char* names[] = {n0, n1};
    std::string pad(26, ' ');
    // Names fill 31 columns before two blanks. In the second sequence a dot stands for a letter
    // equal to the first sequence's, while gaps and question marks are printed as they are.
    EXPECT_EQ(Printed([&](FILE* f) { PrintAlignment(f, names, z, 2, 12, 10, 10, 0, 0, 1, nullptr); }),
              "\nfirst" + pad + "  ACGT-?ACGT \nsecond" + pad.substr(1) + "  ...A-?.... \n\n" + "first" +
                  pad + "  AC\nsecond" + pad.substr(1) + "  .A\n\n\n");

    char t0[] = {2, 3, 0}, t1[] = {2, 1, 0};
    char* zt[] = {t0, t1};
    const int pose[] = {2, 2, 1, 0};
    // Sites are printed through pose: 2, 2, 1, 0 picks codes 0, 0, 3, 2 of t0, which decode to
    // TTGA, with a blank after three sites.
    EXPECT_EQ(Printed([&](FILE* f) { PrintAlignment(f, nullptr, zt, 2, 4, 4, 3, 0, 1, 0, pose); }),
              "\nTTG A\nTTC A\n\n\n");
    std::string nothing =
        Printed([&](FILE* f) { EXPECT_EQ(PrintAlignment(f, names, z, 2, 0, 10, 10, 0, 0, 0, nullptr), 1); });
    EXPECT_EQ(nothing, "");
}

} // namespace
