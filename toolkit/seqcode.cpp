/*
 * Turns sequence characters into state codes and back, expands ambiguity characters, translates
 * codons, and tabulates, checks and prints sequences and probability tables. A code is a position
 * in an alphabet string, so the constant strings and tables at the top depend on each other's
 * order. Translation runs from TranslateSeq through TranslateCodon to NucListall, which gives the
 * states each base may stand for before the genetic code is consulted. Results go into buffers
 * that the caller must make large enough.
 */
#include "seqcode.h"

#include <cmath>
#include <cstring>

#include "utils.h"

// The order carries meaning: the positions of T, C, A, G are the digits of the codon index, and
// NucAmbiguityTable is read by position here. 'Y' is at 5, where the table has count 2 and "TC".
const char NucAlphabet[] = "TCAGUYRMKSWHBVDN?-";
// '*' must stay at position 20, where AA3Names has "***", because TranslateCodon uses 20 for both
// stops and unresolved codons.
const char AAAlphabet[] = "ARNDCQEGHILKMFPSTWYV*-?x";
const char BinaryAlphabet[] = "TC";
const char AA3Names[] = "AlaArgAsnAspCysGlnGluGlyHisIleLeuLysMetPheProSerThrTrpTyrVal***";

const NucAmbiguity NucAmbiguityTable = {
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4},
    {"T", "C", "A", "G", "T", "TC", "AG", "CA", "TG", "CG", "TA", "TCA", "TCG", "CAG", "TAG", "TCAG", "TCAG",
     "TCAG"},
};

// Rows: the standard code and the NCBI tables 2, 3, 4, 5, 6, 9, 10, 12, 13, 15, then a code without stops.
// clang-format off
const int GeneticCodeTable[NGENETICCODES][64] = {
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, -1, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, 17, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9, 12, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15, -1, -1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, 17, 17,
     16, 16, 16, 16, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9, 12, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, 17, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, 17, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9, 12, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15, 15, 15,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18,  5,  5,  4,  4, -1, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, 17, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2,  2, 11, 15, 15, 15, 15,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4,  4, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, -1, 17,
     10, 10, 10, 15, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1, -1,  4,  4, 17, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9, 12, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  7,  7,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    {13, 13, 10, 10, 15, 15, 15, 15, 18, 18, -1,  5,  4,  4, -1, 17,
     10, 10, 10, 10, 14, 14, 14, 14,  8,  8,  5,  5,  1,  1,  1,  1,
      9,  9,  9, 12, 16, 16, 16, 16,  2,  2, 11, 11, 15, 15,  1,  1,
     19, 19, 19, 19,  0,  0,  0,  0,  3,  3,  6,  6,  7,  7,  7,  7},
    { 1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,
      5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,
      9,  9,  9,  9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12,
     13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16},
};
// clang-format on

const char* AlphabetOf(int seqtype) {
    if (seqtype == 0 || seqtype == 1) return NucAlphabet;
    if (seqtype == 2) return AAAlphabet;
    return BinaryAlphabet;
}

// Only the leading states of the alphabet are searched, so ambiguity characters, gaps and
// lower-case letters give -1.
int CharCode(char c, int seqtype) {
    const char* alphabet = AlphabetOf(seqtype);
    int nstates = seqtype == 2 ? 20 : (seqtype == 0 || seqtype == 1 ? 4 : 2);
    int code = -1;
    for (int i = 0; i < nstates; i++)
        if (alphabet[i] == c) code = i;
    // 'U' stands at position 4, outside the four states, so it needs its own mapping to the code
    // of T.
    if (code < 0 && c == 'U' && nstates == 4) code = 0;
    if (code < 0 && noisy >= 9) printf("\nwarning: strange character '%c' ", c);
    return code;
}

int CodeSeq(char z[], int len, int encode, int seqtype) {
    int status = 0;
    if (encode) {
        for (int i = 0; i < len; i++) {
            z[i] = static_cast<char>(CharCode(z[i], seqtype));
            if (z[i] == -1) status = -1;
        }
    } else {
        const char* alphabet = AlphabetOf(seqtype);
        int n = static_cast<int>(strlen(alphabet));
        // A byte that is no state index of the alphabet is left as it is and reported.
        for (int i = 0; i < len; i++) {
            // Read as unsigned, a -1 left by encoding becomes 255, which fails the test below
            // instead of indexing before the alphabet.
            int b = static_cast<unsigned char>(z[i]);
            if (b < n)
                z[i] = alphabet[b];
            else
                status = -1;
        }
    }
    return status;
}

