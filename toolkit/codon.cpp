/*
 * Converts codons to table indices and back, compares pairs of codons for synonymous and
 * nonsynonymous change, and tabulates tuple, pair and codon counts. Bases T, C, A, G are 0 to 3,
 * and a codon is a base-4 number that indexes the genetic code tables, where -1 marks a stop. Both
 * pair comparisons decode through ReadCodon before they look anything up. The tuple and pair
 * counters take bases coded 1 to 4 instead. The usage printers draw their rules with strc, whose
 * single static buffer is overwritten by the next call.
 */
#include "codon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "seqcode.h"
#include "utils.h"

// Grows by one for each pair that difcodonNG skips for a stop codon; nothing here sets it back to
// zero.
int NGStopCodonPairs = 0;

namespace {

const char Bases[] = "TCAG";

// The three bases of a codon as 0..3; false when one of them is no plain nucleotide.
bool ReadCodon(const char codon[], int transfed, int b[3]) {
    bool ok = true;
    for (int p = 0; p < 3; p++) {
        if (transfed) {
            // With transfed set, the characters already hold 0..3 and are only range-checked.
            b[p] = codon[p];
            if (b[p] < 0 || b[p] > 3) ok = false;
            continue;
        }
        // strchr would match a zero character at the terminator of Bases and yield index 4, hence
        // the test before it.
        const char* q = codon[p] ? strchr(Bases, codon[p]) : nullptr;
        if (codon[p] == 'U') q = Bases;
        if (q) {
            b[p] = static_cast<int>(q - Bases);
        } else {
            if (noisy >= 9) printf("\nwarning: strange character '%c' ", codon[p]);
            ok = false;
        }
    }
    // After false, some entries of b may be unset or out of range, so callers must not form an
    // index from them.
    return ok;
}

// The first base weighs most: ATG is 2, 0, 3 and gives 2 * 16 + 0 * 4 + 3 = 35, which getcodon
// turns back into ATG.
int CodonIndex(const int b[3]) {
    return b[0] * 16 + b[1] * 4 + b[2];
}

} // namespace

char* getcodon(char codon[4], int icodon) {
    if (icodon < 0 || icodon > 63) {
        printf("\ncodon %d\n", icodon);
        ErrorExit("getcodon.");
    }
    codon[0] = Bases[icodon / 16];
    codon[1] = Bases[(icodon % 16) / 4];
    codon[2] = Bases[icodon % 4];
    codon[3] = '\0';
    return codon;
}

// Copies three letters and no terminator, so a caller that prints aa3 must have put the '\0'
// there. Index 20 is accepted because AminoAcid uses it for stops.
char* getAAstr(char aa3[], int iaa) {
    if (iaa < 0 || iaa > 20) ErrorExit("getAAstr: iaa err. \n");
    memcpy(aa3, AA3Names + 3 * iaa, 3);
    return aa3;
}

char* strc(int n, int c) {
    static char line[256];
    if (n > 255) ErrorExit("line >255 in strc");
    if (n < 0) ErrorExit("line <0 in strc");
    memset(line, c, n);
    line[n] = '\0';
    return line;
}

