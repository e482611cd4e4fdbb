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

} // namespace