// Lists in ib the states c may stand for; 'R' gives *nb = 2 and the states 2, 3. On failure
// neither output is touched, so callers must preset *nb.
int NucListall(char c, int* nb, int ib[4]) {
    // strchr also matches the terminating zero, so a zero c is turned away first; it would give
    // position 18, past the table.
    const char* p = c ? strchr(NucAlphabet, c) : nullptr;
    if (!p) {
        printf("NucListall: strange character %c\n", c);
        return -1;
    }
    int k = static_cast<int>(p - NucAlphabet);
    if (k < 4) {
        *nb = 1;
        ib[0] = k;
        return 0;
    }
    *nb = NucAmbiguityTable.count[k];
    for (int i = 0; i < *nb; i++)
        ib[i] = static_cast<int>(strchr(NucAlphabet, NucAmbiguityTable.nucleotides[k][i]) - NucAlphabet);
    return 0;
}

// Tries each combination of bases the three characters allow and keeps the amino acid if the sense
// codons agree. With the standard code TTY gives 13 and status 0; TTN meets 13 and 10, hence 20
// and status 1; TAR meets only stops, hence 20 and status -1. aa3 gets no terminating zero.
int TranslateCodon(const char codon[3], char aa3[3], int icode, int* iaa) {
    // Zero counts leave the loops below empty when NucListall rejects a character, so ib is not
    // read unset.
    int nb[3] = {0, 0, 0}, ib[3][4];
    for (int i = 0; i < 3; i++) NucListall(codon[i], &nb[i], ib[i]);
    int first = -1, nsense = 0, mixed = 0;
    for (int i = 0; i < nb[0]; i++)
        for (int j = 0; j < nb[1]; j++)
            for (int k = 0; k < nb[2]; k++) {
                // ATG, for example, is 2 * 16 + 0 * 4 + 3 = 35, which holds 12, 'M', in the
                // standard code.
                int a = GeneticCodeTable[icode][ib[0][i] * 16 + ib[1][j] * 4 + ib[2][k]];
                // Stops are passed over, not compared: TAN covers two codons for 18 and two stops
                // in the standard code, and gives 18 with status 0.
                if (a == -1) continue;
                if (nsense++ == 0)
                    first = a;
                else if (a != first)
                    mixed = 1;
            }
    int status = 0;
    *iaa = first;
    if (nsense == 0) {
        printf("stop codon %c%c%c\n", codon[0], codon[1], codon[2]);
        *iaa = 20;
        status = -1;
    } else if (mixed) {
        *iaa = 20;
        status = 1;
    }
    memcpy(aa3, AA3Names + 3 * *iaa, 3);
    return status;
}

// Works on letters, not state codes. Stops and unresolved codons both become '*' and translation
// goes on, but only stops are reported, by 1-based codon number. aa is not zero-terminated.
int TranslateSeq(const char codons[], char aa[], int ncodon, int icode) {
    char aa3[3];
    int iaa;
    for (int i = 0; i < ncodon; i++) {
        if (TranslateCodon(codons + 3 * i, aa3, icode, &iaa) == -1)
            printf(" stop codon at %d out of %d\n", i + 1, ncodon);
        aa[i] = AAAlphabet[iaa];
    }
    return 0;
}

// With offset 1, step 3 and len 7, out receives z[1] and z[4]. step must be positive for the index
// to reach the end.
int PickEveryKth(const char z[], int len, int offset, int step, char out[]) {
    // Positions past the end are not read, whatever the offset.
    for (int i = 0; i * step < len && offset + i * step < len; i++) out[i] = z[offset + i * step];
    return 0;
}

// z must hold the codes 1 to 4, not the 0 to 3 of CharCode. circular is added to the number of
// pairs, so it must be 0 or 1; 1 also counts the pair from last site to first. The circular
// sequence 1, 2, 1 has three pairs at 1/3 each, and cond for 1 followed by 2 is (1/3) / (2/3) =
// 1/2.
int DinucFreqs(FILE* fout, const char z[], int len, int circular, double mono[4], double di[16],
               double cond[16]) {
    ZeroVec(mono, 4);
    ZeroVec(di, 16);
    double ndi = len - 1 + circular;
    for (int i = 0; i + 1 < len; i++) {
        mono[z[i] - 1] += 1.0 / len;
        di[(z[i] - 1) * 4 + z[i + 1] - 1] += 1.0 / ndi;
    }
    if (len > 0) {
        mono[z[len - 1] - 1] += 1.0 / len;
        if (circular) di[(z[len - 1] - 1) * 4 + z[0] - 1] += 1.0 / ndi;
    }
    // A nucleotide that never occurs has no following one: its conditional row stays zero.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) cond[i * 4 + j] = mono[i] > 0 ? di[i * 4 + j] / mono[i] : 0;
    fprintf(fout, "\nmono-\n");
    for (int i = 0; i < 4; i++) fprintf(fout, "%12.4f", mono[i]);
    fprintf(fout, "\n\ndi-  & conditional P\n");
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) fprintf(fout, "%9.4f%7.4f  ", di[i * 4 + j], cond[i * 4 + j]);
        fprintf(fout, "\n");
    }
    fprintf(fout, "\n");
    return 0;
}

