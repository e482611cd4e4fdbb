// Sequence characters: coding, ambiguity sets, genetic codes and alignment printing.
#pragma once

#include <cstdio>

// Alphabets. Nucleotides: states T C A G (0..3), then 'U' (read as T) and the ambiguity and missing-data
// characters. Amino acids: the 20 states, then '*' (stop), '-', '?', 'x'. Other data: two states.
extern const char NucAlphabet[];    // "TCAGUYRMKSWHBVDN?-"
extern const char AAAlphabet[];     // "ARNDCQEGHILKMFPSTWYV*-?x"
extern const char BinaryAlphabet[]; // "TC"
extern const char AA3Names[];       // three characters per amino acid 0..19, "***" for 20
constexpr int NNUCCHARS = 18;       // letters of NucAlphabet

// For each letter of NucAlphabet (by position): how many nucleotides it stands for, and their letters.
struct NucAmbiguity {
    unsigned char count[NNUCCHARS];
    const char* nucleotides[NNUCCHARS];
};
extern const NucAmbiguity NucAmbiguityTable;

// Amino acid (0..19) of each codon 16 x first + 4 x second + third base, or -1 for a stop codon, for the
// genetic codes 0..11.
constexpr int NGENETICCODES = 12;
extern const int GeneticCodeTable[NGENETICCODES][64];

// The alphabet used to decode the states of a data type (0, 1 nucleotides; 2 amino acids; else two states).
const char* AlphabetOf(int seqtype);

int CharCode(char c, int seqtype);
int CodeSeq(char z[], int len, int encode, int seqtype);
int NucListall(char c, int* nb, int ib[4]);
int TranslateCodon(const char codon[3], char aa3[3], int icode, int* iaa);
int TranslateSeq(const char codons[], char aa[], int ncodon, int icode);
int PickEveryKth(const char z[], int len, int offset, int step, char out[]);
int DinucFreqs(FILE* fout, const char z[], int len, int circular, double mono[4], double di[16],
               double cond[16]);
int CheckJointFreq16(const double p[16]);
int CheckRowSums(const double p[], int n);
int WeightedMat4Product(const double A[16], const double B[16], const double w[4], double C[16]);
int PrintSeqBlocks(FILE* fout, const char z[], int len, int lline, int gap);
int PrintAlignment(FILE* fout, char* names[], char* z[], int ns, int ls, int lline, int gap, int seqtype,
                   int transformed, int simple, const int pose[]);
