// Clock models: node ages, tip dates, fossils, branch rates and bounds.
#pragma once

#include <cstdio>
#include <vector>

// The latest tip date (0 without dates) and the length of one unit of node age in the units of the dates.
extern double TipDate, timeUnit;
// Internal nodes with a given age, and whether ages have an absolute scale (dates or fossils).
extern int nfossil, calibrated;
// Lower bound of each node's age: the oldest calibrated node or dated tip at or below it.
extern double* minAge;
extern std::vector<double> minAgeStore;
// Loci of the multi-locus dating, whose per-locus rates follow the time part under clock 6.
extern int nLoci;

// Sets ntime and the clock state for the current tree and fills the branch block of x with start values.
int InitBranchTimes(double x[]);
int SetupTipDates();
void SetMinNodeAges(int inode);
void NodeAgesFromParams(int inode, double x[]);
// Sets every node's branch (and with a clock its age) from the branch block of x; -1 when a branch is
// negative.
int ParamsToBranchLengths(double x[]);
// Plain ages of the non-fossil internal nodes, the root first and then in node order, into the time part of x
// (toBlock 1) or from it (toBlock 0); returns their number. Readers and writers of plain ages share this
// order.
int PlainNodeAges(double x[], int toBlock);
// The rate of a gene and branch type; k (may be null) gets the index of the one parameter it is, or -1.
double BranchRateFromParams(int igene, int ibranchtype, const double x[], int* k);
int SetBranchAndTimeBounds(double xb[][2]);
int ClampInitialsToBounds(int n, double x[], double xb[][2]);
// var is the np x np covariance matrix when standard errors are asked for (may be null).
int PrintRatesAndTimes(FILE* fout, const double x[], const double var[]);
