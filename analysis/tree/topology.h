// Tree topology operations and tree enumeration.
#pragma once

#include <cstdint>
#include <cstdio>

// Node records from the branch list, and the branch list from the node records.
void BranchListToNodes();
void NodesToBranchListRec(int inode);
void NodesToBranchList();
void ResetNode(int inode);

int DeRoot();
// Prunes the tree to the sequences with keep[i] nonzero; keep values 1..n also renumber the tips.
// nodeMap (may be null) receives the new number of every old node, -1 for dropped ones.
int GetSubTreeN(int keep[], int nodeMap[]);
int PruneSubTreeN(int inode, int keep[]);
int CollapsNode(int inode, double x[]);
void MarkCladeTips(int inode);
// One row of ns bytes per internal branch: 1 for the tips on the side away from tip 0.
void BranchPartition(char splits[], int branchOfSplit[]);
int CountSharedPartitions(const char splitsA[], const char splitsB[], int nA, int nB, int shared[]);
int AddTipToBranchList(int is, int k);
int ResolveNodeStar(int inode, int i1, int i2);
void MoveRoot(int newRoot);
int NeighborNNI(int k);

// Tree indices: the trees of n tips in one-to-one correspondence with 0 .. count - 1.
// The counts, or -1 when they do not fit 64 bits.
int64_t CountTrees(int n, int rooted);
int64_t CountLabelledHistories(int n);
int BuildTreeFromIndexVector(int n, const int digits[], int rooted);
// itree -1 draws a random tree.
int TreeFromIndex(int64_t itree, int n, int rooted);
int EnumerateTrees(FILE* fout, int n, int rooted);
// pathTable (may be null) holds at least 2ns-3 rows of ns bytes.
int64_t GetIofTree(int rooted, int restore, signed char pathTable[]);
int LabelledHistoryFromIndex(int64_t ilh);
int64_t IofLH();
// Writes every ranking of the internal nodes (root first) as a row of ns-1 bytes into orders, which holds
// capacity rows; work holds (ns-1) * (ns-1) ints. Returns the number of rankings.
int EnumerateNodeOrders(signed char orders[], int capacity, int work[]);
int RenumberNodesByOrder(const signed char order[]);