int CheckJointFreq16(const double p[16]) {
    double t = 0;
    for (int i = 0; i < 16; i++) {
        if (p[i] < 0 || p[i] > 1) return -1;
        t += p[i];
    }
    return std::fabs(t - 1) > 1e-4 ? -1 : 0;
}

int CheckRowSums(const double p[], int n) {
    // Rounding in products of probabilities stays well inside this.
    constexpr double small = 1e-10;
    // Once set, this also silences the message, so at most one row sum is printed, and none after
    // a negative entry.
    bool bad = false;
    for (int i = 0; i < n; i++) {
        double t = 0;
        for (int j = 0; j < n; j++) {
            if (p[i * n + j] < -small) bad = true;
            t += p[i * n + j];
        }
        if (std::fabs(t - 1) > small && !bad) {
            printf("\nrow sum (#%2d) = 1 = %10.6f", i + 1, t);
            bad = true;
        }
    }
    return bad ? -1 : 0;
}

// Computes C = A' diag(w) B. If row k of A and B holds transition probabilities from state k, and
// w the frequencies of k, C is the joint distribution of the two end states. C must not overlap A
// or B, which are still read after its first entries are written.
int WeightedMat4Product(const double A[16], const double B[16], const double w[4], double C[16]) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double t = 0;
            for (int k = 0; k < 4; k++) t += A[k * 4 + i] * w[k] * B[k * 4 + j];
            C[i * 4 + j] = t;
        }
    return 0;
}

// Blanks follow the position in the whole sequence, so the columns line up when lline is a
// multiple of gap. lline must not be zero; gap 0 turns grouping off.
int PrintSeqBlocks(FILE* fout, const char z[], int len, int lline, int gap) {
    for (int i = 1; i <= len; i++) {
        fprintf(fout, "%c", z[i - 1]);
        if (gap && i % gap == 0) fprintf(fout, " ");
        if (i % lline == 0) fprintf(fout, "%7d\n", i);
    }
    int r = len % lline;
    if (r) {
        // The blanks a full line would still get, so that the last number ends in the usual
        // column. With len 25, lline 60 and gap 10 this is 6 - 2 = 4 and the field is 46 wide: 25
        // + 2 + 46 = 73, like 60 + 6 + 7.
        int blanks = gap ? lline / gap - r / gap : 0;
        fprintf(fout, "%*d\n", lline - r + blanks + 7, len);
    }
    fprintf(fout, "\n");
    return 0;
}

// With pose, site p is taken from column pose[p] of z, so ls counts the sites printed, not the
// columns stored. lline must be positive for the blocks to advance.
int PrintAlignment(FILE* fout, char* names[], char* z[], int ns, int ls, int lline, int gap, int seqtype,
                   int transformed, int simple, const int pose[]) {
    if (ls == 0) return 1;
    const char* alphabet = AlphabetOf(seqtype);
    int n = static_cast<int>(strlen(alphabet));
    // States outside the alphabet print as '?' rather than reading past it.
    auto decode = [&](char c) {
        int b = static_cast<unsigned char>(c);
        return b < n ? alphabet[b] : '?';
    };
    fprintf(fout, "\n");
    for (int start = 0; start < ls; start += lline) {
        for (int j = 0; j < ns; j++) {
            if (names) fprintf(fout, "%-*s  ", 31, names[j]);
            for (int p = start, k = 1; p < start + lline && p < ls; p++, k++) {
                int col = pose ? pose[p] : p;
                char c = z[j][col], ref = z[0][col];
                if (transformed) {
                    c = decode(c);
                    ref = decode(ref);
                }
                // The first sequence is the reference and is written in full; '-' and '?' stay
                // visible even where it has the same character.
                if (simple && j && c == ref && c != '-' && c != '?') c = '.';
                fprintf(fout, "%c", c);
                if (gap && k % gap == 0) fprintf(fout, " ");
            }
            fprintf(fout, "\n");
        }
        fprintf(fout, "\n");
    }
    fprintf(fout, "\n");
    return 0;
}
