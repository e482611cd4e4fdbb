#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Count;
using testutil::Fixture;
using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// The named sequences of a fixture alignment, in the order given, as a sequence file.
std::string Cut(const std::string& fixture, const std::vector<std::string>& names) {
    std::istringstream in(ReadFile(Fixture(fixture)));
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::string> seq;
    for (std::string name, s; in >> name >> s;) seq[name] = s;
    std::ostringstream out;
    out << names.size() << " " << seq[names[0]].size() << "\n";
    for (const auto& n : names) out << n << "  " << seq.at(n) << "\n";
    return out.str();
}

struct Search {
    std::string data; // sequence file text
    int runmode, method = 0, cleandata = 1;
    std::string tree = "";  // tree file text
    std::string extra = ""; // further control lines
};

testutil::RunResult RunSearch(const TempDir& d, const Search& s) {
    WriteFile(d.file("seq.phy"), s.data);
    WriteFile(d.file("trees.tre"), s.tree);
    std::ostringstream ctl;
    ctl << "seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 0\nverbose = 0\n"
        << "runmode = " << s.runmode << "\nmodel = 4\nfix_kappa = 0\nkappa = 2\nfix_alpha = 1\nalpha = 0\n"
        << "cleandata = " << s.cleandata << "\nmethod = " << s.method << "\nfix_blength = 0\ngetSE = 0\n"
        << s.extra;
    WriteFile(d.file("c.ctl"), ctl.str());
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

// An unrooted topology as its non-trivial splits, each the side without the alphabetically first name.
using Split = std::set<std::string>;
using Topology = std::set<Split>;

struct Parsed {
    Topology splits;
    std::set<std::string> names;
};

Parsed Splits(const std::string& newick) {
    Parsed p;
    std::vector<Split> open;
    std::vector<Split> clades;
    for (size_t i = 0; i < newick.size();) {
        char c = newick[i];
        if (c == '(') {
            open.emplace_back();
            i++;
        } else if (c == ')') {
            Split done = open.back();
            open.pop_back();
            clades.push_back(done);
            if (!open.empty()) open.back().insert(done.begin(), done.end());
            i++;
        } else if (c == ':') {
            i = newick.find_first_of(",();", i);
        } else if (c == ',' || c == ';' || c == ' ') {
            i++;
        } else {
            size_t end = newick.find_first_of(":,();", i);
            std::string name = newick.substr(i, end - i);
            p.names.insert(name);
            if (!open.empty()) open.back().insert(name);
            i = end;
        }
    }
    const std::string first = *p.names.begin();
    for (Split s : clades) {
        if (s.count(first)) {
            Split other;
            std::set_difference(p.names.begin(), p.names.end(), s.begin(), s.end(),
                                std::inserter(other, other.end()));
            s = other;
        }
        if (s.size() > 1 && s.size() + 1 < p.names.size()) p.splits.insert(s);
    }
    return p;
}

// Newick of a binary topology given by its splits (all on the side without the first name).
std::string Newick(const Topology& t, const std::set<std::string>& names) {
    std::vector<Split> sets(t.begin(), t.end());
    const std::string first = *names.begin();
    for (const auto& n : names)
        if (n != first) sets.push_back({n});
    Split top(std::next(names.begin()), names.end());
    auto subsetOf = [](const Split& a, const Split& b) {
        return a.size() < b.size() && std::includes(b.begin(), b.end(), a.begin(), a.end());
    };
    std::function<std::string(const Split&)> write = [&](const Split& s) -> std::string {
        if (s.size() == 1) return *s.begin();
        std::string out = "(";
        bool any = false;
        for (const auto& c : sets) {
            if (!subsetOf(c, s)) continue;
            bool maximal = true;
            for (const auto& m : sets)
                if (subsetOf(c, m) && subsetOf(m, s)) maximal = false;
            if (!maximal) continue;
            out += (any ? "," : "") + write(c);
            any = true;
        }
        return out + ")";
    };
    std::string inner = write(top);
    return "(" + first + "," + inner.substr(1) + ";";
}

// The 2 (n - 3) NNI neighbours of a binary unrooted topology.
std::vector<Topology> Neighbours(const Parsed& p) {
    std::vector<Split> sets(p.splits.begin(), p.splits.end());
    for (const auto& n : p.names)
        if (n != *p.names.begin()) sets.push_back({n});
    Split top(std::next(p.names.begin()), p.names.end());
    auto proper = [](const Split& a, const Split& b) {
        return a.size() < b.size() && std::includes(b.begin(), b.end(), a.begin(), a.end());
    };
    std::vector<Topology> out;
    for (const auto& s : p.splits) {
        Split parent = top;
        std::vector<Split> children;
        for (const auto& c : sets) {
            if (proper(s, c) && c.size() < parent.size()) parent = c;
            if (!proper(c, s)) continue;
            bool maximal = true;
            for (const auto& m : sets)
                if (proper(c, m) && proper(m, s)) maximal = false;
            if (maximal) children.push_back(c);
        }
        Split sibling;
        std::set_difference(parent.begin(), parent.end(), s.begin(), s.end(),
                            std::inserter(sibling, sibling.end()));
        for (const auto& kept : children) {
            Topology t = p.splits;
            t.erase(s);
            Split joined = sibling;
            joined.insert(kept.begin(), kept.end());
            t.insert(joined);
            out.push_back(t);
        }
    }
    return out;
}

// The last tree with names of the main output file (every search ends its report with the tree it found).
std::string LastNamedTree(const std::string& mlb) {
    std::istringstream in(mlb);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '(' && Holds(line, ":")) last = line;
    return last;
}

