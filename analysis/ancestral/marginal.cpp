// Marginal reconstruction: the posterior of every state at every internal node, from the tree re-rooted at
// that node, and its report in "rst".
#include "ancestral/ancestral.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vorlik.h"

namespace {

// Walks the root of the tree through the internal nodes and turns the conditional likelihoods
// found at each into posteriors of the four states. AncestralSeqs drives it: pattern likelihoods
// at the starting root first, unless category blocks are kept, then AncestralMarginal, then the
// joint reconstruction where it applies. PostProbNode picks one of three ways to the posteriors,
// depending on the number of rate categories and on whether their blocks are kept. postP holds one
// node at a time and is overwritten by the next, while bestState and bestProb gather a row per
// node for the reports. All of it works on the shared com, nodes and tree, so the order of root
// moves and recomputations matters.
constexpr int N4 = 4;

// Rounding may leave a pattern with nothing; its logarithm must stay finite.
double Positive(double f) {
    // The comparison is also false for a NaN, which becomes 1e-300 too; the logarithm is then
    // about -690.8.
    return f > 0 ? f : 1e-300;
}

// A site likelihood that is not positive is reported once per pass and floored.
double Checked(double f, int h, const double x[], bool* reported) {
    if (f > 0) return f;
    // A pattern with count 0 adds nothing to lnL, so it is floored silently and leaves the flag
    // free for a later pattern that does count.
    if (!*reported && com.fpatt[h] != 0) {
        ReportNonPositiveSite("\nSiteLikelihoodsAnc: h=%4d  fh=%9.6e\nData: ", h, f, x, com.np);
        *reported = true;
    }
    return 1e-300;
}

// The first strictly largest entry of the four.
int BestOf(const double v[4]) {
    int best = 0;
    for (int j = 1; j < N4; j++)
        if (v[j] > v[best]) best = j;
    return best;
}

void StoreBest(int inode, int h, const double post[4], char bestState[], double bestProb[]) {
    // Rows are internal nodes, so inode must be at least com.ns: with ns = 5 and npatt = 100, node
    // 6 and pattern 7 go to (6 - 5) * 100 + 7 = 107. The cast comes before the product so that
    // large data do not overflow an int.
    const int64_t at = static_cast<int64_t>(inode - com.ns) * com.npatt + h;
    const int best = BestOf(post);
    bestState[at] = static_cast<char>(best);
    bestProb[at] = post[best];
}

// Path A, without blocks: every category recomputed at the new root. The category terms of a pattern are
// summed against their largest scale log at this root, so that no factor exceeds 1.
std::vector<double> scaleRef;

// Adds the categories into postP, which the caller must have zeroed, and divides by the pattern's
// sum only after the last category. Needs fhsiteAnc from the starting root, and ScaleC as well
// when nodes are scaled.
void PostProbRecomputed(int inode, double x[], const double fhsiteAnc[], const double ScaleC[], double* lnL,
                        double postP[], char bestState[], double bestProb[]) {
    const int P = com.npatt;
    const bool scaled = com.nScaledNodes > 0;
    ResizeOrDie(scaleRef, static_cast<size_t>(P), "oom pnode");
    MoveRoot(inode);
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, x, true);
        ForEachRateCategory(false, [&](int r) {
            NodeConP(inode, g, x);
            const double* v = nodes[inode].conP;
            for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
                double* p = postP + static_cast<int64_t>(h) * N4;
                double w = com.catFreq[r];
                if (scaled) {
                    // The scale logs are those of the category NodeConP has just computed; the
                    // next category has others, so they are read inside the callback.
                    const double s = ScaleLogSum(com.scaleLog, h);
                    if (r == 0) {
                        // The first category sets the reference, so nothing left in scaleRef by an
                        // earlier node is used.
                        scaleRef[h] = s;
                    } else if (s <= scaleRef[h]) {
                        w *= std::exp(s - scaleRef[h]);
                    } else {
                        // A larger scale log becomes the reference and the terms summed so far
                        // shrink to match. With reference -10 and s = -7 they are multiplied by
                        // exp(-3), about 0.05, and this category enters with its full weight; with
                        // s = -12 it would instead enter with the factor exp(-2), about 0.135.
                        const double down = std::exp(scaleRef[h] - s);
                        for (int j = 0; j < N4; j++) p[j] *= down;
                        scaleRef[h] = s;
                    }
                }
                for (int j = 0; j < N4; j++) p[j] += v[h * N4 + j] * com.pi[j] * w;
            }
        });
    }
    for (int h = 0; h < P; h++) {
        double* p = postP + static_cast<int64_t>(h) * N4;
        const double sum = Positive(p[0] + p[1] + p[2] + p[3]);
        // sum is relative to exp(shift), so the comparison below stays in logarithms: a shift of
        // -800 would underflow to 0 if exponentiated alone, while the difference of the two full
        // logarithms is close to 0.
        const double shift = scaled ? scaleRef[h] : 0;
        // The likelihood at this root against the one at the starting root.
        const double ratio =
            std::exp(std::log(sum) + shift - std::log(Positive(fhsiteAnc[h])) - (scaled ? ScaleC[h] : 0));
        // Moving the root must leave a pattern's likelihood unchanged. A relative difference above
        // 1e-5 means the vectors at this root do not belong to the same tree, parameters or
        // scaling as fhsiteAnc, and the run ends.
        if (std::fabs(1 - ratio) > 1e-5) ErrorExit("PostProbNode: sum!=1");
        for (int j = 0; j < N4; j++) p[j] /= sum;
        StoreBest(inode, h, p, bestState, bestProb);
        *lnL -= com.fpatt[h] * (std::log(sum) + shift);
    }
}

