// Parsimony scores and the parsimony start tree.
#pragma once

#include <cstdio>

// Parsimony length of the current tree over all patterns, weighted by the pattern counts (clean data).
// space: 2 * nnode ints, or for a tree that is not binary nnode ints and (nStates + 1) * (nnode + 1) bytes.
double ParsimonyScore(int space[]);
// Fitch pass on bit sets and Hartigan pass on state lists below inode, at the pattern being scored.
void MPSetsBinary(int inode);
void MPSetsMulti(int inode);
// Length after tip is was inserted, recomputing only the path from it to the root; save stores the new
// sets as those of the partial tree. space: 2 * nnode ints.
double StepwiseMPScore(int is, int space[], int save);
// Builds the stepwise-addition parsimony tree into tree and nodes; tree.lnL gets its length.
int MPStepwiseAddition(int space[]);
// Removes the parsimony-uninformative patterns; returns the length they add to every tree.
double DropUninformativePatterns(double* nUninformative);

// Hartigan sets of one pattern for listing reconstructions: up pass (max and max-1 sets), down pass (final
// sets). space of MPReconstructSite: nnode ints and 3 * nnode * nStates bytes. Internal node k (node ns + k)
// gets nCand[k] candidate states, listed in row k of cand (nStates bytes a row).
int MPStateSetsUp(int inode);
int MPStateSetsDown(int inode);
int MPReconstructSite(int withStates, int h, int* length, unsigned char nCand[], unsigned char cand[],
                      unsigned char space[]);
// Candidate states of inode given the state chosen for its father; chooses the first and goes on below.
int MPChooseNodeState(int inode, int father);
int MPChooseSons(int inode);
// Lists every most-parsimonious reconstruction of every pattern. space: as MPReconstructSite's.
int PathwayMP(FILE* fout, unsigned char space[]);