double Number(const std::string& text, const std::string& after, bool lastOne = true) {
    size_t at = lastOne ? text.rfind(after) : text.find(after);
    if (at == std::string::npos) return NAN;
    return std::stod(text.substr(at + after.size()));
}

// The log-likelihood a search reports for the tree it found.
double FinalLnL(const std::string& mlb, int runmode) {
    if (runmode == 2) return Number(mlb, "lnL:");
    if (runmode == 3) return Number(mlb.substr(mlb.rfind("Added sp.")), "[");
    return Number(mlb, "\nlnL = ");
}

// The moves of an NNI search: the tree with names under each "A better tree:" and the lnL printed with it.
struct Move {
    Topology splits;
    double lnL;
};

std::vector<Move> Moves(const std::string& mlb) {
    std::vector<Move> moves;
    const std::string head = "\nA better tree:\n";
    for (size_t at = mlb.find(head); at != std::string::npos; at = mlb.find(head, at + 1)) {
        std::istringstream in(mlb.substr(at + head.size()));
        std::string numbered, named, line;
        std::getline(in, numbered);
        std::getline(in, named);
        while (std::getline(in, line) && line.rfind("lnL = ", 0) != 0) {}
        moves.push_back({Splits(named).splits, std::stod(line.substr(6))});
    }
    return moves;
}

const std::vector<std::string> Five = {"Human", "Mouse", "Cow", "Dog", "Elephant"};
const std::vector<std::string> Six = {"Opposum", "Human", "Mouse", "Cow", "Dog", "Elephant"};

TEST(TreeSearch, EverySearchFindsTheBestTopologyOfAnIndependentProgram) {
    // R phangorn 2.11.1: every unrooted topology of the sequences cut from laurasiatherian.phy fitted under
    // HKY85 with the frequencies counted from the data (pml with bf fixed, optim.pml with optQ and
    // subs = c(0,1,0,0,1,0), optEdge, epsilon 1e-12, run twice): the best topology and the worst, used
    // as the poor start of runmode 5.
    struct Data {
        const std::vector<std::string>* names;
        const char* best;
        double bestLnL;
        const char* worst;
        double worstLnL;
    };
    const Data sets[] = {
        {&Five, "(Human,Mouse,((Cow,Dog),Elephant));", -10283.920675, "(Mouse,(Human,Dog),(Cow,Elephant));",
         -10352.708901},
        {&Six, "(Opposum,Mouse,((Cow,Dog),(Human,Elephant)));", -11912.781833,
         "(Opposum,(Human,Dog),((Mouse,Cow),Elephant));", -12051.535232},
    };
    for (const auto& data : sets)
        for (int runmode : {2, 3, 4, 5})
            for (int method : {0, 1}) {
                SCOPED_TRACE(std::to_string(data.names->size()) + " sequences, runmode " +
                             std::to_string(runmode) + ", method " + std::to_string(method));
                TempDir d;
                auto r = RunSearch(d, {Cut("laurasiatherian.phy", *data.names), runmode, method, 1, data.worst});
                ASSERT_EQ(r.status, 0) << r.out;
                const std::string mlb = ReadFile(d.file("mlb"));
                EXPECT_EQ(Splits(LastNamedTree(mlb)).splits, Splits(data.best).splits) << LastNamedTree(mlb);
                EXPECT_NEAR(FinalLnL(mlb, runmode), data.bestLnL, 1e-3);
                if (runmode == 5) {
                    EXPECT_NEAR(Number(mlb, "\n lnL = ", false), data.worstLnL, 1e-3);
                }
            }
}