// com.pi is shared by all genes, so with frequencies per gene it has to be loaded before the
// patterns of that gene are weighted. For other values of Mgene com.pi is left as it stands.
void GenePi(int g) {
    if (com.Mgene == 2 || com.Mgene == 4)
        for (int j = 0; j < N4; j++) com.pi[j] = com.geneFreqs[g][j];
}

// Path B1: one rate.
void PostProbOneRate(int inode, double* lnL, double postP[], char bestState[], double bestProb[]) {
    // Read after MoveRoot and UpdateConP, when the vector at inode covers the data of the whole
    // tree.
    const double* v = nodes[inode].conP;
    for (int g = 0; g < com.ngene; g++) {
        GenePi(g);
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            double* p = postP + static_cast<int64_t>(h) * N4;
            // Joint probability of the data and state j at this node. Products 0.03, 0.01, 0 and 0
            // give the sum 0.04 and the posteriors 0.75, 0.25, 0 and 0.
            for (int j = 0; j < N4; j++) p[j] = v[h * N4 + j] * com.pi[j];
            const double sum = Positive(p[0] + p[1] + p[2] + p[3]);
            for (int j = 0; j < N4; j++) p[j] /= sum;
            StoreBest(inode, h, p, bestState, bestProb);
            *lnL -= com.fpatt[h] * (std::log(sum) + (com.nScaledNodes ? ScaleLogSum(com.scaleLog, h) : 0));
        }
    }
}

// Path B2: the category blocks at the new root (with the branch drivers' categories or the objective's).
void PostProbBlocks(int inode, double* lnL, double postP[], char bestState[], double bestProb[]) {
    const int P = com.npatt, K = com.ncatG, nS = com.nScaledNodes;
    // Distance from a node's vector in one category to its vector in the next, so v0 + r * stride
    // is category r at inode.
    const int64_t stride = ConPBlockStride();
    const double* v0 = nodes[inode].conP;
    // One scale log per category of the current pattern; K must not exceed NCATG.
    double s[NCATG];
    for (int g = 0; g < com.ngene; g++) {
        GenePi(g);
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            double smax = 0;
            if (nS) {
                int rbest = 0;
                for (int r = 0; r < K; r++) {
                    // Each category has its own nS rows of P scale logs, one category after the
                    // other.
                    s[r] = ScaleLogSum(com.scaleLog + static_cast<int64_t>(r) * nS * P, h);
                    if (s[r] > s[rbest]) rbest = r;
                }
                // The largest scale log is factored out of the pattern, which keeps every relative
                // factor at or below 1. Logs -20, -18 and -25 give smax = -18 and the factors
                // exp(-2), 1 and exp(-7).
                smax = s[rbest];
            }
            double* p = postP + static_cast<int64_t>(h) * N4;
            double sum = 0;
            for (int j = 0; j < N4; j++) p[j] = 0;
            for (int r = 0; r < K; r++) {
                const double* c = v0 + r * stride + static_cast<int64_t>(h) * N4;
                // Category frequency times the relative scale. smax itself cancels in the
                // posteriors and returns only in the log-likelihood.
                const double w = com.catFreq[r] * (nS ? std::exp(s[r] - smax) : 1);
                for (int j = 0; j < N4; j++) {
                    const double t = w * com.pi[j] * c[j];
                    p[j] += t;
                    sum += t;
                }
            }
            // If every term is 0 the floor avoids 0 / 0: the posteriors stay 0 and StoreBest
            // records state 0 with probability 0.
            sum = Positive(sum);
            for (int j = 0; j < N4; j++) p[j] /= sum;
            StoreBest(inode, h, p, bestState, bestProb);
            *lnL -= com.fpatt[h] * (std::log(sum) + smax);
        }
    }
}

