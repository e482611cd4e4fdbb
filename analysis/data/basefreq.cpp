// Observed base frequencies per sequence, gene and alignment, with the homogeneity statistics.
#include "vorlik.h"

#include <cmath>
#include <cstring>

namespace {

// The EM-like sharing of ambiguity codes stops once the estimate moves less than this.
constexpr double FREQ_CONVERGED = 1e-8;
// When this cap is reached the loops keep the last estimate, converged or not, and give no notice
// of it.
constexpr int FREQ_ROUNDS = 20;
// Totals below this mean that nothing was counted.
constexpr double NOTHING_COUNTED = 1e-10;

// Counts of all sequences of gene g (or of sequence is alone) shared by pi0, scaled to proportions;
// pi0 is kept when there is nothing to count. Returns false in that case.
bool Proportions(int is, int g, const double pi0[], double fs[], int* miss) {
    // fs is zeroed before pi0 is read, so the two must be different arrays. A negative is pools
    // every sequence of the gene.
    int n = com.nStates;
    for (int k = 0; k < n; k++) fs[k] = 0;
    for (int i = is < 0 ? 0 : is; i < (is < 0 ? com.ns : is + 1); i++) CountStatesInSeq(i, g, pi0, fs, miss);
    double t = SumVec(fs, n);
    // Returning pi0 itself avoids a division by zero and gives the caller a distance of 0, which
    // ends its rounds.
    if (t < NOTHING_COUNTED) {
        CopyVec(pi0, fs, n);
        return false;
    }
    for (int k = 0; k < n; k++) fs[k] /= t;
    return true;
}

// lgene holds running ends, so with ends 300 and 500 gene 1 has 500 - 300 = 200 sites.
int NSites(int g) {
    return com.lgene[g] - (g ? com.lgene[g - 1] : 0);
}

double SumCounts(int g) {
    return SumVec(com.fpatt + com.geneStart[g], com.geneStart[g + 1] - com.geneStart[g]);
}

} // namespace

// Adds to fs without clearing it, so a caller can total over sequences and genes. *miss is only
// ever set here, never cleared.
void CountStatesInSeq(int is, int ig, const double pi0[], double fs[], int* miss) {
    const char* alphabet = AlphabetOf(com.seqtype);
    for (int h = com.geneStart[ig]; h < com.geneStart[ig + 1]; h++) {
        int c = static_cast<unsigned char>(com.z[is][h]);
        double w = com.fpatt[h];
        // Clean data hold state indices rather than letters, so the byte indexes fs directly and
        // pi0 is not used.
        if (com.cleandata) {
            fs[c] += w;
            continue;
        }
        // strchr would find the terminating zero of the alphabet for c = 0, so that value is kept
        // out of the search.
        const char* q = c ? strchr(alphabet, c) : nullptr;
        int k = q ? static_cast<int>(q - alphabet) : -1;
        if (k >= 0 && k < com.nStates) {
            fs[k] += w;
            continue;
        }
        *miss = 1;
        // The weight of an ambiguity code is split over its bases in proportion to pi0: weight 4
        // over two bases with pi0 0.3 and 0.1 adds 3 and 1.
        if (com.seqtype == 0 || com.seqtype == 1) {
            int nb = 0, ib[4];
            NucListall(static_cast<char>(c), &nb, ib);
            double t = 0;
            for (int b = 0; b < nb; b++) t += pi0[ib[b]];
            for (int b = 0; b < nb; b++) fs[ib[b]] += w * pi0[ib[b]] / t;
        } else if (com.seqtype == 2) {
            // There is no division by a sum here, so the whole weight is handed out only if pi0
            // sums to 1.
            for (k = 0; k < 20; k++) fs[k] += w * pi0[k];
        }
    }
}

// f holds n rows of nc proportions, with nc at most 64. The statistics work on proportions, not
// counts, so sequence length does not enter. For two rows with 0.6 and 0.4 in one state the mean
// is 0.5, and that state adds 2 * 0.01 / 0.5 = 0.04 to stat[0].
void CompositionHomogeneity(const double f[], int n, int nc, double stat[2]) {
    // Means below this count as absent states.
    constexpr double absent = 1e-50;
    double m[64] = {0};
    for (int i = 0; i < n; i++)
        for (int k = 0; k < nc; k++) m[k] += f[i * nc + k] / n;
    stat[0] = stat[1] = 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < nc; k++) {
            if (m[k] <= absent) continue;
            double x = f[i * nc + k];
            stat[0] += (x - m[k]) * (x - m[k]) / m[k];
            // A zero proportion contributes nothing, the limit of x log x; computing it would give
            // 0 times minus infinity.
            if (x) stat[1] += 2 * x * log(x / m[k]);
        }
}

