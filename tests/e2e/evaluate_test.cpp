#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Holds;
using testutil::Count;
using testutil::Fixture;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

struct Options {
    int model, ncatG;
    const char* extra; // further control lines
};

// A runmode 0 fit of the fixture alignment (or of the sequence-file text itself) on the given tree file text.
testutil::RunResult Fit(const TempDir& d, const std::string& data, const std::string& trees,
                        const Options& o) {
    if (data.find('\n') != std::string::npos)
        WriteFile(d.file("seq.phy"), data);
    else
        std::filesystem::copy_file(Fixture(data + ".phy"), d.file("seq.phy"));
    WriteFile(d.file("trees.tre"), trees);
    std::ostringstream ctl;
    ctl << "seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 0\nverbose = 0\nrunmode = 0\n"
        << "model = " << o.model << "\nfix_kappa = 0\nkappa = 2\nncatG = " << o.ncatG << "\n"
        << (o.ncatG > 1 ? "fix_alpha = 0\nalpha = 0.5\n" : "fix_alpha = 1\nalpha = 0\n")
        << "fix_blength = 1\ngetSE = 0\nRateAncestor = 0\nmethod = 0\n"
        << o.extra;
    WriteFile(d.file("c.ctl"), ctl.str());
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl");
}

struct TreeFit {
    double lnL = NAN, treeLength = NAN;
    std::vector<double> x;
};

// Every tree's lnL line, its estimates (two lines below it) and its tree length, from the main output file.
std::vector<TreeFit> Fits(const std::string& mlb) {
    std::vector<TreeFit> fits;
    std::istringstream in(mlb);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("lnL(ntime:", 0) == 0) {
            TreeFit f;
            f.lnL = std::stod(line.substr(line.find("):") + 2));
            std::getline(in, line); // branch pairs
            std::getline(in, line);
            std::istringstream v(line);
            for (double y; v >> y;) f.x.push_back(y);
            fits.push_back(f);
        } else if (line.rfind("tree length = ", 0) == 0 && !fits.empty()) {
            fits.back().treeLength = std::stod(line.substr(14));
        }
    }
    return fits;
}

TEST(EvaluateTrees, OptimaReachThoseOfIndependentPrograms) {
    // best_lnL of ml-fixed-tree.tsv: the higher optimum of IQ-TREE 2.0.7 and phangorn 2.11.1 on the fixed
    // topology; estimates are IQ-TREE's (REV rates relative to AG). NAN: not compared (a peer at its bound).
    struct Case {
        const char* data;
        Options o;
        double lnL, treeLength, alpha;
        std::vector<double> rates; // kappa, the two TN93 kappas, or the five REV rates
        bool flagged;              // a peer stopped at its own bound: only the lnL is compared
        double ceiling = NAN;      // a higher lnL the peers' bounds kept them from; NAN: none
    };
    const Case cases[] = {
        {"primates", {0, 1, ""}, -3092.120935, 4.402415, NAN, {}, false},
        {"woodmouse", {4, 1, ""}, -1758.756644, 0.071724, NAN, {21.459364}, false},
        {"woodmouse", {6, 1, ""}, -1758.639567, 0.071721, NAN, {20.724182, 23.603417}, false},
        {"woodmouse", {0, 5, ""}, -1842.906968, NAN, NAN, {}, true},
        // phangorn's lnL at this program's estimates (a branch of 12.2, past phangorn's cap of 10; IQ-TREE
        // stopped at its caps of the rates, AG 100 and CG 1e-4 relative to TG).
        {"primates", {7, 1, ""}, -2612.971184, NAN, NAN, {}, true, -2612.862815},
        {"laurasiatherian", {1, 4, ""}, -45545.081384, 5.275198, 0.360145, {6.157896}, false},
        {"laurasiatherian",
         {7, 4, ""},
         -44699.650629,
         6.102471,
         0.352736,
         {24.938241 / 13.722913, 3.792786 / 13.722913, 1 / 13.722913, 3.590531 / 13.722913,
          0.468376 / 13.722913},
         false},
    };
    for (const Case& c : cases) {
        TempDir d;
        auto r = Fit(d, c.data, ReadFile(Fixture(std::string(c.data) + ".tre")), c.o);
        const std::string what =
            std::string(c.data) + " model " + std::to_string(c.o.model) + " K " + std::to_string(c.o.ncatG);
        ASSERT_EQ(r.status, 0) << what << r.out;
        auto fits = Fits(ReadFile(d.file("mlb")));
        ASSERT_EQ(fits.size(), 1u) << what;
        const TreeFit& f = fits[0];
        EXPECT_GT(f.lnL, c.lnL - 0.01) << what;
        // A lnL above every peer's is a fault (sites dropped, a pattern counted twice) unless their bounds
        // explain it; 2e-3 is the peers' own convergence: phangorn evaluates this program's estimates on
        // laurasiatherian GTR+G4 at -44699.649587, 1e-3 above IQ-TREE's optimum.
        EXPECT_LT(f.lnL, (std::isnan(c.ceiling) ? c.lnL : c.ceiling) + 2e-3) << what;
        if (!std::isnan(c.treeLength)) {
            EXPECT_NEAR(f.treeLength, c.treeLength, 1e-2 * c.treeLength) << what;
        }
        const size_t ntime = f.x.size() - c.rates.size() - (c.o.ncatG > 1);
        for (size_t i = 0; i < c.rates.size(); i++)
            EXPECT_NEAR(f.x[ntime + i], c.rates[i], 1e-2 * c.rates[i]) << what << " rate " << i;
        if (!std::isnan(c.alpha)) { EXPECT_NEAR(f.x.back(), c.alpha, 1e-2 * c.alpha) << what; }
        // On woodmouse several branches rest on their lower bound and the optimum is flat to rounding
        // there: ming2's last line searches end either way (about half of the starts near kappa 2 end with
        // "check convergence", at the same lnL).
        if (!c.flagged && std::string(c.data) != "woodmouse") {
            EXPECT_FALSE(Holds(ReadFile(d.file("mlb")), "check convergence")) << what;
        }
    }
}

