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
    // As in a fresh run: an earlier fit may have switched ming2 to central differences.
    CentralDiffSwitch = 0;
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

// HKY85 with four gamma categories and a free shape on a fixture alignment and its tree: kappa 2 and shape
// 0.5 to start, the tree's lengths, the frequencies counted from the data.
std::vector<double> SetUpFreeShape(const std::string& data, const double (&pi)[4], int method) {
    liktest::LoadAlignment(data + ".phy");
    liktest::ReadTreeText(testutil::ReadFile(testutil::Fixture(data + ".tre")));
    liktest::Model m{HKY85, {pi[0], pi[1], pi[2], pi[3]}, {2}, 4, 0.5};
    std::vector<double> x = liktest::SetUp(m);
    com.fix_alpha = 0;
    com.nAlphaPar = 1;
    // Before the layout: method 1 keeps the conditional vectors per category.
    com.method = method;
    const std::vector<double> lengths(x.begin(), x.begin() + com.ntime);
    int fromfile = 0;
    InitParameters(x.data(), &fromfile);
    std::copy(lengths.begin(), lengths.end(), x.begin());
    x[com.np - 1] = 0.5;
    SetConPPointers();
    // As in a fresh run: an earlier fit may have switched ming2 to central differences.
    CentralDiffSwitch = 0;
    EnlargeSpace(static_cast<int64_t>(com.np) * (2 * com.np + 11) * 8);
    return x;
}

// The optimiser that FitCurrentTree runs for the tree search, alone.
int OptimiserAlone(std::vector<double>& x, double xb[][2], double* f) {
    SetParBounds(com.np, xb);
    *f = liktest::MinusLnL(x);
    nFunCalls = 0;
    if (com.method) return minB(nullptr, f, x.data(), xb, 1e-7, com.space);
    const BranchGradientScope branchGradients(com.lnLFunc);
    return ming2(nullptr, f, com.lnLFunc, nullptr, x.data(), xb, com.space, 1e-7, com.np);
}

// The counts of T, C, A and G in shapefloor.phy (19 x 1400).
constexpr double ShapeFloorPi[4] = {7950. / 26600, 7251. / 26600, 7458. / 26600, 3941. / 26600};
// The frequencies of woodmouse.phy as ml-fixed-tree.tsv gives them.
constexpr double WoodmousePi[4] = {0.3061238692, 0.2613082811, 0.3065414057, 0.1260264440};

// IQ-TREE 2.0.7 (-te shapefloor.tre -m HKY+G4 --epsilon 1e-6 -blmin 1e-8 -blmax 100 --alpha-min 0.001):
// the sum of its site lnLs -3110.15987 at shape 0.0953.
constexpr double ShapeFloorMinusLnL = 3110.15987, ShapeFloorShape = 0.0953;

// The optimisers alone stop on the flat stretch from this start; the fit of the tree search, like that of
// tree evaluation, leaves it for the maximum inside. Method 0 may stay up to 0.006 short by its tip bound.
TEST(FitCurrentTree, AShapeByItsLowerBoundIsCheckedAgainstLargerOnes) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        std::vector<double> x = SetUpFreeShape("shapefloor", ShapeFloorPi, method);
        auto xb = std::make_unique<double[][2]>(NP);
        double f;
        OptimiserAlone(x, xb.get(), &f);
        EXPECT_LE(x[com.np - 1], 0.025);
        EXPECT_GT(f, ShapeFloorMinusLnL + 0.05);

        for (FitPurpose purpose : {FitPurpose::TreeSearch, FitPurpose::TreeEvaluation}) {
            x = SetUpFreeShape("shapefloor", ShapeFloorPi, method);
            f = liktest::MinusLnL(x);
            FitCurrentTree(purpose, nullptr, &f, x.data(), xb.get(), 1e-7);
            EXPECT_NEAR(f, ShapeFloorMinusLnL, 0.01);
            EXPECT_NEAR(x[com.np - 1], ShapeFloorShape, 0.02 * ShapeFloorShape);
            // The estimates and the value kept belong to one fit.
            EXPECT_NEAR(liktest::MinusLnL(x), f, 1e-6);
        }
    }
}

// woodmouse's best shape lies on its bound: the check finds nothing there, leaves the fit as the optimiser
// gave it, bit for bit, and costs six rungs of the ladder and one call back at the fit.
TEST(FitCurrentTree, AShapeWhoseOptimumIsOnTheBoundStaysThere) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        std::vector<double> alone = SetUpFreeShape("woodmouse", WoodmousePi, method);
        auto xb = std::make_unique<double[][2]>(NP);
        double fAlone;
        const int statusAlone = OptimiserAlone(alone, xb.get(), &fAlone);
        const int callsAlone = nFunCalls;
        ASSERT_LE(alone[com.np - 1], 0.025);

        std::vector<double> x = SetUpFreeShape("woodmouse", WoodmousePi, method);
        double f = liktest::MinusLnL(x);
        EXPECT_EQ(FitCurrentTree(FitPurpose::TreeSearch, nullptr, &f, x.data(), xb.get(), 1e-7), statusAlone);
        EXPECT_EQ(nFunCalls, callsAlone + 7);
        EXPECT_TRUE(liktest::SameBits(f, fAlone)) << f << " " << fAlone;
        for (int i = 0; i < com.np; i++) EXPECT_TRUE(liktest::SameBits(x[i], alone[i])) << i;
    }
}

} // namespace
