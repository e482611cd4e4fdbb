#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ancestral/ancestral.h"
#include "lik_fixture.h"
#include "vorlik.h"

namespace {

using liktest::Model;

const double pi81[4] = {0.1, 0.2, 0.3, 0.4};

double F81P(int j, int k, double t, const double pi[4] = pi81) {
    const double beta = 1 / (1 - (pi[0] * pi[0] + pi[1] * pi[1] + pi[2] * pi[2] + pi[3] * pi[3]));
    return pi[k] + ((j == k) - pi[k]) * std::exp(-beta * t);
}

// States a data letter stands for, as bits of T C A G.
unsigned Compatible(char c) {
    switch (c) {
    case 'T':
        return 1;
    case 'C':
        return 2;
    case 'A':
        return 4;
    case 'G':
        return 8;
    case 'Y':
        return 3;
    case 'R':
        return 12;
    default:
        return 15; // N ? -
    }
}

struct Ranked {
    std::string states;
    double p;
};

// Every assignment of states to the internal nodes of pattern h: pi_root prod P over the branches, with a tip
// summed over its compatible states; posteriors, most probable first. Genes with their own frequencies
// (Mgene 2) and rates.
std::vector<Ranked> Enumerate(int h) {
    const int ns = com.ns, nin = tree.nnode - ns;
    int g = 0;
    while (g + 1 < com.ngene && h >= com.geneStart[g + 1]) g++;
    const double* pi = com.Mgene == 2 ? com.geneFreqs[g] : pi81;
    const double rate = com.rgene[g];
    std::vector<Ranked> all;
    double total = 0;
    std::string s(nin, 0);
    for (int64_t code = 0; code < (int64_t{1} << (2 * nin)); code++) {
        for (int i = 0; i < nin; i++) s[i] = static_cast<char>((code >> (2 * i)) & 3);
        double p = pi[static_cast<int>(s[tree.root - ns])];
        for (int i = 0; i < tree.nnode; i++) {
            if (i == tree.root) continue;
            const int f = s[nodes[i].father - ns];
            const double t = nodes[i].branch * rate;
            if (i >= ns) {
                p *= F81P(f, s[i - ns], t, pi);
                continue;
            }
            const unsigned m = Compatible(com.z[i][h]);
            double sum = 0;
            for (int k = 0; k < 4; k++)
                if (m >> k & 1) sum += F81P(f, k, t, pi);
            p *= sum;
        }
        all.push_back({s, p});
        total += p;
    }
    for (Ranked& r : all) r.p /= total;
    std::stable_sort(all.begin(), all.end(), [](const Ranked& a, const Ranked& b) { return a.p > b.p; });
    return all;
}

std::vector<double> PatternLnL(std::vector<double>& x) {
    std::vector<double> fh(com.npatt);
    double lnL = 0;
    SiteLikelihoodsAnc(x.data(), &lnL, fh.data(), nullptr);
    for (double& f : fh) f = std::log(f);
    return fh;
}

int64_t RootCombinations() {
    int64_t c = 4;
    for (int m = 0; m < nodes[tree.root].nson; m++) c *= nodes[nodes[tree.root].sons[m]].nson > 0 ? 4 : 1;
    return c;
}

// The four best reconstructions of every pattern and their posteriors are those of a full enumeration; the
// listing is complete down to the stop rule, its total is the sum of what it lists, and the best one is the
// sequence list's. Ambiguous tips stand for all their states; a node with a single son is reconstructed too;
// roots of two sons and nodes of several sons below the root, and genes with their own frequencies and
// rates, after the marginal reconstruction has re-rooted the tree everywhere, as the driver runs them. The
// likelihood is the same afterwards.
TEST(JointReconstruction, BestFourEqualAFullEnumeration) {
    const char* alignment = "6 10\na  TCAGNTTACG\nb  TCAATTRACG\nc  TTAGCT-GCG\nd  CCAGCTYACA\n"
                            "e  TCGGTCAAAG\nf  TCGATCAAGG\n";
    const char* trees[] = {
        "((a:0.1,b:0.2):0.15,(c:0.3,d:0.05):0.1,(e:0.2,f:0.25):0.3);",
        "(((a:0.1,b:0.2):0.1,c:0.3):0.2,(d:0.05,e:0.2):0.1,f:0.4);",
        "((a:0.2):0.1,b:0.3,(c:0.1,d:0.4):0.2,e:0.1,f:0.2);",
        "(((a:0.1,b:0.2):0.1,c:0.3):0.2,((d:0.05,e:0.2):0.1,f:0.4):0.1);",
        "(a:0.1,(b:0.2,(c:0.1,d:0.3,e:0.2):0.1):0.15,f:0.2);",
        "((a:0.1,(b:0.2,c:0.1,d:0.3,e:0.2):0.1):0.15,f:0.2);",
    };
    const double freqs[2][4] = {{0.3, 0.25, 0.3, 0.15}, {0.15, 0.35, 0.2, 0.3}};
    std::vector<std::pair<const char*, int>> cases;
    for (const char* t : trees)
        for (int Mgene : {0, 2}) cases.push_back({t, Mgene});
    for (const auto& [t, Mgene] : cases) {
        SCOPED_TRACE(testing::Message() << t << " Mgene " << Mgene);
        liktest::LoadAlignmentText(alignment);
        liktest::ReadTreeText(t);
        if (Mgene) {
            com.ngene = 2;
            com.Mgene = Mgene;
            com.geneStart[1] = com.npatt / 2;
            com.geneStart[2] = com.npatt;
            for (int g = 0; g < 2; g++)
                for (int j = 0; j < 4; j++) com.geneFreqs[g][j] = freqs[g][j];
        }
        std::vector<double> x = liktest::SetUp(Model{F81, {pi81[0], pi81[1], pi81[2], pi81[3]}, {}, 1, 0});
        if (Mgene) x[com.ntime] = 1.7;
        {
            std::vector<double> fh(com.npatt);
            double l = 0;
            SiteLikelihoodsAnc(x.data(), &l, fh.data(), nullptr);
            FILE* f = tmpfile();
            AncestralMarginal(f, x.data(), fh.data(), nullptr);
            fclose(f);
        }
        const std::vector<double> lnL = PatternLnL(x);
        const double treeLnL = liktest::MinusLnL(x);
        const size_t conPSize = com.conPStore.size();
        JointResult res;
        FILE* f = tmpfile();
        AncestralJoint(f, x.data(), lnL.data(), &res);
        fclose(f);
        // The borrowed block is given back, and nothing stored in it before is taken as current.
        EXPECT_EQ(com.conPStore.size(), conPSize);
        EXPECT_EQ(liktest::MinusLnL(x), treeLnL);
        const int P = com.npatt, nin = tree.nnode - com.ns;
        const int64_t combinations = RootCombinations();
        for (int h = 0; h < P; h++) {
            SCOPED_TRACE(h);
            const std::vector<Ranked> brute = Enumerate(h);
            const std::vector<JointRank>& listed = res.ranks[h];
            ASSERT_GE(listed.size(), static_cast<size_t>(std::min<int64_t>(6, combinations)));
            ASSERT_LE(static_cast<int64_t>(listed.size()), combinations);
            double sum = 0;
            for (size_t r = 0; r < listed.size(); r++) {
                sum += listed[r].p;
                if (r >= 6 && r + 1 < listed.size()) { EXPECT_GE(listed[r].p, 0.001) << r; }
                if (r >= 4) continue;
                EXPECT_NEAR(listed[r].p, brute[r].p, 1e-9) << r;
                const bool separate = (r == 0 || brute[r - 1].p - brute[r].p > 1e-12) &&
                                      (r + 1 == brute.size() || brute[r].p - brute[r + 1].p > 1e-12);
                if (separate) { EXPECT_EQ(listed[r].states, brute[r].states) << r; }
            }
            if (listed.size() > 6 && static_cast<int64_t>(listed.size()) < combinations) {
                EXPECT_LT(listed.back().p, 0.001);
            }
            EXPECT_NEAR(res.totals[h], sum, 1e-12);
            EXPECT_LE(res.totals[h], 1 + 1e-12);
            for (int i = 0; i < nin; i++)
                EXPECT_EQ(res.best[static_cast<size_t>(i) * P + h], listed[0].states[i]);
        }
    }
}

// Tips that stand for T or C alike make T and C interchangeable under JC69: equal probabilities, listed with
// the lower combination (the lower root state) first.
TEST(JointReconstruction, TiesKeepTheLowerCombinationFirst) {
    liktest::LoadAlignmentText("4 1\na  Y\nb  Y\nc  Y\nd  Y\n");
    liktest::ReadTreeText("((a:0.1,b:0.1):0.1,c:0.1,d:0.1);");
    std::vector<double> x = liktest::SetUp(Model{JC69, {0.25, 0.25, 0.25, 0.25}, {}, 1, 0});
    const std::vector<double> lnL = PatternLnL(x);
    JointResult res;
    FILE* f = tmpfile();
    AncestralJoint(f, x.data(), lnL.data(), &res);
    fclose(f);
    const std::vector<JointRank>& listed = res.ranks[0];
    ASSERT_GE(listed.size(), 4u);
    ASSERT_EQ(listed[0].p, listed[1].p);
    EXPECT_EQ(listed[0].states, std::string({0, 0}));
    EXPECT_EQ(listed[1].states, std::string({1, 1}));
    ASSERT_EQ(listed[2].p, listed[3].p);
    EXPECT_LT(listed[2].states, listed[3].states);
}

// Scores fall as probabilities rise, with one cap for every entry and no jump at any threshold.
TEST(JointReconstruction, ScoresAreMonotoneAcrossTheirCap) {
    const double p[] = {0, 1e-320, 1e-301, 1e-300, 1e-299, 1e-200, 1e-21, 1e-20, 1e-19, 1e-5, 0.5, 1};
    for (size_t i = 1; i < sizeof p / sizeof p[0]; i++) {
        EXPECT_LE(JointScore(p[i]), JointScore(p[i - 1])) << p[i];
        EXPECT_TRUE(std::isfinite(JointScore(p[i - 1])));
    }
    EXPECT_EQ(JointScore(0), JointScore(1e-300));
    EXPECT_NEAR(JointScore(1e-20), 20 * std::log(10.0), 1e-9);
}

std::string CherryStar(int cherries) {
    std::string t = "(";
    for (int i = 0; i < cherries; i++) {
        char c[64];
        snprintf(c, sizeof c, "%s(s%d:0.1,s%d:0.1):0.1", i ? "," : "", 2 * i + 1, 2 * i + 2);
        t += c;
    }
    return t + ");";
}

std::string TipStar(int tips) {
    std::string t = "(";
    for (int i = 0; i < tips; i++) {
        char c[32];
        snprintf(c, sizeof c, "%ss%d:0.1", i ? "," : "", i + 1);
        t += c;
    }
    return t + ");";
}

std::string Alignment(int ns) {
    std::string text = std::to_string(ns) + " 2\n";
    for (int i = 0; i < ns; i++) {
        char line[32];
        snprintf(line, sizeof line, "s%d  T%c\n", i + 1, "TCAG"[i % 4]);
        text += line;
    }
    return text;
}

// A node whose combinations would not fit is refused with its number; more than 16 sons cannot be packed.
TEST(JointReconstruction, RefusesNodesBeyondItsLimits) {
    struct Case {
        std::string tree;
        int ns;
        const char* message;
    };
    const Case cases[] = {
        {CherryStar(14), 28, "node 29 has too many internal sons for the joint reconstruction"},
        {TipStar(17), 17, "NBESTANC too large or too many sons."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        liktest::LoadAlignmentText(Alignment(c.ns));
        liktest::ReadTreeText(c.tree);
        std::vector<double> x = liktest::SetUp(Model{JC69, {0.25, 0.25, 0.25, 0.25}, {}, 1, 0});
        const std::vector<double> lnL = PatternLnL(x);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                AncestralJoint(tmpfile(), x.data(), lnL.data());
            },
            testing::ExitedWithCode(255), c.message);
    }
}

} // namespace
