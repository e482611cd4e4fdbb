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

// Walker's alias method: AliasTableSetup pairs the n cells of prob (flag: n bytes of scratch);
// AliasSampleCounts counts nsample draws, one uniform each.
int AliasTableSetup(int n, const double prob[], double F[], int L[], signed char flag[]);
int AliasSampleCounts(int nsample, int n, const double F[], const int L[], int counts[]);
// Counts of n draws over ncat categories. With space (ncat doubles) prob holds probabilities; without it
// prob must already be cumulative.
int MultiNomial2(int n, int ncat, double prob[], int counts[], double space[]);
// Rates of ls sites with mean 1: from ncatG discrete-gamma categories (grouped by category, space for
// 5 ncatG doubles and ncatG bytes) or, for ncatG <= 1, from the continuous gamma. With cumulative set they
// become running sums ending at 1.
int SimulateSiteRates(double rates[], double alpha, int ncatG, int ls, int cumulative, double space[]);
// States 0..3 (T C A G) drawn from pi.
int RandomSequence(char z[], int ls, const double pi[4]);
// child evolves from parent along a branch of t expected substitutions per site under HKY85 (isHKY) or
// F84; rates, when given, scale each site.
int EvolveAlongBranch(const char parent[], char child[], int ls, double t, const double rates[],
                      const double pi[4], double kappa, int isHKY);
