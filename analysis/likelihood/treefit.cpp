// The fit of the current tree by the optimiser its use asks for.
#include "vorlik.h"

#include <algorithm>
#include <vector>

namespace {

enum class Fitter { Joint, BranchRounds, BranchesInside };

Fitter FitterFor(FitPurpose purpose) {
    if (purpose == FitPurpose::TreeEvaluation)
        return com.method == 1 ? Fitter::BranchRounds : com.method == 3 ? Fitter::BranchesInside : Fitter::Joint;
    return com.method && com.ntime ? Fitter::BranchRounds : Fitter::Joint;
}

// The leading com.np parameters (the branch block, or all but the chain of rate classes) as the variables of
// the objective, the rest of the vector held fixed: ming2 hands its objective vectors of com.np values (trial
// points in its own work space), and the objectives read the whole parameter vector.
std::vector<double> heldVector;
int heldNp = 0;

double BranchBlockObjective(double b[], int n) {
    std::copy(b, b + n, heldVector.begin());
    return com.lnLFunc(heldVector.data(), heldNp);
}

// ming2 takes the branch components of its gradients from the vectors on both sides of each branch: their
// values differ from the objective's by rounding only, and a branch costs one pass over the patterns.
int RunFitter(Fitter fitter, FILE* trace, double* f, double x[], double xb[][2], double tolerance, int fullNp) {
    switch (fitter) {
    case Fitter::BranchRounds:
        return minB(trace, f, x, xb, tolerance, com.space);
    case Fitter::BranchesInside:
        return minB2(trace, f, x, xb, tolerance, com.space);
    case Fitter::Joint:
        break;
    }
    if (com.np < fullNp) {
        ResizeOrDie(heldVector, static_cast<size_t>(fullNp), "oom space");
        std::copy(x, x + fullNp, heldVector.begin());
        heldNp = fullNp;
        const BranchGradientScope branchGradients(BranchBlockObjective, heldVector.data(), heldNp);
        return ming2(trace, f, BranchBlockObjective, nullptr, x, xb, com.space, tolerance, com.np);
    }
    const BranchGradientScope branchGradients(com.lnLFunc);
    return ming2(trace, f, com.lnLFunc, nullptr, x, xb, com.space, tolerance, com.np);
}

// With K categories a tiny shape puts K - 1 of them at rate 0 and the last at rate K, whatever its exact
// value: below a few hundredths the likelihood is flat, and a line search that overshoots an interior
// maximum can stop there with a zero gradient. A shape that ends within this factor of its lower bound is
// checked against larger ones.
constexpr double ShapeFloorFactor = 5;
// The shapes tried, as multiples of the lower bound (0.05 to 1.6 for the bound 0.005).
constexpr double ShapeLadder[] = {10, 20, 40, 80, 160, 320};

// The first fit, kept while the fit from the ladder runs: x, then the branch curvatures.
std::vector<double> firstFit;

// Index of the first gamma shape in x, or -1 when the shapes do not shape the rates (no gamma, or the
// rate classes of nparK set the categories themselves).
int ShapeBlockStart() {
    if (com.alpha == 0 || com.nAlphaPar == 0 || com.nparK) return -1;
    return ShapeParamStart();
}

bool ShapeNearFloor(const double x[], const double xb[][2], int a0) {
    for (int j = 0; j < com.nAlphaPar; j++)
        if (x[a0 + j] <= ShapeFloorFactor * xb[a0 + j][0]) return true;
    return false;
}

// Tries the ladder on each shape near its floor in turn, the other parameters held; a shape moves to its
// best rung when that beats the best value so far by more than tolerance. Returns that best value (f when
// nothing moved).
double ClimbShapeLadders(double x[], const double xb[][2], double f, double tolerance, int a0) {
    double best = f;
    for (int j = 0; j < com.nAlphaPar; j++) {
        double& shape = x[a0 + j];
        const double lower = xb[a0 + j][0], upper = xb[a0 + j][1];
        if (shape > ShapeFloorFactor * lower) continue;
        double bestShape = shape;
        for (double rung : ShapeLadder) {
            if (rung * lower > upper) break;
            shape = rung * lower;
            const double value = com.lnLFunc(x, com.np);
            if (value < best - tolerance) {
                best = value;
                bestShape = shape;
            }
        }
        shape = bestShape;
    }
    return best;
}

// After a fit whose shape ended by its floor: when a larger shape is better, fits again from there with
// the same optimiser and keeps the better of the two fits. Returns the kept fit's status.
int RefitOffShapeFloor(Fitter fitter, FILE* trace, double* f, double x[], double xb[][2], double tolerance,
                       int status) {
    const int a0 = ShapeBlockStart();
    if (a0 < 0 || !ShapeNearFloor(x, xb, a0)) return status;
    // The branch drivers leave curvatures for this tree; ming2 leaves none.
    const int np = com.np, nbranch = fitter != Fitter::Joint && branchVar ? tree.nbranch : 0;
    if (firstFit.size() < static_cast<size_t>(np + nbranch))
        ResizeOrDie(firstFit, static_cast<size_t>(np + nbranch), "oom shape ladder");
    std::copy(x, x + np, firstFit.begin());
    std::copy(branchVar, branchVar + nbranch, firstFit.begin() + np);

    const double f1 = *f;
    double f2 = ClimbShapeLadders(x, xb, f1, tolerance, a0);
    if (f2 == f1) {
        // The report reads the category rates from the model: put it back at the fit.
        com.lnLFunc(x, np);
        return status;
    }
    if (noisy) {
        printf("\nGamma shape near its lower bound at lnL = %.6f; lnL = %.6f at shapes", -f1, -f2);
        for (int j = 0; j < com.nAlphaPar; j++) printf(" %.5f", x[a0 + j]);
        printf(": fitting again from there.\n");
    }
    const int status2 = RunFitter(fitter, trace, &f2, x, xb, tolerance, np);
    if (noisy) printf("lnL = %.6f after fitting again (%s kept).\n", -f2, f2 < f1 ? "this fit" : "the first fit");
    if (f2 < f1) {
        *f = f2;
        return status2;
    }
    std::copy(firstFit.begin(), firstFit.begin() + np, x);
    std::copy(firstFit.begin() + np, firstFit.begin() + np + nbranch, branchVar);
    com.lnLFunc(x, np);
    return status;
}

// Values of the chain of rate classes (nparK 3) at the end of the vector, or 0 for other models.
int ChainLength() {
    return com.nparK == 3 && !plainFreqPars ? (com.ncatG - 1) * (com.ncatG - 1) : 0;
}

// The start of the chain fit, kept while the other parameters are fitted with the chain held.
std::vector<double> chainStart;

// The chain of rate classes contains the independent classes (uniform rows, log-ratios 0), yet a fit of
// everything at once can end far below that model's optimum, held on the edge where the last row of the
// doubly stochastic matrix reaches 0. The other parameters are therefore fitted first with the chain held
// uniform; the joint fit then starts from the better of that point and the start, and the optimiser only
// ever moves to better points.
void FitWithUniformChain(Fitter fitter, FILE* trace, double x[], double xb[][2], double tolerance) {
    const int np = com.np, c0 = np - ChainLength();
    ResizeOrDie(chainStart, static_cast<size_t>(np), "oom space");
    bool uniform = true;
    for (int i = 0; i < np; i++) {
        // As ming2 would take the start.
        chainStart[i] = std::clamp(x[i], xb[i][0], xb[i][1]);
        if (i >= c0 && chainStart[i] != 0) uniform = false;
    }
    std::fill(x + c0, x + np, 0.0);
    double f = 0;
    com.np = c0;
    RunFitter(fitter, trace, &f, x, xb, tolerance, np);
    com.np = np;
    if (!uniform && com.lnLFunc(chainStart.data(), np) < f)
        std::copy(chainStart.begin(), chainStart.end(), x);
}

} // namespace

int FitCurrentTree(FitPurpose purpose, FILE* trace, double* f, double x[], double xb[][2], double tolerance) {
    const int np = com.np;
    if (np > NP) ErrorExit("raise NP and recompile");
    EnlargeSpace(static_cast<int64_t>(np) * (2 * np + 11) * 8);
    if (purpose == FitPurpose::TreeSearchBranchLengths) {
        // minB with the branch lengths alone never reads the bounds.
        if (com.method == 0) SetParBounds(np, xb);
        com.lnLFunc(x, np);
        com.np = com.ntime;
    } else {
        SetParBounds(np, xb);
    }
    if (purpose == FitPurpose::TreeEvaluation)
        ClampInitialsToBounds(np, x, xb);
    else
        nFunCalls = 0;
    const Fitter fitter = FitterFor(purpose);
    if (ChainLength() && fitter == Fitter::Joint && purpose != FitPurpose::TreeSearchBranchLengths)
        FitWithUniformChain(fitter, trace, x, xb, tolerance);
    const int status = RunFitter(fitter, trace, f, x, xb, tolerance, np);
    if (purpose == FitPurpose::TreeSearchBranchLengths) return status;
    return RefitOffShapeFloor(fitter, trace, f, x, xb, tolerance, status);
}