const char* ListingUnit() {
    return com.readpattern ? "pattern" : "site";
}

// Best amino acid of every codon site at one node from the posteriors of its three positions. Positions are
// reconstructed one by one, so some mass may sit on stop codons; the sense codons share the rest. A node
// with all its mass on stop codons gets the stop letter with the stop probability.
void BestAminoAcids(int i, int ncodon, const double postP[], std::vector<double>& aaProb,
                    std::vector<char>& aaBest) {
    // Amino acid of a codon at a * 16 + b * 4 + l in the T C A G order, negative for a stop codon.
    // A, G, T is 2 * 16 + 3 * 4 + 0 = 44.
    const int* code = GeneticCodeTable[com.icode];
    for (int c = 0; c < ncodon; c++) {
        double sums[20] = {}, stop = 0;
        // com.pose leads from a site to its pattern, so the three positions of a codon may lie
        // anywhere in postP, or share a pattern.
        const double* p0 = postP + static_cast<int64_t>(com.pose[3 * c]) * N4;
        const double* p1 = postP + static_cast<int64_t>(com.pose[3 * c + 1]) * N4;
        const double* p2 = postP + static_cast<int64_t>(com.pose[3 * c + 2]) * N4;
        for (int a = 0; a < N4; a++)
            for (int b = 0; b < N4; b++)
                for (int l = 0; l < N4; l++) {
                    // The positions are treated as independent given the data, so a codon's
                    // probability is the product of three posteriors.
                    const double p = p0[a] * p1[b] * p2[l];
                    const int aa = code[a * 16 + b * 4 + l];
                    if (aa < 0)
                        stop += p;
                    else
                        sums[aa] += p;
                }
        double total = 0;
        int best = 0;
        for (int k = 0; k < 20; k++) {
            total += sums[k];
            if (sums[k] > sums[best]) best = k;
        }
        // The 64 products add up to 1 only if the posteriors of each position do, so this checks
        // postP as well as the split into sense and stop codons.
        if (std::fabs(1 - stop - total) > 1e-6) ErrorExit("AncestralMarginal strange?");
        const int64_t at = static_cast<int64_t>(i) * ncodon + c;
        if (total > 0) {
            aaBest[at] = static_cast<char>(best);
            // Share among the sense codons: with 0.1 on stop codons and 0.6 on the best amino
            // acid, 0.6 / 0.9 gives 0.667.
            aaProb[at] = sums[best] / total;
        } else {
            aaBest[at] = 20;
            aaProb[at] = stop;
        }
    }
}

// Has to run before the next node is reconstructed, because postP keeps no earlier node. States
// below 0.001 are left out, so the printed values of a row may add up to less than 1.
void WriteDistribution(FILE* fout, int inode, const double postP[]) {
    const int n = ListingCount();
    fprintf(fout, "\nProb distribution at node %d, by %s\n", inode + 1, ListingUnit());
    fprintf(fout, "\n%7s  Freq   Data\n\n", ListingUnit());
    for (int k = 0; k < n; k++) {
        const int h = PatternAt(k);
        fprintf(fout, "%7d%7.0f   ", k + 1, com.fpatt[h]);
        WriteSiteColumn(fout, h);
        fprintf(fout, ": ");
        for (int j = 0; j < N4; j++)
            if (postP[h * N4 + j] >= 0.001) fprintf(fout, "%c(%5.3f) ", NucAlphabet[j], postP[h * N4 + j]);
        fprintf(fout, "\n");
    }
}

