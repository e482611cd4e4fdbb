// The per-site sums every likelihood computation shares: the objectives, the branch drivers and the
// analyses per site (ancestral states, site rates) go through these so that genes, rate categories and
// scaled nodes are handled the one way.
#pragma once

#include <cstdint>

// A site likelihood is a probability: one further above 1 than this (or its logarithm above 0), more than
// rounding can make it, marks a point outside the model, which the objectives refuse.
constexpr double SiteLogLikelihoodSlack = 1e-9;

// A site likelihood from the root's vector v (4 states): the root frequencies com.pi times v.
inline double RootSum(const double v[4]) {
    return com.pi[0] * v[0] + com.pi[1] * v[1] + com.pi[2] * v[2] + com.pi[3] * v[3];
}

// The gene (from 0) whose patterns, geneStart[g] to geneStart[g + 1] - 1, hold pattern h.
inline int GeneOfPattern(int h) {
    int g = 0;
    while (g + 1 < com.ngene && h >= com.geneStart[g + 1]) g++;
    return g;
}

// The sum of the scale logs of pattern h over the scaled nodes; scaleLog is com.scaleLog or the start of a
// category block of it.
inline double ScaleLogSum(const double scaleLog[], int h) {
    double s = 0;
    for (int k = 0; k < com.nScaledNodes; k++) s += scaleLog[static_cast<int64_t>(k) * com.npatt + h];
    return s;
}

// The model of gene g, set before the gene's patterns are computed: its frequencies and rate matrix when
// the genes have their own (Mgene above 1), and with rate categories its gamma shape when the genes have
// several (the category rates change with it).
void SetGeneModel(int g, const double x[], bool rateCategories);

// Whether every rate category keeps its own block of conP (and of scaleLog), so that its vectors survive
// from one call to the next.
bool CategoryBlocksKept();

// Runs body(ir) for every rate category ir with siteRateFactor at the category's rate and, with blocks,
// the node pointers and scaleLog on the category's block; leaves them on block 0.
template <class Body>
void ForEachRateCategory(bool blocks, Body&& body) {
    for (int ir = 0; ir < com.ncatG; ir++) {
        if (blocks) MoveConPToBlock(ir);
        siteRateFactor = com.catRate[ir];
        body(ir);
    }
    if (blocks) MoveConPToBlock(0);
}

// The largest category value of pattern h in fhK (the first of equal ones).
inline double LargestCategory(int h) {
    double m = com.fhK[h];
    for (int ir = 1; ir < com.ncatG; ir++) {
        const double v = com.fhK[static_cast<int64_t>(ir) * com.npatt + h];
        if (v > m) m = v;
    }
    return m;
}

// With node scaling fhK holds logarithms: every pattern's categories become likelihoods relative to its
// largest. Returns the sum over the patterns of fpatt times that largest logarithm.
double CategoriesRelativeToLargest();

// weights (K rows of npatt) holds on entry a log factor per category and pattern; each becomes the
// category's frequency times exp(its factor less the pattern's largest), that largest going into maxLog
// (npatt), so that the weighted category sums stay within the double range.
void CategoryWeightsFromLogs(double weights[], double maxLog[]);

// One step of the chain of categories over the sites (rho, nparK 3 and 4): f (K values) holds the
// normalised weights of the sites before; it gets g[j] = lik[j] * sum over i of f[i] * MK[j * K + i]
// (g = lik at the first site), not yet normalised, and the sum of g is returned. lik[j * stride] are the
// site's category likelihoods; work has room for K values.
inline double ChainStep(double f[], double work[], const double* lik, int64_t stride, const double MK[],
                        int K, bool first) {
    double s = 0;
    for (int j = 0; j < K; j++) {
        double t = 1;
        if (!first) {
            t = 0;
            for (int i = 0; i < K; i++) t += f[i] * MK[j * K + i];
        }
        work[j] = lik[j * stride] * t;
        s += work[j];
    }
    for (int j = 0; j < K; j++) f[j] = work[j];
    return s;
}

// The report of a site likelihood that is zero or negative: x (np values), then head, a printf format
// given the pattern number (from 1) and the value, and the pattern's column.
void ReportNonPositiveSite(const char* head, int h, double fh, const double x[], int np);
