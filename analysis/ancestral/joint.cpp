// Joint reconstruction: the most probable states of all internal nodes together, with the next best
// alternatives ranked at the root. An up pass keeps, per (node, pattern, father state), the NBESTANC best
// partial reconstructions of the node's subtree; traces read the complete ones back from the root.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "ancestral/ancestral.h"
#include "vorlik.h"

namespace {

constexpr int N4 = 4;
constexpr int NBESTANC = 4;
// Ranks of the sons are packed two bits each into 32 bits.
constexpr int MaxSons = 16;
// The sons' part, the score and the order of one node's combinations take 20 bytes each.
constexpr int64_t MaxCombinations = int64_t{1} << 26;
constexpr double TinyProb = 1e-300;

int nin = 0, npatt = 0;
bool progress = false;
double* upScore = nullptr;
uint32_t* upChoice = nullptr;
char* upState = nullptr;
char* jointStates = nullptr;
std::vector<char> charNode;
std::vector<double> pMatTips, combScore;
std::vector<int> combOrder;
const double* lnLPattern = nullptr;
JointResult* record = nullptr;

inline int64_t Cell(int r, int a, int h, int k) {
    return ((static_cast<int64_t>(r) * nin + (a - com.ns)) * npatt + h) * N4 + k;
}

// Ranks a son can contribute: a tip only its data.
int Choices(int son) {
    return nodes[son].nson > 0 ? NBESTANC : 1;
}

int64_t CombinationsOf(int a) {
    int64_t c = 1;
    for (int m = 0; m < nodes[a].nson; m++) c *= Choices(nodes[a].sons[m]);
    return c;
}

// Score of tip son s in state-of-father v at pattern h.
double TipScore(int s, int v, int h) {
    const double* P = pMatTips.data() + static_cast<int64_t>(s) * 16 + v * N4;
    if (com.cleandata) return P[static_cast<int>(com.z[s][h])];
    // An unclean tip stands for every state its character allows.
    const double* c = nodes[s].conP + static_cast<int64_t>(h) * N4;
    double sum = 0;
    for (int j = 0; j < N4; j++)
        if (c[j] != 0) sum += P[j];
    return JointScore(sum);
}

// Indices of the NBESTANC smallest of the n values into out, smallest first, a later equal value behind an
// earlier one; returns how many (n when fewer).
int SmallestInOrder(const double value[], int64_t n, int out[]) {
    int kept = 0;
    for (int64_t l = 0; l < n; l++) {
        int pos = kept;
        while (pos > 0 && value[l] < value[out[pos - 1]]) pos--;
        if (pos >= NBESTANC) continue;
        for (int q = std::min(kept, NBESTANC - 1); q > pos; q--) out[q] = out[q - 1];
        out[pos] = static_cast<int>(l);
        if (kept < NBESTANC) kept++;
    }
    return kept;
}

} // namespace

double JointScore(double p) {
    return -std::log(std::max(p, TinyProb));
}

