// Sequences and changes of a reconstruction: the sequence list, the changes at sites with the per-codon
// synonymous and nonsynonymous counts, and the line of one joint reconstruction.
#include "ancestral/ancestral.h"

#include <cmath>

#include "vorlik.h"

FILE* jointStream = nullptr;

// Goes with PatternAt: listing position k runs below this count, and PatternAt turns it into a
// pattern index. For pattern data the two are the same.
int ListingCount() {
    return com.readpattern ? com.npatt : com.ls;
}

int PatternAt(int k) {
    return com.readpattern ? k : com.pose[k];
}

// Clean data are stored as indices into NucAlphabet, other data as the letters themselves.
char TipLetter(int i, int h) {
    const char c = com.z[i][h];
    return com.cleandata ? NucAlphabet[static_cast<int>(c)] : c;
}

namespace {

// states has rows for interior nodes only, each npatt long, so inode must be at least com.ns. With
// 5 tips and 100 patterns, node 7 at pattern 3 is entry 2 * 100 + 3 = 203.
char StateLetter(const char states[], int inode, int h) {
    return NucAlphabet[static_cast<int>(states[static_cast<int64_t>(inode - com.ns) * com.npatt + h])];
}

char NodeLetter(const char states[], int inode, int h) {
    return inode < com.ns ? TipLetter(inode, h) : StateLetter(states, inode, h);
}

// Probability of at most k of m changes falling into a class of probability p; m and k may be fractional.
double BinomialLowerTail(double m, double k, double p) {
    // b is the binomial coefficient, stepped from j to j + 1 without factorials: for m = 4 it runs
    // 1, 4, 6, 4, 1. With k = 1 and p = 0.5 the sum is 1/16 + 4/16 = 0.3125. A fractional k stops
    // at the whole number below it.
    double sum = 0, b = 1;
    for (int j = 0; j <= k; j++) {
        sum += b * std::pow(p, j) * std::pow(1 - p, m - j);
        b *= (m - j) / (j + 1);
    }
    return sum;
}

const char* Stars(double p) {
    return p < 0.01 ? "**" : p < 0.05 ? "*" : "";
}

// For each codon, compares every node with its father and sets the observed changes against the
// shares of synonymous and nonsynonymous sites. The integer division leaves out an incomplete last
// codon.
void CodonSiteCounts(FILE* fout, const char states[]) {
    const int ncodon = ListingCount() / 3;
    fprintf(fout, "\n\nCounts of changes at sites, listed by %s\n\n", com.readpattern ? "pattern" : "site");
    fprintf(frst1, "\nList of sites with changes according to ancestral reconstruction\n");
    fprintf(frst1, "Suzuki-Gojobori (1999) style test\n\n");
    double T = 0;
    int nbranch = 0;
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) {
            T += nodes[i].branch;
            nbranch++;
        }
    for (int c = 0; c < ncodon; c++) {
        fprintf(fout, "%4d ", c + 1);
        double S = 0, N = 0, Sd = 0, Nd = 0;
        for (int i = 0; i < tree.nnode; i++) {
            if (i == tree.root) continue;
            char cf[4], ci[4];
            NodeCodonAtSite(cf, states, nodes[i].father, c);
            NodeCodonAtSite(ci, states, i, c);
            double si, ni, sd, nd;
            // A stop codon leaves the pair out of every count.
            if (difcodonNG(cf, ci, &si, &ni, &sd, &nd, 0, com.icode) < 0) continue;
            // Without any length the branches weigh alike.
            const double w = T > 0 ? nodes[i].branch / T : 1.0 / nbranch;
            // Site numbers are averaged over the branches by length, whereas the changes below are
            // plain totals over the tree.
            S += si * w;
            N += ni * w;
            if (sd != 0 || nd != 0) {
                Sd += sd;
                Nd += nd;
                fprintf(fout, " %3s.%3s ", cf, ci);
            }
        }
        // Every pair skipped: no sites to share out.
        const double pS = S + N > 0 ? S / (S + N) : 0, pN = S + N > 0 ? N / (S + N) : 0;
        // The shares are scaled to the three positions of a codon, so the two printed site numbers
        // add up to 3 unless every pair was skipped.
        fprintf(fout, "(S N: %7.3f%7.3f Sd Nd: %6.1f %5.1f)\n", 3 * pS, 3 * pN, Sd, Nd);
        fprintf(frst1, "%4d S N: %7.3f%7.3f Sd Nd: %6.1f %5.1f ", c + 1, 3 * pS, 3 * pN, Sd, Nd);
        const double m = Sd + Nd;
        if (m != 0) {
            // The side of the test follows the data: fewer nonsynonymous changes than expected
            // tests Nd and prints a minus, otherwise Sd is tested and a plus printed. With Sd = 3,
            // Nd = 1 and pN = 0.75, the observed 0.25 is below 0.75, and the tail is 0.0039 +
            // 0.0469 = 0.051, which earns no star.
            if (pN > Nd / m) {
                const double p = BinomialLowerTail(m, Nd, pN);
                fprintf(frst1, " - p =%6.3f %s", p, Stars(p));
            } else {
                const double p = BinomialLowerTail(m, Sd, pS);
                fprintf(frst1, " + p =%6.3f %s", p, Stars(p));
            }
        }
        fprintf(frst1, "\n");
    }
}

} // namespace

