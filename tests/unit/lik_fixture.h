// Alignments and trees set up for likelihood tests, as the driver and tree evaluation would leave them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace liktest {

// Reads an alignment (kept unclean when it has gaps or ambiguities) and sizes the buffers as main does.
inline void LoadAlignmentText(const std::string& text) {
    com = CommonRecord{};
    SetComStartValues();
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    ASSERT_EQ(ReadSeq(nullptr, f, 0), 0);
    fclose(f);
    const int n = com.nStates, P = com.npatt, ns = com.ns;
    if (!com.cleandata) {
        com.conP0Store.assign(static_cast<size_t>(P) * ns * n, 0);
        com.conP0 = com.conP0Store.data();
    }
    com.sconP1 = static_cast<int64_t>(ns - 1) * P * n * 8;
    com.conPStore.assign(static_cast<size_t>(com.sconP1 / 8), 0);
    com.conP = com.conPStore.data();
    com.fhKStore.assign(static_cast<size_t>(P) * NCATG, 0);
    com.fhK = com.fhKStore.data();
    nodeStore.assign(2 * static_cast<size_t>(ns) - 1, TreeNode{});
    nodes = nodeStore.data();
    tree = TreeRecord{};
}

inline void LoadAlignment(const std::string& fixture) {
    LoadAlignmentText(testutil::ReadFile(testutil::Fixture(fixture)));
}

inline void ReadTreeText(const std::string& text) {
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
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

} // namespace liktest
