// Tree search: star decomposition, stepwise addition and nearest-neighbour interchange.
#pragma once

#include <cstdio>

int TreeSearchStar(FILE* fout, double space[]);
int TreeSearchStepwise(FILE* fout, double space[]);
int TreeSearchNNI(FILE* fout, int fromParsimony, double space[]);
