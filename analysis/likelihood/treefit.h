// The maximum-likelihood fit of the current tree: the one sequence that tree evaluation and the tree
// search run for every tree they score.
#pragma once

#include <cstdio>

// What the fit is for; the two uses choose their optimisers and starting points apart.
enum class FitPurpose {
    // method 1 minB, 3 minB2, any other ming2; the starting values are first moved inside their bounds.
    TreeEvaluation,
    // minB when method is nonzero and there are branch lengths (com.ntime), else ming2; the starting values
    // as they are (ming2 puts one outside the bounds on its bound); nFunCalls counts from 0.
    TreeSearch,
    // As TreeSearch, but the other parameters keep the values the set-up gave them (read from "in.vorlik"):
    // the bounds are filled (for all np parameters) only under method 0, the objective is called once at x,
    // and com.np drops to com.ntime for the rest of the tree.
    TreeSearchBranchLengths,
};

// Fits the current tree and returns the optimiser's status (ming2: 1 converged inside the bounds, 0 with
// some parameter on a bound, -1 not converged; minB 0 or -1; minB2 0).
// Before: InitParameters for this tree (np, ntime, starting x, lnLFunc), SetConPPointers, and the tip
// vectors of unclean data (InitTipConP).
// f: -lnL at x on entry when known (minB computes it when not positive), the minimised value on return.
// x: NP doubles, the estimates on return, branch block first. xb: NP pairs, filled here with the bounds.
// trace: the optimiser's rounds (ming2, minB), or none. Work space: com.space, enlarged here to
// np * (2np + 11) doubles; after minB, branchVar holds the branches' curvatures.
// A gamma shape that ends within a few times its lower bound may have stopped on the flat stretch of small
// shapes: a short ladder of larger shapes is tried, the other parameters held (six objective calls for each
// such shape and one more back at the fit), and when one is better by more than tolerance the same
// optimiser fits again from there and the better of the two fits is kept, said on standard output when
// noisy. Not for TreeSearchBranchLengths.
// Under the chain of rate classes (nparK 3) the other parameters are first fitted with the chain held at no
// dependence (uniform rows, the independent classes of nparK 1), and the joint fit starts from the better of
// that point and the start. Not for TreeSearchBranchLengths.
// Leaves the model and the conditional vectors at whatever point the optimiser evaluated last: call the
// objective at x before reading them.
int FitCurrentTree(FitPurpose purpose, FILE* trace, double* f, double x[], double xb[][2], double tolerance);
