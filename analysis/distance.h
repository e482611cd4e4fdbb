// Pairwise distances and least-squares branch lengths.
#pragma once

#include <cstdio>

int PrintDistanceMatrix(FILE* fout, FILE* f2base, int model, double alpha);
