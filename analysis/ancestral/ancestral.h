// Ancestral states of the internal nodes: the marginal reconstruction with its tables in "rst", the joint
// reconstruction with ranked alternatives, and the writers of sequences and changes they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reconstructions hold one state (0..3, T C A G) per internal node a and pattern h at (a - ns) * npatt + h.

// The whole ancestral section of "rst" for the fitted parameters x. Leaves the tree as it found it.
int AncestralSeqs(FILE* fout, double x[]);

// Pattern likelihoods at the current root into fhsiteAnc (npatt), without the node-scaling factors; with rate
// categories and scaled nodes relative to exp(ScaleC[h]), ScaleC (npatt) the largest category scale log.
// *lnL gets -lnL. Not for categories kept in blocks of conP (those need no such sums).
int SiteLikelihoodsAnc(double x[], double* lnL, double fhsiteAnc[], double ScaleC[]);

// Re-roots the tree at internal node inode and fills postP (npatt x 4) with the posterior of every state,
// and row inode - ns of bestState and bestProb with the best state (lowest on ties) and its posterior.
// *lnL gets -lnL computed at the new root. fhsiteAnc and ScaleC are those of SiteLikelihoodsAnc at the
// root the reconstruction started from (used with rate categories recomputed per node).
int PostProbNode(int inode, double x[], const double fhsiteAnc[], const double ScaleC[], double* lnL,
                 double postP[], char bestState[], double bestProb[]);

// The marginal reconstruction and its sections of "rst"; moves the root back before it returns. Codon pairs
// with a stop codon are left out of the n and s counts, with a warning after them.
int AncestralMarginal(FILE* fout, double x[], const double fhsiteAnc[], const double ScaleC[]);

// What the joint reconstruction listed: per pattern the ranked reconstructions (one state per internal node)
// with their posteriors and the listed total; the best reconstruction as in the sequence list.
struct JointRank {
    std::string states;
    double p;
};
struct JointResult {
    std::vector<std::vector<JointRank>> ranks;
    std::vector<double> totals;
    std::vector<char> best;
};

// The joint reconstruction; lnLPattern[h] is the full log-likelihood of pattern h at the tree's root.
// Borrows conP and space and gives conP back its size, so every stored vector is out of date afterwards.
// result (may be null) receives what was listed.
int AncestralJoint(FILE* fout, double x[], const double lnLPattern[], JointResult* result = nullptr);
void JointUpPass(int inode, int igene, double x[]);
void JointTraceBack(int inode);
void JointTraceBackK(int ipattern, int inode, int state, int choice);

// Score of a probability in the joint reconstruction: -log P, the same cap for every entry, monotone in P.
double JointScore(double p);

// Writers shared by both reconstructions.
// Rows of a listing by site, or by pattern when the data were read as patterns, and the pattern of row k.
int ListingCount();
int PatternAt(int k);
// The data character of tip i at pattern h: encoded states decode through the alphabet, letters stay as read.
char TipLetter(int i, int h);
void WriteExtantAndAncestral(FILE* fout, const char states[]);
// Letters of codon k (sites 3k..3k+2) at node inode; states is not read for a tip and may be null.
void NodeCodonAtSite(char codon[4], const char states[], int inode, int k);
// Counts of changes at sites; for coding data also the synonymous and nonsynonymous counts per codon in fout
// and the test in "rst1". Codon pairs with a stop codon are left out of the counts.
int ListSiteChanges(FILE* fout, int codonCase, const char states[]);
// One joint reconstruction (a state per internal node) and its probability, to the joint's stream.
void WriteNodeStates(const char nodeStates[], double p);
// The stream WriteNodeStates writes to.
extern FILE* jointStream;
