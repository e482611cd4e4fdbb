// Transition-probability matrices and stationary distributions.
// P[i*n + j] is the probability of state j at the end of a branch given state i at its start;
// nucleotide routines use the state order T, C, A, G. Every buffer comes from the caller.
#pragma once

// Probability of no change and of one particular change under JC69.
int pijJC69(double pij[2], double t);
int PMatK80(double P[16], double t, double kappa);
int PMatT92(double P[16], double t, double kappa, double GC);
// a1t, a2t, bt: time times the rates of pyrimidine transitions, purine transitions and transversions.
int PMatTN93(double P[16], double a1t, double a2t, double bt, const double pi[4]);
// P(t) = U diag(exp(Root t)) V; entries that rounding makes negative become 0.
int PMatUVRoot(double P[], double t, int n, const double U[], const double V[], const double Root[]);

// P(t) = exp(Q t) for a rate matrix Q (off-diagonal entries not negative, rows summing to 0) by a Taylor
// series of nonnegative terms and scaling and squaring: every entry is nonnegative and every row sums to 1
// to rounding for any t, however ill-conditioned Q is. A length below 1e-200 gives the identity.
// space: 3n^2 doubles.
int PMatFromRateMatrix(double P[], const double Q[], double t, int n, double space[]);

// Spectral form (Root, U, V) of a rate matrix reversible with respect to pi, through a symmetric matrix;
// eigenvalues in descending order. States of zero frequency keep a zero root and unit rows, so they are
// never entered or left. Q is not changed; space: n doubles. Returns -1, with a warning, when the eigen
// iteration does not converge.
int EigenReversibleQ(const double Q[], const double pi[], int n, double Root[], double U[], double V[],
                     double space[]);
// Q becomes P(t); space: 2n^2 + 2n doubles.
int PMatReversibleQ(double Q[], const double pi[], double t, int n, double space[]);

// Stationary distribution of a rate matrix (pi Q = 0) or of a transition matrix (pi P = pi);
// space: n(n + 1) doubles. A singular system ends the run.
int StationaryFromQ(const double Q[], double pi[], int n, double space[]);
int StationaryFromP(const double P[], double pi[], int n, double space[]);
