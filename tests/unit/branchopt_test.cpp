#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lik_fixture.h"
#include "vorlik.h"

namespace {

// Frequencies T C A G of the fits below; A 0.3, C 0.25, G 0.15, T 0.3 in the order of the R package.
const double kSkewed[4] = {0.3, 0.25, 0.3, 0.15};

// A data set and model for the branch-length routines.
struct Fit {
    std::string data, tree; // fixture names, or the texts themselves
    int model;
    std::vector<double> rates; // rate-matrix block
    int K;
    double alpha;
    int method; // 1 keeps the conditional probabilities per category
    bool freeAlpha;
    int Mgene;
    int nhomo = 0;
    bool fixKappa = false;
    int nparK = 0;
};

// Reads the data and the tree and sets up the parameters as tree evaluation does before optimising.
std::vector<double> Load(const Fit& f) {
    if (f.data.find('\n') != std::string::npos)
        liktest::LoadAlignmentText(f.data);
    else
        liktest::LoadAlignment(f.data + ".phy");
    liktest::ReadTreeText(f.tree.find('(') != std::string::npos
                              ? f.tree
                              : testutil::ReadFile(testutil::Fixture(f.tree + ".tre")));
    com.method = f.method;
    com.Mgene = f.Mgene;
    for (int g = 0; g < com.ngene; g++)
        for (int j = 0; j < 4; j++) com.geneFreqs[g][j] = f.model == K80 ? 0.25 : kSkewed[j];
    liktest::Model m{f.model, {}, f.rates, f.K, f.alpha};
    for (int j = 0; j < 4; j++) m.pi[j] = f.model == JC69 || f.model == K80 ? 0.25 : kSkewed[j];
    std::vector<double> x = liktest::SetUp(m);
    if (f.freeAlpha || f.nhomo || f.fixKappa || f.nparK) {
        // Options SetUp does not take: set them and lay out the parameters again.
        com.fix_alpha = !f.freeAlpha;
        com.nAlphaPar = f.freeAlpha;
        if (f.nhomo) com.nhomo = f.nhomo;
        if (f.fixKappa) com.fix_kappa = 1;
        // Free category rates and proportions, from the starting values InitParameters gives them.
        if (f.nparK) com.nparK = f.nparK;
        int fromfile = 0;
        std::vector<double> lengths(x.begin(), x.begin() + com.ntime);
        InitParameters(x.data(), &fromfile);
        std::copy(lengths.begin(), lengths.end(), x.begin());
        const int r0 = com.ntime + com.nGeneRate;
        // Under a kappa per branch, kappas that differ from branch to branch.
        for (int i = 0; i < com.nrate; i++)
            x[r0 + i] = f.rates[i % f.rates.size()] * (f.nhomo == 2 ? 1 + 0.1 * (i % 7) : 1);
        if (f.freeAlpha) x[com.np - 1] = f.alpha;
        SetConPPointers();
    }
    EnlargeSpace(static_cast<int64_t>(com.np) * (2 * com.np + 11) * 8);
    return x;
}

// Puts the root at the lower end of branch i with every vector current, as minbranches does.
std::pair<int, int> RerootAtBranch(std::vector<double>& x, int i) {
    liktest::MinusLnL(x);
    std::memset(com.conPValid, 1, static_cast<size_t>(tree.nnode));
    const int a = tree.branches[i][0], b = tree.branches[i][1];
    MoveRoot(b);
    UpdateConP(x.data(), a);
    return {a, b};
}

void UndoReroot(int root) {
    MoveRoot(root);
    std::memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
}

std::string ScaledAlignment(int ns, int ls) {
    std::mt19937 gen(7);
    std::string text = std::to_string(ns) + " " + std::to_string(ls) + "\n";
    std::string ancestor;
    for (int j = 0; j < ls; j++) ancestor += "TCAG"[gen() % 4];
    for (int i = 0; i < ns; i++) {
        std::string s = ancestor;
        for (int j = 0; j < ls; j++)
            if (gen() % 5 == 0) s[j] = "TCAG"[gen() % 4];
        text.append("S").append(std::to_string(i + 1)).append("  ").append(s).append("\n");
    }
    return text;
}

// A caterpillar: the clade of the first 101 tips is one scaled node, and the one above it again.
std::string Caterpillar(int ns) {
    const std::string t = testutil::CaterpillarClade(ns - 2, 0.05, 0.02, 1, "S");
    return "(" + t + ":0.02,S" + std::to_string(ns - 1) + ":0.05,S" + std::to_string(ns) + ":0.05);";
}

// The same caterpillar rooted: the root's two sons are the clade of the first ns - 2 tips and a cherry.
std::string RootedCaterpillar(int ns) {
    const std::string t = testutil::CaterpillarClade(ns - 2, 0.05, 0.02, 1, "S");
    return "(" + t + ":0.02,(S" + std::to_string(ns - 1) + ":0.05,S" + std::to_string(ns) + ":0.05):0.03);";
}

// Two genes of the primate fragment, each with its own kappa.
std::string TwoGenePrimates() {
    std::string text = testutil::ReadFile(testutil::Fixture("primates.phy"));
    const size_t eol = text.find('\n');
    return text.substr(0, eol) + " G\nG2 120 112" + text.substr(eol);
}

// Built on first use: the fixture paths are not there during static initialisation.
std::vector<Fit> OneBranchFits() {
    return {
        {"woodmouse", "woodmouse", HKY85, {4}, 1, 0, 0, false, 0},
        {"primates", "primates", REV, {4, 0.8, 0.6, 1.2, 0.5}, 1, 0, 0, false, 0},
        {"laurasiatherian", "laurasiatherian", TN93, {5, 3}, 1, 0, 0, false, 0},
        {"woodmouse", "woodmouse", F84, {2}, 4, 0.5, 1, false, 0},
        {"laurasiatherian", "laurasiatherian", HKY85, {4}, 5, 1.3, 1, false, 0},
        {ScaledAlignment(130, 40), Caterpillar(130), HKY85, {3}, 4, 0.7, 1, false, 0},
        {ScaledAlignment(130, 40), RootedCaterpillar(130), HKY85, {3}, 1, 0, 0, false, 0},
        {ScaledAlignment(130, 40), RootedCaterpillar(130), HKY85, {3}, 4, 0.7, 1, false, 0},
        {TwoGenePrimates(), "primates", K80, {2, 7}, 1, 0, 0, false, 3},
        {TwoGenePrimates(), "primates", HKY85, {2, 7}, 4, 0.8, 1, false, 4},
        {"woodmouse", "woodmouse", HKY85, {3}, 1, 0, 1, false, 0, 2},
        {"primates", "primates", K80, {3}, 4, 0.5, 1, false, 0, 2},
    };
}

// With the root at the lower end of a branch, the one-branch functions give the objective's value at the
// branch's length and at other lengths, and their derivatives are those of that function; the per-category
// vectors and scale logs are back in place after every call.
TEST(OneBranchFunctions, AgreeWithTheObjectiveAndItsNumericalDerivatives) {
    for (const Fit& f : OneBranchFits()) {
        SCOPED_TRACE(testing::Message()
                     << (f.data.size() < 20 ? f.data : "inline data") << " " << ModelNames[f.model]
                     << " K=" << f.K << " Mgene=" << f.Mgene << " nhomo=" << f.nhomo);
        std::vector<double> x = Load(f);
        const bool categories = com.conPPerCategory != 0;
        ASSERT_EQ(categories, f.method == 1 && f.K > 1);
        if (f.tree.find('(') != std::string::npos) { ASSERT_GT(com.nScaledNodes, 0); }
        std::vector<double> work(BranchSpaceDoubles());
        // One branch above a tip and one above an internal node.
        std::vector<int> picks;
        for (int want = 0; want < 2; want++)
            for (int i = 0; i < tree.nbranch; i++)
                if ((tree.branches[i][1] < com.ns) == (want == 0)) {
                    picks.push_back(i);
                    break;
                }
        for (int i : picks) {
            SCOPED_TRACE(testing::Message() << "branch " << i);
            const int root = tree.root;
            std::vector<double*> pointers(tree.nnode);
            for (int k = 0; k < tree.nnode; k++) pointers[k] = nodes[k].conP;
            double* scaleLog = com.scaleLog;
            const double L = liktest::MinusLnL(x);
            auto [a, b] = RerootAtBranch(x, i);
            auto value = [&](double t) {
                double l;
                if (categories)
                    lfunt_SiteClass(t, a, b, x.data(), &l, work.data());
                else
                    lfunt(t, a, b, x.data(), &l, work.data());
                return l;
            };
            const double t = nodes[a].branch, t2 = 1.7 * t + 0.003;
            double l, dl, ddl;
            if (categories)
                lfuntdd_SiteClass(t, a, b, x.data(), &l, &dl, &ddl, work.data());
            else
                lfuntdd(t, a, b, x.data(), &l, &dl, &ddl, work.data());
            EXPECT_NEAR(value(t), L, 1e-9 * L);
            EXPECT_NEAR(l, L, 1e-9 * L);
            const double h = 1e-5 * (t + 1e-3);
            const double lp = value(t + h), lm = value(t - h);
            EXPECT_NEAR(dl, (lp - lm) / (2 * h), 1e-5 * (std::fabs(dl) + 1));
            // The curvature against the slope, itself checked above: a second difference of l is too noisy.
            double lx, dlp, dlm, ddlx;
            if (categories) {
                lfuntdd_SiteClass(t + h, a, b, x.data(), &lx, &dlp, &ddlx, work.data());
                lfuntdd_SiteClass(t - h, a, b, x.data(), &lx, &dlm, &ddlx, work.data());
            } else {
                lfuntdd(t + h, a, b, x.data(), &lx, &dlp, &ddlx, work.data());
                lfuntdd(t - h, a, b, x.data(), &lx, &dlm, &ddlx, work.data());
            }
            EXPECT_NEAR(ddl, (dlp - dlm) / (2 * h), 1e-5 * (std::fabs(ddl) + 1));
            const double l2 = value(t2);
            for (int k = 0; k < tree.nnode; k++) EXPECT_EQ(nodes[k].conP, pointers[k]) << "node " << k;
            EXPECT_EQ(com.scaleLog, scaleLog);

            UndoReroot(root);
            const double saved = x[i];
            x[i] = t2;
            EXPECT_NEAR(liktest::MinusLnL(x), l2, 1e-9 * L);
            x[i] = saved;
        }
    }
}

} // namespace

