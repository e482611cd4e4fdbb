// Normal, gamma, chi-square, beta and binomial functions; discrete-gamma rates; quadrature rules.
#pragma once

// Gamma, chi-square and normal functions. Gamma distributions have shape a and rate b.
double lnGamma(double x);
int factorial(int n);
// C(n, k) for real n as c * exp(*scale); for n < 0 the magnitude.
double Binomial(double n, int k, double* scale);
// The regularised lower incomplete gamma P(alpha, x); lnGammaAlpha = lnGamma(alpha) from the caller.
// 0 for x = 0, -1 for x < 0 or alpha <= 0.
double IncompleteGamma(double x, double alpha, double lnGammaAlpha);
// The p quantile of chi-square with v degrees of freedom; 0 for p < 1e-6, 9999 for p > 0.999999, -1 for v <=
// 0.
double QuantileChi2(double p, double v);
double PDFGamma(double x, double a, double b);
double PDF_IGamma(double x, double a, double b);
double NormalQuantile(double p);
double NormalCDF(double x);
double LogCDFStdNormal(double x);
double NormalDensity(double x, double mean, double variance);
double CauchyDensity(double x, double location, double scale);

// Discrete-gamma rates: K categories of probability 1/K, each with its mean (useMean) or scaled median.
// freqK doubles as scratch, so it must not be rK.
int GammaCategoryRates(double freqK[], double rK[], double alpha, double beta, int K, int useMean);
// M[i*K + j]: probability that the next site is in category j given category i; *rho1 the correlation of
// the rates of adjacent sites.
int AutoDiscreteGammaMatrix(double M[], double freqK[], double rK[], double* rho1, double alpha, double rho,
                            int K);
// P(X > h, Y > k) for a standard bivariate normal with correlation r, and its variants.
double LBinormal(double h, double k, double r);
double LBinormalFlip(double h, double k, double r);
double LnLBinormal(double h, double k, double r);
double LnLBinormalFlip(double h, double k, double r);

// Beta and binomial distributions. lnbeta = ln B(p, q), or 0 to have it computed.
double ProbBinomial(int n, int k, double p);
double probBetaBinomial(int n, int k, double p, double q);
double PDFbeta(double x, double p, double q);
double CDFBeta(double x, double p, double q, double lnbeta);
double InverseCDFBeta(double prob, double p, double q, double lnbeta);
// The x in range[] where fn(x, par) comes closest to y, found by a line search from x0.
double InvertByLineSearch(double (*fn)(double x, double par[]), double y, double x0, double par[],
                          double range[2]);
double SquaredDeviationFn(double x);

// Quadrature rules. Legendre tables are halves: n/2 positive abscissae, each standing for +-x with its
// weight.
int LegendreRule(const double** x, const double** w, int n);
int GaussLaguerreRule(const double** x, const double** w, int n);
double IntegrateLegendre(double (*f)(double), double a, double b, int n);

// Gamma fit to a mode and its 2.5% and 97.5% points, tiles = {mode, lower, upper}.
extern const double* gammaFitTiles;
// Distribution function at the lower and upper points, from the fit's last evaluation.
extern double gammaFitCDF[2];
double GammaTilesObjective(double a);
int GammaFromModeTiles(double* a, double* b, const double tiles[3]);