// lnL of each tree of a tree file, fitted by this program with runmode 0.
std::vector<double> Evaluate(const Search& s, const std::string& trees) {
    TempDir d;
    Search e = s;
    e.runmode = 0;
    e.tree = trees;
    auto r = RunSearch(d, e);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> lnL;
    std::istringstream in(ReadFile(d.file("mlb")));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("lnL(ntime:", 0) == 0) lnL.push_back(std::stod(line.substr(line.find("):") + 2)));
    return lnL;
}

TEST(TreeSearch, RealAlignmentsEndAboveAnIndependentTreeOrAtALocalOptimum) {
    // IQ-TREE 2.0.7 under HKY+F (empirical counts), its own tree search: the best trees it found, fitted
    // again here with runmode 0 on the same data.
    const std::string primates = "(Mouse,(((Bovine,Lemur),Tarsier),((Jpn_Macaq,(Rhesus_Mac,(Crab_E_Mac,"
                                 "BarbMacaq))),(Gibbon,(Orang,(Gorilla,(Chimp,Human)))))),Squir_Monk);";
    const std::string woodmouse = "(No305,((((No304,No0913S),No306),(((No0906S,(No0910S,No1202S)),No1206S),"
                                  "No0908S)),(((No0909S,No1208S),No1007S),(No0912S,No1103S))),No1114S);";
    struct Case {
        const char* data;
        const std::string* peerTree;
        int runmode, method, cleandata;
    };
    // Gaps and N need cleandata 1 for a parsimony start; the tree-file start keeps them.
    const Case cases[] = {
        {"primates", &primates, 4, 0, 1},  {"primates", &primates, 5, 0, 0},   {"woodmouse", &woodmouse, 4, 1, 1},
        {"woodmouse", &woodmouse, 4, 0, 1}, {"woodmouse", &woodmouse, 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " runmode " + std::to_string(c.runmode) + " method " +
                     std::to_string(c.method));
        const std::string data = ReadFile(Fixture(std::string(c.data) + ".phy"));
        Search s{data, c.runmode, c.method, c.cleandata, ReadFile(Fixture(std::string(c.data) + ".tre"))};
        TempDir d;
        auto r = RunSearch(d, s);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        const double found = FinalLnL(mlb, c.runmode);
        const auto peer = Evaluate(s, *c.peerTree + "\n");
        ASSERT_EQ(peer.size(), 1u);
        if (found >= peer[0] - 0.01) continue;
        // Below the peer's tree: then no neighbour of the tree found may fit better.
        const Parsed p = Splits(LastNamedTree(mlb));
        std::string trees;
        const auto neighbours = Neighbours(p);
        ASSERT_EQ(std::set<Topology>(neighbours.begin(), neighbours.end()).size(), 2 * (p.names.size() - 3));
        ASSERT_EQ(std::count(neighbours.begin(), neighbours.end(), p.splits), 0);
        for (const auto& t : neighbours) trees += Newick(t, p.names) + "\n";
        const auto lnL = Evaluate(s, trees);
        ASSERT_EQ(lnL.size(), neighbours.size());
        for (double v : lnL) EXPECT_LT(v, found + 1e-4) << "found " << found << ", peer's tree " << peer[0];
    }
}