// Counts sites and differences for one codon pair by the method of Nei and Gojobori (1986).
// Returns the number of differing positions, or -1 with all four results zero when a stop codon is
// met. The second codon is decoded first, so its problems decide the outcome before the first
// codon is looked at.
int difcodonNG(const char codon1[], const char codon2[], double* SynSite, double* AsynSite, double* SynDif,
               double* AsynDif, int transfed, int icode) {
    const int* code = GeneticCodeTable[icode];
    int b[2][3], stops = 0;
    *SynSite = 0;
    for (int i = 1; i >= 0; i--) {
        if (!ReadCodon(i ? codon2 : codon1, transfed, b[i])) {
            if (noisy > 8) printf("\nwarning ambiguity in difcodonNG: %.3s %.3s", codon1, codon2);
            // An ambiguous pair gets fixed site counts, and its raw characters are compared: a
            // third-position difference is split evenly, the other two count as nonsynonymous.
            int d[3];
            for (int p = 0; p < 3; p++) d[p] = codon1[p] != codon2[p];
            *SynSite = 0.5;
            *AsynSite = 2.5;
            *SynDif = d[2] / 2.0;
            *AsynDif = d[0] + d[1] + *SynDif;
            return d[0] + d[1] + d[2];
        }
        int ic = CodonIndex(b[i]), aa = code[ic];
        if (aa == -1) {
            char letters[4];
            printf("\nNG86: stop codon %s; the pair is skipped.\n", getcodon(letters, ic));
            NGStopCodonPairs++;
            *SynSite = *AsynSite = *SynDif = *AsynDif = 0;
            return -1;
        }
        // Each codon has nine one-step neighbours, each worth a third of a site; averaging over
        // the two codons gives the divisor 6, and 18 is the number of neighbours of both. For TTT
        // against itself under the standard code, only TTC is synonymous: 2 / 6 = 0.333 synonymous
        // and 2.667 nonsynonymous sites.
        for (int p = 0; p < 3; p++)
            for (int k = 0; k < 4; k++) {
                if (k == b[i][p]) continue;
                int nb[3] = {b[i][0], b[i][1], b[i][2]};
                nb[p] = k;
                int aa2 = code[CodonIndex(nb)];
                if (aa2 == -1)
                    stops++;
                else if (aa2 == aa)
                    *SynSite += 1;
            }
    }
    *SynSite /= 6;
    *AsynSite = 3 * (1 - stops / 18.0) - *SynSite;

    *SynDif = *AsynDif = 0;
    int diff[3], ndiff = 0;
    for (int p = 0; p < 3; p++)
        if (b[0][p] != b[1][p]) diff[ndiff++] = p;
    if (ndiff == 0) return 0;
    if (ndiff == 1) {
        if (code[CodonIndex(b[0])] == code[CodonIndex(b[1])])
            *SynDif = 1;
        else
            *AsynDif = 1;
        return 1;
    }
    static const int orders2[2][3] = {{0, 1}, {1, 0}};
    static const int orders3[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int npath = ndiff == 2 ? 2 : 6, nleft = 0;
    // Walks from the first codon to the second in every order of the changes and averages the
    // counts. TTT to GTA goes through GTT (one nonsynonymous, one synonymous step) or TTA (two
    // nonsynonymous), giving 0.5 and 1.5, which add up to ndiff.
    for (int path = 0; path < npath; path++) {
        const int* order = ndiff == 2 ? orders2[path] : orders3[path];
        int c[3] = {b[0][0], b[0][1], b[0][2]}, aa = code[CodonIndex(c)];
        double syn = 0, asyn = 0;
        bool stopped = false;
        for (int step = 0; step < ndiff && !stopped; step++) {
            int p = diff[order[step]];
            c[p] = b[1][p];
            int aa2 = code[CodonIndex(c)];
            // Only an intermediate codon can be a stop here, as both ends were checked above.
            if (aa2 == -1)
                stopped = true;
            else if (aa2 == aa)
                syn++;
            else
                asyn++;
            aa = aa2;
        }
        if (stopped) continue;
        *SynDif += syn;
        *AsynDif += asyn;
        nleft++;
    }
    if (nleft) {
        *SynDif /= nleft;
        *AsynDif /= nleft;
    } else {
        // With no path left to average, fixed values are used that still add up to ndiff: 0 + 2 or
        // 1 + 2.
        printf("NG86: All paths are through stop codons..");
        *SynDif = ndiff == 2 ? 0 : 1;
        *AsynDif = 2;
    }
    return ndiff;
}

// Sorts sites and differences by degeneracy class, with transitions in sdiff and transversions in
// vdiff. An ambiguous codon leaves all three arrays at zero, while a stop codon ends the program,
// so stops must be removed beforehand.
int difcodonLWL85(const char codon1[], const char codon2[], double sites[3], double sdiff[3], double vdiff[3],
                  int transfed, int icode) {
    const int* code = GeneticCodeTable[icode];
    for (int k = 0; k < 3; k++) sites[k] = sdiff[k] = vdiff[k] = 0;
    int b[2][3];
    for (int i = 1; i >= 0; i--) {
        if (!ReadCodon(i ? codon2 : codon1, transfed, b[i])) {
            if (noisy > 8) printf("\nwarning ambiguity in difcodonLWL85: %.3s %.3s", codon1, codon2);
            return 0;
        }
        int ic = CodonIndex(b[i]);
        if (code[ic] == -1) {
            char letters[4];
            printf("\nLWL85: stop codon %s.\n", getcodon(letters, ic));
            exit(-1);
        }
    }
    for (int p = 0; p < 3; p++) {
        int degeneracy[2];
        for (int i = 0; i < 2; i++) {
            int aa = code[CodonIndex(b[i])], same = 0;
            for (int k = 0; k < 4; k++) {
                if (k == b[i][p]) continue;
                int nb[3] = {b[i][0], b[i][1], b[i][2]};
                nb[p] = k;
                if (code[CodonIndex(nb)] == aa) same++;
            }
            // Class 0 has no synonymous change, class 1 has one or two, class 2 has all three.
            // Each codon adds half a site per position, so sites sums to 3.
            degeneracy[i] = same == 0 ? 0 : (same < 3 ? 1 : 2);
            sites[degeneracy[i]] += 0.5;
        }
        if (b[0][p] == b[1][p]) continue;
        int sum = b[0][p] + b[1][p];
        // The bases differ here, so a sum of 1 can only be T with C, and 5 only A with G; the
        // transversions sum to 2, 3 or 4.
        double* d = sum == 1 || sum == 5 ? sdiff : vdiff;
        for (int i = 0; i < 2; i++) d[degeneracy[i]] += 0.5;
    }
    return 0;
}

// Counts all overlapping k-tuples of z, coded 1 to 4, and prints those far from expectation. The
// caller's count must hold 4^k entries.
int PickExtreme(FILE* fout, const char z[], int ls, int circular, int k, int count[]) {
    double mono[4], di[16], cond[16];
    DinucFreqs(fout, z, ls, circular, mono, di, cond);
    if (circular) ErrorExit("change PickExtreme()");
    printf("\ncounting %d tuple frequencies", k);
    int ntuple = 1;
    for (int j = 0; j < k; j++) ntuple *= 4;
    for (int t = 0; t < ntuple; t++) count[t] = 0;
    for (int i = 0; i + k <= ls; i++) {
        int t = 0;
        for (int j = 0; j < k; j++) t = t * 4 + z[i + j] - 1;
        count[t]++;
    }
    int nw = ls - k + 1;
    for (int t = 0; t < ntuple; t++) {
        int d[32] = {0};
        for (int j = k - 1, rest = t; j >= 0; j--, rest /= 4) d[j] = rest % 4;
        // e1 expects independent bases; e2 starts from the first base and multiplies the
        // conditional frequencies of each next base given the one before.
        double e1 = nw, e2 = nw * mono[d[0]];
        for (int j = 0; j < k; j++) e1 *= mono[d[j]];
        for (int j = 0; j + 1 < k; j++) e2 *= cond[d[j] * 4 + d[j + 1]];
        // Tuples not expected at all get half a count, so that the scores stay finite.
        if (e1 <= 0) e1 = 0.5;
        if (e2 <= 0) e2 = 0.5;
        double z1 = (count[t] - e1) / sqrt(e1), z2 = (count[t] - e2) / sqrt(e2);
        // Only z1 selects a tuple for printing; z2 merely affects its mark.
        if (fabs(z1) <= 2) continue;
        fprintf(fout, "\n");
        for (int j = 0; j < k; j++) fprintf(fout, "%1c", Bases[d[j]]);
        fprintf(fout, "%6d %8.1f%7.2f %8.1f%7.2f ", count[t], e1, z1, e2, z2);
        char mark = ' ';
        if (z1 < -2 && z2 < -2)
            mark = '-';
        else if (z1 > 2 && z2 > 2)
            mark = '+';
        else if (z1 * z2 < 0 && fabs(z2) > 2)
            mark = '?';
        fprintf(fout, " %c", mark);
    }
    return 0;
}

// Fills one 4 x 4 table of base pairs for each position within the period, 16 entries apiece in f.
// Every check comes before the first write, so f is untouched when -1 is returned.
int PairFrequenciesByPosition(int period, int ls, const char z1[], const char z2[], double f[]) {
    if (period < 1 || ls / period < 1) return -1;
    for (int h = 0; h < ls; h++)
        if (z1[h] < 1 || z1[h] > 4 || z2[h] < 1 || z2[h] > 4) return -1;
    for (int i = 0; i < period * 16; i++) f[i] = 0;
    // Each table sums to 1 when ls is a multiple of period: 6 sites with period 3 put two sites of
    // 0.5 in each.
    double share = 1.0 / (ls / period);
    for (int c = 0; c < period; c++)
        for (int h = c; h < ls; h += period) f[c * 16 + (z1[h] - 1) * 4 + z2[h] - 1] += share;
    return 0;
}

namespace {

// Maps a stop to 20 so that the result can index the amino acid names and letters.
int AminoAcid(int icode, int codon) {
    int aa = GeneticCodeTable[icode][codon];
    return aa < 0 ? 20 : aa;
}

} // namespace

// Rows run over the first base and, within it, the third; columns run over the second. A null
// fcodon prints the code table without counts.
int PrintCodonUsage(FILE* fout, const double fcodon[], int icode) {
    int w = fcodon ? 8 : 0;
    char* line = strc(4 * w + 46, '-');
    char aa3[4] = "   ", letters[4];
    fprintf(fout, "\n%s\n", line);
    for (int b = 0; b < 4; b++) {
        for (int j = 0; j < 4; j++) {
            for (int k = 0; k < 4; k++) {
                int codon = b * 16 + k * 4 + j, aa = AminoAcid(icode, codon);
                // codon - 1 is the cell directly above, so a name is printed once per run of equal
                // amino acids; j > 0 keeps the comparison inside the block.
                if (j > 0 && AminoAcid(icode, codon - 1) == aa)
                    fprintf(fout, "     ");
                else
                    fprintf(fout, "%s %c", getAAstr(aa3, aa), AAAlphabet[aa]);
                fprintf(fout, " %s", getcodon(letters, codon));
                if (fcodon) fprintf(fout, "%*.*f", w, 0, fcodon[codon]);
                if (k < 3) fprintf(fout, " %c ", '|');
            }
            fprintf(fout, "\n");
        }
        fprintf(fout, "%s\n", line);
    }
    return 0;
}

int PrintCodonUsageGenes(FILE* fout, int ngene, const double fcodons[], int icode) {
    char aa3[4] = "   ", letters[4];
    // At most six genes share a table, with 64 counts per gene in fcodons. Each gene adds 3
    // characters in each of 4 columns, hence 12 in the rule's width, which peaks at 110 and fits
    // strc's limit of 255.
    for (int g0 = 0; g0 < ngene; g0 += 6) {
        int g1 = g0 + 6 < ngene ? g0 + 6 : ngene;
        char* line = strc(12 * (g1 - g0) + 38, '-');
        fprintf(fout, "%s\n", line);
        for (int b = 0; b < 4; b++) {
            for (int j = 0; j < 4; j++) {
                for (int k = 0; k < 4; k++) {
                    int codon = b * 16 + k * 4 + j, aa = AminoAcid(icode, codon);
                    if (j > 0 && AminoAcid(icode, codon - 1) == aa)
                        fprintf(fout, "   ");
                    else
                        fprintf(fout, "%s", getAAstr(aa3, aa));
                    fprintf(fout, " %s", getcodon(letters, codon));
                    for (int g = g0; g < g1; g++) fprintf(fout, " %*.*f", 2, 0, fcodons[g * 64 + codon]);
                    if (k < 3) fprintf(fout, " %c ", '|');
                }
                fprintf(fout, "\n");
            }
            fprintf(fout, "%s\n", line);
        }
        fprintf(fout, "\n");
    }
    return 0;
}