namespace {

using Bounds = std::vector<std::array<double, 2>>;

double (*BoundsOf(Bounds& b))[2] {
    return reinterpret_cast<double(*)[2]>(b.data());
}

Bounds ParameterBounds() {
    Bounds b(com.np);
    SetParBounds(com.np, BoundsOf(b));
    return b;
}

std::vector<std::pair<int, int>> BranchList() {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < tree.nbranch; i++) v.emplace_back(tree.branches[i][0], tree.branches[i][1]);
    return v;
}

double TreeLength(const std::vector<double>& x) {
    double s = 0;
    for (int i = 0; i < com.ntime; i++) s += x[i];
    return s;
}

// Branch lengths alone (no other free parameter): one set of branch rounds reaches the maximum that R's
// phangorn 2.11.1 finds (optim.pml with optEdge only, epsilon 1e-12, the same frequencies and fixed kappa
// and shape); the tree, its rooting and the per-category layout are as before, and the curvature of every
// branch is the second derivative of -lnL in its length, kept apart from the optimiser's work space.
TEST(BranchLengthsAlone, ReachTheMaximumOfAnIndependentProgram) {
    struct Case {
        Fit fit;
        double lnL, treeLength;
    };
    const Case cases[] = {
        {{"woodmouse", "woodmouse", JC69, {}, 1, 0, 1, false, 0}, -1856.0555874146, 0.07148688364},
        {{"primates", "primates", JC69, {}, 1, 0, 1, false, 0}, -3092.12093538849, 4.402414352},
        {{"woodmouse", "woodmouse", HKY85, {4}, 4, 0.5, 1, false, 0, 0, true},
         -1764.15863194634,
         0.07319005825},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fit.data << " " << ModelNames[c.fit.model] << " K=" << c.fit.K);
        std::vector<double> x = Load(c.fit);
        ASSERT_EQ(com.np, com.ntime);
        Bounds xb = ParameterBounds();
        const auto branches = BranchList();
        const int root = tree.root;
        std::vector<double*> pointers(tree.nnode);
        for (int k = 0; k < tree.nnode; k++) pointers[k] = nodes[k].conP;
        FILE* fout = tmpfile();
        double lnL = 0;
        EXPECT_EQ(minB(fout, &lnL, x.data(), BoundsOf(xb), 1e-7, com.space), 0);
        const std::string rounds = testutil::Contents(fout);
        EXPECT_EQ(std::count(rounds.begin(), rounds.end(), '\n'), 1);
        EXPECT_EQ(rounds.rfind("   1 ", 0), 0u) << rounds;

        EXPECT_NEAR(-lnL, c.lnL, 1e-5);
        EXPECT_NEAR(TreeLength(x), c.treeLength, 1e-6 * c.treeLength);
        EXPECT_EQ(tree.root, root);
        EXPECT_EQ(BranchList(), branches);
        for (int k = 0; k < tree.nnode; k++) {
            EXPECT_EQ(com.conPValid[k], 0);
            EXPECT_EQ(nodes[k].conP, pointers[k]);
        }
        EXPECT_EQ(liktest::MinusLnL(x), lnL);

        std::vector<double> curvature(branchVar, branchVar + tree.nbranch);
        std::fill(com.spaceStore.begin(), com.spaceStore.end(), -7.0);
        const double q = 0.25 / com.ls, fallback = (1 - q) * q / com.ls;
        for (int i = 0; i < tree.nbranch; i++) {
            EXPECT_EQ(branchVar[i], curvature[i]);
            if (x[i] <= 1e-6) {
                EXPECT_EQ(branchVar[i], fallback) << "branch " << i;
                continue;
            }
            const double t = x[i], h = 1e-3 * t;
            x[i] = t + h;
            const double fp = liktest::MinusLnL(x);
            x[i] = t - h;
            const double fm = liktest::MinusLnL(x);
            x[i] = t;
            EXPECT_NEAR(branchVar[i], (fp - 2 * lnL + fm) / (h * h), 2e-3 * branchVar[i]) << "branch " << i;
        }
    }
}