// A sequential sequence file twice over, as two genes of its length each.
std::string TwoGeneCopies(const std::string& alignment) {
    std::istringstream in(alignment);
    int ns = 0, ls = 0;
    in >> ns >> ls;
    std::ostringstream out;
    out << ns << " " << 2 * ls << " G\nG 2 " << ls << " " << ls << "\n";
    for (std::string name, seq; in >> name >> seq;) out << name << "  " << seq << seq << "\n";
    return out.str();
}

// shapefloor.phy, simulated: under HKY85 with four gamma categories its lnL is flat for shapes below about
// 0.03 and highest inside, yet from shape 0.5 methods 0 and 1 first stop on the flat stretch. IQ-TREE 2.0.7
// (-te shapefloor.tre -m HKY+G4 --epsilon 1e-6 -blmin 1e-8 -blmax 100 --alpha-min 0.001): lnL -3110.15987
// (the sum of its site lnLs), shape 0.0953, kappa 7.4195. The alignment twice over as two genes with a shape
// each (Malpha) has twice that optimum. woodmouse's best shape lies on the bound (best_lnL of
// ml-fixed-tree.tsv, HKY85 with K 4): nothing larger is better there. Tolerance 0.01 in lnL per copy.
TEST(EvaluateTrees, AFittedShapeLeavesTheFlatStretchByItsLowerBound) {
    const std::string shapefloor = ReadFile(Fixture("shapefloor.phy")), twice = TwoGeneCopies(shapefloor);
    struct Case {
        std::string data;
        const char* tree;
        int method, shapes;
        double lnL, kappa;
        bool refit;
    } cases[] = {
        {shapefloor, "shapefloor", 0, 1, -3110.15987, 7.4195, true},
        {shapefloor, "shapefloor", 1, 1, -3110.15987, 7.4195, true},
        {twice, "shapefloor", 0, 2, 2 * -3110.15987, 7.4195, true},
        {twice, "shapefloor", 1, 2, 2 * -3110.15987, 7.4195, true},
        {"woodmouse", "woodmouse", 0, 1, -1745.966114, NAN, false},
        {"woodmouse", "woodmouse", 1, 1, -1745.966114, NAN, false},
    };
    const std::string said = "Gamma shape near its lower bound at lnL = ";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tree << " method " << c.method << " shapes " << c.shapes);
        TempDir d;
        const std::string extra = "noisy = 1\nmethod = " + std::to_string(c.method) + "\n" +
                                  (c.shapes > 1 ? "Malpha = 1\nMgene = 0\n" : "");
        auto r = Fit(d, c.data, ReadFile(Fixture(std::string(c.tree) + ".tre")), {4, 4, extra.c_str()});
        ASSERT_EQ(r.status, 0) << r.out;
        auto fits = Fits(ReadFile(d.file("mlb")));
        ASSERT_EQ(fits.size(), 1u);
        const TreeFit& f = fits[0];
        EXPECT_NEAR(f.lnL, c.lnL, 0.01 * c.shapes);
        ASSERT_EQ(Count(r.out, said), c.refit ? 1 : 0) << r.out;
        const size_t n = f.x.size();
        for (int j = 0; j < c.shapes; j++) {
            const double shape = f.x[n - c.shapes + j];
            if (c.refit) {
                EXPECT_NEAR(shape, 0.0953, 0.02 * 0.0953) << "shape " << j;
            } else {
                EXPECT_LE(shape, 0.025) << "shape " << j;
            }
        }
        if (!c.refit) continue;
        EXPECT_NEAR(f.x[n - c.shapes - 1], c.kappa, 1e-2 * c.kappa);
        // The first fit had stopped on the flat stretch, and the second is the one kept.
        const double before = std::stod(r.out.substr(r.out.find(said) + said.size()));
        EXPECT_LT(before, c.lnL - 0.05);
        EXPECT_TRUE(Holds(r.out, "(this fit kept)")) << r.out;
    }
}

