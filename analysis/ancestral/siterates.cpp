/*
 * Turns the category likelihoods left in com.fhK by a fresh likelihood run into a rate estimate
 * for each listed site or pattern, plus the log likelihood, mean and variance of those estimates.
 * ComputeSiteRates fills a record and WriteSiteRates prints it, so the record must be complete
 * before writing starts. In between, the work goes one of two ways: patterns treated one by one
 * when sites are independent, or a walk along the sites in order when com.rho links neighbours.
 * Both ways end in PatternPosterior, and both build up minus the log likelihood in acc and the
 * second moment in m2.
 */
#include "ancestral/siterates.h"

#include <algorithm>
#include <cmath>

#include "vorlik.h"

namespace siterates {

Estimate PatternPosterior(const double* lik, int64_t stride, const double freq[], const double rate[], int K,
                          double* fh) {
    double sum = 0, mean = 0, best = 0;
    int category = 0;
    for (int r = 0; r < K; r++) {
        const double v = freq[r] * lik[r * stride];
        sum += v;
        mean += rate[r] * v;
        // The strict comparison keeps the lower category on a tie.
        if (v > best) {
            best = v;
            category = r;
        }
    }
    *fh = sum;
    return {mean / sum, category};
}

} // namespace siterates

namespace {

void SizeRows(SiteRatesRecord& rec, size_t n) {
    ResizeOrDie(rec.number, n, "oom fhsite");
    ResizeOrDie(rec.pattern, n, "oom fhsite");
    ResizeOrDie(rec.category, n, "oom fhsite");
    ResizeOrDie(rec.rate, n, "oom fhsite");
}

void SetRow(SiteRatesRecord& rec, size_t i, int number, int h, const siterates::Estimate& e) {
    rec.number[i] = number;
    rec.pattern[i] = h;
    rec.rate[i] = e.rate;
    rec.category[i] = e.category + 1;
}

// Estimates are made once per pattern and weighted by its count, so a pattern seen 3 times in
// com.ls = 100 sites adds 3% of its rate to the mean. The listing afterwards only looks them up.
void IndependentSites(SiteRatesRecord& rec, double& acc, double& m2) {
    const int K = com.ncatG, P = com.npatt;
    std::vector<siterates::Estimate> est;
    ResizeOrDie(est, static_cast<size_t>(P), "oom fhsite");
    if (rec.withPosterior) ResizeOrDie(rec.posterior, static_cast<size_t>(P) * K, "oom fhsite");
    for (int h = 0; h < P; h++) {
        if (com.fpatt[h] == 0) continue; // no data: nothing to estimate, nothing to add
        const int set = rec.rateSets > 1 ? GeneOfPattern(h) : 0;
        const double *freq = &rec.catFreq[set * K], *rate = &rec.catRate[set * K];
        double fh;
        // fhK is laid out category by category, so the K values of pattern h lie P apart.
        est[h] = siterates::PatternPosterior(com.fhK + h, P, freq, rate, K, &fh);
        if (rec.withPosterior)
            for (int r = 0; r < K; r++)
                rec.posterior[static_cast<size_t>(h) * K + r] =
                    freq[r] * com.fhK[static_cast<int64_t>(r) * P + h] / fh;
        acc -= com.fpatt[h] * std::log(fh);
        rec.mean += com.fpatt[h] * est[h].rate / com.ls;
        m2 += com.fpatt[h] * est[h].rate * est[h].rate / com.ls;
    }
    // The row count must equal the number of patterns with data, since i advances only for those.
    // Rows keep the original pattern number, so the printed numbers can have gaps.
    if (rec.byPattern) {
        SizeRows(rec, static_cast<size_t>(
                          std::count_if(com.fpatt, com.fpatt + P, [](double c) { return c != 0; })));
        size_t i = 0;
        for (int h = 0; h < P; h++)
            if (com.fpatt[h] != 0) SetRow(rec, i++, h + 1, h, est[h]);
    } else {
        SizeRows(rec, static_cast<size_t>(com.ls));
        for (int k = 0; k < com.ls; k++) SetRow(rec, k, k + 1, com.pose[k], est[com.pose[k]]);
    }
}

// A forward pass over the chain: ChainStep carries f from the previous site to this one, so sites
// must be visited in sequence order and cannot be merged by pattern. Each estimate therefore rests
// on the sites up to and including its own.
void CorrelatedSites(SiteRatesRecord& rec, double& acc, double& m2) {
    const int K = com.ncatG, P = com.npatt;
    double f[NCATG], work[NCATG];
    SizeRows(rec, static_cast<size_t>(com.ls));
    for (int k = 0; k < com.ls; k++) {
        const int h = com.pose[k];
        double s = ChainStep(f, work, com.fhK + h, P, rec.MK.data(), K, k == 0);
        // The floor of the chain's objective (which has reported the site), so that both give one lnL.
        if (s < 1e-90) s = 1e-300;
        // Dividing by s keeps f from shrinking towards zero along a long sequence. The factor is
        // not lost, because its log goes into acc.
        for (int r = 0; r < K; r++) f[r] /= s;
        acc -= std::log(s);
        const int set = rec.rateSets > 1 ? GeneOfPattern(h) : 0;
        // f alone is the likelihood of the sites so far given the category; with the stationary
        // probabilities it becomes the posterior, which decides the category as well as the mean.
        double fh;
        const siterates::Estimate e =
            siterates::PatternPosterior(f, 1, &rec.catFreq[set * K], &rec.catRate[set * K], K, &fh);
        SetRow(rec, k, k + 1, h, e);
        rec.mean += e.rate / com.ls;
        m2 += e.rate * e.rate / com.ls;
    }
    // The factors taken out so far leave one sum open: the normalised weights after the last site,
    // averaged over the category probabilities.
    double t = 0;
    for (int r = 0; r < K; r++) t += rec.catFreq[r] * f[r];
    acc -= std::log(t);
}

} // namespace

