/*
 * Computes minus the log-likelihood of the current tree at a parameter vector x, with one rate for
 * the sites (lfun), independent rate categories (lfundG) or categories linked along the sequence
 * (lfunAutoGamma). The two category forms first run fx_r, which maps x onto the model and fills
 * com.fhK with a row of npatt values per category, and then differ in how they combine the rows.
 * With scaled nodes the rows hold logarithms, so code reading fhK must test com.nScaledNodes as
 * fx_r does. A point outside the model comes back as InvalidPointValue.
 */
#include "vorlik.h"

#include <cmath>
#include <cstdlib>

namespace {

void ReportPattern(const char* head, int h) {
    printf("%s", head);
    WriteSiteColumn(stdout, h);
    printf("\n");
}

} // namespace

double lfun(double x[], int np) {
    nFunCalls++;
    SetPar(x);
    double lnL = 0;
    bool reported = false;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, x, false);
        NodeConP(tree.root, g, x);
        const double* v = nodes[tree.root].conP;
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
            if (com.fpatt[h] == 0) continue;
            double fh = RootSum(v + static_cast<int64_t>(h) * 4);
            if (fh <= 0) {
                // Rounding can give a zero or a hair below it; anything clearly negative is a fault.
                if (fh < -1e-5) {
                    printf("\nfh = %.6f negative\n", fh);
                    exit(-1);
                }
                if (!reported) ReportNonPositiveSite("lfun: h=%4d  fh=%9.6e\nData: ", h, fh, x, np);
                reported = true;
                // The floor keeps the logarithm finite: log(1e-80) is about -184.2, a heavy but
                // bounded cost for the pattern.
                fh = 1e-80;
            }
            double l = std::log(fh);
            if (com.nScaledNodes) l += ScaleLogSum(com.scaleLog, h);
            if (l > SiteLogLikelihoodSlack) return InvalidPointValue;
            lnL -= com.fpatt[h] * l;
            if (com.RateAncestor < 0) PrintSiteLnL(h, l);
        }
    }
    return lnL;
}

int fx_r(double x[], int np) {
    if (SetPar(x) != 0) return -1;
    const int P = com.npatt;
    bool outside = false;
    for (int g = 0; g < com.ngene; g++) {
        // The gene's model must be in place before the categories run, since its gamma shape may
        // change the rates they loop over.
        SetGeneModel(g, x, true);
        ForEachRateCategory(CategoryBlocksKept(), [&](int ir) {
            NodeConP(tree.root, g, x);
            const double* v = nodes[tree.root].conP;
            double* f = com.fhK + static_cast<int64_t>(ir) * P;
            for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) {
                double fh = RootSum(v + static_cast<int64_t>(h) * 4);
                if (fh <= 0) {
                    if (fh < -1e-10 && com.fpatt[h] != 0) {
                        PrintMatrix(stdout, x, 1, np);
                        printf("\nfx_r: h = %d  r = %d fhK = %.5e ", h + 1, ir + 1, fh);
                        if (com.seqtype == 0 || com.seqtype == 2) ReportPattern("Data: ", h);
                    }
                    fh = 1e-300;
                }
                f[h] = com.nScaledNodes ? std::log(fh) + ScaleLogSum(com.scaleLog, h) : fh;
                // The limit is 0 for logarithms and 1 for plain likelihoods. Patterns of weight 0
                // are stored as well but cannot rule the point out.
                if ((com.nScaledNodes ? f[h] > SiteLogLikelihoodSlack : fh > 1 + SiteLogLikelihoodSlack) &&
                    com.fpatt[h] != 0)
                    outside = true;
            }
        });
    }
    return outside ? -1 : 0;
}

double lfundG(double x[], int np) {
    nFunCalls++;
    if (fx_r(x, np) != 0) return InvalidPointValue;
    const int K = com.ncatG, P = com.npatt;
    const bool print = com.RateAncestor < 0;
    double lnL = 0;
    bool reported = false;
    for (int h = 0; h < P; h++) {
        if (com.fpatt[h] == 0) continue;
        double l;
        if (com.nScaledNodes == 0) {
            double fh = 0;
            for (int ir = 0; ir < K; ir++) fh += com.catFreq[ir] * com.fhK[static_cast<int64_t>(ir) * P + h];
            if (fh <= 0) {
                if (!reported) ReportNonPositiveSite("\nlfundG: h=%4d  fhK=%9.6e\ndata: ", h, fh, x, np);
                reported = true;
                fh = 1e-300;
            }
            l = std::log(fh);
        } else {
            // fhK holds logarithms; the largest term as reference keeps exp() in range.
            const double m = LargestCategory(h);
            // With two categories of frequency 0.5 and logs -1000 and -1001, m is -1000, s is 0.5
            // * (1 + 0.368) = 0.684 and l is -1000.38, where exp(-1000) itself would be 0.
            double s = 0;
            for (int ir = 0; ir < K; ir++)
                s += com.catFreq[ir] * std::exp(com.fhK[static_cast<int64_t>(ir) * P + h] - m);
            l = m + std::log(s);
        }
        lnL -= com.fpatt[h] * l;
        if (print) PrintSiteLnL(h, l);
    }
    return lnL;
}

double lfunAutoGamma(double x[], int np) {
    nFunCalls++;
    if (fx_r(x, np) != 0) return InvalidPointValue;
    const int K = com.ncatG, P = com.npatt;
    double A = com.nScaledNodes ? -CategoriesRelativeToLargest() : 0;
    double a[NCATG], next[NCATG];
    bool reported = false;
    // The chain runs over sites in sequence order, not over patterns, because neighbouring sites
    // share information about their category.
    for (int i = 0; i < com.ls; i++) {
        const int h = com.pose[i];
        double s = ChainStep(a, next, com.fhK + h, P, com.MK, K, i == 0);
        if (s < 1e-90) {
            if (!reported) {
                char head[64];
                snprintf(head, sizeof head, "h,fh%6d %12.4e\n", i + 1, s);
                ReportPattern(head, h);
                reported = true;
            }
            s = 1e-300;
        }
        // Rescaling a to sum 1 stops the product over sites from underflowing; the factor taken
        // out is returned through A.
        for (int k = 0; k < K; k++) a[k] /= s;
        A -= std::log(s);
    }
    double t = 0;
    // The first step put no category frequencies in, so they enter here, at the last site's
    // categories.
    for (int k = 0; k < K; k++) t += com.catFreq[k] * a[k];
    return A - std::log(t);
}

void PrintSiteLnL(int h, double lnL) {
    if (!flnf) return;
    const double L = std::exp(lnL);
    fprintf(flnf, "\n%6d %6.0f %16.10f %16.12f %12.4f  ", h + 1, com.fpatt[h], lnL, L, com.ls * L);
    WriteSiteColumn(flnf, h);
}
