// Alignments and trees set up for likelihood tests, as the driver and tree evaluation would leave them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace liktest {

// Reads an alignment (kept unclean when it has gaps or ambiguities) and sizes the buffers as main does;
// fhK for the most rate categories, since the tests choose their model after the data.
inline void LoadAlignmentText(const std::string& text) {
    com = CommonRecord{};
    SetComStartValues();
    FILE* f = testutil::TextFile(text);
    ASSERT_EQ(ReadSeq(nullptr, f, 0), 0);
    fclose(f);
    AllocateLikelihoodBuffers(NCATG);
    const int ns = com.ns;
    nodeStore.assign(2 * static_cast<size_t>(ns) - 1, TreeNode{});
    nodes = nodeStore.data();
    tree = TreeRecord{};
}

inline void LoadAlignment(const std::string& fixture) {
    LoadAlignmentText(testutil::ReadFile(testutil::Fixture(fixture)));
}

inline void ReadTreeText(const std::string& text) {
    FILE* f = testutil::TextFile(text);
    int lengths = 0, labels = 0;
    ASSERT_EQ(ReadTreeNewick(f, &lengths, &labels, 0, 1), 0);
    fclose(f);
}

struct Model {
    int model;
    double pi[4];
    std::vector<double> rates; // the rate-matrix block: kappa, the two TN93 kappas or the five REV rates
    int ncatG;
    double alpha;
};

// Sets the options of a fixed-parameter evaluation, the tree's lengths as the branch block, and the
// rate-matrix block to the model's values; returns the parameter vector.
inline std::vector<double> SetUp(const Model& m) {
    siteRateFactor = 1;
    com.model = m.model;
    com.nhomo = m.model == JC69 || m.model == K80 ? -1 : 0;
    com.fix_kappa = m.model == JC69 || m.model == F81;
    com.kappa = m.rates.empty() ? 1 : m.rates[0];
    com.alpha = m.alpha;
    com.ncatG = m.ncatG;
    com.fix_alpha = com.fix_rho = 1;
    com.fix_blength = 1;
    for (int j = 0; j < 4; j++) com.pi[j] = m.pi[j];
    std::vector<double> x(NP, 0);
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) x[nodes[i].ibranch] = nodes[i].branch;
    if (!com.cleandata) InitTipConP();
    int fromfile = 0;
    InitParameters(x.data(), &fromfile);
    const int r0 = com.ntime + com.nGeneRate;
    for (size_t i = 0; i < m.rates.size() && static_cast<int>(i) < com.nrate; i++) x[r0 + i] = m.rates[i];
    SetConPPointers();
    return x;
}

inline double MinusLnL(std::vector<double>& x) {
    return com.lnLFunc(x.data(), com.np);
}

inline bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Site likelihoods of the current tree under JC69 by a plain pruning in long double, whose range needs no
// scaling: one row of npatt per rate. Tips from z: state codes (clean data) or letters, N for any base.
inline std::vector<long double> JC69SiteLikelihoods(const std::vector<double>& rates) {
    const int P = com.npatt;
    std::vector<long double> L(rates.size() * P), v(static_cast<size_t>(tree.nnode) * 4);
    for (size_t r = 0; r < rates.size(); r++)
        for (int h = 0; h < P; h++) {
            auto prune = [&](auto&& self, int inode) -> void {
                long double* w = &v[static_cast<size_t>(inode) * 4];
                if (nodes[inode].nson == 0) {
                    const char c = com.z[inode][h];
                    for (int j = 0; j < 4; j++) w[j] = com.cleandata ? c == j : c == 'N' || c == "TCAG"[j];
                    return;
                }
                for (int j = 0; j < 4; j++) w[j] = 1;
                for (int k = 0; k < nodes[inode].nson; k++) {
                    const int s = nodes[inode].sons[k];
                    self(self, s);
                    const long double e = std::exp(-4.0L / 3 * nodes[s].branch * rates[r]);
                    const long double same = 0.25L + 0.75L * e, diff = 0.25L - 0.25L * e;
                    const long double* c = &v[static_cast<size_t>(s) * 4];
                    const long double sum = c[0] + c[1] + c[2] + c[3];
                    for (int j = 0; j < 4; j++) w[j] *= diff * sum + (same - diff) * c[j];
                }
            };
            prune(prune, tree.root);
            const long double* w = &v[static_cast<size_t>(tree.root) * 4];
            L[r * P + h] = 0.25L * (w[0] + w[1] + w[2] + w[3]);
        }
    return L;
}

// lnL of those site likelihoods mixed over the rates with the given probabilities.
inline long double JC69LnL(const std::vector<double>& rates, const std::vector<double>& probs) {
    const std::vector<long double> L = JC69SiteLikelihoods(rates);
    const int P = com.npatt;
    long double lnL = 0;
    for (int h = 0; h < P; h++) {
        long double Lh = 0;
        for (size_t r = 0; r < rates.size(); r++) Lh += probs[r] * L[r * P + h];
        lnL += com.fpatt[h] * std::log(Lh);
    }
    return lnL;
}

} // namespace liktest
