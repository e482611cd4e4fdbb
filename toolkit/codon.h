// Codon routines and codon distances.
#pragma once

#include <cstdio>

// Pairs that difcodonNG skipped because a codon was a stop codon, over the whole run.
extern int NGStopCodonPairs;

char* getcodon(char codon[4], int icodon);
char* getAAstr(char aa3[], int iaa);
char* strc(int n, int c);
// Synonymous and nonsynonymous sites and differences of two codons (Nei and Gojobori 1986); returns the
// number of differing positions, or -1 when a codon is a stop codon and the pair is skipped (all four 0).
int difcodonNG(const char codon1[], const char codon2[], double* SynSite, double* AsynSite, double* SynDif,
               double* AsynDif, int transfed, int icode);
int difcodonLWL85(const char codon1[], const char codon2[], double sites[3], double sdiff[3], double vdiff[3],
                  int transfed, int icode);
int PickExtreme(FILE* fout, const char z[], int ls, int circular, int k, int count[]);
// Returns -1, with f untouched, when period or ls leave no site per class or a base is not coded 1 to 4.
int PairFrequenciesByPosition(int period, int ls, const char z1[], const char z2[], double f[]);
int PrintCodonUsage(FILE* fout, const double fcodon[], int icode);
int PrintCodonUsageGenes(FILE* fout, int ngene, const double fcodons[], int icode);