TEST(TreeSearch, RootedStartWithoutClockSearchesAsTheUnrootedStart) {
    // The same tree rooted on Opposum and unrooted at the node below that root: the likelihood does not see
    // the root, so the search must make the same moves from either.
    const std::string data = Cut("laurasiatherian.phy", Six);
    const std::string start[2] = {"(Opposum,(Human,Dog),((Mouse,Cow),Elephant));\n",
                                  "(Opposum,((Human,Dog),((Mouse,Cow),Elephant)));\n"};
    for (int method : {0, 1}) {
        SCOPED_TRACE("method " + std::to_string(method));
        std::vector<Move> moves[2];
        std::string found[2];
        double lnL[2];
        for (int rooted : {0, 1}) {
            TempDir d;
            auto r = RunSearch(d, {data, 5, method, 1, start[rooted], "verbose = 1\n"});
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(Count(r.out, "\nThis is a rooted tree, without clock.  Check.\n"), rooted) << r.out;
            const std::string mlb = ReadFile(d.file("mlb"));
            EXPECT_EQ(Count(mlb, "\nThis is a rooted tree.  Please check!\n("), rooted) << mlb;
            moves[rooted] = Moves(mlb);
            found[rooted] = LastNamedTree(mlb);
            lnL[rooted] = FinalLnL(mlb, 5);
        }
        ASSERT_FALSE(moves[0].empty());
        ASSERT_EQ(moves[1].size(), moves[0].size());
        for (size_t i = 0; i < moves[0].size(); i++) {
            EXPECT_EQ(moves[1][i].splits, moves[0][i].splits) << "move " << i + 1;
            EXPECT_NEAR(moves[1][i].lnL, moves[0][i].lnL, 0.01) << "move " << i + 1;
        }
        EXPECT_EQ(Splits(found[1]).splits, Splits(found[0]).splits) << found[1];
        EXPECT_NEAR(lnL[1], lnL[0], 0.01);
    }
}

TEST(TreeSearch, NNIMovesOnlyForAGainBeyondRoundingAndNeverBack) {
    // The first 60 sites of primates.phy with the last eight sequences made identical: interchanges among
    // them give trees of one likelihood, which rounding alone used to tell apart.
    std::istringstream in(ReadFile(Fixture("primates.phy")));
    std::string line, data = "14 60\n", copied;
    std::getline(in, line);
    int i = 0;
    for (std::string name, seq; in >> name >> seq; i++) {
        if (i == 6) copied = seq.substr(0, 60);
        data += name + "  " + (i >= 6 ? copied : seq.substr(0, 60)) + "\n";
    }
    ASSERT_EQ(i, 14);
    TempDir d;
    auto r = RunSearch(d, {data, 4, 1});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string mlb = ReadFile(d.file("mlb"));
    const auto moves = Moves(mlb);
    ASSERT_FALSE(moves.empty()) << mlb;
    // The start tree is taken first.
    const std::string start = mlb.substr(mlb.find("Initial tree from stepwise addition with MP:"));
    std::set<Topology> taken = {Splits(LastNamedTree(start.substr(0, start.find(" lnL = ")))).splits};
    for (size_t k = 0; k < moves.size(); k++) {
        SCOPED_TRACE("move " + std::to_string(k + 1));
        EXPECT_TRUE(taken.insert(moves[k].splits).second);
        if (k > 0) {
            EXPECT_GT(moves[k].lnL, moves[k - 1].lnL);
        }
    }
    EXPECT_EQ(FinalLnL(mlb, 4), moves.back().lnL);
    EXPECT_EQ(Splits(LastNamedTree(mlb)).splits, moves.back().splits);
}

TEST(TreeSearch, StepwiseAdditionScoresEveryPositionOfEachNewSequence) {
    const std::vector<std::string> names = {"Human", "Mouse", "Cow", "Dog"};
    for (size_t n : {3, 4}) {
        SCOPED_TRACE(n);
        TempDir d;
        auto r = RunSearch(d, {Cut("laurasiatherian.phy", std::vector<std::string>(names.begin(), names.begin() + n)),
                         3, 0, 1, "", "noisy = 2\n"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        EXPECT_EQ(Count(mlb, "\n\nHeuristic tree search by stepwise addition\n"), 1);
        // Three sequences make the start tree, the one tree there is: it is scored as the third sequence's
        // only position.
        EXPECT_EQ(Count(mlb, "Added sp."), 1);
        int positions = 0;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);)
            positions += line.rfind(" (", 0) == 0 && Holds(line, "); ");
        EXPECT_EQ(positions, n == 4 ? 3 : 1) << r.out;
        EXPECT_TRUE(Holds(mlb, n == 4 ? "\n\nAdded sp. 4, Dog [-" : "\n\nAdded sp. 3, Cow [-")) << mlb;
    }
}

