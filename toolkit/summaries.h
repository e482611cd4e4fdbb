// Summaries of samples: statistics of a file of samples, character plots and density histograms. The
// analysis program calls none of them; they serve the package's other programs.
#pragma once

#include <cstdio>

// Statistics of a file of samples, one observation per line and one column per variable: means, medians,
// S.D.s, extremes, 2.5% and 97.5% points, autocorrelation times, the correlation matrix and the serial
// correlations of lags 1 .. nlag, written to fout; progress goes to standard output. A first line of words
// is a header and is skipped. a is accepted and unused. Returns 0 after the report, 1 with 2 observations
// or fewer, -1 when the file cannot be read as a table (the reason is printed).
// Owns all its buffers: p x p + p x nlag + 7p doubles of statistics and n doubles of one variable.
int DescriptiveStatistics(FILE* fout, const char* filename, int a, int nlag);
// Sizes the table at the head of the file: *nrecords lines of *nfields numbers, blank lines and one
// header line before the first observation skipped, ended by the first line with another field count
// (with a message). Every field of the table is checked to be a number. Rewinds the file. Returns 0, or -1
// (with *nrecords 0 and a message naming the line) for a field that is no number, a first observation of
// more than MAXNFIELDS fields, or a line longer than 640000 characters.
int ScanDataFile(FILE* f, int* nrecords, int* nfields);
// Mean and the sum of squared deviations divided by n - 1 (undivided for n = 1).
int MeanAndVariance(const double x[], int n, double* mean, double* var);
// x: p variables one after another, n values each; mean: p doubles; V: p x p, divided by n - 1.
int CovarianceMatrix(const double x[], int n, int p, double mean[], double V[]);
// Correlation of x and y by running sums; the sums are left undivided. r = -9 when either series is
// constant (or n < 2).
int CorrelationCoef(const double x[], const double y[], int n, double* mx, double* my, double* sxx, double* sxy,
                    double* syy, double* r);
int SortFloatsAscending(float x[], int n);
// For qsort of doubles.
int CompareDoubles(const void* a, const void* b);

// Character plot on standard output of series s (y[s*n + i] against x[i]) on a grid of height+1 rows and
// width+1 columns; yaxis[s] 0 puts a series on the left axis, 1 on the right (a single series always goes
// on the left); axisFormat 0 writes the axis labels in e-format, 1 in f-format. At most four series. Returns
// 0, or -1 without a plot for no points, no series, more than four, a height or width below 1, or a yaxis entry other than 0 and 1.
int TextPlotXY(int n, int nseries, const int yaxis[], const double x[], const double y[], int height, int width,
               int axisFormat);
// Colour intensities 0 .. 255 of a heat ramp at t; t above 1 ends the run.
void HeatToRGB(double t, int* red, int* green, int* blue);
// Row, column and centre (px, py) of cell k of a triangular grid of n rows (row r holds 2r+1 cells) in a
// right triangle with legs of length 1.
void TernaryGridPoint(int* row, int* col, double* px, double* py, int k, int n);

// Histogram proportions (freq: nbin doubles) of n samples in nbin bins of width b from a, values outside
// counted in the end bins, and a kernel density of bandwidth h at the bin centres, printed to fout as
// "x freq density 0" lines. Unsorted samples are sorted into a copy first. Returns 0, or -1 without
// output for nbin < 1.
int DensityHistogram1D(FILE* fout, const double y[], int n, int nbin, double a, double b, double h,
                       double freq[]);
// Histogram, fixed-kernel and adaptive-kernel densities of n pairs (y1[i], y2[i]) on nbin x nbin cells, axis
// 1 from a1 by b1, axis 2 from a2 by b2; S (s11, s12, -, s22) shapes the kernel, h its bandwidth. triangle 1
// keeps the cells with centres x1 + x2 <= 1, 2 also averages each cell with its mirror image. Printed to fout
// as "x1 x2 H D1 D2" lines. space: 3 nbin^2 + n doubles (H, D1, D2, then the sample weights). Returns 0, or
// -1 without output for n < 1, nbin < 1, a non-positive b1, b2 or h, or S not positive definite.
int DensityHistogram2D(FILE* fout, const double y1[], const double y2[], int n, int nbin, double a1, double a2,
                       double b1, double b2, const double S[4], double h, double space[], int triangle);