// Each row shows the observed codon and its amino acid for the tips, then, after the colon, the
// best amino acid of each internal node from the tables BestAminoAcids filled.
void WriteBestAminoAcids(FILE* fout, int ncodon, const std::vector<double>& aaProb,
                         const std::vector<char>& aaBest) {
    const int nin = tree.nnode - com.ns;
    fprintf(fout, "\nBest amino acids reconstructed from nucleotide model.\n");
    fprintf(fout, "Prob at each node listed by amino acid (codon) site\n");
    fprintf(fout, "(Please ignore if not relevant)\n\n");
    for (int c = 0; c < ncodon; c++) {
        fprintf(fout, "%4d ", c + 1);
        for (int i = 0; i < com.ns; i++) {
            char codon[4], aa3[4] = {};
            int iaa = 0;
            // The states may be null here because i runs over tips only.
            NodeCodonAtSite(codon, nullptr, i, c);
            TranslateCodon(codon, aa3, com.icode, &iaa);
            fprintf(fout, " %s(%c)", codon, AAAlphabet[iaa]);
        }
        fprintf(fout, ": ");
        for (int i = 0; i < nin; i++) {
            const int64_t at = static_cast<int64_t>(i) * ncodon + c;
            fprintf(fout, " %1c (%5.3f)", AAAlphabet[static_cast<int>(aaBest[at])], aaProb[at]);
        }
        fprintf(fout, "\n");
    }
}

void WriteBestStates(FILE* fout, const char bestState[], const double bestProb[]) {
    const int n = ListingCount(), P = com.npatt, nin = tree.nnode - com.ns;
    fprintf(fout, "\nProb of best state at each node, listed by %s", ListingUnit());
    fprintf(fout, com.ngene > 1 ? "\n\n%7s (g) Freq  Data: \n" : "\n\n%7s   Freq   Data: \n", ListingUnit());
    for (int k = 0; k < n; k++) {
        // Listed by site, sites that share a pattern repeat the same states and probabilities.
        const int h = PatternAt(k);
        fprintf(fout, "\n%4d ", k + 1);
        if (com.ngene > 1) fprintf(fout, "(%d)", GeneOfPattern(h) + 1);
        fprintf(fout, " %5.0f   ", com.fpatt[h]);
        WriteSiteColumn(fout, h);
        fprintf(fout, ": ");
        for (int i = 0; i < nin; i++) {
            const int64_t at = static_cast<int64_t>(i) * P + h;
            fprintf(fout, "%c(%5.3f) ", NucAlphabet[static_cast<int>(bestState[at])], bestProb[at]);
        }
        if (noisy && (k + 1) % 100000 == 0) printf("\r\tprinting, %d sites done", k + 1);
    }
    if (noisy && n >= 100000) printf("\n");
}

void WriteBranchChanges(FILE* fout, bool codonCase, const char bestState[], const double bestProb[]) {
    const int P = com.npatt, ns = com.ns;
    fprintf(fout, "\n\nSummary of changes along branches.\n");
    fprintf(fout, "Check root of tree for directions of change.\n");
    for (int b = 0; b < tree.nbranch; b++) {
        // Father and son as the tree is rooted now, which gives the changes their direction; the
        // caller must have moved the root back. f indexes bestState directly, so it must be an
        // internal node.
        const int f = tree.branches[b][0], s = tree.branches[b][1];
        fprintf(fout, "\nBranch %d:%5d..%-2d", b + 1, f + 1, s + 1);
        if (s < ns) fprintf(fout, " (%s) ", com.seqName[s]);
        if (codonCase) {
            double nsum = 0, ssum = 0;
            for (int c = 0; c < com.ls / 3; c++) {
                char cs[4], cf[4];
                NodeCodonAtSite(cs, bestState, s, c);
                NodeCodonAtSite(cf, bestState, f, c);
                double si, ni, sd, nd;
                // A negative result marks a pair that cannot be counted; it adds to neither n nor
                // s.
                if (difcodonNG(cs, cf, &si, &ni, &sd, &nd, 0, com.icode) < 0) continue;
                nsum += nd;
                ssum += sd;
            }
            fprintf(fout, " (n=%4.1f s=%4.1f)", nsum, ssum);
        }
        fprintf(fout, "\n\n");
        for (int k = 0; k < com.ls; k++) {
            const int h = com.pose[k];
            // For a tip son the second index is negative; the code below uses it only when s is an
            // internal node.
            const int64_t af = static_cast<int64_t>(f - ns) * P + h,
                          as = static_cast<int64_t>(s - ns) * P + h;
            const char lf = NucAlphabet[static_cast<int>(bestState[af])];
            const char ls = s < ns ? TipLetter(s, h) : NucAlphabet[static_cast<int>(bestState[as])];
            // Letters are compared, not state numbers. A tip character other than the four states,
            // as unclean data can hold, differs from every father state and is therefore listed as
            // a change.
            if (lf == ls) continue;
            fprintf(fout, "\t%4d ", k + 1);
            if (s < ns)
                fprintf(fout, "%c %.3f -> %1c\n", lf, bestProb[af], ls);
            else
                fprintf(fout, "%c %.3f -> %1c %.3f\n", lf, bestProb[af], ls, bestProb[as]);
        }
        fprintf(fout, "\n");
    }
}

} // namespace

