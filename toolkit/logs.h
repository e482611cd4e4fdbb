// Natural logarithms of whole arrays, for sums of site log-likelihoods.
#pragma once

// out[i] = log(x[i]) for i < n; out may be x. Positive normal values go four at a time through a series
// in (m - 1) / (m + 1) of the mantissa m, within 2 units in the last place of std::log and without a
// bias (mostly the same bits); every other value (zero, negative, subnormal, infinite, not a number)
// goes to std::log. The same bits on every processor.
void LogArray(const double* x, double* out, int n);
