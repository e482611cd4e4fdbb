// Pairwise distances and least-squares branch lengths.
#pragma once

#include <cstdio>

int PrintDistanceMatrix(FILE* fout, FILE* f2base, int model, double alpha);
// Least-squares branch lengths fitted to the pairwise distances, and the test of their values.
int LSDistance(double* ss, double x[], int (*test)(double x[], int n));
int CheckBranchLengths(double x[], int n);
