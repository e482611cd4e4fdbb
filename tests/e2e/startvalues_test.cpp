// Where a fit starts: later trees of a tree file, fixed gene rates, the shape of the root, later genes
// analysed apart and later data sets.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Fixture;
using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// A run in a fresh folder on the sequence-file and tree-file texts; the control lines in options come after
// the common ones.
testutil::RunResult RunIn(const TempDir& d, const std::string& seq, const std::string& trees,
                          const std::string& options) {
    WriteFile(d.file("seq.phy"), seq);
    WriteFile(d.file("trees.tre"), trees);
    WriteFile(d.file("c.ctl"),
              "seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 0\nverbose = 0\n"
              "getSE = 0\n" +
                  options);
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

struct Fit {
    double lnL;
    std::string lnLLine, estimates; // as printed, for fits that must agree to the last digit
};

// Each tree's lnL line and its estimates (two lines below it), in the order of the main output file.
std::vector<Fit> Fits(const std::string& mlb) {
    std::vector<Fit> fits;
    std::istringstream in(mlb);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("lnL(ntime:", 0) != 0) continue;
        Fit f{std::stod(line.substr(line.find("):") + 2)), line, ""};
        std::getline(in, f.estimates);
        std::getline(in, f.estimates);
        fits.push_back(f);
    }
    return fits;
}

// pKH of every tree in the table of the tree tests, in tree order.
std::vector<double> KHPValues(const std::string& mlb) {
    std::vector<double> p;
    std::istringstream in(mlb.substr(mlb.find("Tree comparisons")));
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string tree;
        double li, dli, se, pKH;
        if (row >> tree >> li >> dli >> se >> pKH && isdigit(static_cast<unsigned char>(tree[0])))
            p.push_back(pKH);
    }
    return p;
}

// The line after every line that is the heading.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line == heading && std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string Trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(0, end + 1);
}

// name and bases of every sequence of a sequential file with one line per sequence.
std::vector<std::pair<std::string, std::string>> Sequences(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> seqs;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string name, bases, part;
        if (!(row >> name)) continue;
        while (row >> part) bases += part;
        seqs.emplace_back(name, bases);
    }
    return seqs;
}

// The sequences with the sites [from, from + n) of each, under a head with the given tail (gene marks).
std::string Sites(const std::vector<std::pair<std::string, std::string>>& seqs, size_t from, size_t n,
                  const std::string& head = "") {
    std::string text = std::to_string(seqs.size()) + " " + std::to_string(n) + head + "\n";
    for (const auto& [name, bases] : seqs) text += name + "    " + bases.substr(from, n) + "\n";
    return text;
}

const std::string& Woodmouse() {
    static const std::string text = ReadFile(Fixture("woodmouse.phy"));
    return text;
}

// The woodmouse tree, unrooted with three sons at the root.
const std::string& WoodmouseTree() {
    static const std::string text = Trimmed(ReadFile(Fixture("woodmouse.tre")));
    return text;
}

// The same tree rooted on the branch of its first tip, that branch halved on both sides of the root.
std::string WoodmouseRootedOnFirstTip() {
    const std::string& t = WoodmouseTree();
    const std::string first = "(No305:0.0062466305,";
    EXPECT_EQ(t.rfind(first, 0), 0u);
    return "(No305:0.00312331525,(" + t.substr(first.size(), t.size() - first.size() - 2) +
           "):0.00312331525);";
}

// The tree with one of its inner branches collapsed: a node of three sons, one branch fewer.
std::string WoodmouseMultifurcating() {
    std::string t = WoodmouseTree();
    const size_t clade = t.find("((((No304"), branch = t.find("):0.0021869233");
    EXPECT_NE(clade, std::string::npos);
    EXPECT_NE(branch, std::string::npos);
    t.erase(branch, std::string("):0.0021869233").size());
    return t.erase(clade, 1);
}