// The order matters: the parameters and likelihood come first, then the rates are copied, then the
// site estimates are made from fhK. A chain never gets posterior columns, even when they are asked
// for.
int ComputeSiteRates(double x[], int np, bool withPosterior, SiteRatesRecord& rec) {
    const int K = com.ncatG;
    rec = SiteRatesRecord{};
    rec.K = K;
    rec.correlated = com.rho != 0;
    rec.byPattern = com.readpattern != 0;
    rec.withPosterior = withPosterior && !rec.correlated;
    if (SetPar(x) != 0) puts("par err. lfunRates");
    const int status = fx_r(x, np);

    // Each gene's own shape gives its own category rates.
    rec.rateSets = com.nAlphaPar > 1 ? com.ngene : 1;
    ResizeOrDie(rec.catRate, static_cast<size_t>(rec.rateSets) * K, "oom fhsite");
    ResizeOrDie(rec.catFreq, static_cast<size_t>(rec.rateSets) * K, "oom fhsite");
    // com.catRate and com.catFreq hold one gene's values at a time, so each gene is set in turn
    // and its values copied out before the next replaces them.
    for (int g = 0; g < rec.rateSets; g++) {
        if (rec.rateSets > 1) SetGeneModel(g, x, true);
        std::copy(com.catRate, com.catRate + K, &rec.catRate[static_cast<size_t>(g) * K]);
        std::copy(com.catFreq, com.catFreq + K, &rec.catFreq[static_cast<size_t>(g) * K]);
    }
    if (rec.correlated) rec.MK.assign(com.MK, com.MK + K * K);
    // The return comes after the copies so that the head of the report can still be printed.
    if (status != 0) return -1;

    // The rescaling has to precede the site loops, which read fhK as numbers on one common scale.
    // Its returned log starts the sum with the sign turned, as acc is minus the log likelihood.
    double acc = com.nScaledNodes ? -CategoriesRelativeToLargest() : 0, m2 = 0;
    if (rec.correlated)
        CorrelatedSites(rec, acc, m2);
    else
        IndependentSites(rec, acc, m2);
    rec.lnL = -acc;
    rec.computed = true;
    // Rounding can leave the second moment a hair below the squared mean.
    rec.variance = std::max(0.0, m2 - rec.mean * rec.mean);
    return 0;
}

