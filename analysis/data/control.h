// The control file: keys, their values and the checks between options.
#pragma once

#include <string>

// The user's own request for clean data, kept apart from what the sequence reader finds in one data set.
extern int cleandataOption;
// The user's Malpha value; the driver turns nAlphaPar into the number of gamma shapes of each data set.
extern int MalphaOption;
// Per-locus values of kappa and alpha listed in the control file for the multi-locus dating.
extern double locusKappa[], locusAlpha[];
extern int nLocusKappa, nLocusAlpha;

int ReadControlFile(std::string& name);

// The keys in table order, and the key that a key word selects (-1 when none does).
int ControlKeyCount();
const char* ControlKeyName(int key);
int FindControlKey(const std::string& word);
