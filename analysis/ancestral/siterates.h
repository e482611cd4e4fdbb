// Site rates under rate categories: the posterior mean rate and the most probable category of every site
// (or pattern), written to the "rates" file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace siterates {

// The kernels take explicit inputs, keep no state and print nothing; the same inputs give the same bits.
// lik[r * stride] (r < K) are one pattern's category likelihoods, all on one scale.

struct Estimate {
    double rate;  // posterior mean rate
    int category; // most probable category, 0-based; the lowest of equal ones
};

// The posterior from category probabilities freq and rates rate: of a pattern with independent sites, or
// of a site of the chain from the normalised weights of the sites up to it (stride 1). fh gets sum over r
// of freq[r] * lik[r], the pattern's likelihood on the scale of lik.
Estimate PatternPosterior(const double* lik, int64_t stride, const double freq[], const double rate[], int K,
                          double* fh);

} // namespace siterates

// What "rates" reports for the current tree and model; computed by ComputeSiteRates, written apart.
struct SiteRatesRecord {
    int K = 0;
    bool correlated = false; // the categories form a chain over the sites (rho, nparK 3 and 4)
    bool byPattern = false;  // the data were given as patterns: rows are patterns, not sites
    // Rows of K category rates and probabilities: one per gene with several gamma shapes, else one.
    int rateSets = 1;
    std::vector<double> catRate, catFreq;
    std::vector<double> MK; // K x K, correlated sites only
    // Listing rows in order: the 1-based site or pattern number, its pattern, rate and 1-based category.
    // Patterns seen 0 times are not listed.
    std::vector<int> number, pattern, category;
    std::vector<double> rate;
    // Independent sites: npatt x K posterior category probabilities (filled when asked for).
    std::vector<double> posterior;
    bool withPosterior = false;
    bool computed = false; // false when x was not a valid point: the head alone is known
    double lnL = 0, mean = 0, variance = 0;
};

// Fills rec from the fitted parameters x (np of them): maps x onto the model, fills fhK through fx_r and
// rescales it in place with node scaling. Returns -1 when x is not a valid point (rec holds the head only).
int ComputeSiteRates(double x[], int np, bool withPosterior, SiteRatesRecord& rec);
// The "rates" file for rec on the current tree.
void WriteSiteRates(FILE* fout, const SiteRatesRecord& rec);
// Computes and writes "rates" to fout; 0.
int lfunRates(FILE* fout, double x[], int np);
