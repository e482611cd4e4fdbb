// The random-number generator, variates, discrete sampling and sequence simulation.
#pragma once

void SeedRandom(unsigned int seed);
double RandomUniform();
void RandomUniformVector(double x[], int n);
// Reflects x at the ends until it lies inside (a, b).
double FoldIntoRange(double x, double a, double b);
// space: n ints of scratch.
void RandomPermutation(int x[], int n, int space[]);

double RandomNormal();
// Two normal peaks at +-sqrt(8/9), mean 0 and variance 1 overall.
double RandomTwinPeak();
double RandomCauchy();
double RandomT4();
// Gamma(a, 1) variates; RandomGamma picks the method by the shape and gives 0 for a <= 0.
double RandomGamma(double a);
double RandomGammaSmallShape(double a);
double RandomGammaLargeShape(double a);
double RandomBeta(double p, double q);
int RandomPoisson(double m);
int RandomNegBinomial(double shape, double mean);