// From one start, branch lengths one at a time with the other parameters alternating (method 1) or
// nested (method 3) reach the optimum of all parameters jointly; the joint fit is given the same lower
// bound on tip branches as the Newton steps, so that the three solve the same problem.
TEST(BranchLengthsOneAtATime, ReachTheJointOptimum) {
    struct Case {
        Fit fit;
        std::vector<int> methods;
    };
    const Case cases[] = {
        {{"woodmouse", "woodmouse", HKY85, {2}, 4, 0.5, 1, true, 0}, {1, 3}},
        {{"primates", "primates", HKY85, {2}, 4, 0.5, 1, true, 0}, {1, 3}},
        {{"laurasiatherian", "laurasiatherian", F84, {3}, 1, 0, 1, false, 0}, {1}},
    };
    for (const auto& [f, methods] : cases) {
        SCOPED_TRACE(testing::Message() << f.data << " " << ModelNames[f.model] << " K=" << f.K);
        std::vector<double> x0 = Load(f), joint = x0;
        Bounds xb = ParameterBounds();
        for (int i = 0; i < com.ntime; i++) xb[i][0] = 1e-8;
        double lnL0 = 0;
        ming2(nullptr, &lnL0, com.lnLFunc, nullptr, joint.data(), BoundsOf(xb), com.space, 1e-8, com.np);
        for (int method : methods) {
            SCOPED_TRACE(testing::Message() << "method " << method);
            std::vector<double> x = Load(f);
            xb = ParameterBounds();
            double lnL = 0;
            if (method == 1)
                EXPECT_EQ(minB(nullptr, &lnL, x.data(), BoundsOf(xb), 1e-7, com.space), 0);
            else
                EXPECT_EQ(minB2(nullptr, &lnL, x.data(), BoundsOf(xb), 1e-7, com.space), 0);
            EXPECT_NEAR(lnL, lnL0, 1e-3);
            EXPECT_LT(lnL, lnL0 + 1e-5);
            for (int i = 0; i < com.np; i++)
                EXPECT_NEAR(x[i], joint[i], 2e-3 * joint[i] + 2e-5) << "parameter " << i;
        }
    }
}