void JointUpPass(int a, int igene, double x[]) {
    const TreeNode& node = nodes[a];
    for (int m = 0; m < node.nson; m++)
        if (nodes[node.sons[m]].nson > 0) JointUpPass(node.sons[m], igene, x);
    const bool root = a == tree.root;
    const int nson = node.nson;
    int choices[MaxSons];
    for (int m = 0; m < nson; m++) choices[m] = Choices(node.sons[m]);
    const int64_t ncomb = CombinationsOf(a), total = N4 * ncomb;
    double branchScore[16];
    if (!root) {
        BranchPMat(PMat, x, EffectiveLength(a, igene, x), a);
        for (int i = 0; i < 16; i++) branchScore[i] = JointScore(PMat[i]);
    }
    double* sonSum = combScore.data();
    int* order = combOrder.data();
    for (int h = com.geneStart[igene]; h < com.geneStart[igene + 1]; h++) {
        // The sons' part of every combination l = v * ncomb + w, son 0 the least significant digit of w; it
        // does not depend on the father's state.
        for (int v = 0; v < N4; v++) {
            double term[MaxSons][NBESTANC];
            for (int m = 0; m < nson; m++) {
                const int son = node.sons[m];
                for (int r = 0; r < choices[m]; r++)
                    term[m][r] = nodes[son].nson > 0 ? upScore[Cell(r, son, h, v)] : TipScore(son, v, h);
            }
            int digit[MaxSons] = {};
            for (int64_t w = 0; w < ncomb; w++) {
                double sum = 0;
                for (int m = 0; m < nson; m++) sum += term[m][digit[m]];
                sonSum[v * ncomb + w] = sum;
                for (int m = 0; m < nson && ++digit[m] == choices[m]; m++) digit[m] = 0;
            }
        }
        // Below the root the NBESTANC best of each node state stay the best whatever the father's state adds.
        int best[N4][NBESTANC], nbest[N4] = {};
        if (!root)
            for (int v = 0; v < N4; v++) nbest[v] = SmallestInOrder(sonSum + v * ncomb, ncomb, best[v]);
        for (int k = 0; k < (root ? 1 : N4); k++) {
            double walkScore[NBESTANC];
            int64_t walk;
            double* score = sonSum + total; // the root's scores, after the sons' part
            if (root) {
                for (int64_t l = 0; l < total; l++) score[l] = JointScore(com.pi[l / ncomb]) + sonSum[l];
                // Equal scores keep the lower combination first.
                std::iota(order, order + total, 0);
                std::stable_sort(order, order + total, [&](int i, int j) { return score[i] < score[j]; });
                walk = total;
            } else {
                double candidate[N4 * NBESTANC];
                int candidateIndex[N4 * NBESTANC], n = 0;
                for (int v = 0; v < N4; v++)
                    for (int q = 0; q < nbest[v]; q++) {
                        const int l = static_cast<int>(v * ncomb + best[v][q]);
                        candidate[n] = branchScore[k * N4 + v] + sonSum[l];
                        candidateIndex[n++] = l;
                    }
                // Candidates come in combination order, so the selection keeps ties in that order.
                int pick[NBESTANC];
                walk = SmallestInOrder(candidate, n, pick);
                for (int r = 0; r < walk; r++) {
                    order[r] = candidateIndex[pick[r]];
                    walkScore[r] = candidate[pick[r]];
                }
            }
            if (root) {
                fprintf(jointStream, "%4d ", h + 1);
                if (com.ngene > 1) fprintf(jointStream, "(%d) ", igene + 1);
                fprintf(jointStream, " %6.0f  ", com.fpatt[h]);
                WriteSiteColumn(jointStream, h);
                fprintf(jointStream, ": ");
            }
            double sum = 0;
            for (int64_t r = 0; r < walk; r++) {
                const int idx = order[r];
                const int v = static_cast<int>(idx / ncomb);
                int64_t w = idx % ncomb;
                uint32_t packed = 0;
                for (int m = 0; m < nson; m++) {
                    packed |= static_cast<uint32_t>(w % choices[m]) << (2 * m);
                    w /= choices[m];
                }
                const double sc = root ? score[idx] : walkScore[r];
                if (r < NBESTANC) {
                    const int64_t c = Cell(static_cast<int>(r), a, h, k);
                    upScore[c] = sc;
                    upState[c] = static_cast<char>(v);
                    upChoice[c] = packed;
                }
                if (!root) continue;
                jointStates[a - com.ns] = static_cast<char>(v);
                const double p = std::exp(-sc - lnLPattern[h]);
                sum += p;
                JointTraceBackK(h, a, v, static_cast<int>(packed));
                WriteNodeStates(jointStates, p);
                if (record) record->ranks[h].push_back({std::string(jointStates, nin), p});
                if (r > 4 && p < 0.001) break;
            }
            if (root) {
                fprintf(jointStream, " (total %6.3f)\n", sum);
                if (record) record->totals[h] = sum;
                if (progress && (h + 1) % 2000 == 0)
                    printf("\r\tUp pass for gene %d node %d sitepatt %d.", igene + 1, a + 1, h + 1);
            }
        }
    }
    if (progress) printf("\r\tUp pass for gene %d node %d.", igene + 1, a + 1);
}

void JointTraceBack(int a) {
    const int father = nodes[a].father;
    for (int h = 0; h < npatt; h++) {
        const int k = a == tree.root ? 0 : charNode[static_cast<int64_t>(father - com.ns) * npatt + h];
        charNode[static_cast<int64_t>(a - com.ns) * npatt + h] = upState[Cell(0, a, h, k)];
    }
    // A node with a single son is traced like any other: its state is its own best given its father.
    for (int m = 0; m < nodes[a].nson; m++)
        if (nodes[nodes[a].sons[m]].nson > 0) JointTraceBack(nodes[a].sons[m]);
}

void JointTraceBackK(int h, int a, int s, int c) {
    const uint32_t packed = static_cast<uint32_t>(c);
    for (int m = 0; m < nodes[a].nson; m++) {
        const int son = nodes[a].sons[m];
        if (nodes[son].nson == 0) continue;
        const int r = static_cast<int>((packed >> (2 * m)) & 3);
        const int64_t cell = Cell(r, son, h, s);
        const int state = upState[cell];
        jointStates[son - com.ns] = static_cast<char>(state);
        JointTraceBackK(h, son, state, static_cast<int>(upChoice[cell]));
    }
}