int SiteLikelihoodsAnc(double x[], double* lnL, double fhsiteAnc[], double ScaleC[]) {
    if (CategoryBlocksKept()) ErrorExit("don't need this?");
    if (SetPar(x) != 0) puts("par err.");
    const int P = com.npatt, K = com.ncatG;
    // The categories add to fhsiteAnc, so it must start from zero whatever the caller left there.
    std::fill(fhsiteAnc, fhsiteAnc + P, 0.0);
    *lnL = 0;
    bool reported = false;
    if (K <= 1) {
        for (int g = 0; g < com.ngene; g++) {
            SetGeneModel(g, x, false);
            NodeConP(tree.root, g, x);
            const double* v = nodes[tree.root].conP;
            for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
                // The scale log goes into lnL but not into fhsiteAnc; a caller that needs the full
                // value adds it from com.scaleLog while that is still current.
                fhsiteAnc[h] = Checked(RootSum(v + static_cast<int64_t>(h) * N4), h, x, &reported);
                *lnL -= com.fpatt[h] *
                        (std::log(fhsiteAnc[h]) + (com.nScaledNodes ? ScaleLogSum(com.scaleLog, h) : 0));
            }
        }
        return 0;
    }
    const bool scaled = com.nScaledNodes > 0;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, x, true);
        ForEachRateCategory(false, [&](int r) {
            NodeConP(tree.root, g, x);
            const double* v = nodes[tree.root].conP;
            for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
                const double f = RootSum(v + static_cast<int64_t>(h) * N4);
                double& fh = fhsiteAnc[h];
                // Without scaled nodes ScaleC is not touched, so it may be null.
                if (!scaled) {
                    fh += f * com.catFreq[r];
                    continue;
                }
                const double s = ScaleLogSum(com.scaleLog, h);
                if (r == 0) {
                    ScaleC[h] = s;
                    fh += f * com.catFreq[r];
                } else if (ScaleC[h] >= s) {
                    fh += f * std::exp(s - ScaleC[h]) * com.catFreq[r];
                } else {
                    // The sum so far is brought down to the new, larger reference before this
                    // category is added. A sum of 0.02 at -10 becomes 0.02 * exp(-4), about
                    // 0.00037, when a category with -6 arrives.
                    fh *= std::exp(ScaleC[h] - s);
                    ScaleC[h] = s;
                    fh += f * com.catFreq[r];
                }
            }
        });
    }
    for (int h = 0; h < P; h++) {
        // Checked only after all categories are in, since a single category may contribute 0
        // without harm to the sum.
        fhsiteAnc[h] = Checked(fhsiteAnc[h], h, x, &reported);
        *lnL -= com.fpatt[h] * (std::log(fhsiteAnc[h]) + (scaled ? ScaleC[h] : 0));
    }
    return 0;
}

int PostProbNode(int inode, double x[], const double fhsiteAnc[], const double ScaleC[], double* lnL,
                 double postP[], char bestState[], double bestProb[]) {
    // PostProbRecomputed only adds to postP, so the previous node's posteriors must be gone.
    std::fill(postP, postP + static_cast<int64_t>(com.npatt) * N4, 0.0);
    *lnL = 0;
    if (com.ncatG > 1 && !CategoryBlocksKept()) {
        PostProbRecomputed(inode, x, fhsiteAnc, ScaleC, lnL, postP, bestState, bestProb);
        return 0;
    }
    // Everything but the path between the previous root and this one is still current.
    std::memset(com.conPValid, 1, static_cast<size_t>(tree.nnode));
    // Follows the marking above: the flags must say "current" before the move, so that what the
    // move makes stale can be told from the rest.
    MoveRoot(inode);
    if (com.ncatG <= 1) {
        UpdateConP(x, inode);
        PostProbOneRate(inode, lnL, postP, bestState, bestProb);
        return 0;
    }
    // All genes and categories are brought up to date before PostProbBlocks runs, because it reads
    // every category of a pattern together.
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, x, true);
        ForEachRateCategory(true, [&](int) { NodeConP(inode, g, x); });
    }
    PostProbBlocks(inode, lnL, postP, bestState, bestProb);
    return 0;
}