// The alignment with every site of one sequence unknown.
std::string WithoutData(const std::string& fixture, int seq) {
    std::string text = testutil::ReadFile(testutil::Fixture(fixture));
    size_t line = 0;
    for (int i = 0; i <= seq; i++) line = text.find('\n', line) + 1;
    const size_t start = text.find_first_not_of(' ', text.find("  ", line)), end = text.find('\n', start);
    for (size_t j = start; j < end; j++) text[j] = 'N';
    return text;
}

// The data say nothing about the branch of a tip whose sequence is all unknown: its length stays while the
// others are optimised, instead of following the rounding noise of a slope that is zero.
TEST(BranchLengthsOneAtATime, LeaveABranchWithoutInformationAlone) {
    std::vector<double> x = Load({WithoutData("primates.phy", 3), "primates", HKY85, {4}, 1, 0, 1, false, 0});
    const int b = nodes[3].ibranch;
    const double before = x[b];
    Bounds xb = ParameterBounds();
    double lnL = 0;
    EXPECT_EQ(minB(nullptr, &lnL, x.data(), BoundsOf(xb), 1e-7, com.space), 0);
    EXPECT_EQ(x[b], before);
    EXPECT_TRUE(std::isfinite(lnL));
    EXPECT_EQ(liktest::MinusLnL(x), lnL);
    const double q = 0.25 / com.ls;
    EXPECT_EQ(branchVar[b], (1 - q) * q / com.ls);
}

