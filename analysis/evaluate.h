// Tree evaluation and its report, the parameter report, genes analysed apart and the tree tests.
#pragma once

#include <cstdio>

int EvaluateTrees(FILE* fout);
int AnalyseGenesApart(FILE* fout, FILE* pairFiles[], double space[]);