TEST(TreeSearch, StepwiseAdditionOfThreeSequencesReportsTheOneTree) {
    // IQ-TREE 2.0.7, HKY+F on the one tree of these three sequences (-te, --epsilon 1e-6): -7593.3610.
    const std::string data = Cut("laurasiatherian.phy", {"Human", "Mouse", "Cow"});
    std::string found[2];
    for (int runmode : {3, 5}) {
        SCOPED_TRACE(runmode);
        TempDir d;
        auto r = RunSearch(d, {data, runmode, 0, 1, "(Human,Mouse,Cow);\n"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        found[runmode == 5] = LastNamedTree(mlb);
        EXPECT_NEAR(FinalLnL(mlb, runmode), -7593.3610, runmode == 3 ? 1e-3 : 2e-4) << mlb;
    }
    EXPECT_FALSE(found[0].empty());
    EXPECT_EQ(found[0], found[1]);
}

TEST(TreeSearch, StarDecompositionReportsItsStagesAndTheNumberOfTheBestTree) {
    for (const auto* names : {&Five, &Six}) {
        std::vector<std::string> four(names->begin(), names->begin() + 4);
        for (const auto& cut : {four, *names}) {
            SCOPED_TRACE(cut.size());
            TempDir d;
            auto r = RunSearch(d, {Cut("laurasiatherian.phy", cut), 2});
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string rst = ReadFile(d.file("rst"));
            const int n = static_cast<int>(cut.size());
            EXPECT_TRUE(Holds(rst, "\n\nstage 1:" + std::string(n == 4 ? "     3" : n == 5 ? "    10" : "    15") +
                                       " trees, ntime:"))
                << rst;
            EXPECT_TRUE(Holds(rst, "\n\nbest tree: ")) << rst;
            // The driver writes the search's result at the end of "rst": for four sequences the number of the
            // best of the three trees of stage 1.
            const int result = std::stoi(rst.substr(rst.rfind('\n', rst.size() - 2) + 1));
            if (n > 4) {
                EXPECT_EQ(result, 0);
                continue;
            }
            ASSERT_GE(result, 1);
            ASSERT_LE(result, 3);
            const std::string line = "\nS=1:  " + std::to_string(result) + "/3  T=   " + std::to_string(result) + "  ";
            ASSERT_TRUE(Holds(rst, line)) << rst;
            const size_t at = rst.find(line) + line.size();
            const std::string tried = rst.substr(at, rst.find(';', at) - at);
            EXPECT_TRUE(Holds(rst, "\n\nbest tree: " + tried + ";")) << rst;
        }
    }
}

TEST(TreeSearch, StarDecompositionStopsAtAStageWithoutStrictGain) {
    // Every sequence differs from the others at sites of its own only: no pair is supported, so every
    // resolution of the star fits its new branch at the bound and scores below the star tree.
    const char bases[] = "TCAG", other[] = "CTGA";
    std::vector<std::string> seq(5);
    for (int j = 0; j < 300; j++) {
        const char a = bases[(j / 10) % 4];
        for (int i = 0; i < 5; i++) seq[i] += (j % 10 == 2 * i ? other[(j / 10) % 4] : a);
    }
    std::string data = "5 300\n";
    for (int i = 0; i < 5; i++) data += "s" + std::to_string(i + 1) + "  " + seq[i] + "\n";
    TempDir d;
    auto r = RunSearch(d, {data, 2});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string rst = ReadFile(d.file("rst"));
    EXPECT_TRUE(Holds(rst, "\n\nstage 1:    10 trees")) << rst;
    EXPECT_FALSE(Holds(rst, "stage 2")) << rst;
    EXPECT_TRUE(Holds(rst, "\n\nbest tree: (1, 2, 3, 4, 5);")) << rst;
}

TEST(TreeSearch, ValuesFromInitialValuesFileStayFixedForEveryCandidate) {
    // Kappa and a gamma shape from "in.vorlik": the tree found must score exactly what the same tree scores
    // with these two values fixed and its branch lengths fitted.
    const std::string data = Cut("laurasiatherian.phy", Six);
    const std::string gamma = "ncatG = 4\nfix_alpha = 0\nalpha = 0.5\n";
    for (int runmode : {3, 5}) {
        SCOPED_TRACE(runmode);
        TempDir d;
        WriteFile(d.file("in.vorlik"), "3.5 0.7\n");
        Search s{data, runmode, 0, 1, "(Opposum,(Human,Dog),((Mouse,Cow),Elephant));\n", gamma};
        auto r = RunSearch(d, s);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Count(r.out, "Those are fixed for tree search."), 1) << r.out;
        const std::string mlb = ReadFile(d.file("mlb"));
        const double found = FinalLnL(mlb, runmode);

        Search fixed = s;
        fixed.extra = "ncatG = 4\nfix_alpha = 1\nalpha = 0.7\nfix_kappa = 1\nkappa = 3.5\n";
        TempDir e;
        const auto lnL = Evaluate(fixed, LastNamedTree(mlb) + "\n");
        ASSERT_EQ(lnL.size(), 1u);
        // The reports print three and four decimals.
        EXPECT_NEAR(found, lnL[0], runmode == 3 ? 1e-3 : 2e-4);
    }
}

TEST(TreeSearch, EachCandidatePrintsItsBoundsOnceEvenWhenValuesComeFromInitialValuesFile) {
    // The fourth sequence goes onto the three branches of the start tree: three fits, three bound tables.
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile);
        TempDir d;
        if (fromFile) WriteFile(d.file("in.vorlik"), "3.5\n");
        auto r = RunSearch(d, {Cut("laurasiatherian.phy", {"Human", "Mouse", "Cow", "Dog"}), 3, 0, 1, "", "noisy = 3\n"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Count(r.out, "Those are fixed for tree search."), fromFile ? 1 : 0);
        EXPECT_EQ(Count(r.out, "\nBounds (np="), 3) << r.out;
    }
}