TEST(StartValues, EveryTreeAndEveryGeneRateFitsAsTheRunItMustEqual) {
    const std::string gamma = "model = 4\nkappa = 2\nfix_kappa = 0\nalpha = 0.5\nfix_alpha = 0\nmethod = 0\n"
                              "fix_blength = 1\n";
    const std::string U = WoodmouseTree(), R = WoodmouseRootedOnFirstTip(), M = WoodmouseMultifurcating();
    std::string wrapped = "(" + U;
    wrapped.insert(wrapped.size() - 1, ":0.1)");
    const std::string twoGenes = "15 965 G\nG 2 500 465\n" + Woodmouse().substr(Woodmouse().find('\n') + 1);
    const std::string fixedRates = "Mgene = 0\nfix_rgene = 1\nmodel = 4\nkappa = 20\n";
    const std::string four = "4 12\na  ACGTTCAGACCA\nb  ACGTTCAGGCCA\nc  ACTTTCAGGCTA\nd  ACTTTCGGGCTA\n";
    const char* oneSon = "the root has one son";
    struct Case {
        const char* what;
        std::string seq, trees, options;
        // The runs it must equal, one per tree fitted: a sequence file and a tree file, under the same
        // options.
        std::vector<std::pair<std::string, std::string>> alone;
        bool oneTreeInShapes = false;  // the tree tests must not tell the trees apart
        const char* refused = nullptr; // the run stops with this message and fits nothing
    };
    const Case cases[] = {
        {"an unrooted tree, then rooted",
         Woodmouse(),
         "2\n" + U + "\n" + R + "\n",
         gamma,
         {{Woodmouse(), U}, {Woodmouse(), R}},
         true},
        {"a multifurcating tree, then binary",
         Woodmouse(),
         "2\n" + M + "\n" + U + "\n",
         gamma,
         {{Woodmouse(), M}, {Woodmouse(), U}}},
        // Rates held fixed are 1: two genes are one.
        {"fixed gene rates, branches fixed",
         twoGenes,
         U,
         fixedRates + "fix_kappa = 1\nalpha = 0\nfix_blength = 2\n",
         {{Woodmouse(), U}}},
        {"fixed gene rates, gamma, branch by branch",
         twoGenes,
         U,
         fixedRates + "fix_kappa = 0\nalpha = 0.5\nfix_alpha = 1\nfix_blength = 1\nmethod = 1\n",
         {{Woodmouse(), U}}},
        {"fixed gene rates, clock",
         twoGenes,
         R,
         fixedRates + "fix_kappa = 0\nalpha = 0\nclock = 1\nfix_blength = 0\n",
         {{Woodmouse(), R}}},
        {"a root with one son, method 0", Woodmouse(), wrapped, gamma, {}, false, oneSon},
        {"a root with one son, branch by branch",
         Woodmouse(),
         wrapped,
         gamma + "method = 1\n",
         {},
         false,
         oneSon},
        {"a root with one son, search",
         Woodmouse(),
         wrapped,
         "runmode = 5\nmodel = 4\nkappa = 2\nfix_kappa = 0\nalpha = 0\n",
         {},
         false,
         oneSon},
        {"a root with one son, clock",
         four,
         "((a:0.1,b:0.2,(c:0.15,d:0.05):0.08):0.1);",
         "model = 1\nkappa = 2\nclock = 1\n",
         {},
         false,
         oneSon},
        {"a root with one son, branch list",
         four,
         "4 1\n6  5 6  6 1  6 2  6 7  7 3  7 4\n",
         "model = 1\nkappa = 2\n",
         {},
         false,
         oneSon},
    };
    for (const Case& c : cases) {
        TempDir d;
        auto r = RunIn(d, c.seq, c.trees, c.options);
        const auto fits = Fits(ReadFile(d.file("mlb")));
        if (c.refused) {
            EXPECT_EQ(r.status, 255) << c.what << r.out;
            EXPECT_TRUE(Holds(r.out, c.refused)) << c.what << r.out;
            EXPECT_TRUE(fits.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(r.status, 0) << c.what << r.out;
        ASSERT_EQ(fits.size(), c.alone.size()) << c.what;
        for (size_t i = 0; i < c.alone.size(); i++) {
            TempDir a;
            auto s = RunIn(a, c.alone[i].first, c.alone[i].second + "\n", c.options);
            ASSERT_EQ(s.status, 0) << c.what << " tree " << i + 1 << s.out;
            const auto own = Fits(ReadFile(a.file("mlb")));
            ASSERT_EQ(own.size(), 1u) << c.what;
            EXPECT_NEAR(fits[i].lnL, own[0].lnL, 0.01) << c.what << " tree " << i + 1;
        }
        // The best tree has no P value (-1); the other one must not be rejected.
        if (c.oneTreeInShapes) {
            const auto p = KHPValues(ReadFile(d.file("mlb")));
            ASSERT_EQ(p.size(), 2u) << c.what;
            EXPECT_TRUE((p[0] == -1 && p[1] > 0.05) || (p[1] == -1 && p[0] > 0.05))
                << c.what << " pKH " << p[0] << " " << p[1];
        }
    }
}

TEST(StartValues, EveryGeneStartsAsItWouldAlone) {
    const std::string six = "    6 20 G\n    G 2 10 10\n"
                            "    s1  GTCGACTGCCCAATGGAGGT\n    s2  GTCGACTGTCCAAGAGAGAT\n"
                            "    s3  GTCAATTGTCCACCAGTGAC\n    s4  GTCAATTGTCCAACAGAGCC\n"
                            "    s5  GTCAATTGTCCAACAGAGAC\n    s6  GTCGATTGTCCAACAGAGAC\n";
    const auto primates = Sequences(ReadFile(Fixture("primates.phy")));
    const std::string primatesTree = ReadFile(Fixture("primates.tre"));
    struct Case {
        const char* what;
        std::string seq, tree, options;
        std::vector<std::string> genes; // each gene's sites alone
        std::vector<double> peer;       // each gene's lnL alone by an independent program; NAN: none
    };
    const auto sixSeqs = Sequences(six.substr(six.find('\n') + 1)); // the gene line stands as the head
    const Case cases[] = {
        // The second gene alone by phangorn 2.11.1: optim.pml on the tree with the observed frequencies and
        // a rate of its own for transitions (subs 0 1 0 0 1 0).
        {"six sequences",
         six,
         "(s1,s2,((s3,(s4,s5)),s6));\n",
         "model = 4\nkappa = 2\nfix_kappa = 0\nalpha = 0\nfix_blength = 0\n",
         {Sites(sixSeqs, 0, 10), Sites(sixSeqs, 10, 10)},
         {NAN, -42.324324}},
        // An estimated shape: no distances of the gene are printed, but its branches start from them.
        {"primates in halves",
         Sites(primates, 0, 232, " G\nG 2 116 116"),
         primatesTree,
         "model = 6\nkappa = 2\nalpha = 0.5\nfix_alpha = 0\nfix_blength = 0\n",
         {Sites(primates, 0, 116), Sites(primates, 116, 116)},
         {NAN, NAN}},
    };
    for (const Case& c : cases) {
        TempDir d;
        auto r = RunIn(d, c.seq, c.tree, "Mgene = 1\n" + c.options);
        ASSERT_EQ(r.status, 0) << c.what << r.out;
        const auto fits = Fits(ReadFile(d.file("mlb")));
        ASSERT_EQ(fits.size(), c.genes.size()) << c.what;
        for (size_t g = 0; g < c.genes.size(); g++) {
            TempDir a;
            auto s = RunIn(a, c.genes[g], c.tree, c.options);
            ASSERT_EQ(s.status, 0) << c.what << " gene " << g + 1 << s.out;
            const auto own = Fits(ReadFile(a.file("mlb")));
            ASSERT_EQ(own.size(), 1u) << c.what;
            EXPECT_NEAR(fits[g].lnL, own[0].lnL, 1e-3) << c.what << " gene " << g + 1;
            if (!std::isnan(c.peer[g])) {
                EXPECT_NEAR(own[0].lnL, c.peer[g], 1e-3) << c.what << " gene " << g + 1;
            }
        }
    }
}

TEST(StartValues, IdenticalGenesAndIdenticalDataSetsGiveIdenticalFits) {
    const auto woodmouse = Sequences(Woodmouse());
    std::string doubled = "15 1930 G\nG 2 965 965\n";
    for (const auto& [name, bases] : woodmouse) doubled += name + "    " + bases + bases + "\n";
    const std::string primates = ReadFile(Fixture("primates.phy")), tree = ReadFile(Fixture("primates.tre"));
    // Two labelled clades for nhomo 5: three frequency sets.
    std::string labelled = tree;
    for (const char* at : {"Human:0.1205634459)", "Lemur:4.8394693012)"}) {
        const size_t k = labelled.find(at);
        ASSERT_NE(k, std::string::npos);
        labelled.insert(k + std::string(at).size(), at[0] == 'H' ? "#1" : "#2");
    }
    const std::string rootedOnHuman = "((((((((Mouse,((Bovine,Lemur),Tarsier)),Squir_Monk),"
                                      "(Jpn_Macaq,(Rhesus_Mac,(Crab_E_Mac,BarbMacaq)))),"
                                      "Gibbon),Orang),Gorilla),Chimp),Human);\n";
    const std::string twice = "ndata = 2\nmodel = 4\nkappa = 2\nfix_kappa = 0\n";
    struct Case {
        const char* what;
        std::string seq, tree, options;
    };
    const Case cases[] = {
        {"two identical genes", doubled, ReadFile(Fixture("woodmouse.tre")),
         "Mgene = 1\nmodel = 6\nkappa = 2\nalpha = 0.5\nfix_alpha = 1\nncatG = 5\nfix_blength = 1\n"},
        {"nhomo 2, clock", primates + primates, rootedOnHuman, twice + "nhomo = 2\nclock = 1\n"},
        {"nhomo 3, standard errors", primates + primates, tree, twice + "nhomo = 3\ngetSE = 1\n"},
        {"nhomo 5, gamma", primates + primates, labelled,
         twice + "nhomo = 5\nalpha = 0.5\nfix_alpha = 0\nncatG = 2\nfix_blength = 2\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        auto r = RunIn(d, c.seq, c.tree, c.options);
        ASSERT_EQ(r.status, 0) << c.what << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        const auto fits = Fits(mlb);
        ASSERT_EQ(fits.size(), 2u) << c.what;
        EXPECT_EQ(fits[1].lnLLine, fits[0].lnLLine) << c.what;
        EXPECT_EQ(fits[1].estimates, fits[0].estimates) << c.what;
        if (Holds(c.options, "getSE")) {
            const auto errors = LinesAfter(mlb, "SEs for parameters:");
            ASSERT_EQ(errors.size(), 2u) << c.what;
            EXPECT_EQ(errors[1], errors[0]) << c.what;
        }
    }
}

} // namespace