// A site whose likelihood is zero at the length asked for (a tip with A on a branch of length 0 against
// two C tips) is floored in the value and left out of the derivatives, which stay finite.
TEST(OneBranchFunctions, FloorASiteLikelihoodOfZero) {
    std::vector<double> x =
        Load({"3 4\nA  AAAA\nB  CAAA\nC  CAAA\n", "(A:0.1,B:0,C:0);", JC69, {}, 1, 0, 0, false, 0});
    ASSERT_EQ(com.npatt, 2);
    std::vector<double> work(BranchSpaceDoubles());
    auto [a, b] = RerootAtBranch(x, nodes[0].ibranch);
    ASSERT_EQ(b, 0);
    double l, dl, ddl, l0;
    lfuntdd(0, a, b, x.data(), &l, &dl, &ddl, work.data());
    lfunt(0, a, b, x.data(), &l0, work.data());
    EXPECT_NEAR(l, 500 + 3 * std::log(4.0), 1e-9);
    EXPECT_EQ(l, l0);
    EXPECT_TRUE(std::isfinite(dl));
    EXPECT_TRUE(std::isfinite(ddl));
}

// Vectors no data can give (a side's values a 1e300 times too large, so that site likelihoods come out far
// above 1) make the branch length a point outside the model: the one-branch functions refuse it and give no
// slope to step along.
TEST(OneBranchFunctions, RefuseALengthWhereASiteLikelihoodComesOutAboveOne) {
    for (int K : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "K=" << K);
        std::vector<double> x = Load({"woodmouse", "woodmouse", HKY85, {4}, K, 0.5, 1, false, 0});
        std::vector<double> work(BranchSpaceDoubles());
        const int root = tree.root;
        auto [a, b] = RerootAtBranch(x, 3);
        ASSERT_GE(a, com.ns);
        const double t = nodes[a].branch;
        double l, dl = 1, ddl = 1;
        const auto value = [&] {
            if (K == 1)
                lfunt(t, a, b, x.data(), &l, work.data());
            else
                lfunt_SiteClass(t, a, b, x.data(), &l, work.data());
            return l;
        };
        ASSERT_TRUE(std::isfinite(value()));
        ASSERT_LT(l, InvalidPointValue);
        const int64_t slice = static_cast<int64_t>(com.npatt) * 4, stride = K == 1 ? 0 : ConPBlockStride();
        for (int ir = 0; ir < K; ir++)
            for (int64_t k = 0; k < slice; k++) nodes[a].conP[ir * stride + k] *= 1e300;
        EXPECT_EQ(value(), InvalidPointValue);
        if (K == 1)
            lfuntdd(t, a, b, x.data(), &l, &dl, &ddl, work.data());
        else
            lfuntdd_SiteClass(t, a, b, x.data(), &l, &dl, &ddl, work.data());
        EXPECT_EQ(l, InvalidPointValue);
        EXPECT_EQ(dl, 0);
        EXPECT_EQ(ddl, 0);
        UndoReroot(root);
    }
}

