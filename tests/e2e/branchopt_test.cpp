#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Fixture;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

struct Fitted {
    double lnL = NAN;
    std::vector<double> x;
    std::string rst2;
};

// One runmode 0 fit of a fixture alignment on its tree under HKY85, with a free gamma shape when ncatG > 1.
Fitted FitWithMethod(const std::string& data, int ncatG, int method, int getSE = 0) {
    TempDir d;
    std::filesystem::copy_file(Fixture(data + ".phy"), d.file("seq.phy"));
    std::filesystem::copy_file(Fixture(data + ".tre"), d.file("tree.tre"));
    std::ostringstream ctl;
    ctl << "seqfile = seq.phy\ntreefile = tree.tre\noutfile = mlb\nnoisy = 0\nverbose = 0\nrunmode = 0\n"
        << "model = 4\nfix_kappa = 0\nkappa = 2\nncatG = " << ncatG << "\n"
        << (ncatG > 1 ? "fix_alpha = 0\nalpha = 0.5\n" : "fix_alpha = 1\nalpha = 0\n")
        << "fix_blength = 1\ngetSE = " << getSE << "\nRateAncestor = 0\nmethod = " << method << "\n";
    WriteFile(d.file("c.ctl"), ctl.str());
    const testutil::RunResult r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
    EXPECT_EQ(r.status, 0) << r.out;
    Fitted f;
    std::istringstream in(ReadFile(d.file("mlb")));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("lnL(", 0) != 0) continue;
        f.lnL = std::stod(line.substr(line.find("):") + 2));
        std::getline(in, line); // the branch pairs
        std::getline(in, line);
        std::istringstream values(line);
        for (double v; values >> v;) f.x.push_back(v);
        break;
    }
    EXPECT_FALSE(std::isnan(f.lnL)) << r.out;
    if (getSE == 2) f.rst2 = ReadFile(d.file("rst2"));
    return f;
}

// Methods 1 and 3 against method 0 on one alignment: the same log-likelihood within tolerance, and the same
// estimates to the printed digits (5 decimals) up to a relative 1e-3.
void ExpectSameFit(const std::string& data, int ncatG, double tolerance) {
    const Fitted joint = FitWithMethod(data, ncatG, 0);
    for (int method : {1, 3}) {
        SCOPED_TRACE(testing::Message() << data << " method " << method);
        const Fitted f = FitWithMethod(data, ncatG, method);
        EXPECT_NEAR(f.lnL, joint.lnL, tolerance);
        ASSERT_EQ(f.x.size(), joint.x.size());
        for (size_t i = 0; i < f.x.size(); i++)
            EXPECT_NEAR(f.x[i], joint.x[i], 1e-3 * std::fabs(joint.x[i]) + 2e-5) << "estimate " << i;
    }
}

TEST(BranchMethods, PrimatesWithGammaAgreeWithTheJointFit) {
    ExpectSameFit("primates", 4, 1e-3);
}

TEST(BranchMethods, LaurasiatherianAgreesWithTheJointFit) {
    ExpectSameFit("laurasiatherian", 1, 1e-3);
}

// Two woodmouse tips (No306, No1007S) have length 0 at the maximum, which method 0 may only approach to its
// lower bound of 4e-6 on tip branches, while the Newton steps go down to 1e-8; that costs method 0 about
// 0.007 in lnL, so methods 1 and 3 may be that much better but never worse.
TEST(BranchMethods, WoodmouseWithGammaAgreesWithTheJointFitUpToItsTipBound) {
    const Fitted joint = FitWithMethod("woodmouse", 4, 0);
    for (int method : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        const Fitted f = FitWithMethod("woodmouse", 4, method);
        EXPECT_GT(f.lnL, joint.lnL - 1e-4);
        EXPECT_LT(f.lnL, joint.lnL + 0.01);
        ASSERT_EQ(f.x.size(), joint.x.size());
        for (size_t i = 0; i < f.x.size(); i++)
            EXPECT_NEAR(f.x[i], joint.x[i], 1e-3 * std::fabs(joint.x[i]) + 2e-5) << "estimate " << i;
    }
}

// The values after a heading of rst2, up to the end of the file.
std::vector<double> ValuesAfter(const std::string& rst2, const std::string& heading) {
    std::vector<double> v;
    const size_t at = rst2.find(heading);
    if (at == std::string::npos) return v;
    std::istringstream in(rst2.substr(at + heading.size()));
    for (double d; in >> d;) v.push_back(d);
    return v;
}

// The curvature of each branch with the others fixed, which methods 1 and 3 write into rst2, is the diagonal
// of the Hessian that method 0 takes numerically (to two units of the printed last digit and 0.5%); branches
// at zero get the fallback instead and are skipped.
TEST(BranchMethods, Rst2HoldsTheDiagonalOfTheHessian) {
    const Fitted joint = FitWithMethod("primates", 4, 0, 2);
    const std::vector<double> H = ValuesAfter(joint.rst2, "HessianMatrix:");
    const size_t ntime = 25;
    ASSERT_EQ(H.size(), ntime * ntime);
    for (int method : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        const Fitted f = FitWithMethod("primates", 4, method, 2);
        EXPECT_EQ(f.rst2.find("HessianMatrix"), std::string::npos);
        const std::vector<double> diagonal = ValuesAfter(f.rst2, "HessianDiagonal:");
        ASSERT_EQ(diagonal.size(), ntime);
        for (size_t i = 0; i < ntime; i++) {
            if (f.x[i] < 1e-4) continue;
            EXPECT_NEAR(diagonal[i], H[i * ntime + i], 0.005 * H[i * ntime + i] + 0.002) << "branch " << i;
        }
    }
}

} // namespace
