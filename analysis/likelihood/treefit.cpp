// The fit of the current tree by the optimiser its use asks for.
#include "vorlik.h"

namespace {

enum class Fitter { Joint, BranchRounds, BranchesInside };

Fitter FitterFor(FitPurpose purpose) {
    if (purpose == FitPurpose::TreeEvaluation)
        return com.method == 1 ? Fitter::BranchRounds : com.method == 3 ? Fitter::BranchesInside : Fitter::Joint;
    return com.method && com.ntime ? Fitter::BranchRounds : Fitter::Joint;
}

int RunFitter(Fitter fitter, FILE* trace, double* f, double x[], double xb[][2], double tolerance) {
    switch (fitter) {
    case Fitter::BranchRounds:
        return minB(trace, f, x, xb, tolerance, com.space);
    case Fitter::BranchesInside:
        return minB2(trace, f, x, xb, tolerance, com.space);
    case Fitter::Joint:
        break;
    }
    const BranchGradientScope branchGradients;
    return ming2(trace, f, com.lnLFunc, nullptr, x, xb, com.space, tolerance, com.np);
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
    return RunFitter(FitterFor(purpose), trace, f, x, xb, tolerance);
}
