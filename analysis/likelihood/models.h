// Rate matrices, their spectral form and per-branch transition matrices.
#pragma once

#include <cstdio>

// Spectral form of the rate matrix set up last: P(t)[i][j] = sum over k < nRoot of
// Cijk[(i*4 + j)*nRoot + k] exp(t Root[k]); Root[0] is 0. Cijk is written only by EigenTN93 and
// SetupQREV (EigenTN93 keeps it when the frequencies and root pattern are those it last built it for).
extern int nRoot;
extern double Root[4];
extern double Cijk[64];
// The shared transition matrix of one branch, row = state at the start.
extern double PMat[16];
// REVu and UNRESTu: rate group of each ordered pair; -1 on the diagonal, 0 for the fixed rate 1,
// r >= 1 for rate-matrix parameter r.
extern int pairRateTable[4][4];

// Closed-form spectral form of JC69 .. TN93 for the frequencies pi (JC69 and F81 set com.kappa to 1).
int EigenTN93(int model, double kappa1, double kappa2, const double pi[4], int* nroot, double root[4],
              double cijk[64]);
// The eigenvalues alone, with the F84 conversion; beta is the rate scale.
int RootsTN93(int model, double kappa1, double kappa2, const double pi[4], double* beta, double root[4]);
// Q of REV or REVu from its rate parameters; decomposed into the spectral form when fout is null,
// else only printed.
int SetupQREV(FILE* fout, const double rates[], const double pi[4], int* nroot, double root[4],
              double cijk[64]);
// Q of UNREST or UNRESTu into Q, scaled to mean rate 1; com.pi gets its stationary distribution.
int SetupQUNREST(FILE* fout, double Q[16], const double rates[], double pi[4]);
// P(t) from the global spectral form.
int PMatCijk(double P[16], double t);
// Transition matrix of the branch above inode for length t under the current model and vector x.
int BranchPMat(double P[16], const double x[], double t, int inode);
// The bracketed pair-rate specification of REVu and UNRESTu on the control-file line of `model`.
int ReadModelPairRates(const char* line);