// Works from sequences to genes to the whole alignment, printing the observed values on the way.
// Only after that are com.pi and geneFreqs overwritten for models that demand equal or paired
// frequencies, so the listing shows the data and the arrays serve the model.
int CountFrequencies(FILE* fout) {
    int ns = com.ns, n = com.nStates, miss = 0;
    const char* alphabet = AlphabetOf(com.seqtype);
    if (noisy) printf("Counting frequencies..");
    fprintf(fout, "\nFrequencies..");

    // A pattern is constant when all sequences repeat the first one's character and that is
    // neither a gap nor a question mark. Each pattern counts with its number of sites.
    int nconstant = 0;
    for (int h = 0; h < com.npatt; h++) {
        char c = com.z[0][h];
        bool constant = c != '-' && c != '?';
        for (int j = 1; j < ns && constant; j++) constant = com.z[j][h] == c;
        if (constant) nconstant += static_cast<int>(com.fpatt[h]);
    }

    std::vector<double> rows(static_cast<size_t>(ns) * n);
    std::vector<char> hasSites(com.ngene);
    double fb[64], fs[64], stat[2];
    for (int g = 0; g < com.ngene; g++) {
        hasSites[g] = com.geneStart[g + 1] > com.geneStart[g];
        if (com.ngene > 1) fprintf(fout, "\n\nGene %2d (len %4d)", g + 1, NSites(g));
        fprintf(fout, "\n%*s", 30, "");
        for (int k = 0; k < n; k++) fprintf(fout, "%7c", alphabet[k]);
        ZeroVec(com.geneFreqs[g], n);
        for (int i = 0; i < ns; i++) {
            FillVec(fb, 1.0 / n, n);
            for (int round = 0; round < FREQ_ROUNDS; round++) {
                if (!Proportions(i, g, fb, fs, &miss)) printf("empty sequences?\n");
                // Without ambiguity the counts do not depend on fb, so one round is exact. Since
                // miss stays set, complete sequences after an ambiguous one take a second round,
                // which reproduces the first and stops.
                if (com.cleandata || !miss || VecDistance(fs, fb, n) < FREQ_CONVERGED) break;
                CopyVec(fs, fb, n);
            }
            fprintf(fout, "\n%-*s", 30, com.seqName[i]);
            for (int k = 0; k < n; k++) fprintf(fout, "%7.4f", fs[k]);
            // Each sequence has the same weight in the gene's mean, however many characters it
            // contributed.
            for (int k = 0; k < n; k++) com.geneFreqs[g][k] += fs[k] / ns;
            CopyVec(fs, &rows[static_cast<size_t>(i) * n], n);
        }
        if (com.ngene > 1) {
            fprintf(fout, "\n\n%-*s", 30, "Mean");
            for (int k = 0; k < n; k++) fprintf(fout, "%7.4f", com.geneFreqs[g][k]);
        }
        CompositionHomogeneity(rows.data(), ns, n, stat);
        fprintf(fout, "\n\nHomogeneity statistic: X2 = %.5f G = %.5f ", stat[0], stat[1]);
    }
    if (noisy) printf("\n");

    // Genes without sites have nothing to say about the composition of the alignment.
    ZeroVec(com.pi, n);
    if (!miss) {
        // Weighted by the counts, which are the sites for site data and stay right for proportions.
        double total = SumVec(com.fpatt, com.npatt);
        // Genes with counts 300 and 100 and frequencies 0.2 and 0.4 of a state give 0.2 * 0.75 +
        // 0.4 * 0.25 = 0.25.
        for (int g = 0; g < com.ngene; g++)
            if (hasSites[g])
                for (int k = 0; k < n; k++) com.pi[k] += com.geneFreqs[g][k] * SumCounts(g) / total;
    } else {
        int nfull = 0;
        for (int g = 0; g < com.ngene; g++) {
            if (!hasSites[g]) continue;
            // With ambiguity the mean over sequences is only a starting point; the pooled estimate
            // of all sequences replaces it.
            CopyVec(com.geneFreqs[g], fb, n);
            for (int round = 0; round < FREQ_ROUNDS; round++) {
                if (!Proportions(-1, g, fb, fs, &miss)) printf("empty sequences?\n");
                if (VecDistance(fs, fb, n) < FREQ_CONVERGED) break;
                CopyVec(fs, fb, n);
            }
            CopyVec(fs, com.geneFreqs[g], n);
            for (int k = 0; k < n; k++) com.pi[k] += fs[k];
            nfull++;
        }
        // The plain mean over genes with sites starts the rounds below. If no gene has sites,
        // com.pi stays zero and both loops are skipped.
        for (int k = 0; k < n && nfull; k++) com.pi[k] /= nfull;
        for (int round = 0; round < FREQ_ROUNDS && nfull; round++) {
            // Cleared once per round, outside the gene loop, so that the counts of all genes add
            // up before scaling.
            ZeroVec(fs, n);
            for (int g = 0; g < com.ngene; g++)
                for (int i = 0; i < ns; i++) CountStatesInSeq(i, g, com.pi, fs, &miss);
            double t = SumVec(fs, n);
            for (int k = 0; k < n; k++) fs[k] /= t;
            // The distance has to be taken before the copy, which would make it 0.
            double d = VecDistance(fs, com.pi, n);
            CopyVec(fs, com.pi, n);
            if (d < FREQ_CONVERGED) break;
        }
    }

    fprintf(fout, "\n\n%-*s", 30, "Average");
    for (int k = 0; k < n; k++) fprintf(fout, " %7.6f", com.pi[k]);
    if (miss) fprintf(fout, "\n(Ambiguity characters are used to calculate freqs.)\n");
    fprintf(fout, "\n\n# constant sites: %6d (%.2f%%)", nconstant, nconstant * 100.0 / com.ls);

    bool nucleotides = com.seqtype == 0 || com.seqtype == 1;
    if (com.model == JC69 || (nucleotides && com.model == K80) || com.nhomo == -1) {
        FillVec(com.pi, 1.0 / n, n);
        for (int g = 0; g < com.ngene; g++) FillVec(com.geneFreqs[g], 1.0 / n, n);
    } else if (nucleotides && com.model == T92) {
        // In the order T, C, A, G this averages T with A and C with G: 0.3, 0.2, 0.4, 0.1 becomes
        // 0.35, 0.15, 0.35, 0.15. The sum is unchanged.
        auto pair = [](double p[4]) {
            double ta = (p[0] + p[2]) / 2, cg = (p[1] + p[3]) / 2;
            p[0] = p[2] = ta;
            p[1] = p[3] = cg;
        };
        pair(com.pi);
        for (int g = 0; g < com.ngene; g++) pair(com.geneFreqs[g]);
    }

    if (com.seqtype == 2) {
        int present = 0;
        for (int k = 0; k < n; k++) present += com.pi[k] > 0;
        if (present <= 4) printf("\n\a\t\tAre these a.a. sequences?\n");
    }

    if (!miss && com.ngene == 1) {
        // This is the sum of f log(f / ls) over patterns. Counts of 3 and 1 in 4 sites give 3 ln 3
        // - 4 ln 4 = -2.249; a count of 1 adds nothing, hence the test below.
        double lnL = -com.ls * log(static_cast<double>(com.ls));
        for (int h = 0; h < com.npatt; h++)
            if (com.fpatt[h] > 1) lnL += com.fpatt[h] * log(com.fpatt[h]);
        if (lnL) fprintf(fout, "\nln Lmax (unconstrained) = %.6f\n", lnL);
    }
    fflush(fout);
    return 0;
}