// A null site map makes the columns patterns, whose counts then follow the sequences. Tips are
// passed with the cleandata flag because their coding varies, while reconstructed rows are always
// codes.
void WriteExtantAndAncestral(FILE* fout, const char states[]) {
    const int n = ListingCount(), P = com.npatt;
    const int* site = com.readpattern ? nullptr : com.pose;
    fprintf(fout, "\n\n\nList of extant and reconstructed sequences\n\n");
    fprintf(fout, com.readpattern ? "%6d %6d  P\n\n" : "%6d %6d\n\n", tree.nnode, n);
    for (int i = 0; i < com.ns; i++) {
        fprintf(fout, "%-*s   ", 15, com.seqName[i]);
        WriteSeqChars(fout, com.z[i], n, com.cleandata, site);
        fprintf(fout, "\n");
    }
    for (int a = com.ns; a < tree.nnode; a++) {
        // Six characters of text, ten of number and two blanks match the 15 + 3 columns of the tip
        // names, so the sequences line up.
        fprintf(fout, "node #%-*d  ", 10, a + 1);
        WriteSeqChars(fout, states + static_cast<int64_t>(a - com.ns) * P, n, 1, site);
        fprintf(fout, "\n");
    }
    if (com.readpattern) {
        fprintf(fout, "\n");
        for (int h = 0; h < P; h++) {
            fprintf(fout, " %4.0f", com.fpatt[h]);
            if ((h + 1) % 15 == 0) fprintf(fout, "\n");
        }
        fprintf(fout, "\n\n");
    }
}

// Codon k covers sites 3k to 3k + 2, each mapped to its own pattern: k = 2 reads sites 6, 7 and 8.
void NodeCodonAtSite(char codon[4], const char states[], int inode, int k) {
    for (int p = 0; p < 3; p++) {
        const int h = com.pose[3 * k + p];
        codon[p] = NodeLetter(states, inode, h);
    }
    codon[3] = '\0';
}

int ListSiteChanges(FILE* fout, int codonCase, const char states[]) {
    if (codonCase) {
        CodonSiteCounts(fout, states);
        return 0;
    }
    fprintf(fout, "\n\nCounts of changes at sites%s\n\n", com.readpattern ? ", listed by pattern" : "");
    const int n = ListingCount();
    for (int k = 0; k < n; k++) {
        const int h = PatternAt(k);
        fprintf(fout, "%4d ", k + 1);
        int changes = 0;
        for (int i = 0; i < tree.nnode; i++) {
            if (i == tree.root) continue;
            // The father is read straight from the reconstructed states, so it must be an interior
            // node; the son may be a tip.
            const char f = StateLetter(states, nodes[i].father, h), s = NodeLetter(states, i, h);
            if (f != s) {
                fprintf(fout, " %c%c", f, s);
                changes++;
            }
        }
        fprintf(fout, " (%d)\n", changes);
    }
    return 0;
}

// nodeStates is one reconstruction, a single state per interior node without a pattern dimension.
// jointStream must be open by now.
void WriteNodeStates(const char nodeStates[], double p) {
    for (int i = 0; i < tree.nnode - com.ns; i++)
        fputc(NucAlphabet[static_cast<int>(nodeStates[i])], jointStream);
    fprintf(jointStream, " (%5.3f) ", p);
}
