// Sequence-file reader, site patterns, base frequencies, data output and bootstrap samples.
#pragma once

#include <cstdio>
#include <string>

// Reading one data set of a sequence file into com.
int ReadSeq(FILE* fout, FILE* fseq, int cleandata);
int ReadSeqFileHead(FILE* fseq, int* isNexus);
int LineHasSeqData(const char line[]);
int LineIsBlank(const char line[]);
// Reads whole lines until one holds sequence data; -1 at the end of the file.
int SkipToSeqLine(FILE* f, std::string& line);
int SkipBracketComment(FILE* f);
// Whether only white space is left before the end of the file (what follows stays unread); the next data set
// or locus is missing then, and the reader would otherwise take the file for another form.
bool AtEndOfFile(FILE* f);
int RemoveIndel();
void EncodeSeqData();

// Site patterns.
int CountSitePatterns();
int CollapsePatternsJC69(FILE* fout);
int PatternWeightSimple(int relabel);
int PrintSitePatternMap(FILE* fout);
void AllPatterns();

// Base frequencies and data summaries.
int CountFrequencies(FILE* fout);
void CountStatesInSeq(int is, int ig, const double pi0[], double fs[], int* miss);
void CompositionHomogeneity(const double f[], int n, int nc, double stat[2]);
int IdenticalSeqs();

// Data output and bootstrap samples.
int WriteSitePatterns(FILE* fout);
int BootstrapSeq(const char name[]);
void SeparateGeneFiles();
int WriteSiteColumn(FILE* fout, int h);
int WriteSeqChars(FILE* fout, const char z[], int n, int transformed, const int site[]);
int WriteAlignment(FILE* fout, const int site[], const char keep[], int layout);
int MPInformSites();
void WriteSelectedGenes();
