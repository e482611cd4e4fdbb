// Tree evaluation and its report, the parameter report, genes analysed apart and the tree tests.
#pragma once

#include <cstdio>

int EvaluateTrees(FILE* fout);
// Whether the model does not see where the root is: a reversible model without a clock, nhomo at most 2.
bool RootUnseen();
// The warning for a tree whose root has two sons where the root is unseen: on the screen, and with verbose
// to fout.
void WarnRootedTree(FILE* fout);
// Models under which the tree evaluation reconstructs the ancestral states when RateAncestor asks for them.
bool AncestorsAllowed();
// Every gene analysed as a data set of its own (Mgene 1): tree evaluation under runmode 0, stepwise addition
// under the search modes, nothing under the others. pairFiles[0] takes the genes' distances when fix_alpha
// is set. Every data field of com is as it was on return.
int AnalyseGenesApart(FILE* fout, FILE* pairFiles[], double space[]);
// Refuses, before any work, the options that the per-gene stepwise addition does not take.
void CheckGenesApartOptions();

// The estimates of x (natural scale) under their names; var is the np x np covariance matrix or null.
void PrintParDetails(FILE* fout, double x[], double var[]);
// Base composition expected at inode and every node below it, carried down from the root: nnode rows of
// four. -1 when refused (gamma rates, or a model from TN93 on).
int OldDistributions(int inode, double table[]);

// The RELL bootstrap, KH and SH tests of ntree trees from the site log-likelihoods in flnf (at its start).
// -1, with a note in fout, when flnf does not hold the site lines of every tree.
int rell(FILE* flnf, FILE* fout, int ntree);
