// Branch lengths optimised one at a time (method 1 and 3).
#pragma once

#include <cstdint>
#include <cstdio>

// Per branch, in branch-list order: the second derivative of -lnL in the branch length at the last Newton
// step of minbranches (or a fallback for a branch at zero), -1 when not available. Owned here, so that the
// optimisers' work space never overwrites it.
extern double* branchVar;
// Tolerance of the branch cycles of minbranches, and its verbosity.
extern double branchTolerance;
extern int branchNoisy;
// Work space of the one-branch functions while minB or minB2 runs.
extern double* branchSpace;

// Recomputes the conditional probabilities of inode for every gene (and every rate category when they are
// kept per category), bringing up to date the sons whose conPValid flag is 0.
int UpdateConP(const double x[], int inode);
// -lnL after every branch length is optimised in turn; x holds the parameters other than branch lengths.
double minbranches(double x[], int np);

// -lnL (and its first and second derivatives) when the branch between node a and the root b has length t.
// space holds BranchSpaceDoubles() doubles.
int64_t BranchSpaceDoubles();
int lfunt(double t, int a, int b, double x[], double* l, double space[]);
int lfuntdd(double t, int a, int b, double x[], double* l, double* dl, double* ddl, double space[]);
// The same with rate categories whose conditional probabilities are kept per category.
int lfunt_SiteClass(double t, int a, int b, double x[], double* l, double space[]);
int lfuntdd_SiteClass(double t, int a, int b, double x[], double* l, double* dl, double* ddl, double space[]);

// Alternates ming2 on the other parameters with rounds of minbranches. Returns 0, or -1 when the round
// limit was reached. *lnL is -lnL on entry (computed when not positive) and on return.
int minB(FILE* fout, double* lnL, double x[], double xb[][2], double e, double space[]);
// ming2 on the other parameters with minbranches as the objective.
int minB2(FILE* fout, double* lnL, double x[], double xb[][2], double e, double space[]);