TEST(TreeSearch, RefusedSearchesStopWithTheirMessages) {
    struct Case {
        const char* what;
        Search search;
        const char* message;
        bool beforeAnyOutput;
    };
    const std::string five = Cut("laurasiatherian.phy", Five);
    const std::string gapped = ReadFile(Fixture("woodmouse.phy"));
    const Case cases[] = {
        {"gapped data from parsimony", {gapped, 4, 0, 0}, "cannot get initial parsimony tree for gapped data yet.", true},
        {"head naming other sequences", {five, 5, 0, 1, "6 1\n(Human,Mouse,((Cow,Dog),Elephant));\n"},
         "Number of sequences different in tree and seq files.", false},
        {"head without a tree", {five, 5, 0, 1, "5 1\n"}, "err tree..", false},
        {"two sequences", {Cut("laurasiatherian.phy", {"Human", "Mouse"}), 3}, "2 sequences, no need for tree search", true},
        {"one sequence, stepwise", {Cut("laurasiatherian.phy", {"Human"}), 3},
         "runmode = 3 searches trees of 3 or more sequences; seq.phy holds 1.", true},
        {"one sequence, star", {Cut("laurasiatherian.phy", {"Human"}), 2},
         "runmode = 2 searches trees of 3 or more sequences; seq.phy holds 1.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        auto r = RunSearch(d, c.search);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Holds(r.out, c.message)) << r.out;
        if (c.beforeAnyOutput) {
            EXPECT_FALSE(Holds(ReadFile(d.file("mlb")), "Heuristic tree search")) << c.what;
        }
    }
}

TEST(TreeSearch, TreeFileWithOrWithoutHeadStartsTheSearch) {
    const std::string five = Cut("laurasiatherian.phy", Five);
    for (const char* head : {"", "5 1\n", "1\n"}) {
        SCOPED_TRACE(head);
        TempDir d;
        auto r = RunSearch(d, {five, 5, 0, 1, std::string(head) + "(Mouse,(Human,Dog),(Cow,Elephant));\n"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NEAR(Number(ReadFile(d.file("mlb")), "\n lnL = ", false), -10352.708901, 1e-3);
    }
}

} // namespace