TEST(EvaluateTrees, ValuesFromTheInitialsFileAreOnlyEvaluated) {
    // lnL_phangorn of fixed-lnl.tsv: the woodmouse tree with its lengths and every parameter fixed.
    struct Case {
        int model, ncatG;
        const char* values;
        const char* lnL;
    };
    const Case cases[] = {
        {4, 4, "-1 4 0.3 0.25 0.3 0.5", "-1764.230258"},
        {5, 1, "-1 4 0.4", "-1796.423254"},
        {6, 4, "-1 5 3 0.3 0.25 0.3 0.5", "-1764.868410"},
        {7, 5, "-1 4 0.8 0.6 1.2 0.5 0.3 0.25 0.3 1.3", "-1781.691619"},
    };
    for (const Case& c : cases) {
        TempDir d;
        WriteFile(d.file("in.vorlik"), c.values);
        auto r = Fit(d, "woodmouse", ReadFile(Fixture("woodmouse.tre")),
                     {c.model, c.ncatG, "nhomo = 1\nfix_blength = 2\nnoisy = 3\n"});
        ASSERT_EQ(r.status, 0) << c.values << r.out;
        auto fits = Fits(ReadFile(d.file("mlb")));
        ASSERT_EQ(fits.size(), 1u) << c.values;
        char printed[32];
        snprintf(printed, sizeof printed, "%.6f", fits[0].lnL);
        EXPECT_STREQ(printed, c.lnL) << c.values;
        // The optimiser never ran: the trace holds the tree's header alone.
        EXPECT_EQ(ReadFile(d.file("rub")), "\n\nTREE #  1\n") << c.values;
    }
}

TEST(EvaluateTrees, SiteLogLikelihoodsAddUpToTheTreesLnL) {
    TempDir d;
    auto r = Fit(d, "woodmouse", ReadFile(Fixture("woodmouse.tre")), {4, 4, ""});
    ASSERT_EQ(r.status, 0) << r.out;
    auto fits = Fits(ReadFile(d.file("mlb")));
    ASSERT_EQ(fits.size(), 1u);
    std::istringstream lnf(ReadFile(d.file("lnf")));
    int ntree, ls, npatt, t;
    lnf >> ntree >> ls >> npatt >> t;
    EXPECT_EQ(ntree, -1) << "a tree file without a head";
    EXPECT_EQ(ls, 965);
    EXPECT_EQ(t, 1);
    double sum = 0, sites = 0;
    for (int h = 1; h <= npatt; h++) {
        int ih;
        double count, l, L, expected;
        std::string column;
        lnf >> ih >> count >> l >> L >> expected >> column;
        ASSERT_EQ(ih, h);
        EXPECT_EQ(column.size(), 15u);
        EXPECT_NEAR(L, exp(l), 1e-10);
        sum += count * l;
        sites += count;
    }
    EXPECT_EQ(sites, 965);
    EXPECT_NEAR(sum, fits[0].lnL, 1e-5);
}

