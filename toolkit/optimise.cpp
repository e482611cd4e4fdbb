/*
 * Gives the minimisers' shared settings and counters their definitions and start values.
 */
#include "optimise.h"

double Small_Diff = 1e-6;
int Iround = 0;
double SIZEp = 0;
int nFunCalls = 0;
int CentralDiffSwitch = 0;
