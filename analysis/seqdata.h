// Sequence-file reader, site patterns, base frequencies, data output and bootstrap samples.
#pragma once

#include <cstdio>

int ReadSeq(FILE* fout, FILE* fseq, int cleandata);
int CountFrequencies(FILE* fout);
int CollapsePatternsJC69(FILE* fout);