TEST(EvaluateTrees, IdenticalTreesAreNotToldApart) {
    // The second copy starts from the first one's estimates. Branch by branch (method 1) both reach the
    // same optimum, and no test rejects either tree. (The joint fit stops on this flat optimum within a
    // few 1e-4 of lnL, depending on the path: too far apart for identical trees.)
    TempDir d;
    std::string tree = ReadFile(Fixture("woodmouse.tre"));
    auto r = Fit(d, "woodmouse", "15 2\n" + tree + tree, {4, 1, "method = 1\n"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string mlb = ReadFile(d.file("mlb"));
    auto fits = Fits(mlb);
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_NEAR(fits[0].lnL, fits[1].lnL, 1e-3);
    EXPECT_TRUE(Holds(mlb, "\nTree comparisons (Kishino & Hasegawa 1989; Shimodaira & Hasegawa 1999)\n"
                           "Number of replicates: 10000\n"))
        << mlb;
    std::istringstream in(mlb.substr(mlb.find("pRELL\n\n") + 7));
    int best = 0;
    for (int t = 1; t <= 2; t++) {
        std::string row;
        std::getline(in, row);
        std::istringstream v(row.substr(7));
        double li, dl, se, pKH, pSH, pRELL;
        v >> li >> dl >> se >> pKH >> pSH >> pRELL;
        EXPECT_NEAR(li, fits[t - 1].lnL, 1e-3) << row;
        EXPECT_GT(pRELL, 0.3) << row;
        if (row[6] == '*') {
            best = t;
            EXPECT_EQ(pKH, -1) << row;
        } else {
            // Site by site the same log-likelihoods leave no variance: the tests do not apply (-1).
            EXPECT_TRUE(pKH == -1 || pKH > 0.05) << row;
            EXPECT_TRUE(pSH == -1 || pSH > 0.05) << row;
        }
    }
    ASSERT_NE(best, 0) << mlb;
    if (fits[0].lnL != fits[1].lnL) { EXPECT_EQ(best, fits[0].lnL > fits[1].lnL ? 1 : 2); }
    // The best tree and the tests' line in rst1.
    std::string rst1 = ReadFile(d.file("rst1"));
    char head[32];
    snprintf(head, sizeof head, "\t%d\t(No305, ", best);
    EXPECT_EQ(rst1.rfind(head, 0), 0u) << rst1;
}

TEST(EvaluateTrees, EveryDataSetStartsFromItsTreesLengths) {
    // The same alignment twice: with the tree's lengths as starting values both fits start at the same
    // lnL. They need not run alike: once a fit has switched ming2 to central differences the switch stays
    // on for the process.
    TempDir d;
    std::string seq = ReadFile(Fixture("woodmouse.phy"));
    WriteFile(d.file("two.phy"), seq + "\n" + seq);
    auto r = Fit(d, "woodmouse", ReadFile(Fixture("woodmouse.tre")),
                 {4, 1, "ndata = 2\nseqfile = two.phy\nnoisy = 1\n"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> starts;
    for (size_t at = r.out.find("\nlnL0 = "); at != std::string::npos; at = r.out.find("\nlnL0 = ", at + 1))
        starts.push_back(r.out.substr(at, r.out.find('\n', at + 1) - at));
    ASSERT_EQ(starts.size(), 2u) << r.out;
    EXPECT_EQ(starts[0], starts[1]);
    auto fits = Fits(ReadFile(d.file("mlb")));
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_NEAR(fits[0].lnL, fits[1].lnL, 1e-3);
    EXPECT_EQ(Count(r.out, "Branch lengths in tree used as initials."), 1) << r.out;
}

TEST(EvaluateTrees, AnEvaluatedTreeCarriesNoEarlierConvergenceWarning) {
    // The REV fit of primates drives its rates to their bounds, and from about two in five simple start
    // values ming2 stops there without converging; which ones turns on rounding. From every start
    // whose fit of the first tree ends so, the second tree is only evaluated ("in.vorlik" marks its values
    // with -1) and has nothing to warn about.
    const std::string tree = ReadFile(Fixture("primates.tre"));
    int unconverged = 0;
    for (const auto& [length, rate] : {std::pair{"0.3", "1"}, {"0.5", "2"}, {"0.2", "0.5"}, {"1", "1"},
                                       {"0.25", "2"}, {"0.4", "1"}, {"0.3", "0.5"}, {"0.1", "1"},
                                       {"0.35", "0.5"}, {"0.6", "2"}, {"0.5", "1"}, {"0.4", "2"}}) {
        SCOPED_TRACE(std::string("start ") + length + " " + rate);
        TempDir d;
        std::string values;
        for (int i = 0; i < 25; i++) values += std::string(" ") + length;
        for (int i = 0; i < 5; i++) values += std::string(" ") + rate;
        WriteFile(d.file("in.vorlik"), values + "\n-1" + values + "\n");
        auto r = Fit(d, "primates", "14 2\n" + tree + tree, {7, 1, ""});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string mlb = ReadFile(d.file("mlb"));
        const size_t second = mlb.find("\nTREE #  2:");
        ASSERT_NE(second, std::string::npos) << mlb;
        if (!Holds(mlb.substr(0, second), "check convergence..")) continue;
        unconverged++;
        EXPECT_FALSE(Holds(mlb.substr(second), "check convergence..")) << mlb.substr(second);
        EXPECT_EQ(Count(r.out, "convergence?"), 1) << r.out;
    }
    EXPECT_GT(unconverged, 0) << "every first fit converged: add start values it does not converge from";
}

TEST(EvaluateTrees, ALargeLnLIsNoConvergenceProblem) {
    // Twelve million sites given as three pattern counts: -lnL is far above 1e7, and the fit converges.
    TempDir d;
    WriteFile(d.file("big.phy"), "4 3 P\na  AAC\nb  AAT\nc  ACG\nd  GCT\n3000000 4000000 5000000\n");
    auto r = Fit(d, "woodmouse", "((a,b),c,d);\n", {0, 1, "seqfile = big.phy\nfix_blength = 0\n"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string mlb = ReadFile(d.file("mlb"));
    auto fits = Fits(mlb);
    ASSERT_EQ(fits.size(), 1u) << mlb;
    EXPECT_LT(fits[0].lnL, -1e7);
    EXPECT_FALSE(Holds(mlb, "check convergence")) << mlb;
    EXPECT_FALSE(Holds(r.out, "convergence?")) << r.out;
}

std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double y; in >> y;) v.push_back(y);
    return v;
}

TEST(EvaluateTrees, StandardErrorsAndTheHessianForDating) {
    TempDir d;
    auto r = Fit(d, "woodmouse", ReadFile(Fixture("woodmouse.tre")), {4, 1, "getSE = 2\n"});
    ASSERT_EQ(r.status, 0) << r.out;
    const int ntime = 27, np = 28;
    std::string mlb = ReadFile(d.file("mlb"));
    auto fits = Fits(mlb);
    ASSERT_EQ(fits.size(), 1u);

    // rst2: ns, the tree with lengths, the branch lengths, a row of zeros, the ntime x ntime Hessian block.
    std::string rst2 = ReadFile(d.file("rst2"));
    ASSERT_EQ(rst2.rfind("\n 15\n\n(No305: ", 0), 0u) << rst2.substr(0, 200);
    size_t treeEnd = rst2.find(";\n\n");
    size_t hessian = rst2.find("\n\n\nHessianMatrix:\n\n");
    ASSERT_NE(treeEnd, std::string::npos);
    ASSERT_NE(hessian, std::string::npos);
    auto rows = Numbers(rst2.substr(treeEnd + 1, hessian - treeEnd - 1));
    ASSERT_EQ(rows.size(), 2u * ntime);
    for (int i = 0; i < ntime; i++) {
        EXPECT_NEAR(rows[i], fits[0].x[i], 1e-5) << i;
        EXPECT_EQ(rows[ntime + i], 0) << i;
    }
    std::string zeros;
    for (int i = 0; i < ntime; i++) zeros += "  0.000000";
    EXPECT_TRUE(Holds(rst2, "\n\n" + zeros + "\n\n\nHessianMatrix:\n\n")) << rst2.substr(0, hessian + 30);
    auto H = Numbers(rst2.substr(hessian + 20));
    ASSERT_EQ(H.size(), static_cast<size_t>(ntime * ntime));
    for (int i = 0; i < ntime; i++)
        for (int j = 0; j < i; j++) EXPECT_EQ(H[i * ntime + j], H[j * ntime + i]) << i << " " << j;

    // One standard error per parameter, the covariance matrix and the correlations (unit diagonal).
    size_t se = mlb.find("SEs for parameters:\n");
    size_t corr = mlb.find("\ncorrelation\n");
    ASSERT_NE(se, std::string::npos) << mlb;
    ASSERT_NE(corr, std::string::npos) << mlb;
    std::string seLine = mlb.substr(se + 20, mlb.find('\n', se + 20) - se - 20);
    auto seValues = Numbers(seLine);
    ASSERT_EQ(seValues.size(), static_cast<size_t>(np));
    auto V = Numbers(mlb.substr(se + 21 + seLine.size(), corr - se - 21 - seLine.size()));
    ASSERT_EQ(V.size(), static_cast<size_t>(np * np));
    for (int i = 0; i < np; i++) {
        if (V[i * np + i] > 0) {
            EXPECT_NEAR(seValues[i], std::sqrt(V[i * np + i]), 1e-5) << i;
        } else {
            EXPECT_EQ(seValues[i], -1) << i;
        }
    }
    auto R = Numbers(mlb.substr(corr + 13, mlb.find('\n', corr + 13) - corr - 13));
    ASSERT_EQ(R.size(), static_cast<size_t>(np * np));
    for (int i = 0; i < np; i++)
        if (V[i * np + i] > 0) { EXPECT_EQ(R[i * np + i], 1) << i; }
}

TEST(EvaluateTrees, CovarianceTablesFlagParametersWithoutVarianceAndHoldNoNan) {
    // The example's gamma shape ends on its lower bound, where the curvature gives it no positive variance;
    // with a kappa per branch some kappas end on bounds too, and correlations computed from the matrix,
    // which is not positive definite, would come out beyond +-1.
    const std::string warning = "Warning: the matrix of second derivatives is not positive definite; the "
                                "standard errors below are unreliable.\nSEs for parameters:\n";
    const std::vector<std::string> inputs = {"vorlik.ctl", "woodmouse.phy", "woodmouse.tre"};
    for (const char* extra : {"", "cleandata = 1\n", "nhomo = 2\n"}) {
        SCOPED_TRACE(extra);
        TempDir d;
        for (const std::string& f : {inputs[1], inputs[2]})
            std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/" + f, d.file(f));
        WriteFile(d.file("vorlik.ctl"), ReadFile(std::string(VORLIK_EXAMPLES) + "/vorlik.ctl") +
                                            "\nnoisy = 0\ngetSE = 2\n" + extra);
        auto r = RunProgram(d.path(), VORLIK_EXE, "vorlik.ctl");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const auto& f : std::filesystem::directory_iterator(d.path()))
            if (std::find(inputs.begin(), inputs.end(), f.path().filename()) == inputs.end()) {
                EXPECT_FALSE(Holds(ReadFile(f.path().string()), "nan")) << f.path().filename();
            }

        const std::string mlb = ReadFile(d.file("mlb"));
        auto fits = Fits(mlb);
        ASSERT_EQ(fits.size(), 1u);
        const int np = static_cast<int>(fits[0].x.size());
        size_t se = mlb.find(warning), corr = mlb.find("\ncorrelation\n");
        ASSERT_NE(se, std::string::npos) << mlb;
        ASSERT_NE(corr, std::string::npos) << mlb;
        se += warning.size();
        const size_t seEnd = mlb.find('\n', se);
        auto seValues = Numbers(mlb.substr(se, seEnd - se));
        auto V = Numbers(mlb.substr(seEnd, corr - seEnd));
        auto R = Numbers(mlb.substr(corr + 13, mlb.find('\n', corr + 13) - corr - 13));
        ASSERT_EQ(seValues.size(), static_cast<size_t>(np));
        ASSERT_EQ(V.size(), static_cast<size_t>(np) * np);
        ASSERT_EQ(R.size(), static_cast<size_t>(np) * np);
        ASSERT_EQ(seValues[np - 1], -1) << "alpha has a variance now: pick a case where one is not positive";
        for (int i = 0; i < np; i++) {
            const bool flagged = seValues[i] == -1;
            if (!flagged) {
                EXPECT_NEAR(seValues[i], std::sqrt(V[i * np + i]), 1e-5 + 1e-6 * seValues[i]) << i;
                EXPECT_EQ(R[i * np + i], 1) << i;
            }
            for (int j = 0; j < np; j++) {
                if (flagged || seValues[j] == -1) {
                    EXPECT_EQ(V[i * np + j], -1) << i << " " << j;
                    EXPECT_EQ(R[i * np + j], -1) << i << " " << j;
                } else {
                    EXPECT_LE(std::fabs(R[i * np + j]), 1) << i << " " << j;
                }
            }
        }
    }
}

// A random tree of n tips (names s1..sn) with lengths, by random joining.
std::string RandomTree(int n, std::mt19937& rng) {
    std::vector<std::string> parts;
    for (int i = 1; i <= n; i++) parts.push_back(std::string("s").append(std::to_string(i)).append(":0.05"));
    while (parts.size() > 3) {
        std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
        size_t a = pick(rng), b = pick(rng);
        if (a == b) continue;
        std::string joined = "(";
        joined.append(parts[a]).append(",").append(parts[b]).append("):0.02");
        parts.erase(parts.begin() + std::max(a, b));
        parts.erase(parts.begin() + std::min(a, b));
        parts.push_back(joined);
    }
    std::ostringstream t;
    t << "(" << parts[0] << "," << parts[1] << "," << parts[2] << ");\n";
    return t.str();
}

TEST(EvaluateTrees, ManyParametersAfterTheBranchBlock) {
    // Frequencies for every node of 172 tips: 1 + 3 x 342 parameters after the (fixed) branch lengths.
    const int n = 172;
    std::mt19937 rng(7);
    std::ostringstream seqs;
    seqs << n << " 12\n";
    for (int i = 1; i <= n; i++) {
        seqs << "s" << i << "  ";
        for (int j = 0; j < 12; j++) seqs << "TCAG"[rng() % 4];
        seqs << "\n";
    }
    std::string values = "-1 3";
    for (int i = 0; i < 2 * n - 2; i++) values += " 0.25 0.25 0.25";
    TempDir d;
    WriteFile(d.file("many.phy"), seqs.str());
    WriteFile(d.file("in.vorlik"), values);
    auto r = Fit(d, "woodmouse", RandomTree(n, rng),
                 {4, 1, "seqfile = many.phy\nnhomo = 4\nfix_kappa = 1\nkappa = 3\nfix_blength = 2\n"});
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_TRUE(Holds(r.out, "Time used")) << r.out.substr(r.out.size() - 500);
    std::string mlb = ReadFile(d.file("mlb"));
    EXPECT_TRUE(Holds(mlb, "lnL(ntime:  0  np:1027):")) << mlb.substr(0, 2000);
    EXPECT_EQ(Count(mlb, "\nNode #"), 2 * n - 2);
}

TEST(EvaluateTrees, TreeFilesWithoutAWholeTreeStopTheRun) {
    const std::string primates = ReadFile(Fixture("primates.tre"));
    struct Case {
        std::string trees, message;
    } cases[] = {
        {"(Mouse,Bovine,Lemur,Tarsier",
         "\nError: tree 1 in tree file trees.tre is cut off before its closing "
         "parenthesis.\n"},
        {primates + "(Mouse,(Bovine,Lemur),Tarsier", "\nError: tree 2 in tree file trees.tre is cut off"},
        {"2\n" + primates + "(Mouse,Bovine [a comment that is never closed",
         "\nError: tree 2 in tree file trees.tre is cut off"},
        {"", "\nError: tree file trees.tre is empty.\n"},
        {" \n\n", "\nError: tree file trees.tre is empty.\n"},
    };
    for (const auto& c : cases) {
        TempDir d;
        auto r = Fit(d, "primates", c.trees, {4, 1, ""});
        EXPECT_EQ(r.status, 255) << c.trees;
        EXPECT_TRUE(Holds(r.out, c.message)) << r.out;
        EXPECT_FALSE(Holds(r.out, "end of tree file")) << r.out;
        EXPECT_FALSE(Holds(r.out, "nexus")) << r.out;
    }
}

TEST(EvaluateTrees, NoticesAndLinesOfTheReport) {
    const std::string warning = "Warning: the matrix of second derivatives is not positive definite; the "
                                "standard errors below are unreliable.\n";
    const std::string note = "Note: standard errors need method = 0; method = 1 computes none.\n";
    struct Case {
        const char* data;
        Options o;
        std::vector<std::string> inOut, notInOut; // texts of the main output file
    } cases[] = {
        {"primates", {4, 1, "getSE = 1\nmethod = 1\n"}, {"\n" + note}, {"SEs for parameters", warning}},
        {"primates", {4, 1, "getSE = 1\n"}, {"\nSEs for parameters:\n"}, {warning, note}},
        // On the complete sites the gamma shape ends on its lower bound: the curvature is not positive there.
        {"woodmouse", {4, 4, "getSE = 1\ncleandata = 1\n"}, {"\n" + warning + "SEs for parameters:\n"}, {}},
        // One estimated set of frequencies under REV: their line ends before the rate matrix starts.
        {"primates",
         {7, 1, "nhomo = 1\n"},
         {"\nbase frequency parameters\n  0.", "\nRate parameters:  "},
         {}},
    };
    for (const auto& c : cases) {
        TempDir d;
        auto r = Fit(d, c.data, ReadFile(Fixture(std::string(c.data) + ".tre")), c.o);
        ASSERT_EQ(r.status, 0) << c.o.extra << r.out;
        std::string mlb = ReadFile(d.file("mlb"));
        for (const auto& t : c.inOut) EXPECT_TRUE(Holds(mlb, t)) << c.o.extra << t;
        for (const auto& t : c.notInOut) EXPECT_FALSE(Holds(mlb, t)) << c.o.extra << t;
        if (Holds(mlb, note)) { EXPECT_EQ(Count(r.out, note), 1) << r.out; }
        if (Holds(mlb, warning)) { EXPECT_TRUE(Holds(r.out, warning)) << r.out; }
        size_t freqs = mlb.find("\nbase frequency parameters\n");
        if (freqs != std::string::npos) {
            size_t next = mlb.find('\n', freqs + 27);
            EXPECT_EQ(mlb.compare(next + 1, 16, "Rate parameters:"), 0) << mlb.substr(freqs, 200);
        }
    }
}

// The chain of rate classes (nparK 3) holds the independent classes (nparK 1) as its uniform matrix, so its
// optimum is at least theirs. Fitted from the usual starts it had ended far below (primates -3144.54,
// -2739.40 and -2659.53 with fix_blength 0, 1, 2; woodmouse -1748.47), held on the edge where the last row
// of its doubly stochastic matrix reaches 0.
TEST(EvaluateTrees, AChainOfRateClassesFitsAtLeastAsWellAsIndependentClasses) {
    struct Case {
        const char* data;
        int fixBlength;
    } cases[] = {{"primates", 0}, {"primates", 1}, {"primates", 2}, {"woodmouse", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data << " fix_blength " << c.fixBlength);
        double lnL[2];
        std::string chain;
        for (int k = 0; k < 2; k++) {
            TempDir d;
            const std::string extra = "alpha = 0\nfix_alpha = 1\nnparK = " + std::to_string(k ? 3 : 1) +
                                      "\nfix_blength = " + std::to_string(c.fixBlength) + "\n";
            auto r = Fit(d, c.data, ReadFile(Fixture(std::string(c.data) + ".tre")), {4, 3, extra.c_str()});
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string mlb = ReadFile(d.file("mlb"));
            auto fits = Fits(mlb);
            ASSERT_EQ(fits.size(), 1u);
            lnL[k] = fits[0].lnL;
            if (k) chain = mlb.substr(mlb.find("transition probabilities between rate categories:"));
        }
        EXPECT_GE(lnL[1], lnL[0] - 1e-6);
        // The estimated matrix is doubly stochastic, with no negative entry (printed to 5 decimals).
        std::istringstream in(chain.substr(chain.find('\n')));
        double m[3][3];
        for (auto& row : m)
            for (double& v : row) ASSERT_TRUE(in >> v) << chain;
        for (int i = 0; i < 3; i++) {
            double row = 0, column = 0;
            for (int j = 0; j < 3; j++) {
                EXPECT_GE(m[i][j], 0) << chain;
                row += m[i][j];
                column += m[j][i];
            }
            EXPECT_NEAR(row, 1, 2e-5) << chain;
            EXPECT_NEAR(column, 1, 2e-5) << chain;
        }
    }
}

// Starting values of the chain from "in.vorlik" are not given up for the independent classes: this point of
// woodmouse (lnL about -1747.20) is better than where the fit from the independent classes' optimum ends
// (about -1748.01).
TEST(EvaluateTrees, AChainStartBetterThanTheIndependentClassesIsKept) {
    TempDir d;
    WriteFile(d.file("in.vorlik"),
              "0.0063 0.00384 0.00221 0.00221 0.00278 0.00279 0.00335 0 0 0.0011 0.00111 0.00572 0.00227 "
              "0.00225 0.0011 0.00564 0.00559 0.00225 0.00784 0.0011 0.0011 0.00111 0 0 0.00333 0.00111 "
              "0.01102 22.09668 1e-05 1e-05 -0.34301441 -2.9602936 -4.7063139 2.0718513\n");
    auto r = Fit(d, "woodmouse", ReadFile(Fixture("woodmouse.tre")),
                 {4, 3, "noisy = 1\nalpha = 0\nfix_alpha = 1\nnparK = 3\n"});
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.find("\nlnL0 = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const double start = std::stod(r.out.substr(at + 8));
    ASSERT_GT(start, -1747.5);
    auto fits = Fits(ReadFile(d.file("mlb")));
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_GE(fits[0].lnL, start);
}

TEST(EvaluateTrees, ExampleRunsToTheEndAtTheOptimumOfAnIndependentFit) {
    TempDir d;
    for (const char* f : {"vorlik.ctl", "woodmouse.phy", "woodmouse.tre"})
        std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/" + f, d.file(f));
    auto r = RunProgram(d.path(), VORLIK_EXE, "vorlik.ctl");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    for (const char* text : {"VORLIK in ", "\nns = 15  \tls = 965\n", "Reading seq #15: No1208S     \n",
                             "\r          65 site patterns at 965 sites, ", "\nTime used: "})
        EXPECT_TRUE(Holds(r.out, text)) << text << r.out;
    for (const char* f : {"mlb", "lnf", "rub", "rst", "rst1", "2base.t", "rates"})
        EXPECT_TRUE(std::filesystem::exists(d.file(f))) << f;
    EXPECT_TRUE(Holds(ReadFile(d.file("rub")), "\n\nTREE #  1\n"));
    const std::string mlb = ReadFile(d.file("mlb"));
    // Base frequencies with the N shared out, as an EM over the counts in numpy gives them.
    const std::string inMlb[] = {"\nNo305                          0.3056 0.2620 0.3035 0.1289",
                                 "\n\nHomogeneity statistic: X2 = 0.00190 G = 0.00189 ",
                                 "\n\nAverage" + std::string(23, ' ') +
                                     " 0.306124 0.261308 0.306541 0.126026\n",
                                 "\nTREE #  1:  ",
                                 "  MP score: ",
                                 "\nlnL(ntime: 27  np: 29):",
                                 "\nDetailed output identifying parameters\n"};
    for (const std::string& text : inMlb) EXPECT_TRUE(Holds(mlb, text)) << text << mlb;
    // HKY85 + G4 fitted on the tree's topology by scipy's L-BFGS-B over a plain pruning in numpy, with
    // these frequencies and this program's bounds (tip branches 4e-6, inner ones 1e-8, alpha 0.005):
    // lnL -1745.972763, kappa 22.39, tree length 0.076076; the lnL is flat in alpha below about 0.02.
    auto fits = Fits(mlb);
    ASSERT_EQ(fits.size(), 1u);
    const TreeFit& f = fits[0];
    ASSERT_EQ(f.x.size(), 29u);
    EXPECT_GT(f.lnL, -1745.972763 - 2e-3);
    EXPECT_LT(f.lnL, -1745.972763 + 1e-4);
    EXPECT_NEAR(f.x[27], 22.39, 1e-2 * 22.39);
    EXPECT_NEAR(f.treeLength, 0.076076, 1e-2 * 0.076076);
    EXPECT_LT(f.x[28], 0.02);
}

} // namespace
