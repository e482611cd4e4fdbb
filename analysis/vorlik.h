// The program's shared records: the common record com, the current tree and its nodes, the limits,
// and the module globals that several roles share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools.h"

constexpr const char* VERSION = "version 1.0, December 2026";

constexpr int NS = 1200;
constexpr int NNODE = 2 * NS - 1;
constexpr int NBRANCH = 2 * NS - 2;
constexpr int NGENE = 500;
constexpr int NCATG = 40;
constexpr int MAXNSONS = 100;
constexpr int NP = 2909;
constexpr int LSPNAME = 50; // characters of a sequence name

extern const char* const ModelNames[11];
enum { JC69, K80, F81, F84, HKY85, T92, TN93, REV, UNREST, REVu, UNRESTu };

using ObjectiveFn = double (*)(double x[], int np);

struct CommonRecord {
    char* z[NS];
    char* seqName[NS];
    std::string seqf, outf, treef;
    char cleandata;
    char conPValid[NNODE];
    int seqtype, ns, ls, ngene;
    int geneStart[NGENE + 1];
    int lgene[NGENE];
    int* pose;
    int npatt, readpattern;
    int np, ntime, nGeneRate, nrate, nAlphaPar, nFreqSets;
    int nhomo, ncatG, nStates, Mgene;
    int64_t sspace, sconP1;
    int fix_kappa, fix_rgene, fix_alpha, fix_rho, nparK, fix_blength;
    int clock, model, getSE, runmode, RateAncestor, verbose, ndata, bootstrap, icode, coding;
    int method, nbrate;
    double* fpatt;
    double kappa, alpha, rho;
    double rgene[NGENE];
    double pi[4];
    double geneFreqs[NGENE][4];
    double catFreq[NCATG], catRate[NCATG];
    double MK[NCATG * NCATG];
    ObjectiveFn lnLFunc;
    double* conP;
    double* conP0;
    double* fhK;
    double* space;
    int conPPerCategory;
    int nScaledNodes;
    char* scaledNode;
    double* scaleLog;
    int omegaFixed;
    double omega;

    // Owners of the blocks above; the named pointers point into them.
    std::vector<std::vector<char>> zStore, seqNameStore;
    std::vector<int> poseStore;
    std::vector<double> fpattStore, conPStore, conP0Store, fhKStore, spaceStore, scaleLogStore;
    std::vector<char> scaledNodeStore;
};

struct TreeRecord {
    int nbranch, nnode, root;
    int branches[NBRANCH][2];
    double lnL;
};

struct TreeNode {
    int father, nson;
    int sons[MAXNSONS];
    int ibranch, ipop;
    double branch, age, kappa;
    double pi[4];
    double* conP;
    double label;
    char fossil;
};

extern CommonRecord com;
extern TreeRecord tree;
extern TreeNode* nodes;
extern std::vector<TreeNode> nodeStore; // the node array of the current data set

extern double siteRateFactor;
extern int plainFreqPars;
extern FILE *frst, *frst1, *frub, *flnf, *frst2, *finitials;
extern FILE *fmain, *f2base; // the main output file and "2base.t"
extern std::string ratesFileName;
extern double* distanceArray;
extern int* ancestorTable;
extern std::vector<double> distanceStore;
extern std::vector<int> ancestorStore;

// Resizes a block owned by a record, ending the run with the given "oom ..." message when memory runs out.
template <class T> void ResizeOrDie(std::vector<T>& v, size_t n, const char* oomMessage) {
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) { ErrorExit(oomMessage); } catch (const std::length_error&) {
        ErrorExit(oomMessage);
    }
}

// Gives com the start values of a run, before the control file is read.
void SetComStartValues();

// Closes the files that stay open for the whole run, ending it with an error when a write was lost; every end
// of the run with status 0 comes through here.
void CloseRunFiles();

// The seed of the random-number generator, given at the start of the run.
constexpr unsigned int SEED = 1341;
// The random-number generator and the optimisers' switch to central differences as at the start of the run,
// so that a later data set, or a later gene analysed apart, fits as it would alone.
void StartAnalysisAfresh();

// Makes the work space hold at least the given number of bytes (sspace follows); never shrinks it.
void EnlargeSpace(int64_t bytes, const char* oomMessage = "oom space");

#include "data/control.h"
#include "data/seqdata.h"
#include "likelihood/models.h"
#include "likelihood/params.h"
#include "likelihood/likelihood.h"
#include "likelihood/sitesums.h"
#include "runs/evaluate.h"
#include "likelihood/branchopt.h"
#include "likelihood/treefit.h"
#include "likelihood/branchgradient.h"
#include "tree/treeio.h"
#include "tree/topology.h"
#include "tree/parsimony.h"
#include "runs/search.h"
#include "data/distance.h"
#include "likelihood/clock.h"
#include "dating/dating.h"
