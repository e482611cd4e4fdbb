// The multi-locus dating analysis (clock 5 and 6): one master tree of species with fossil calibrations, and
// several loci read one after another from the sequence file, each with its gene tree (the master tree pruned
// to the species the locus has). Node ages belong to the master tree; rates and model parameters to the loci.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SpeciesNode {
    char name[LSPNAME + 1];
    // Calibration type: 0 none, 1 lower bound, 2 upper bound, 3 both bounds without an age, 4 lower bound,
    // age and upper bound (fitted by a gamma distribution).
    char fossil;
    char usefossil;
    int father, nson;
    int sons[2];
    double age;
    // Types 1 to 3: lower and upper bound (0 where not given); type 4: the fitted gamma shape and rate.
    double fossilBound[2];
};

struct SpeciesTree {
    int nbranch, nnode, root, nspecies, nfossil;
    SpeciesNode nodes[NNODE];
};

extern SpeciesTree speciesTree;
// The master tree in node form; nodes points here while the master tree is current.
extern TreeNode masterNodes[NNODE];
// Printable codes of the calibration types 0 .. 5.
extern const char* const FossilCodes[6];

// Per-locus state, locus k = 0 .. nLoci - 1.
extern int locusNs[NGENE], locusLs[NGENE], locusNpatt[NGENE], locusRoot[NGENE], locusNbrate[NGENE];
extern char locusCleandata[NGENE];
extern double locusPi[NGENE][4];
extern double locusOmega[NGENE];
extern int locusNScaledNodes[NGENE];
// Owned per locus: the pattern columns (one per sequence), the pattern counts, the scaling flag of every
// gene-tree node (empty when nothing is rescaled), and the gene tree (2 locusNs - 1 node records, whose ipop
// is the master node each stands for).
extern std::vector<std::vector<std::vector<char>>> locusZ;
extern std::vector<std::vector<double>> locusFpatt;
extern std::vector<std::vector<char>> locusScaledNode;
extern std::vector<std::vector<TreeNode>> geneTrees;

// Input side: reading, gene trees, the current locus, the shared likelihood blocks.
int ReadMasterTreeLoci(FILE* fout);
int GetGeneTree(int locus);
// Makes a locus the current data set and tree; the second argument has no effect. setModel also sets its
// kappa, alpha, frequencies, spectral form and rate categories; setNames names the tips by their species.
int SelectLocus(int locus, int ignored, int setModel, int setNames);
// The locus SelectLocus made current last, from 0.
extern int currentLocus;
// A node of the master tree named by two tips below it, for messages.
std::string MasterNodeName(int i);
// One conP block for the largest locus shared by all, the tip vectors of every unclean locus one after
// another in conP0, and the per-locus node scaling.
int AllocLocusConP();
void FreeLocusData();
// Makes the master tree the current tree, every branch its father's age minus its own.
int CopySpeciesTreeToTree();
// Parameter count, starting values and bounds of the fit of the current locus without a clock.
int SetLocusInitials(double x[], double xb[][2]);
// Parameter count and starting values of the combined fit: times, the rates of every locus, then the kappas,
// omegas and alphas of the loci that are free.
int SetClockInitials(double x[]);
// Diagnostic listings on standard output.
void PrintSpeciesTree();
void PrintGeneTreeNodes(int flag);

// Step 1 to step 2 of clock 6: per locus (from locusBranchVarStart[k] on), one variance per gene-tree node of
// the step-1 length of the branch above it; the root's entry stands for its two branches together.
extern std::vector<double> locusBranchVar;
extern std::vector<int64_t> locusBranchVarStart;

// The analysis: per-locus fits, rate smoothing (clock 6) and the combined clock fit; ends the process.
[[noreturn]] void DatingMultiLocus(FILE* fout);
// Steps 1 and 2 of clock 6: branch lengths of every locus without a clock, then node ages and branch rates
// smoothed under a rate-drift prior; leaves the start values of the combined fit at the head of x. The work
// space is enlarged to each step's need, so the optimisers use com.space, not the space handed in.
int AHRS(FILE* fout, double x[], double xb[][2], double space[]);
// -lnL summed over the loci for the vector of the combined fit.
double LnLMultiLocusClock(double x[], int np);
// The objective of the rate smoothing: fit to the step-1 lengths, rate drift and the prior of nu.
double LnLRateDriftPrior(double x[], int np);
// A rough rate of the current locus from the calibrated nodes its gene tree reaches; ends the run (status -1)
// when it reaches none.
double LocusRateFromCalibrations();
// Every tip below inode takes the mean of its own rate and its father's.
void TipRateMidpoint(int inode);