// With method 2 (tree search) minB gives up the alternation after its second round for the joint fit,
// whose branches have no curvature of their own.
TEST(BranchLengthsOneAtATime, SwitchToTheJointFitUnderMethod2) {
    const Fit f{"primates", "primates", HKY85, {4}, 1, 0, 1, false, 0};
    std::vector<double> x = Load(f);
    Bounds xb = ParameterBounds();
    double lnL1 = 0;
    minB(nullptr, &lnL1, x.data(), BoundsOf(xb), 1e-7, com.space);
    Fit f2 = f;
    f2.method = 2;
    x = Load(f2);
    FILE* fout = tmpfile();
    double lnL2 = 0;
    EXPECT_EQ(minB(fout, &lnL2, x.data(), BoundsOf(xb), 1e-7, com.space), 0);
    const std::string rounds = testutil::Contents(fout);
    EXPECT_EQ(std::count(rounds.begin(), rounds.end(), '\n'), 2);
    EXPECT_NEAR(lnL2, lnL1, 1e-3);
    for (int i = 0; i < tree.nbranch; i++) EXPECT_EQ(branchVar[i], -1) << "branch " << i;
}

// Four unrelated sequences: the likelihood grows with the tip lengths, whose optimum is the end of the
// Newton range, 50. A start beyond either end (a length of 86.55 from elsewhere, one of 0) is first put on
// that end, since no Newton step could bring it back; the fit is then the one from a start inside.
TEST(BranchLengthsOneAtATime, BringLengthsFromBeyondTheirRangeInside) {
    const std::string data = testutil::RandomAlignment(4, 300, 17, testutil::Bases::Uniform);
    const auto fit = [&](const std::string& tree) {
        std::vector<double> x = Load({data, tree, JC69, {}, 4, 0.2, 1, false, 0});
        Bounds xb = ParameterBounds();
        double lnL = 0;
        EXPECT_EQ(minB(nullptr, &lnL, x.data(), BoundsOf(xb), 1e-7, com.space), 0);
        for (int i = 0; i < com.ntime; i++) {
            EXPECT_GE(x[i], 1e-8) << tree << " branch " << i;
            EXPECT_LE(x[i], 50) << tree << " branch " << i;
        }
        return std::make_pair(lnL, x);
    };
    const auto [inside, xInside] = fit("((s1:1,s2:1):0.1,s3:1,s4:1);");
    for (int i = 0; i < com.ntime; i++)
        if (tree.branches[i][1] < com.ns) { EXPECT_EQ(xInside[i], 50) << "tip branch " << i; }
    const auto [outside, xOutside] = fit("((s1:86.55,s2:1):0,s3:70,s4:1);");
    EXPECT_NEAR(outside, inside, 1e-6);
    for (int i = 0; i < com.ntime; i++) EXPECT_NEAR(xOutside[i], xInside[i], 1e-4) << "branch " << i;
}

// At a point outside a rate-class model (the last class rate would be negative) the objective refuses
// the point; the branch lengths are not fitted to it, so that the optimiser above sees the refusal.
TEST(BranchLengthsOneAtATime, LeaveBranchesAloneAtAPointOutsideTheModel) {
    std::vector<double> x = Load({"primates", "primates", HKY85, {4}, 4, 0.5, 1, false, 0});
    com.nparK = 2;
    std::vector<double> lengths(x.begin(), x.begin() + com.ntime);
    int fromfile = 0;
    InitParameters(x.data(), &fromfile);
    std::copy(lengths.begin(), lengths.end(), x.begin());
    SetConPPointers();
    const int K = com.ncatG, c0 = com.np - 2 * (K - 1);
    for (int k = 0; k < K - 1; k++) x[c0 + k] = 3;
    ASSERT_EQ(liktest::MinusLnL(x), InvalidPointValue);
    const int ntime = com.ntime;
    com.ntime = 0;
    com.fix_blength = 2;
    EXPECT_EQ(minbranches(x.data() + ntime, -1), InvalidPointValue);
    com.ntime = ntime;
    com.fix_blength = 1;
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) { EXPECT_EQ(nodes[i].branch, lengths[nodes[i].ibranch]) << "node " << i; }
}

