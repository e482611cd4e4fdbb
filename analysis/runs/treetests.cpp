// Tree tests on the site log-likelihoods of "lnf": RELL bootstrap proportions, and the KH and SH tests.
#include "vorlik.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A tree test that cannot run says so where the user reads the results.
int NoTreeTests(FILE* fout, const char* why, int tree, int patt) {
    // Pattern numbers start at 1, so patt = 0 is free to mean that the tree's lines as a whole are
    // at fault.
    fprintf(fout, "\nTree comparisons not done: \"lnf\" has no site log-likelihood %s", why);
    if (patt) fprintf(fout, " of pattern %d", patt);
    fprintf(fout, " for tree %d.\n", tree);
    return -1;
}

} // namespace

// Reads the site log-likelihoods of all trees, gets the standard errors from them, then resamples
// sites to fill Lb. The bootstrap proportions come from the raw totals in Lb and the SH test from
// the same totals after centring, so the order of these steps matters.
int rell(FILE* flnf, FILE* fout, int ntree) {
    const int npatt = com.npatt, ngene = com.ngene;
    // Fewer replicates for long alignments, where every replicate draws every site.
    const int B = com.ls < 100000 ? 10000 : 500;
    char timestr[32];

    fflush(fout);
    puts("\nTree comparisons (Kishino & Hasegawa 1989; Shimodaira & Hasegawa 1999)");
    fprintf(fout, "\nTree comparisons (Kishino & Hasegawa 1989; Shimodaira & Hasegawa 1999)\n");
    fprintf(fout, "Number of replicates: %d\n", B);

    int head[3];
    // The header holds the number of trees, sites and patterns; -1 is accepted in place of the
    // number of trees. A header that does not fit ends the run, whereas missing site lines only
    // give up the tests.
    if (fscanf(flnf, "%d%d%d", &head[0], &head[1], &head[2]) != 3 || (head[0] != -1 && head[0] != ntree))
        ErrorExit("rell: input data file strange.  Check.");
    if (head[1] != com.ls || head[2] != npatt) ErrorExit("rell: input data file incorrect.");

    // Per tree: npatt site values, B replicate totals and one element in each of the five arrays
    // lt, se, pKH, pSH and pRELL. Three trees with 100 patterns and B = 10000 need 10105 * 3 * 8 =
    // 242520 bytes. The 64-bit product avoids int overflow.
    int64_t bytes = (static_cast<int64_t>(npatt) + B + 5) * ntree * static_cast<int64_t>(sizeof(double));
    if (com.sspace < bytes) {
        EnlargeSpace(bytes);
        if (noisy) printf("resetting space to %lld bytes in rell.\n", static_cast<long long>(bytes));
    }
    // The pointers are taken only after the possible enlargement, which may move com.space.
    double* lnL = com.space;                               // ntree x npatt, per site of each pattern
    double* Lb = lnL + static_cast<size_t>(ntree) * npatt; // ntree x B
    double* lt = Lb + static_cast<size_t>(ntree) * B;
    double* se = lt + ntree;
    double* pKH = se + ntree;
    double* pSH = pKH + ntree;
    double* pRELL = pSH + ntree;

    std::vector<int> counts, sites, geneSites;
    ResizeOrDie(counts, npatt, "oom fpattB in rell.");
    ResizeOrDie(geneSites, ngene, "oom fpattB in rell.");
    std::vector<double> maxCentred;
    ResizeOrDie(maxCentred, B, "oom in rell");

    int ml = 0;
    std::string rest;
    for (int t = 0; t < ntree; t++) {
        printf("\r\tReading lnf for tree # %d", t + 1);
        int it;
        if (fscanf(flnf, "%d", &it) != 1 || it != t + 1) {
            printf("\nerr: lnf, reading tree %d.", t + 1);
            return NoTreeTests(fout, "lines", t + 1, 0);
        }
        lt[t] = 0;
        for (int h = 0; h < npatt; h++) {
            int ih, count;
            double l;
            if (fscanf(flnf, "%d%d%lf", &ih, &count, &l) != 3 || ih != h + 1) {
                printf("\nlnf, patt %d.", h + 1);
                return NoTreeTests(fout, "line", t + 1, h + 1);
            }
            // Drops whatever follows the three fields, so that the next read starts on a new line.
            ReadLine(flnf, rest);
            lnL[t * npatt + h] = l;
            lt[t] += com.fpatt[h] * l;
        }
        // The strict comparison leaves the earliest of equally good trees as the best one.
        if (t && lt[t] > lt[ml]) ml = t;
    }
    printf(", done.\n");

    printf("\r\tCalculating SEs by sitewise comparison");
    const double* lml = lnL + ml * npatt;
    for (int t = 0; t < ntree; t++) {
        se[t] = 0;
        if (t == ml) continue;
        double mean = (lt[t] - lt[ml]) / com.ls;
        for (int h = 0; h < npatt; h++) {
            double d = lnL[t * npatt + h] - lml[h] - mean;
            // Standard error of the total difference, from the spread of the sitewise differences
            // around their mean. With differences 0 at three sites and -4 at one, the mean is -1,
            // the sum 3 * 1 + 9 = 12 and the error 3.464.
            se[t] += com.fpatt[h] * d * d;
        }
        se[t] = sqrt(se[t]);
    }
    printf(", %s\n", ElapsedTime(timestr));

    // Every whole site once; a fractional part of a pattern count is no site to draw. The patterns of a gene
    // are contiguous, so each gene's sites form one stretch of the list.
    size_t nsites = 0;
    for (int h = 0; h < npatt; h++) nsites += static_cast<size_t>(com.fpatt[h]);
    ResizeOrDie(sites, nsites, "oom fpattB in rell.");
    // i runs on across the genes while geneSites records each stretch. One gene with pattern
    // counts 2 and 1 gives the list 0, 0, 1.
    for (int g = 0, i = 0; g < ngene; g++) {
        geneSites[g] = 0;
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            int n = static_cast<int>(com.fpatt[h]);
            for (int c = 0; c < n; c++) sites[i++] = h;
            geneSites[g] += n;
        }
    }

    for (int t = 0; t < ntree; t++) pRELL[t] = 0;
    std::vector<int> winners(ntree);
    for (int r = 0; r < B; r++) {
        std::fill(counts.begin(), counts.end(), 0);
        // Sites are drawn with replacement within each gene, so every replicate keeps the gene
        // sizes. The step adds the finished gene's size to start before g moves on.
        for (int g = 0, start = 0; g < ngene; start += geneSites[g++]) {
            const int ng = geneSites[g];
            // Needs draws below 1: the index then stays within 0 to ng - 1.
            for (int i = 0; i < ng; i++) counts[sites[start + static_cast<int>(RandomUniform() * ng)]]++;
        }
        for (int t = 0; t < ntree; t++) {
            double s = 0;
            // The replicate reuses the stored site values weighted by the new counts; no parameter
            // is fitted again.
            for (int h = 0; h < npatt; h++) s += counts[h] * lnL[t * npatt + h];
            Lb[t * B + r] = s;
        }
        // Trees within 1e-5 of the best share the replicate: identical trees tie rather than split by
        // rounding.
        int k = 1;
        winners[0] = 0;
        double m = Lb[r];
        for (int t = 1; t < ntree; t++) {
            double v = Lb[t * B + r];
            if (fabs(v - m) < 1e-5) {
                winners[k++] = t;
            } else if (v > m) {
                // A clearly better tree discards the ties collected so far: totals -100, -100 and
                // -99 leave only the third tree.
                k = 1;
                winners[0] = t;
                m = v;
            }
        }
        // Each replicate hands out 1 / B in total; two tied trees at B = 10000 get 0.00005 each.
        // The sum check below rests on this.
        for (int i = 0; i < k; i++) pRELL[winners[i]] += 1.0 / (k * B);
        if (B > 100 && (r + 1) % (B / 100) == 0)
            printf("\r\tRELL Bootstrapping.. replicate: %6d / %d %s", r + 1, B, ElapsedTime(timestr));
    }
    double sum = 0;
    for (int t = 0; t < ntree; t++) sum += pRELL[t];
    if (fabs(1 - sum) > 1e-6) ErrorExit("sum pRELL != 1.");

    printf("\nnow doing S-H test");
    for (int t = 0; t < ntree; t++) {
        // Centring overwrites Lb, so it has to come after the proportions are counted. It gives
        // every tree the same mean, which is the hypothesis the SH test works under.
        double* v = Lb + t * B;
        double mean = SumVec(v, B) / B;
        for (int r = 0; r < B; r++) v[r] -= mean;
    }
    for (int r = 0; r < B; r++) {
        maxCentred[r] = Lb[r];
        for (int t = 1; t < ntree; t++) maxCentred[r] = std::max(maxCentred[r], Lb[t * B + r]);
    }
    for (int t = 0; t < ntree; t++) {
        int n = 0;
        // Counts the replicates whose centred gap to the best tree exceeds the observed one. If
        // 400 of 10000 do so, pSH is 0.04.
        for (int r = 0; r < B; r++) n += maxCentred[r] - Lb[t * B + r] > lt[ml] - lt[t];
        pSH[t] = static_cast<double>(n) / B;
    }

    fprintf(fout, "\n%6s %12s %9s %9s%8s%10s%9s\n\n", "tree", "li", "Dli", " +- SE", "pKH", "pSH", "pRELL");
    for (int t = 0; t < ntree; t++) {
        double dl = lt[t] - lt[ml];
        // The best tree has nothing to be compared with, and a standard error near zero cannot
        // serve as a divisor; both get the N/A mark, which also replaces the pSH computed above.
        if (t == ml || fabs(se[t]) < 1e-6) {
            pKH[t] = pSH[t] = -1;
        } else {
            // dl is not positive here, so the P value is at most about 0.5. With dl = -4 and an
            // error of 3.464 it is 1 - NormalCDF(1.155), about 0.124.
            pKH[t] = 1 - NormalCDF(-dl / se[t]);
        }
        fprintf(fout, "%6d%c%12.3f %9.3f %9.3f%8.3f%10.3f%9.3f\n", t + 1, t == ml ? '*' : ' ', lt[t], dl,
                se[t], pKH[t], pSH[t], pRELL[t]);
    }
    // The line in frst1 is left open; ending it is up to the caller.
    fprintf(frst1, "%3d %12.6f", ml + 1, lt[ml]);
    for (int t = 0; t < ntree; t++) fprintf(frst1, " %5.3f", pRELL[t]);

    fprintf(fout, "\npKH: P value for KH normal test (Kishino & Hasegawa 1989)\n");
    fprintf(fout, "pRELL: RELL bootstrap proportions (Kishino & Hasegawa 1989)\n");
    fprintf(fout, "pSH: P value with multiple-comparison correction (MC in table 1 of Shimodaira & Hasegawa "
                  "1999)\n");
    fprintf(fout, "(-1 for P values means N/A)\n");
    printf("\n");
    return 0;
}
