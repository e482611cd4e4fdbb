// Minimisers and numerical derivatives: ming2 with its line searches, nls2, Newton and ming1.
#pragma once

#include <cstdio>

// Finite-difference step of the numerical derivatives; the control file sets it.
extern double Small_Diff;
// Iteration counter, step size and evaluation counter shared by the optimisers and their callers.
extern int Iround;
extern double SIZEp;
extern int nFunCalls;
// Once set, gradients of free parameters are taken by central differences for the rest of the process.
extern int CentralDiffSwitch;

// An objective takes the parameter vector and its length and returns the value to minimise; it must
// leave the vector unchanged.
using MinimandFn = double (*)(double x[], int n);
using GradientFn = int (*)(double x[], double* f, double g[], int n);
using HessianFn = int (*)(double x[], double* f, double g[], double H[], int n);
// Returns 0 when the point is acceptable.
using AcceptFn = int (*)(double x[], int n);
using ResidualFn = int (*)(double x[], double r[], int n, int m);
using JacobianFn = int (*)(double x[], double J[], int n, int m);
using LineFn = double (*)(double x);

// BFGS update of the inverse Hessian H (n x n) from step s and gradient change y; w: n doubles of scratch.
// The four arrays must not overlap.
// Returns 1 when s.y is below minCurvature and H was reset to the identity instead.
int BFGSUpdate(double H[], const double s[], const double y[], double w[], int n, double minCurvature);

// Bounded quasi-Newton minimiser. space: 2n*n + 10n doubles. xb: lower and upper bound per parameter.
// Returns 1 when converged with every parameter free (space then starts with the n x n inverse-Hessian
// approximation), 0 when converged with a parameter on a bound, -1 when not converged. A value that is
// not a number counts as worse than any other in its line search.
int ming2(FILE* fout, double* f, MinimandFn fun, GradientFn dfun, double x[], const double xb[][2],
          double space[], double e, int n);
// A cheaper source of an objective's values at points that differ from x in one coordinate, for the
// leading coordinates of a finite-difference gradient. begin(x, n), fun(x) being known, returns how many
// leading coordinates it serves at x (0: none); value(i, xi, &f) then sets f = fun(x with x_i = xi) and
// returns 1, or returns 0 when it cannot for this point (fun is then called as usual).
struct CoordinateValues {
    MinimandFn fun;
    int (*begin)(const double x[], int n);
    int (*value)(int i, double xi, double* f);
};
// Registers c for the gradients of c->fun that GradientWithBounds takes (null: none); returns the one
// registered before. The owner of c keeps it alive while it is registered.
const CoordinateValues* SetCoordinateValues(const CoordinateValues* c);

// ming2's bookkeeping of its k x k inverse-Hessian approximation over the free parameters, in place.
namespace ming2detail {
// Removes the rows and columns of the free-list positions i whose parameter marks[freeList[i]] holds.
// scratch: room for 2k ints.
void DropHeldRowsAndColumns(double H[], void* scratch, const int freeList[], const int marks[], int k);
// Grows H to (k+1) x (k+1), the new row and column zero but for a unit diagonal entry.
void AddRowAndColumn(double H[], int k);
} // namespace ming2detail

// Finite-difference gradient respecting the marks of ming2 (-1, 1 held at the lower or upper bound);
// the points and differences are the same whether a registered CoordinateValues serves them or fun.
// space: 2n doubles.
int GradientWithBounds(int n, const double x[], double f0, double g[], MinimandFn fun, double space[],
                       const int marks[]);
// Minimises fun(x0 + t p) over t in (0, limit]; *f is fun(x0) on entry and the value at the returned
// step on exit. Returns 0 when it fails. space: n doubles.
double Linesearch2(MinimandFn fun, double* f, const double x0[], const double p[], double h, double limit,
                   double e, double space[], int n);
double FunAlongDirection(double t, MinimandFn fun, const double x0[], const double p[], double x[], int n);

// space: 2n doubles.
int NumericGradient(int n, const double x[], double f0, double g[], MinimandFn fun, double space[],
                    int central);
// Gradient g and Hessian H (n x n) by central differences; f = fun(x). space: 2n doubles.
int NumericHessian(int n, const double x[], double f, double g[], double H[], MinimandFn fun, double space[]);
// J is m x n, row-major. space: 2n + 2m doubles.
int NumericJacobian(const double x[], double J[], ResidualFn fun, double space[], int n, int m);
// Largest step, from 20 down by 0.75, along p that testx admits; components blocked at once are zeroed
// in p. Returns 0 when nothing can move. space: n doubles.
double StepToBound(int n, const double x[], double p[], double space[], AcceptFn testx);
// One-dimensional minimisation of fun inside [xb[0], xb[1]] from *x0; the result goes to *x0 and its
// value to *f.
double LineSearch(LineFn fun, double* f, double* x0, const double xb[2], double step, double e);
int StopTest(const double x0[], const double x1[], double f0, double f1, double e1, double e2, int n);

// Nonlinear least squares of m residuals in n parameters. Returns 0 converged, 1 when the damping
// grew beyond 1/e (no acceptable step lowered the sum, or none could move), -1 after its iteration
// limit. Allocates its work space and ends the run when it cannot.
int nls2(FILE* fout, double* sx, double x0[], int n, ResidualFn fun, JacobianFn jacobi, AcceptFn testx, int m,
         double e);
// Newton-Raphson minimiser. space: n*n + 5n doubles. Returns 0, or -1 after its iteration limit.
int Newton(FILE* fout, double* f, MinimandFn fun, HessianFn ddfun, AcceptFn testx, double x[], double space[],
           double e, int n);
// Unbounded variable-metric minimiser. space: n*n + 9n doubles. Returns 0 converged, -1 otherwise.
int ming1(FILE* fout, double* f, MinimandFn fun, GradientFn dfun, AcceptFn testx, double x[], double space[],
          double e, int n);