// Under a kappa per branch the kappa moves with its branch when the tree is re-rooted; branches of equal
// length (a tree file with every length 0.1) must not share a transition matrix across re-rootings, neither
// at the new root nor back at the old one.
TEST(OneBranchFunctions, KeepEachBranchItsOwnKappa) {
    std::string equal = testutil::ReadFile(testutil::Fixture("primates.tre"));
    for (size_t p = equal.find(':'); p != std::string::npos; p = equal.find(':', p + 1))
        equal.replace(p + 1, equal.find_first_of(",)", p) - p - 1, "0.1");
    std::vector<double> x = Load({"primates", equal, HKY85, {2}, 1, 0, 1, false, 0, 2});
    std::vector<double> work(BranchSpaceDoubles());
    for (int i = 0; i < tree.nbranch; i++) {
        const double L = liktest::MinusLnL(x);
        const int root = tree.root;
        auto [a, b] = RerootAtBranch(x, i);
        double l;
        lfunt(nodes[a].branch, a, b, x.data(), &l, work.data());
        UndoReroot(root);
        EXPECT_NEAR(l, L, 1e-9 * L) << "branch " << i;
    }
}

} // namespace

namespace {

// The alignment with an ambiguity (R, N or a gap) at every 11th character of the sequences.
std::string WithAmbiguities(std::string text) {
    const char codes[] = "RN-";
    int k = 0;
    for (size_t p = text.find('\n') + 1; p < text.size(); p++) {
        if (text[p] == '\n' || text[p - 1] == 'S') continue;
        const size_t eol = text.find('\n', p);
        for (p = text.find("  ", p) + 2; p < eol; p++)
            if (++k % 11 == 0) text[p] = codes[(k / 11) % 3];
    }
    return text;
}

// Under method 0, with the trial points of a gradient: clean (primates, the generated alignments) and
// unclean data (woodmouse, laurasiatherian), one rate and categories, scaled nodes, genes with their own
// models, a kappa per branch and free category rates. A shape of 0.005 leaves three of four categories
// at a rate of zero, which explain no variable site.
std::vector<Fit> GradientFits() {
    return {
        {"woodmouse", "woodmouse", HKY85, {4}, 1, 0, 0, false, 0},
        {"primates", "primates", REV, {4, 0.8, 0.6, 1.2, 0.5}, 1, 0, 0, false, 0},
        {"laurasiatherian", "laurasiatherian", TN93, {5, 3}, 1, 0, 0, false, 0},
        {"woodmouse", "woodmouse", F84, {2}, 4, 0.5, 0, false, 0},
        {"laurasiatherian", "laurasiatherian", REV, {4, 0.8, 0.6, 1.2, 0.5}, 4, 0.4, 0, true, 0},
        {ScaledAlignment(130, 40), Caterpillar(130), HKY85, {3}, 1, 0, 0, false, 0},
        {ScaledAlignment(130, 40), Caterpillar(130), HKY85, {3}, 4, 0.7, 0, false, 0},
        {ScaledAlignment(260, 30), Caterpillar(260), K80, {3}, 4, 0.7, 0, false, 0},
        {ScaledAlignment(130, 40), RootedCaterpillar(130), HKY85, {3}, 1, 0, 0, false, 0},
        {ScaledAlignment(130, 40), RootedCaterpillar(130), HKY85, {3}, 4, 0.7, 0, false, 0},
        {WithAmbiguities(ScaledAlignment(130, 40)), Caterpillar(130), HKY85, {3}, 4, 0.7, 0, false, 0},
        {"woodmouse", "woodmouse", HKY85, {20}, 4, 0.005, 0, false, 0},
        {ScaledAlignment(130, 40), Caterpillar(130), HKY85, {3}, 4, 0.005, 0, false, 0},
        {TwoGenePrimates(), "primates", HKY85, {2, 7}, 1, 0, 0, false, 2},
        {TwoGenePrimates(), "primates", K80, {2, 7}, 1, 0, 0, false, 3},
        {TwoGenePrimates(), "primates", HKY85, {2, 7}, 4, 0.8, 0, false, 4},
        {"woodmouse", "woodmouse", HKY85, {3}, 1, 0, 0, false, 0, 2},
        {"primates", "primates", K80, {3}, 4, 0.5, 0, false, 0, 2},
        {"primates", "primates", HKY85, {3}, 3, 0.5, 0, false, 0, 0, false, 2},
    };
}

// Every trial point of a branch component, forward and central, against the objective at that point.
TEST(BranchGradient, TrialPointsGiveTheObjectiveValue) {
    for (const Fit& f : GradientFits()) {
        SCOPED_TRACE(testing::Message()
                     << (f.data.size() < 20 ? f.data : "inline data") << " " << ModelNames[f.model]
                     << " K=" << f.K << " Mgene=" << f.Mgene << " nhomo=" << f.nhomo);
        std::vector<double> x = Load(f);
        if (f.tree.find('(') != std::string::npos) { ASSERT_GT(com.nScaledNodes, 0); }
        if (f.data.find('R') != std::string::npos) { ASSERT_FALSE(com.cleandata); }
        if (f.nparK) {
            ASSERT_EQ(com.nparK, f.nparK);
            ASSERT_EQ(com.lnLFunc, lfundG);
        }
        // Away from the tree file's lengths, so that the vectors at x are not those of the last call.
        for (int i = 0; i < com.ntime; i++) x[i] *= 1 + 0.05 * (i % 3);
        liktest::MinusLnL(x);
        std::vector<double> last = x;
        last[0] *= 1.3;
        const double f0 = liktest::MinusLnL(last);
        ASSERT_EQ(BranchGradientBegin(x.data(), com.np), com.ntime);
        struct Point {
            int i;
            double xi, fast;
        };
        std::vector<Point> points;
        const int calls = nFunCalls;
        for (int i = 0; i < com.ntime; i++) {
            const double d = (std::fabs(x[i]) + 1) * Small_Diff, c = std::pow(d, 0.67);
            for (double xi : {x[i] + d, x[i] + c, x[i] - c}) {
                double v;
                if (BranchGradientValue(i, xi, &v)) points.push_back({i, xi, v});
            }
        }
        EXPECT_EQ(nFunCalls - calls, static_cast<int>(points.size()));
        // Only a zero-length branch at a site it cannot explain may go to the objective.
        ASSERT_GE(points.size(), 3u * com.ntime - 3);
        for (const Point& p : points) {
            std::vector<double> y = x;
            y[p.i] = p.xi;
            const double want = liktest::MinusLnL(y);
            EXPECT_NEAR(p.fast, want, 1e-12 * std::fabs(want)) << "branch " << p.i << " at " << p.xi;
        }
        EXPECT_NE(f0, points[0].fast);
    }
}

// The gradient of a caterpillar computes a bounded number of node vectors per tip; without the two sides
// of the branches every component recomputes its path to the root.
TEST(BranchGradient, NodeVectorsPerGradientGrowLinearlyInTheTips) {
    struct Count {
        int ns;
        int64_t fast, plain;
    };
    std::vector<Count> counts;
    for (int ns : {50, 100, 200}) {
        std::vector<double> x = Load({ScaledAlignment(ns, 4), Caterpillar(ns), JC69, {}, 1, 0, 0, false, 0});
        ASSERT_EQ(com.np, com.ntime);
        std::vector<double> g(com.np), space(2 * com.np);
        std::vector<int> marks(com.np, 0);
        const double f0 = liktest::MinusLnL(x);
        int64_t used[2];
        for (int fast = 0; fast < 2; fast++) {
            const int64_t before = ConPNodesComputed();
            if (fast) {
                const BranchGradientScope scope(com.lnLFunc);
                GradientWithBounds(com.np, x.data(), f0, g.data(), com.lnLFunc, space.data(), marks.data());
            } else {
                GradientWithBounds(com.np, x.data(), f0, g.data(), com.lnLFunc, space.data(), marks.data());
            }
            used[fast] = ConPNodesComputed() - before;
        }
        counts.push_back({ns, used[1], used[0]});
    }
    for (const Count& c : counts) {
        SCOPED_TRACE(c.ns);
        // At most the stored vectors once and the other side of every branch once.
        EXPECT_LE(c.fast, 3 * c.ns);
        EXPECT_GT(c.fast, 0);
    }
    // The plain way: the paths of a caterpillar grow with the tree, so their sum grows with its square.
    EXPECT_GT(counts[2].plain, 3 * counts[1].plain);
    EXPECT_GT(counts[1].plain, 3 * counts[0].plain);
}

} // namespace