// Pattern counts and letters are read from com, not from the record, so the data must still be
// those the record was computed from.
void WriteSiteRates(FILE* fout, const SiteRatesRecord& rec) {
    const int K = rec.K;
    fprintf(fout, "\nEstimated rates for sites from VORLIK.\n");
    WriteTreeNewick(fout, 1, TREE_LENGTHS);
    fprintf(fout, "\n\nFrequencies and rates for categories (K=%d)", K);
    for (int g = 0; g < rec.rateSets; g++) {
        if (rec.rateSets > 1)
            fprintf(fout, "\nrate (gene %d):", g + 1);
        else
            fprintf(fout, "\nrate:");
        for (int r = 0; r < K; r++) fprintf(fout, " %8.5f", rec.catRate[static_cast<size_t>(g) * K + r]);
    }
    fprintf(fout, "\nfreq:");
    for (int r = 0; r < K; r++) fprintf(fout, " %8.5f", rec.catFreq[r]);
    fprintf(fout, "\n");
    if (rec.correlated) {
        fprintf(fout, "\nTransition prob matrix over sites");
        PrintMatrixWP(fout, rec.MK.data(), K, K, 8, 4);
    }
    if (!rec.computed) return;

    const char* word = rec.byPattern ? "pattern" : "site";
    const char* Word = rec.byPattern ? "Pattern" : "Site";
    const size_t n = rec.number.size();
    if (rec.correlated) {
        fprintf(fout, "\nSite Freq  Data  Rates\n\n");
        for (size_t i = 0; i < n; i++) {
            fprintf(fout, "%4d %5.0f  ", rec.number[i], com.fpatt[rec.pattern[i]]);
            WriteSiteColumn(fout, rec.pattern[i]);
            fprintf(fout, " %8.3f%6.0f\n", rec.rate[i], static_cast<double>(rec.category[i]));
        }
    } else {
        if (rec.withPosterior) {
            fprintf(fout, "\nPosterior probabilities for site classes, by %s\n\n", word);
            for (size_t i = 0; i < n; i++) {
                fprintf(fout, " %5d  ", rec.number[i]);
                // Posteriors are stored by pattern while rows may be sites, so sites that share a
                // pattern print the same line of probabilities.
                const double* p = &rec.posterior[static_cast<size_t>(rec.pattern[i]) * K];
                for (int r = 0; r < K; r++) fprintf(fout, " %9.4f", p[r]);
                fprintf(fout, "\n");
            }
        }
        fprintf(fout, "\n%7s  Freq   Data    Rate (posterior mean & category)\n\n", Word);
        for (size_t i = 0; i < n; i++) {
            fprintf(fout, "%7d %5.0f  ", rec.number[i], com.fpatt[rec.pattern[i]]);
            WriteSiteColumn(fout, rec.pattern[i]);
            fprintf(fout, " %8.3f%6.0f\n", rec.rate[i], static_cast<double>(rec.category[i]));
        }
    }
    fprintf(fout, "\nlnL =%14.6f\n", rec.lnL);
    if (com.ngene == 1) {
        fprintf(fout, "\nmean(r^)=%9.4f  var(r^)=%9.4f", rec.mean, rec.variance);
        // Under nparK the shape is only a placeholder: there is no gamma to judge the prediction by.
        if (com.nparK == 0)
            fprintf(fout, "\nAccuracy of rate prediction: corr(r^,r) =%9.4f\n",
                    std::sqrt(com.alpha * rec.variance));
        else
            fprintf(fout, "\n");
    }
}

// An invalid point is not passed on as an error: the file then gets the head alone and the result
// is still 0.
int lfunRates(FILE* fout, double x[], int np) {
    if (noisy) printf("\nEstimated rates for sites go into file %s\n", ratesFileName.c_str());
    SiteRatesRecord rec;
    const bool ok = ComputeSiteRates(x, np, com.verbose > 1, rec) == 0;
    if (ok && noisy) printf("lnL =%14.6f\n", rec.lnL);
    WriteSiteRates(fout, rec);
    return 0;
}