int AncestralMarginal(FILE* fout, double x[], const double fhsiteAnc[], const double ScaleC[]) {
    const int P = com.npatt, ns = com.ns, nin = tree.nnode - ns;
    // Codon reports need sites in their order, coding data and whole codons: 300 sites give 100
    // codons, 301 sites turn the reports off.
    const bool codonCase = !com.readpattern && com.coding && com.ls % 3 == 0;
    const int ncodon = com.ls / 3;
    if (noisy) puts("Marginal reconstruction.");
    fprintf(fout, "\n(1) Marginal reconstruction of ancestral sequences\n");
    fprintf(fout,
            "(posterior probabilities of the states at each node given the data and the fitted model).\n");

    std::vector<double> postP, bestProb, aaProb;
    std::vector<char> bestState, aaBest;
    const size_t cells = static_cast<size_t>(nin) * static_cast<size_t>(P);
    // Posteriors of one node only, reused in the loop; the best states and their probabilities are
    // kept for all nodes.
    ResizeOrDie(postP, static_cast<size_t>(P) * N4, "oom pnode");
    ResizeOrDie(bestProb, cells, "oom pnode");
    ResizeOrDie(bestState, cells, "oom pnode");
    if (codonCase) {
        ResizeOrDie(aaProb, static_cast<size_t>(nin) * ncodon, "oom pbestAA");
        ResizeOrDie(aaBest, static_cast<size_t>(nin) * ncodon, "oom pbestAA");
    }
    if (SetPar(x) != 0) puts("par err.");
    if (com.verbose > 1) fprintf(fout, "\nProb distribs at nodes, those with p < %.3f not listed\n", 0.001);

    const int root0 = tree.root;
    // Each step starts from the root the previous one left, and with one rate or kept blocks it
    // reuses vectors that are still current. So x must not change during the loop, and the vectors
    // must be current at the starting root when it begins.
    for (int inode = ns; inode < tree.nnode; inode++) {
        double lnL = 0;
        PostProbNode(inode, x, fhsiteAnc, ScaleC, &lnL, postP.data(), bestState.data(), bestProb.data());
        // lnL holds the negative log-likelihood, hence the sign. The printed value should agree
        // between nodes up to rounding, which makes it a check on the root moves.
        if (noisy) printf("\tNode %3d: lnL = %12.6f\n", inode + 1, -lnL);
        if (com.verbose > 1) WriteDistribution(fout, inode, postP.data());
        if (codonCase) BestAminoAcids(inode - ns, ncodon, postP.data(), aaProb, aaBest);
    }
    // The vectors now belong to the last node visited. With the flags cleared, the next evaluation
    // at the old root does not take them for current.
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
    // Before the writers, because WriteBranchChanges and ListSiteChanges should see the original
    // directions of the branches.
    MoveRoot(root0);

    if (codonCase) WriteBestAminoAcids(fout, ncodon, aaProb, aaBest);

    // The first is built as a sum and the second as a product, hence the starting values 0 and 1.
    std::vector<double> siteAccuracy(static_cast<size_t>(nin), 0), seqAccuracy(static_cast<size_t>(nin), 1);
    for (int i = 0; i < nin; i++)
        for (int h = 0; h < P; h++) {
            const double b = bestProb[static_cast<size_t>(i) * P + h];
            siteAccuracy[i] += b * com.fpatt[h] / com.ls;
            // Expected share of correct sites above, probability of a fully correct sequence here.
            // Best posteriors 0.9 in three sites and 0.5 in one give (2.7 + 0.5) / 4 = 0.8 and
            // 0.9^3 * 0.5 = 0.3645. For long sequences the product may underflow to 0.
            seqAccuracy[i] *= std::pow(b, com.fpatt[h]);
        }

    WriteBestStates(fout, bestState.data(), bestProb.data());
    // The counter is global and keeps growing, so only its increase over the writers below belongs
    // to this report.
    const int stopsBefore = NGStopCodonPairs;
    if (!com.readpattern) WriteBranchChanges(fout, codonCase, bestState.data(), bestProb.data());
    WriteExtantAndAncestral(fout, bestState.data());
    fprintf(fout, "\n\nOverall accuracy of the %d ancestral sequences:", nin);
    PrintMatrixWP(fout, siteAccuracy.data(), 1, nin, 9, 5);
    fprintf(fout, "for a site.\n");
    PrintMatrixWP(fout, seqAccuracy.data(), 1, nin, 9, 5);
    fprintf(fout, "for the sequence.\n");
    ListSiteChanges(fout, codonCase, bestState.data());
    if (NGStopCodonPairs > stopsBefore)
        fprintf(fout, "\nWarning: %d codon pair(s) with a stop codon left out of the n and s counts above.\n",
                NGStopCodonPairs - stopsBefore);
    return 0;
}