int AncestralJoint(FILE* fout, double x[], const double lnL[], JointResult* result) {
    const int ns = com.ns;
    nin = tree.nnode - ns;
    npatt = com.npatt;
    lnLPattern = lnL;
    jointStream = fout;
    record = result;
    if (record) {
        record->ranks.assign(static_cast<size_t>(com.npatt), {});
        record->totals.assign(static_cast<size_t>(com.npatt), 0);
    }
    progress = noisy && (ns > 300 || com.ls > 1000000);
    if (noisy) puts("Joint reconstruction.");
    int maxsons = 0;
    int64_t maxComb = 1;
    for (int i = 0; i < tree.nnode; i++) maxsons = std::max(maxsons, nodes[i].nson);
    if (maxsons > MaxSons) ErrorExit("NBESTANC too large or too many sons.");
    for (int i = ns; i < tree.nnode; i++) {
        const int64_t c = CombinationsOf(i);
        if (c > MaxCombinations / N4) {
            char message[160];
            snprintf(message, sizeof message,
                     "node %d has too many internal sons for the joint reconstruction (%lld combinations)",
                     i + 1, static_cast<long long>(c * N4));
            ErrorExit(message);
        }
        maxComb = std::max(maxComb, c);
    }

    ResizeOrDie(pMatTips, static_cast<size_t>(ns) * 16, "oom PMatTips");
    // The ranked scores borrow conP, the ranks and states the work space.
    const size_t cells = static_cast<size_t>(NBESTANC) * nin * npatt * N4;
    const size_t conPBefore = com.conPStore.size();
    const int64_t sconPBefore = com.sconP1;
    if (conPBefore < cells) {
        com.sconP1 = static_cast<int64_t>(cells * sizeof(double));
        printf("\n%9lld bytes for conP1, adjusted\n", static_cast<long long>(com.sconP1));
        ResizeOrDie(com.conPStore, cells, "oom conP1");
    }
    com.conP = com.conPStore.data();
    upScore = com.conP;
    const int64_t spaceNeed =
        (static_cast<int64_t>(nin) * (20 * static_cast<int64_t>(npatt) * N4 + 1) + 16) / 8 * 8;
    if (spaceNeed > com.sspace)
        printf("\n%9lld bytes for space, adjusted\n", static_cast<long long>(spaceNeed));
    EnlargeSpace(spaceNeed, "oom space");
    upChoice = reinterpret_cast<uint32_t*>(com.space);
    upState = reinterpret_cast<char*>(upChoice + cells);
    jointStates = upState + cells;
    ResizeOrDie(charNode, static_cast<size_t>(nin) * npatt, "oom charNode");
    ResizeOrDie(combScore, static_cast<size_t>(2 * maxComb * N4), "oom combScore");
    ResizeOrDie(combOrder, static_cast<size_t>(maxComb * N4), "oom combScore");

    fprintf(fout, "\n\n(2) Joint reconstruction of ancestral sequences\n");
    fprintf(fout, "(the most probable states of all ancestral nodes together, given the data and the fitted "
                  "model), using ");
    fprintf(fout, "the algorithm of Pupko et al. (2000 Mol Biol Evol 17:890-896).\n");
    fprintf(fout, "\nReconstruction (prob.), listed by pattern\n");
    fprintf(fout, "Pattern Freq   Data:\n\n");

    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, x, false);
        for (int i = 0; i < ns; i++) {
            double* P = pMatTips.data() + static_cast<int64_t>(i) * 16;
            BranchPMat(P, x, EffectiveLength(i, g, x), i);
            if (com.cleandata)
                for (int j = 0; j < 16; j++) P[j] = JointScore(P[j]);
        }
        JointUpPass(tree.root, g, x);
    }
    if (progress) printf("\n\tDown pass.");
    JointTraceBack(tree.root);
    WriteExtantAndAncestral(fout, charNode.data());
    if (record) record->best = charNode;
    record = nullptr;

    std::vector<char>().swap(charNode);
    std::vector<double>().swap(pMatTips);
    std::vector<double>().swap(combScore);
    std::vector<int>().swap(combOrder);
    if (com.conPStore.size() != conPBefore) {
        try {
            com.conPStore.resize(conPBefore);
            com.conPStore.shrink_to_fit();
        } catch (const std::bad_alloc&) { ErrorExit("conP1"); }
        com.sconP1 = sconPBefore;
    }
    com.conP = com.conPStore.data();
    upScore = nullptr;
    upChoice = nullptr;
    upState = jointStates = nullptr;
    // The block may have moved and holds scores now.
    SetConPPointers();
    return 0;
}
