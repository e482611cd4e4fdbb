// Pairwise distances and least-squares branch lengths.
#pragma once

#include <cstdio>

// The distance given for a pair whose formula does not apply (saturated, undefined, no sites in common).
constexpr double DISTANCE_NOT_COMPUTABLE = 9;

// One distance from a 4 x 4 table of pair frequencies (rows: first sequence, bases T C A G), normalised
// to sum 1, for JC69 .. TN93; alpha > 0 applies the gamma correction. Returns -1 for any other model.
// Writes *kappa for K80, F84 (when the formula applies) and HKY85, T92, TN93 (999 when it does not).
double DistanceFromPairFreqs(const double f[16], int model, double alpha, double* kappa);
// The distance of sequences i and j over the site patterns; sites with a gap or an ambiguity in either
// sequence are left out for this pair.
double SeqPairDistance(int i, int j, int model, double alpha, double* kappa);
// All pairs into distanceArray, printed to fout and in lower-triangle form to f2base (either may be null).
// Models above TN93 get TN93 distances. Returns -1 when some distance came out negative, else 0.
int PrintDistanceMatrix(FILE* fout, FILE* f2base, int model, double alpha);

// Most recent common ancestor of every pair of tips of the current tree, into ancestorTable.
int FillAncestorTable();
// Length of the path between tips i and j; needs the ancestor table.
double TreeDistanceIJ(int i, int j);

// Fits the ntime branch lengths x[] to distanceArray by least squares. Returns the status of nls2 and
// leaves the sum of squares in *ss; returns -2, leaving x[] and *ss as they were, when the fit cannot
// run (a distance that is not a number, or not enough memory).
int LSDistance(double* ss, double x[], int (*test)(double x[], int n));
int LSDistanceResiduals(double x[], double r[], int n, int m);
// -1 when one of the first ntime values is below 4e-7 or above 99, else 0.
int CheckBranchLengths(double x[], int n);

// Mean path lengths between and within ten built-in groups of a data set of 115 sequences.
int PrintGroupDistances();
