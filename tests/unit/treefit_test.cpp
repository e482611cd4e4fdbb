#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lik_fixture.h"
#include "vorlik.h"

namespace {

struct FitResult {
    double f;
    std::vector<double> x;
    int np, status;
};

// HKY85 on woodmouse started from the tree file's lengths and kappa 4, fitted for the given use.
FitResult FitWoodmouse(FitPurpose purpose, int method) {
    liktest::LoadAlignment("woodmouse.phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture("woodmouse.tre")));
    const double pi[4] = {0.3, 0.25, 0.3, 0.15};
    liktest::Model m{HKY85, {pi[0], pi[1], pi[2], pi[3]}, {4}, 1, 0};
    std::vector<double> x = liktest::SetUp(m);
    com.method = method;
    auto xb = std::make_unique<double[][2]>(NP);
    double f = liktest::MinusLnL(x);
    const int status = FitCurrentTree(purpose, nullptr, &f, x.data(), xb.get(), 1e-7);
    return {f, x, com.np, status};
}

// Uses that must run the same optimiser from the same start give the same bits; the tree search takes minB
// for every nonzero method, tree evaluation only for method 1 (method 2 is ming2 there). Tree evaluation
// moves the tree file's lengths of 1e-6 off their bound first, the search leaves them there.
TEST(FitCurrentTree, ChoosesTheOptimiserAndTheStartByUseAndMethod) {
    struct Case {
        FitPurpose a;
        int methodA;
        FitPurpose b;
        int methodB;
        bool same;
    } cases[] = {
        {FitPurpose::TreeEvaluation, 1, FitPurpose::TreeSearch, 3, true},
        {FitPurpose::TreeEvaluation, 2, FitPurpose::TreeEvaluation, 0, true},
        {FitPurpose::TreeEvaluation, 1, FitPurpose::TreeEvaluation, 3, false},
        {FitPurpose::TreeSearch, 0, FitPurpose::TreeEvaluation, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "methods " << c.methodA << " and " << c.methodB);
        FitResult a = FitWoodmouse(c.a, c.methodA), b = FitWoodmouse(c.b, c.methodB);
        ASSERT_EQ(a.np, b.np);
        EXPECT_EQ(liktest::SameBits(a.f, b.f), c.same) << a.f << " " << b.f;
        int sameX = 0;
        for (int i = 0; i < a.np; i++) sameX += liktest::SameBits(a.x[i], b.x[i]);
        if (c.same) {
            EXPECT_EQ(sameX, a.np);
        }
        // Every fit ends near the one optimum.
        EXPECT_NEAR(a.f, b.f, 0.02);
    }
}

// In the tree search, method 2 is minB giving up its rounds after the second for the joint fit, which
// leaves no branch curvature.
TEST(FitCurrentTree, SearchUnderMethodTwoSwitchesToTheJointFit) {
    FitResult r = FitWoodmouse(FitPurpose::TreeSearch, 2);
    for (int i = 0; i < tree.nbranch; i++) EXPECT_EQ(branchVar[i], -1) << i;
    EXPECT_NEAR(r.f, FitWoodmouse(FitPurpose::TreeEvaluation, 0).f, 0.02);
}

// Values from "in.vorlik": only the branch lengths move, and np stays cut to the branch block.
TEST(FitCurrentTree, BranchLengthsAloneKeepTheOtherParameters) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        FitResult r = FitWoodmouse(FitPurpose::TreeSearchBranchLengths, method);
        EXPECT_EQ(r.np, com.ntime);
        EXPECT_EQ(r.x[com.ntime], 4);
        std::vector<double> x = r.x;
        com.np = com.ntime + 1;
        EXPECT_NEAR(liktest::MinusLnL(x), r.f, 1e-6);
        // The full fit, kappa free, is better.
        EXPECT_LT(FitWoodmouse(FitPurpose::TreeSearch, method).f, r.f - 1e-3);
    }
}

} // namespace
