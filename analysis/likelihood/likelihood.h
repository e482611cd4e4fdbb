// Conditional probabilities with node scaling, and the likelihood objective functions.
#pragma once

#include <cstdint>

// Byte sizes of the likelihood buffers as the run reports them: a block the data set does not need keeps
// the size of its last allocation.
struct LikelihoodBufferBytes {
    int64_t conP0, conP1, fhK;
};
// Sizes for the data set in com the tip vectors conP0 (unclean data), conP (ns - 1 slices; SetConPPointers
// enlarges it for a tree that needs more) and, when rateCategories is above 0, fhK (rateCategories rows of
// npatt). The tip vectors are filled again from the data before the next vector is computed.
LikelihoodBufferBytes AllocateLikelihoodBuffers(int rateCategories);

// Gives every node with sons its slice of com.conP (node-index order), enlarging the block when the tree
// needs more than it holds, and points tips without sons at their vectors in conP0. Call it after the
// tree, the data or the conP block changed; it also forgets every stored vector, unless keepStored says that
// the data and tip vectors are those the stored vectors were computed from and the nodes with sons and the
// buffers are laid out as before (the records then tell which vectors are still current).
void SetConPPointers(bool keepStored = false);
// Length of the branch above node s for gene igene: its length times the site-rate factor and the gene's or
// the clock's rate.
double EffectiveLength(int s, int igene, const double x[]);
// Fills the tip vectors in conP0 from the sequences (unclean data).
int InitTipConP();
// Recomputes the vector of inode for the patterns of gene igene, first bringing up to date the sons
// whose conPValid flag is 0. x is the parameter vector (clock rates, the UNREST rate matrix).
int NodeConP(int inode, int igene, const double x[]);
// Chooses the scaled nodes of the current tree and allocates scaleLog.
void SetNodeScaling();
// Marks the scaled nodes below inode; returns the clade's effective tip count.
int MarkScalingNodes(int inode);
int ScaleNodeConP(int inode, int pos0, int pos1);
int SetSiteRateFactor(int k);

// Category blocks of conP. Block ir holds one slice per node with sons, ConPBlockStride() doubles after
// block ir - 1; scaleLog moves along by nScaledNodes * npatt per block. With conPPerCategory there are
// ncatG blocks; under rate categories the objectives also keep them apart when memory allows.
int ConPBlockCount();
int64_t ConPBlockStride();
// Points every node with sons, and scaleLog, at block ir.
void MoveConPToBlock(int ir);
// Stored vectors are reused only while the model (other than branch lengths), the tree, the data and the
// buffers are those they were computed with; NodeConP checks the model itself. Call this after writing into
// conP, conP0 or scaleLog other than through NodeConP; SetConPPointers and InitTipConP call it.
void InvalidateConP();
// The one entry for every change of the data (com.z, fpatt, npatt, geneStart: a new data set, a gene or
// locus taken alone, a resampled alignment): forgets the stored vectors and the tip codes, and has the tip
// vectors of unclean data filled again from z before the next vector is computed (when conP0 is sized
// for the data). A new npatt also needs SetConPPointers, as the slices follow it.
void DataChanged();
// Node vectors computed since the program started (one per node, gene and category; the other sides of
// the branches included).
int64_t ConPNodesComputed();

// The other side of every branch, for the joint fit of branch lengths without a clock under a reversible
// model (nhomo at most 2): for every node s but the root, the vector of the data outside the clade of s
// given the state of its father. Sized by SetConPPointers under method 0 when memory allows.
bool UpVectorsReady();
// Computes them for gene igene on the current category block from the stored vectors, which must be
// current at x (NodeConP on the root just before, the gene's model set). -1 when they are not available.
// A scaled side that explains a pattern not at all keeps ones and a tiny factor, as the stored vectors do.
int UpVectors(int igene, const double x[]);
// The site likelihoods of gene igene's patterns (into out[h], h indexed as in the whole alignment) in
// category block `block` when the branch above s has length branch and everything else is as UpVectors
// found it (siteRateFactor at the block's category); log factors as UpVectorOffsets gives them. The node
// pointers may stay on any block.
void BranchSiteValues(int s, int igene, int block, double branch, const double x[], double out[]);
// Per pattern the log factor the site likelihoods of the branch above s in category block `block` leave
// out; null when none.
const double* UpVectorOffsets(int s, int block);

// -lnL, or InvalidPointValue at a point outside the model, such as one where a site likelihood comes out
// above 1.
double lfun(double x[], int np);
double lfundG(double x[], int np);
double lfunAutoGamma(double x[], int np);
// Maps x onto the model and fills fhK for every gene, category and pattern; -1 when x is not a valid point
// of the model (fhK then untouched), or when a site likelihood comes out above 1 (fhK filled all the same).
// Leaves the node pointers on block 0.
int fx_r(double x[], int np);
// The site-likelihood line of pattern h into "lnf".
void PrintSiteLnL(int h, double lnL);