int AncestralSeqs(FILE* fout, double x[]) {
    if (com.Mgene == 1) ErrorExit("When Mgene=1, use RateAncestor = 0.");
    const int ns = com.ns, P = com.npatt;
    // A tree of tips alone has no rows to fill, so it returns before any table is sized.
    if (tree.nnode == ns) {
        puts("\nNo ancestral nodes to reconstruct..");
        return 0;
    }
    if (noisy) puts("\nReconstructed ancestral states go into file rst.");
    fprintf(fout, "\nAncestral reconstruction by VORLIK.\n\n");
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n\n");
    WriteTreeNewick(fout, 0, 0);
    fprintf(fout, "\n\n");
    WriteBranchPairs(fout);
    fprintf(fout, "\n");
    fprintf(fout, "\ntree with node labels for Rod Page's TreeView\n");
    WriteTreeNewick(fout, 1, TREE_NODE_NUMBERS);
    fprintf(fout, "\n");
    fprintf(fout, "\nNodes %d to %d are ancestral\n", ns + 1, tree.nnode);

    std::vector<double> fhsiteAnc, scaleC;
    ResizeOrDie(fhsiteAnc, static_cast<size_t>(P), "oom fhsiteAnc");
    // Only the summation over recomputed categories with scaled nodes uses these logs; in other
    // cases ScaleC is passed on as null.
    if (com.nScaledNodes && com.ncatG > 1)
        ResizeOrDie(scaleC, static_cast<size_t>(std::max(P, com.ncatG)), "oom ScaleC in AncestralSeqs");
    double* ScaleC = scaleC.empty() ? nullptr : scaleC.data();

    if (com.alpha) puts("Rates are variable among sites, marginal reconstructions only.");
    if (!com.verbose) fprintf(fout, "Constant sites not listed for verbose=0\n");
    if (!com.cleandata) fprintf(fout, "Unreliable at sites with alignment gaps\n");

    double lnL = 0;
    // Kept blocks are current at the root from the fit's last evaluation.
    if (!CategoryBlocksKept()) SiteLikelihoodsAnc(x, &lnL, fhsiteAnc.data(), ScaleC);
    // With kept blocks fhsiteAnc has not been computed; PostProbNode then takes a path that does
    // not read it.
    AncestralMarginal(fout, x, fhsiteAnc.data(), ScaleC);
    fflush(fout);

    // With a single internal node the joint and the marginal posterior are the same, so at least
    // two are required: 4 tips and 5 nodes skip this part.
    if (com.ncatG <= 1 && tree.nnode > ns + 1) {
        // AncestralMarginal moved the root and cleared the flags, so likelihoods and scale logs
        // are computed afresh at the original root.
        SiteLikelihoodsAnc(x, &lnL, fhsiteAnc.data(), ScaleC);
        // Turned in place into full log-likelihoods, scale logs included, because the joint
        // reconstruction gets a posterior as exp(-score - log-likelihood).
        for (int h = 0; h < P; h++)
            fhsiteAnc[h] = std::log(fhsiteAnc[h]) + (com.nScaledNodes ? ScaleLogSum(com.scaleLog, h) : 0);
        // Comes last because it overwrites the conditional vectors that the marginal part and the
        // line above depend on.
        AncestralJoint(fout, x, fhsiteAnc.data());
    }
    fprintf(fout, "\n");
    return 0;
}
