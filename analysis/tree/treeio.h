// The tree-file reader and writer.
#pragma once

#include <cstdio>

// Flags of the tree writer; they combine.
enum { TREE_LENGTHS = 1, TREE_NODE_NUMBERS = 2, TREE_LABELS = 4, TREE_AGES = 8 };

// The '$' clade label of every node of the tree being read (0 when none); set only during one read.
extern int* cladelabel;

// Reads the optional head of a tree file: ntree gets the number of trees, or -1 to read to the end.
// Returns 0, or -1 (ntree 0) when the file holds nothing but white space.
int ReadTreeFileHead(FILE* ftree, int* ntree, int* isNexus, int stopAtTreeBlock);
// Reads the next tree into tree and nodes; 0 for a tree, -1 when the file ends before a tree starts,
// -2 when it ends inside one (a tree cut off).
// nameMode 0 looks names up, 1 takes them in order as new names, 2 does so and refuses tip numbers.
int ReadTreeNewick(FILE* ftree, int* lengthsFound, int* labelsFound, int nameMode, int dropRestOfLine);
// Reads a tree given as a count of branches and (father, son) pairs of 1-based node numbers.
int ReadaTreeB(FILE* ftree, int dropRestOfLine);
// Kind of a tip token: 0 a sequence number, 2 a number followed by '_' and text, 1 a name.
int IsNameNumber(const char* token);
void SpreadCladeLabels(int inode);
int SkipToTreeStart(FILE* ftree);

int WriteTreeNewick(FILE* fout, int withNames, int flags);
int WriteSubtreeNewick(FILE* fout, int inode, int withNames, int flags, const char* labelFormat);
int WriteBranchPairs(FILE* fout);
// The current tree with node numbers, with names, and (withLengths) with names and branch lengths, a line each.
void PrintTreeForms(FILE* fout, bool withLengths);
void PrintNodeTable(int withValues);
// Writes tree itree (0-based) of the tree file with names and without lengths.
void CopyTreeFromFile(FILE* fout, FILE* ftree, int itree);

// Stores a name (cut to the name limit) as the name of sequence i.
void StoreSeqName(int i, const char* name);
