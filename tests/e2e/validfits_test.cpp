#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Fixture;
using testutil::HasNanOrInf;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// The named sequences of primates.phy, in the order given, as a sequence file.
std::string Primates(const std::vector<std::string>& names) {
    std::istringstream in(ReadFile(Fixture("primates.phy")));
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::string> seq;
    for (std::string name, s; in >> name >> s;) seq[name] = s;
    std::ostringstream out;
    out << names.size() << " " << seq.at(names[0]).size() << "\n";
    for (const auto& n : names) out << n << "  " << seq.at(n) << "\n";
    return out.str();
}

testutil::RunResult RunVorlik(const TempDir& d, const std::string& data, const std::string& tree,
                              const std::string& options) {
    WriteFile(d.file("seq.phy"), data);
    WriteFile(d.file("tree.tre"), tree);
    WriteFile(d.file("c.ctl"),
              "seqfile = seq.phy\ntreefile = tree.tre\noutfile = mlb\nnoisy = 0\nverbose = 0\n"
              "cleandata = 1\nalpha = 0.5\nncatG = 4\n" +
                  options);
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

// No output file of the run holds a value that is not a number or infinite.
void ExpectOnlyNumbers(const TempDir& d) {
    for (const auto& e : std::filesystem::directory_iterator(d.path()))
        EXPECT_FALSE(HasNanOrInf(ReadFile(e.path().string()))) << e.path().filename();
}

// The log-likelihood of the one tree of a runmode 0 report.
double FittedLnL(const std::string& mlb) {
    const size_t head = mlb.find("\nlnL(ntime:");
    if (head == std::string::npos) return NAN;
    return std::stod(mlb.substr(mlb.find("):", head) + 2));
}

// The branch lengths of a tree with names and lengths.
std::vector<double> Lengths(const std::string& newick) {
    std::vector<double> v;
    for (size_t at = newick.find(':'); at != std::string::npos; at = newick.find(':', at + 1))
        v.push_back(std::stod(newick.substr(at + 1)));
    return v;
}

// The last tree with names and lengths of a report.
std::string LastTreeWithLengths(const std::string& mlb) {
    std::istringstream in(mlb);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '(' && line.find(':') != std::string::npos) last = line;
    return last;
}

// Nine primates under UNREST with four gamma categories of shape 0.5: the fit takes branches to their bound
// of 50, which the fast category makes 144.72, where the transition matrices once came out far outside [0, 1]
// and the fit ended at lnL = +28869.06.
TEST(ValidFits, UnrestWithGammaOnLongBranchesEndsAtALikelihood) {
    TempDir d;
    const testutil::RunResult r = RunVorlik(
        d,
        Primates({"Lemur", "Squir_Monk", "Rhesus_Mac", "Crab_E_Mac", "Gibbon", "Orang", "Gorilla", "Chimp",
                  "Human"}),
        "1\n((Lemur: 50.000000, Orang: 2.234381): 8.091128, Squir_Monk: 50.000000, Rhesus_Mac: 50.000000, "
        "Crab_E_Mac: 35.298988, Gibbon: 22.310920, Gorilla: 23.270318, Chimp: 2.236591, Human: 1.844887);\n",
        "runmode = 0\nmodel = 8\nfix_alpha = 1\nmethod = 0\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(HasNanOrInf(r.out));
    ExpectOnlyNumbers(d);
    const double lnL = FittedLnL(ReadFile(d.file("mlb")));
    EXPECT_LT(lnL, 0);
    // Each site line of lnf: pattern, count, its lnL, ...; every one a log-probability, adding up to the
    // tree's.
    std::istringstream lnf(ReadFile(d.file("lnf")));
    std::string line;
    std::getline(lnf, line);
    double sum = 0;
    int sites = 0;
    for (; std::getline(lnf, line);) {
        std::istringstream in(line);
        double h, count, l;
        if (!(in >> h >> count >> l)) continue;
        EXPECT_LE(l, 0) << line;
        sum += count * l;
        sites += static_cast<int>(count);
    }
    EXPECT_EQ(sites, 231); // cleandata drops the one site with a gap
    EXPECT_NEAR(sum, lnL, 1e-4);
}

// Seven primates under REV with a free gamma shape, stepwise addition with branches one at a time: Mouse
// wants more than 50 substitutions per site, the bound, and once past it a branch was never brought back
// (69.93, at a lnL no tree evaluation could reproduce). The search's tree stays within the bounds, its lnL is
// that of tree evaluation on its tree from the default start and from the reported lengths, and a start
// above the bound is brought inside to the same fit.
TEST(ValidFits, SearchBranchesStayWithinTheirBoundAndTreeEvaluationReproducesTheSearch) {
    const std::string data =
        Primates({"Mouse", "Bovine", "Lemur", "Tarsier", "Squir_Monk", "Jpn_Macaq", "BarbMacaq"});
    const std::string options = "model = 7\nfix_alpha = 0\nmethod = 1\n";
    TempDir search;
    const testutil::RunResult r = RunVorlik(search, data, "", "runmode = 3\n" + options);
    ASSERT_EQ(r.status, 0) << r.out;
    ExpectOnlyNumbers(search);
    const std::string mlb = ReadFile(search.file("mlb"));
    const std::string found = LastTreeWithLengths(mlb);
    const std::vector<double> lengths = Lengths(found);
    ASSERT_EQ(lengths.size(), 11u) << found;
    for (double t : lengths) EXPECT_LE(t, 50) << found;
    const double searchLnL = std::stod(mlb.substr(mlb.rfind('[') + 1));

    std::string above = found;
    above.replace(above.find("Mouse: ") + 7, 9, "69.926285");
    const struct {
        const char* what;
        std::string tree;
        int fixBlength;
    } refits[] = {{"default start", found, 0}, {"reported lengths", found, 1}, {"Mouse above 50", above, 1}};
    for (const auto& c : refits) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const testutil::RunResult e =
            RunVorlik(d, data, c.tree + "\n",
                      "runmode = 0\n" + options + "fix_blength = " + std::to_string(c.fixBlength) + "\n");
        ASSERT_EQ(e.status, 0) << e.out;
        const std::string report = ReadFile(d.file("mlb"));
        EXPECT_NEAR(FittedLnL(report), searchLnL, 1e-3);
        for (double t : Lengths(LastTreeWithLengths(report))) EXPECT_LE(t, 50);
    }
}

} // namespace
