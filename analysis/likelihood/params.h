// Parameter set-up, the initial-values file, and the mapping of the parameter vector onto the model.
#pragma once

// Counts the parameters of the current options and tree, lays out x with starting values, chooses
// com.lnLFunc and reads "in.vorlik" when it is open. fromfile: 0 nothing read, 1 values read, -1 values
// read after the natural-scale marker.
int InitParameters(double x[], int* fromfile);
int ReadInitialValues(double x[], int* fromfile);
// Values read from "in.vorlik" (fromfile as above) against the bounds xb of the fit: outside them, a value
// to be fitted from gets a warning (the fit moves it inside); a value the tree is only evaluated at (natural
// scale) or that the tree search holds fixed stops the run.
void CheckInitialValues(double x[], double xb[][2], int fromfile, bool heldFixed = false);

// Maps x onto the model. Returns 0, or -1 when x is no valid point of a rate-class model (a negative
// category rate, probability or transition entry); the objectives then return InvalidPointValue.
int SetPar(double x[]);
int SetGenePar(int igene, int setpi, int setrate, int setalpha, const double x[]);
int SetParBounds(int np, double xb[][2]);
// Index in x of the first gamma shape: after the branch, gene-rate, rate-matrix and frequency blocks.
int ShapeParamStart();
// Between log-ratios y and frequencies f (n of them, the log-ratios first); y and f may be one array.
int FreqLogRatio(double y[], double f[], int n, int toRatio, int withLast);
// The log-ratio parts of x become plain frequencies, in place.
int TransformedToFreqs(double x[]);

// What an objective returns for a point outside the model: far worse than any likelihood.
constexpr double InvalidPointValue = 1e30;
