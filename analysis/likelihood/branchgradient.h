// The branch-length components of the joint fit's numerical gradients, each trial point costing one pass
// over the patterns at its branch: the vectors on both sides of every branch are built once per gradient.
#pragma once

#include "optimise.h"

// Served when the objective is lfun or lfundG (categories kept in blocks), without a clock, under a
// reversible model with nhomo at most 2, on a tree rooted at an internal node, outside the site-log pass
// of tree evaluation and with the vectors sized (UpVectorsReady). Every other case, and every trial point
// whose site likelihood is not positive, takes the objective as before. Between BranchGradientBegin and
// the values nothing else may move the stored vectors, except the objective after a value returned 0.

// At x (the point of a gradient): how many leading coordinates (the branch block) are served.
int BranchGradientBegin(const double x[], int n);
// The objective at x with branch parameter i set to xi, counted in nFunCalls like a call; 0 when this
// point must go to the objective instead.
int BranchGradientValue(int i, double xi, double* f);
// Sizes the buffers with the conditional vectors (SetConPPointers calls it).
void SizeBranchGradient();

// While one lives, GradientWithBounds takes the branch components of fun's gradients from here. fun is
// com.lnLFunc, or with held the objective of the leading parameters of the vector held (heldNp values,
// the rest kept as held has them).
class BranchGradientScope {
public:
    explicit BranchGradientScope(MinimandFn fun, const double* held = nullptr, int heldNp = 0);
    ~BranchGradientScope();
    BranchGradientScope(const BranchGradientScope&) = delete;
    BranchGradientScope& operator=(const BranchGradientScope&) = delete;

private:
    CoordinateValues values_;
    const CoordinateValues* previous_;
    const double* previousHeld_;
    int previousHeldNp_;
};