// Unclean codon data store three characters per pattern, otherwise one, which sets the number of
// bytes compared.
int IdenticalSeqs() {
    int ns = com.ns, w = com.seqtype == 1 && !com.cleandata ? 3 : 1;
    printf("\nIdenticalSeqs: not tested\a\n");
    // Compared over the stored pattern columns: two sequences agree at every site exactly when they agree
    // in every pattern.
    size_t nbytes = static_cast<size_t>(com.npatt) * w;
    std::vector<char> keep(ns, 1);
    bool dropped = false;
    for (int i = 0; i < ns; i++)
        for (int j = 0; j < i; j++)
            if (memcmp(com.z[i], com.z[j], nbytes) == 0) {
                printf("Seqs. %3d & %3d (%s & %s) are identical!\n", j + 1, i + 1, com.seqName[j],
                       com.seqName[i]);
                // The later sequence of a pair is dropped, so the first of a group of equals
                // stays. Among three equal sequences all three pairs are reported and only the
                // first is kept.
                keep[i] = 0;
                dropped = true;
            }
    if (!dropped) return 0;
    std::string name = com.seqf + ".unique";
    FILE* f = fopen(name.c_str(), "w");
    if (!f) ErrorExit("IdenticalSeqs: file error");
    WriteAlignment(f, nullptr, keep.data(), 1);
    CloseFileOrDie(f, name.c_str());
    printf("\nUnique sequences collected in %s.\n", name.c_str());
    return 0;
}
