// Tree search: star decomposition, stepwise addition and nearest-neighbour interchange, every candidate
// tree scored by a maximum-likelihood fit of the whole model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// A tree with its node records and its parameter vector. Only what is in use moves in and out: the
// tree.nnode node records and com.np values of x.
struct SavedTree {
    TreeRecord tree;
    TreeNode nodes[NNODE];
    double x[NP];
};
// bestTreeArea: the best tree of the running search with its estimates. trialTreeArea: the tree a step
// starts from (the tree before a tip goes in, the star tree of a stage); its x is the working vector of the
// stepwise and NNI searches.
extern SavedTree bestTreeArea, trialTreeArea;
// Set, for the rest of the run, the first time the parameter set-up took values from "in.vorlik": every tree
// scored from then on fits its branch lengths alone.
extern int fromFileFlag;

// The current tree and its node records into the area, with the com.np values of x (x may be null).
void SaveTree(SavedTree& area, const double x[]);
// The area's tree and node records become the current tree; its x is left where it is.
void RestoreTree(const SavedTree& area);

// Fits the model to the current tree and returns the minimised -lnL; x (NP doubles) receives the estimates,
// branch block first. The parameter set-up gives x its starting values, except the first keepStart values,
// which the caller has filled with a starting point of its own. The work space is com.space (the fit may
// enlarge it). Afterwards the model, the branch lengths and the stored vectors are those of the estimates.
double TreeScore(double x[], double space[], int keepStart = 0);

// The topology of the current tree as a key: the sorted keys of its splits of the tips, or with rooted of its
// clades. Trees of one topology have one key, whatever their node numbers and son orders and, unless rooted,
// their root.
std::vector<uint64_t> TopologyKey(bool rooted);

// Whether a later candidate of equal or smaller score takes the place of the best so far: a smaller score
// always, an equal one when a fresh uniform draw is below 0.2 (no draw otherwise).
bool ReplacesBest(double score, double best);

int TreeSearchStar(FILE* fout, double space[]);
int TreeSearchStepwise(FILE* fout, double space[]);
int TreeSearchNNI(FILE* fout, int fromParsimony, double space[]);
