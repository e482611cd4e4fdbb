#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "likelihood/conpkernel.h"

namespace {

constexpr int N4 = 4;
// conP is kept apart for every rate category only while that costs at most this much memory.
constexpr double MaxBlockedConPBytes = 2.0 * 1024 * 1024 * 1024;
// Bookkeeping of which vectors are current is given up beyond this size; everything is then recomputed.
constexpr double MaxRecordBytes = 256.0 * 1024 * 1024;

// Slices of conP: one per node with sons, per block.
int nSlots = 0, nBlocks = 1, slotsNnode = 0;
int64_t sliceLength = 0;
std::vector<int> nodeSlot;

// Stored vectors and matrices are current only for the stamp they were computed under. A gene's stamp
// changes when anything they depend on other than a branch length changes for that gene, or when
// everything is forgotten. Versions tell a father which vector of a son it used.
uint64_t epochCounter = 1, forgetEpoch = 1, stampNow = 1, versionCounter = 0;
std::vector<uint64_t> geneEpoch;
int64_t nodesComputed = 0;

struct SliceRecord {
    uint64_t version, epoch;
    const double* conP;
    const double* scaleBase;
    int node, nson;
};
struct SonRecord {
    int id;
    double t;
    uint64_t version;
};
std::vector<SliceRecord> records;
std::vector<SonRecord> sonRecords;
int64_t recordSlices = 0;
int recordGenes = 0, recordSonCap = 0;

// Tips as 4-bit sets of compatible states, one byte per pattern, when their vectors are 0/1 indicators.
std::vector<uint8_t> tipCodes;
std::vector<char> tipCoded;
bool tipCodesStale = true;
// The tip vectors of unclean data no longer match z.
bool tipVectorsStale = false;

// Transition matrices by (gene, block, son), with the length and epoch they were built for.
struct PEntry {
    double t;
    uint64_t epoch;
    int valid, tableValid;
    double PT[16];
    double P[16];
    double table[64];
};
std::vector<PEntry> pCache;
int pCacheNodes = 0, pCacheBlocks = 0, pCacheGenes = 0;
// One per input of a kernel call: the sons and the father's side of a branch.
PEntry pScratch[MAXNSONS + 1];

const double identityPT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
double identityTable[64];
bool identityTableBuilt = false;

// What the transition matrices of each gene were last built from, to tell whether anything but the
// branch lengths changed.
int fingerprintCapacity = 0;
std::vector<double> geneFingerprint;
std::vector<int> geneFingerprintLength;
std::vector<double> fingerprintScratch;

// The category block the node pointers are on.
int currentBlock = 0;

// The other side of every branch: for each node but the root, the probability of the data outside its
// clade given the state of its father, that father taken as the root (the model is reversible, so the
// root's frequencies times this vector are the joint probability). One slot per node and category block,
// laid out like conP; offsets hold per node and pattern the log factor that the vector and the stored
// vectors below it leave out, when any node is scaled.
std::vector<double> upStore, upOffsetStore;
std::vector<int> upOrder, upCount, scaledIndex;
std::vector<char> upScaled;
int upNnode = 0, upBlocks = 0, upOrderLength = 0;
int64_t upSlice = 0;
bool upOffsets = false;

bool Caching() {
    return com.clock < 5 && !records.empty();
}

const double* TipVector(int i) {
    if (com.conP0) return com.conP0 + static_cast<int64_t>(i) * com.npatt * N4;
    return nodes[i].conP;
}

void BuildTipCodes() {
    const int ns = com.ns, P = com.npatt;
    const size_t need = static_cast<size_t>(ns) * P;
    if (tipCodes.size() < need) ResizeOrDie(tipCodes, need, "oom tipCodes");
    ResizeOrDie(tipCoded, static_cast<size_t>(ns), "oom tipCodes");
    for (int i = 0; i < ns; i++) {
        uint8_t* c = tipCodes.data() + static_cast<size_t>(i) * P;
        tipCoded[i] = 1;
        if (com.cleandata) {
            for (int h = 0; h < P; h++) c[h] = static_cast<uint8_t>(1u << (com.z[i][h] & 3));
            continue;
        }
        const double* v = TipVector(i);
        if (!v) {
            tipCoded[i] = 0;
            continue;
        }
        for (int h = 0; h < P && tipCoded[i]; h++) {
            unsigned m = 0;
            for (int j = 0; j < N4; j++) {
                double e = v[h * N4 + j];
                if (e == 1)
                    m |= 1u << j;
                else if (e != 0)
                    tipCoded[i] = 0;
            }
            c[h] = static_cast<uint8_t>(m);
        }
    }
    tipCodesStale = false;
}

// Position of a node's slice in conP, or -1 when its pointer is not at a slice.
int64_t SliceIndex(int inode) {
    if (sliceLength <= 0 || !com.conP) return -1;
    const uintptr_t p = reinterpret_cast<uintptr_t>(nodes[inode].conP);
    const uintptr_t base = reinterpret_cast<uintptr_t>(com.conP);
    const uintptr_t end = base + com.conPStore.size() * sizeof(double);
    if (p < base || p >= end) return -1;
    const uintptr_t off = (p - base) / sizeof(double);
    if ((p - base) % sizeof(double) || off % sliceLength) return -1;
    return static_cast<int64_t>(off / sliceLength);
}

SliceRecord* RecordOf(int inode, int igene) {
    if (!Caching() || igene >= recordGenes) return nullptr;
    int64_t s = SliceIndex(inode);
    if (s < 0 || s >= recordSlices) return nullptr;
    return &records[static_cast<size_t>(s * recordGenes + igene)];
}

uint64_t VersionOf(int inode, int igene) {
    const SliceRecord* r = RecordOf(inode, igene);
    if (!r || r->node != inode || r->conP != nodes[inode].conP) return 0;
    return r->version;
}

double LengthOf(double branch, int s, int igene, const double x[]) {
    double t = branch * siteRateFactor;
    if (com.clock == 0)
        t *= com.rgene[igene];
    else if (com.clock < 5)
        t *= BranchRateFromParams(igene, static_cast<int>(nodes[s].label), x, nullptr);
    return t;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void BuildEntry(PEntry* e, int s, double t, const double x[]) {
    BranchPMat(PMat, x, t, s);
    std::memcpy(e->P, PMat, sizeof e->P);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) e->PT[j * 4 + i] = PMat[i * 4 + j];
    e->t = t;
    e->epoch = stampNow;
    e->valid = 1;
    e->tableValid = 0;
}

PEntry* TransitionMatrix(int s, int igene, int block, double t, const double x[], int k) {
    PEntry* e = &pScratch[k];
    if (com.clock < 5 && block < pCacheBlocks && s < pCacheNodes && igene < pCacheGenes)
        e = &pCache[(static_cast<size_t>(igene) * pCacheBlocks + block) * pCacheNodes + s];
    if (e != &pScratch[k] && e->valid && e->epoch == stampNow && SameBits(e->t, t)) return e;
    BuildEntry(e, s, t, x);
    return e;
}

const double* CodedTable(PEntry* e) {
    if (!e->tableValid) {
        conpkernel::BuildCodedTable(e->P, e->table);
        e->tableValid = 1;
    }
    return e->table;
}

void RunKernels(double* out, const conpkernel::SonInput* in, int ninputs, int n) {
    const conpkernel::Kernels& K = conpkernel::ActiveKernels();
    auto single = [&](const conpkernel::SonInput& a, int multiply) {
        if (a.codes)
            K.coded(out, a.table, a.codes, n, multiply);
        else
            K.vector(out, a.PT, a.v, n, multiply);
    };
    if (ninputs == 1) {
        single(in[0], 0);
        return;
    }
    // The product of two factors does not depend on their order, so the first two inputs are fused.
    const conpkernel::SonInput &a = in[0], &b = in[1];
    if (a.codes && b.codes)
        K.codedCoded(out, a.table, a.codes, b.table, b.codes, n);
    else if (a.codes)
        K.codedVector(out, a.table, a.codes, b.PT, b.v, n);
    else if (b.codes)
        K.codedVector(out, b.table, b.codes, a.PT, a.v, n);
    else
        K.vectorVector(out, a.PT, a.v, b.PT, b.v, n);
    for (int k = 2; k < ninputs; k++) single(in[k], 1);
}

// What node s contributes through its branch, whose matrix is e, from pattern p0 on.
conpkernel::SonInput InputOf(int s, int p0, PEntry* e) {
    if (nodes[s].nson > 0) return {nullptr, nullptr, nodes[s].conP + static_cast<int64_t>(p0) * N4, e->PT};
    if (s >= com.ns) ErrorExit("an internal node without sons in the tree");
    if (tipCoded[s])
        return {tipCodes.data() + static_cast<size_t>(s) * com.npatt + p0, CodedTable(e), nullptr, nullptr};
    return {nullptr, nullptr, TipVector(s) + static_cast<int64_t>(p0) * N4, e->PT};
}

// A tree rooted at a tip: the root starts from the tip's own data, which stay where they are.
conpkernel::SonInput RootTipInput(int inode, int p0) {
    if (!identityTableBuilt) {
        conpkernel::BuildCodedTable(identityPT, identityTable);
        identityTableBuilt = true;
    }
    if (tipCoded[inode])
        return {tipCodes.data() + static_cast<size_t>(inode) * com.npatt + p0, identityTable, nullptr, nullptr};
    return {nullptr, nullptr, TipVector(inode) + static_cast<int64_t>(p0) * N4, identityPT};
}

int ScaledNodesBefore(int inode) {
    int k = 0;
    for (int i = 0; i < inode; i++) k += com.scaledNode[i] != 0;
    return k;
}

// Divides one pattern's vector e by its largest entry and returns that entry's log. When nothing on this
// side of the node explains the pattern (all entries 0, as in a category of rate zero), the vector becomes
// ones and the factor a fixed tiny one, so that it stays finite.
double ScaleToLargest(double* e) {
    double m = 0;
    for (int j = 0; j < N4; j++)
        if (e[j] > m) m = e[j];
    if (m > 0) {
        for (int j = 0; j < N4; j++) e[j] /= m;
        return std::log(m);
    }
    for (int j = 0; j < N4; j++) e[j] = 1;
    return -800;
}

void ScaleSlice(int inode, int pos0, int pos1) {
    const int P = com.npatt;
    double* v = nodes[inode].conP;
    double* logs = com.scaleLog + static_cast<int64_t>(ScaledNodesBefore(inode)) * P;
    for (int h = pos0; h < pos1; h++) logs[h] = ScaleToLargest(v + static_cast<int64_t>(h) * N4);
}

// Recomputes inode from its sons unless force is 0 and the stored vector was computed from exactly the
// inputs it would use now.
void UpdateNode(int inode, int igene, const double x[], bool force) {
    const TreeNode& node = nodes[inode];
    const int nson = node.nson;
    const int p0 = com.geneStart[igene], p1 = com.geneStart[igene + 1], n = p1 - p0;
    if (!node.conP) ErrorExit("a node with sons has no conditional probabilities: SetConPPointers first");
    double t[MAXNSONS];
    uint64_t version[MAXNSONS];
    for (int k = 0; k < nson; k++) {
        const int s = node.sons[k];
        t[k] = EffectiveLength(s, igene, x);
        version[k] = nodes[s].nson > 0 ? VersionOf(s, igene) : 0;
    }
    const bool scaled = com.nScaledNodes > 0 && com.scaledNode && com.scaledNode[inode];
    const double* scaleBase = scaled ? com.scaleLog : nullptr;
    SliceRecord* rec = RecordOf(inode, igene);
    // A node re-rooted to more sons than a record holds is computed without one; the record it leaves
    // must not vouch for the vector any more.
    if (rec && nson > recordSonCap) {
        rec->version = 0;
        rec = nullptr;
    }

    if (!force && rec && rec->version && rec->epoch == stampNow && rec->node == inode &&
        rec->conP == node.conP && rec->scaleBase == scaleBase && rec->nson == nson) {
        const SonRecord* sr = &sonRecords[static_cast<size_t>(rec - records.data()) * recordSonCap];
        bool same = true;
        for (int k = 0; k < nson && same; k++) {
            const int s = node.sons[k];
            same = sr[k].id == s && SameBits(sr[k].t, t[k]) &&
                   (nodes[s].nson == 0 || (version[k] != 0 && sr[k].version == version[k]));
        }
        if (same) return;
    }

    nodesComputed++;
    if (n > 0) {
        const int64_t slice = SliceIndex(inode);
        const int block = slice >= 0 && nSlots > 0 ? static_cast<int>(slice / nSlots) : 0;
        conpkernel::SonInput in[MAXNSONS + 1];
        int ninputs = 0;
        if (inode < com.ns) in[ninputs++] = RootTipInput(inode, p0);
        for (int k = 0; k < nson; k++) {
            const int s = node.sons[k];
            in[ninputs++] = InputOf(s, p0, TransitionMatrix(s, igene, block, t[k], x, k));
        }
        if (ninputs > 0) RunKernels(node.conP + static_cast<int64_t>(p0) * N4, in, ninputs, n);
        if (scaled) ScaleSlice(inode, p0, p1);
    }

    if (rec) {
        rec->version = ++versionCounter;
        rec->epoch = stampNow;
        rec->node = inode;
        rec->nson = nson;
        rec->conP = node.conP;
        rec->scaleBase = scaleBase;
        SonRecord* sr = &sonRecords[static_cast<size_t>(rec - records.data()) * recordSonCap];
        for (int k = 0; k < nson; k++) sr[k] = {node.sons[k], t[k], version[k]};
    }
}

void Refresh(int inode, int igene, const double x[]) {
    const TreeNode& node = nodes[inode];
    for (int k = 0; k < node.nson; k++) {
        const int s = node.sons[k];
        if (nodes[s].nson > 0 && !com.conPValid[s]) Refresh(s, igene, x);
    }
    UpdateNode(inode, igene, x, false);
}

void SizeRecords(int maxSons) {
    records.clear();
    sonRecords.clear();
    recordSlices = 0;
    recordGenes = 0;
    recordSonCap = 0;
    pCache.clear();
    pCacheNodes = pCacheBlocks = pCacheGenes = 0;
    if (com.clock >= 5 || sliceLength <= 0) return;
    const int64_t slices = static_cast<int64_t>(com.conPStore.size()) / sliceLength;
    const int genes = std::max(com.ngene, 1);
    const int cap = std::max(maxSons, 1);
    const double bytes =
        static_cast<double>(slices) * genes * (sizeof(SliceRecord) + cap * sizeof(SonRecord));
    const double pBytes = static_cast<double>(tree.nnode) * nBlocks * genes * sizeof(PEntry);
    if (bytes > MaxRecordBytes || pBytes > MaxRecordBytes) return;
    try {
        records.assign(static_cast<size_t>(slices * genes), SliceRecord{});
        sonRecords.assign(static_cast<size_t>(slices * genes * cap), SonRecord{});
        pCache.assign(static_cast<size_t>(tree.nnode) * nBlocks * genes, PEntry{});
    } catch (const std::bad_alloc&) {
        records.clear();
        sonRecords.clear();
        pCache.clear();
        return;
    }
    recordSlices = slices;
    recordGenes = genes;
    recordSonCap = cap;
    pCacheNodes = tree.nnode;
    pCacheBlocks = nBlocks;
    pCacheGenes = genes;
}

void PointNodesAtBlock(int ir) {
    currentBlock = ir;
    for (int i = 0; i < slotsNnode; i++)
        if (nodeSlot[i] >= 0)
            nodes[i].conP = com.conP + (static_cast<int64_t>(ir) * nSlots + nodeSlot[i]) * sliceLength;
    if (com.nScaledNodes > 0 && !com.scaleLogStore.empty())
        com.scaleLog = com.scaleLogStore.data() + static_cast<int64_t>(ir) * com.nScaledNodes * com.npatt;
}

// The models whose branches have the other side: no clock, a reversible model, nhomo at most 2.
bool UpVectorModel() {
    return com.clock == 0 && com.model != UNREST && com.model != UNRESTu && com.nhomo <= 2;
}

bool UpVectorsWanted() {
    return com.method != 1 && com.method != 3 && (com.lnLFunc == lfun || com.lnLFunc == lfundG) &&
           UpVectorModel();
}

// Sized with conP, for the joint fit only; without the memory the gradients take the usual way.
void SizeUpVectors() {
    upNnode = upBlocks = 0;
    upSlice = 0;
    if (!UpVectorsWanted() || sliceLength <= 0) return;
    const int64_t nnode = tree.nnode, P = com.npatt;
    const int64_t vectors = nBlocks * nnode * sliceLength, offsets = nBlocks * nnode * P;
    if (static_cast<double>(vectors + offsets) * sizeof(double) > MaxBlockedConPBytes) return;
    try {
        if (upStore.size() < static_cast<size_t>(vectors)) upStore.resize(static_cast<size_t>(vectors));
        if (upOffsetStore.size() < static_cast<size_t>(offsets)) upOffsetStore.resize(static_cast<size_t>(offsets));
        upOrder.resize(static_cast<size_t>(nnode));
        upCount.resize(static_cast<size_t>(nnode));
        scaledIndex.resize(static_cast<size_t>(nnode));
        upScaled.resize(static_cast<size_t>(nnode));
    } catch (const std::bad_alloc&) { return; }
    upNnode = tree.nnode;
    upBlocks = nBlocks;
    upSlice = sliceLength;
}

double* UpSlot(int inode, int block = currentBlock) {
    return upStore.data() + (static_cast<int64_t>(block) * upNnode + inode) * upSlice;
}

double* UpOffsets(int inode, int block = currentBlock) {
    return upOffsetStore.data() + (static_cast<int64_t>(block) * upNnode + inode) * com.npatt;
}

// Which up vectors are rescaled: as for the stored vectors, once more than the threshold of effective tips
// (a scaled clade counting as one) lies outside a clade since the last rescaled vector above it. Also
// fills upOrder (pre-order from the root) and scaledIndex. Returns whether any log factor enters.
bool MarkUpScaling() {
    const int nnode = tree.nnode, root = tree.root;
    const int threshold = com.seqtype == 0 ? 100 : com.seqtype == 1 ? 20 : 50;
    const bool scaled = com.nScaledNodes > 0 && com.scaledNode;
    int k = 0;
    for (int i = 0; i < nnode; i++) scaledIndex[i] = scaled && com.scaledNode[i] ? k++ : -1;
    // upCount serves first as the stack of the pre-order walk, then as what each node gives its father
    // (a tip or a scaled node counts one), then as the count outside each clade.
    int n = 0, top = 0;
    upCount[top++] = root;
    while (top > 0) {
        const int v = upCount[--top];
        upOrder[n++] = v;
        for (int j = nodes[v].nson - 1; j >= 0; j--) upCount[top++] = nodes[v].sons[j];
    }
    upOrderLength = n;
    for (int i = n - 1; i >= 0; i--) {
        const int v = upOrder[i];
        int c = 0;
        for (int j = 0; j < nodes[v].nson; j++) c += upCount[nodes[v].sons[j]];
        upCount[v] = nodes[v].nson == 0 || scaledIndex[v] >= 0 ? 1 : c;
    }
    bool any = scaled;
    for (int i = 0; i < n; i++) {
        const int f = upOrder[i];
        // The root's own count is never read again; a root that is a tip brings its own data.
        const int base = f == root ? (f < com.ns ? 1 : 0) : upCount[f];
        int all = 0;
        for (int j = 0; j < nodes[f].nson; j++) all += upCount[nodes[f].sons[j]];
        for (int j = 0; j < nodes[f].nson; j++) {
            const int s = nodes[f].sons[j];
            const int c = base + all - upCount[s];
            upScaled[s] = c > threshold;
            any = any || upScaled[s];
            // Each son's entry is read once, above, before it is replaced.
            upCount[s] = upScaled[s] ? 1 : c;
        }
    }
    return any;
}

// The state BranchPMat reads besides the branch length: model and kappa, the frequencies, the spectral
// form or the per-node kappas and frequencies, and the rate-matrix block of x.
void CheckModelState(int igene, const double x[]) {
    double* f = fingerprintScratch.data();
    int n = 0;
    auto put = [&](double v) {
        if (n < fingerprintCapacity) f[n] = v;
        n++;
    };
    put(com.model);
    put(com.nhomo);
    put(com.ntime);
    put(com.nGeneRate);
    put(com.nrate);
    put(com.kappa);
    // UNREST makes its frequencies from its rates; they are a result there, not an input.
    if (com.model != UNREST && com.model != UNRESTu)
        for (double p : com.pi) put(p);
    if (com.nhomo >= 2) {
        for (int i = 0; i < tree.nnode; i++) {
            put(nodes[i].kappa);
            for (double p : nodes[i].pi) put(p);
        }
    } else {
        put(nRoot);
        for (double r : Root) put(r);
        for (int i = 0; i < 16 * nRoot; i++) put(Cijk[i]);
    }
    if (com.model == UNREST || com.model == UNRESTu)
        for (int i = 0; i < com.nrate; i++) put(x[com.ntime + com.nGeneRate + i]);

    if (igene >= static_cast<int>(geneEpoch.size()) || n > fingerprintCapacity) {
        stampNow = ++epochCounter;
        return;
    }
    double* stored = geneFingerprint.data() + static_cast<size_t>(igene) * fingerprintCapacity;
    if (n != geneFingerprintLength[igene] || std::memcmp(f, stored, n * sizeof(double)) != 0) {
        std::memcpy(stored, f, n * sizeof(double));
        geneFingerprintLength[igene] = n;
        geneEpoch[igene] = ++epochCounter;
    }
    stampNow = std::max(geneEpoch[igene], forgetEpoch);
}

} // namespace

double EffectiveLength(int s, int igene, const double x[]) {
    return LengthOf(nodes[s].branch, s, igene, x);
}

int64_t ConPNodesComputed() {
    return nodesComputed;
}

bool UpVectorsReady() {
    return upNnode > 0 && upNnode == tree.nnode && upSlice == sliceLength && upBlocks == nBlocks &&
           UpVectorModel();
}

int UpVectors(int igene, const double x[]) {
    if (!UpVectorsReady()) return -1;
    const int root = tree.root, nnode = tree.nnode, P = com.npatt;
    const int p0 = com.geneStart[igene], p1 = com.geneStart[igene + 1], n = p1 - p0;
    const int block = currentBlock;
    upOffsets = MarkUpScaling();
    if (upOrderLength != nnode) return -1;
    for (int i = 1; i < nnode; i++) {
        const int s = upOrder[i], f = nodes[s].father;
        conpkernel::SonInput in[MAXNSONS + 1];
        int ninputs = 0;
        if (f != root)
            in[ninputs++] = {nullptr, nullptr, UpSlot(f) + static_cast<int64_t>(p0) * N4,
                             TransitionMatrix(f, igene, block, EffectiveLength(f, igene, x), x, MAXNSONS)->PT};
        else if (f < com.ns)
            in[ninputs++] = RootTipInput(f, p0);
        for (int k = 0; k < nodes[f].nson; k++) {
            const int c = nodes[f].sons[k];
            if (c != s) in[ninputs++] = InputOf(c, p0, TransitionMatrix(c, igene, block, EffectiveLength(c, igene, x), x, k));
        }
        double* v = UpSlot(s) + static_cast<int64_t>(p0) * N4;
        if (ninputs > 0)
            RunKernels(v, in, ninputs, n);
        else
            std::fill(v, v + static_cast<int64_t>(n) * N4, 1.0);
        nodesComputed++;
        if (!upOffsets) continue;
        double* off = UpOffsets(s);
        const double* offf = UpOffsets(f);
        const double* fLogs = scaledIndex[f] >= 0 ? com.scaleLog + static_cast<int64_t>(scaledIndex[f]) * P : nullptr;
        for (int h = p0; h < p1; h++) {
            // Every scale log but those of s's ancestors, whose vectors this side does not use.
            double o = f == root ? ScaleLogSum(com.scaleLog, h) : offf[h];
            if (fLogs) o -= fLogs[h];
            off[h] = o;
        }
        if (!upScaled[s]) continue;
        for (int h = 0; h < n; h++) off[p0 + h] += ScaleToLargest(v + static_cast<int64_t>(h) * N4);
    }
    return 0;
}

void BranchSiteValues(int s, int igene, int block, double branch, const double x[], double out[]) {
    const int p0 = com.geneStart[igene], p1 = com.geneStart[igene + 1];
    if (block < 0 || block >= upBlocks) ErrorExit("category block of the branch sides out of range");
    PEntry* e = &pScratch[MAXNSONS];
    BuildEntry(e, s, LengthOf(branch, s, igene, x), x);
    // A trial matrix, never taken for a stored one; the root's frequencies go into its rows.
    e->valid = 0;
    for (int j = 0; j < N4; j++)
        for (int k = 0; k < N4; k++) {
            e->P[j * 4 + k] *= com.pi[j];
            e->PT[k * 4 + j] = e->P[j * 4 + k];
        }
    conpkernel::SonInput in = InputOf(s, p0, e);
    // The son's vector in the block asked for, wherever the node pointers are.
    if (nodes[s].nson > 0) in.v += (block - currentBlock) * ConPBlockStride();
    const double* w = UpSlot(s, block) + static_cast<int64_t>(p0) * N4;
    const conpkernel::Kernels& K = conpkernel::ActiveKernels();
    if (in.codes)
        K.codedDot(out + p0, in.table, in.codes, w, p1 - p0);
    else
        K.vectorDot(out + p0, in.PT, in.v, w, p1 - p0);
}

const double* UpVectorOffsets(int s, int block) {
    if (block < 0 || block >= upBlocks) ErrorExit("category block of the branch sides out of range");
    return upOffsets ? UpOffsets(s, block) : nullptr;
}

int ConPBlockCount() {
    return nBlocks;
}

int64_t ConPBlockStride() {
    return static_cast<int64_t>(nSlots) * sliceLength;
}

void MoveConPToBlock(int ir) {
    if (ir < 0 || ir >= nBlocks) ErrorExit("category block of conP out of range");
    PointNodesAtBlock(ir);
}

void InvalidateConP() {
    forgetEpoch = ++epochCounter;
    tipCodesStale = true;
}

void DataChanged() {
    InvalidateConP();
    tipVectorsStale = true;
}

void SetConPPointers(bool keepStored) {
    const int P = com.npatt, nnode = tree.nnode;
    // The layout the stored vectors and their records were made for.
    static std::vector<int> oldSlot;
    oldSlot.assign(nodeSlot.begin(), nodeSlot.begin() + std::min<size_t>(nodeSlot.size(), slotsNnode));
    const int oldBlocks = nBlocks;
    const int64_t oldSliceLength = sliceLength;
    const double* oldConP = com.conPStore.data();
    const size_t oldConPSize = com.conPStore.size();
    const double* oldScaleLog = com.scaleLogStore.data();

    sliceLength = static_cast<int64_t>(P) * N4;
    ResizeOrDie(nodeSlot, static_cast<size_t>(nnode), "oom conP");
    slotsNnode = nnode;
    nSlots = 0;
    int maxSons = 0;
    for (int i = 0; i < nnode; i++) {
        nodeSlot[i] = nodes[i].nson > 0 ? nSlots++ : -1;
        maxSons = std::max(maxSons, nodes[i].nson);
    }
    const int64_t stride = nSlots * sliceLength;
    const int K = std::max(com.ncatG, 1);
    const int mandatory = com.conPPerCategory ? K : 1;
    int wanted = mandatory;
    if (com.clock < 5 && K > 1 && (com.lnLFunc == lfundG || com.lnLFunc == lfunAutoGamma) &&
        static_cast<double>(stride) * K * sizeof(double) <= MaxBlockedConPBytes)
        wanted = K;

    const size_t need = static_cast<size_t>(stride * mandatory);
    if (com.conPStore.size() < need) {
        ResizeOrDie(com.conPStore, need, "oom conP");
        if (static_cast<int64_t>(need * sizeof(double)) > com.sconP1)
            com.sconP1 = static_cast<int64_t>(need * sizeof(double));
    }
    if (wanted > mandatory && com.conPStore.size() < static_cast<size_t>(stride * wanted)) {
        try {
            com.conPStore.resize(static_cast<size_t>(stride * wanted));
        } catch (const std::bad_alloc&) { wanted = mandatory; }
    }
    com.conP = com.conPStore.data();
    nBlocks = stride > 0 ? static_cast<int>(std::min<int64_t>(wanted, com.conPStore.size() / stride)) : 1;
    nBlocks = std::max(nBlocks, 1);

    if (com.nScaledNodes > 0) {
        const size_t sneed = static_cast<size_t>(com.nScaledNodes) * P * nBlocks;
        if (com.scaleLogStore.size() < sneed) ResizeOrDie(com.scaleLogStore, sneed, "oom nscale");
    }
    PointNodesAtBlock(0);
    if (com.conP0)
        for (int i = 0; i < com.ns && i < nnode; i++)
            if (nodes[i].nson == 0) nodes[i].conP = com.conP0 + static_cast<int64_t>(i) * sliceLength;
    // The other sides of the branches follow the objective and method, which may change with the same slices.
    SizeUpVectors();
    SizeBranchGradient();

    const int genes = std::max(com.ngene, 1);
    const int capacity = 128 + NP + (com.nhomo >= 2 ? 5 * nnode : 0);
    // Same slices for the same nodes, same blocks and records: what is stored stays as good as it was.
    if (keepStored && Caching() && static_cast<int>(oldSlot.size()) == nnode &&
        std::equal(oldSlot.begin(), oldSlot.end(), nodeSlot.begin()) && oldBlocks == nBlocks &&
        oldSliceLength == sliceLength && oldConP == com.conPStore.data() && oldConPSize == com.conPStore.size() &&
        oldScaleLog == com.scaleLogStore.data() && maxSons <= recordSonCap && recordGenes == genes &&
        pCacheNodes == nnode && pCacheBlocks == nBlocks && fingerprintCapacity == capacity)
        return;

    SizeRecords(maxSons);
    fingerprintCapacity = capacity;
    ResizeOrDie(fingerprintScratch, static_cast<size_t>(fingerprintCapacity), "oom conP");
    ResizeOrDie(geneFingerprint, static_cast<size_t>(genes) * fingerprintCapacity, "oom conP");
    geneFingerprintLength.assign(static_cast<size_t>(genes), -1);
    geneEpoch.assign(static_cast<size_t>(genes), 0);
    InvalidateConP();
    BuildTipCodes();
}

int InitTipConP() {
    const int n = com.nStates, P = com.npatt;
    const char* alphabet = com.seqtype == 0 ? NucAlphabet : com.seqtype == 2 ? AAAlphabet : BinaryAlphabet;
    for (int i = 0; i < com.ns; i++) nodes[i].conP = com.conP0 + static_cast<int64_t>(i) * P * n;
    for (int i = 0; i < com.ns; i++)
        for (int h = 0; h < P; h++) {
            double* v = nodes[i].conP + static_cast<int64_t>(h) * n;
            for (int j = 0; j < n; j++) v[j] = 0;
            if (com.seqtype == 1) continue;
            const char c = com.z[i][h];
            const char* p = c ? std::strchr(alphabet, c) : nullptr;
            if (!p) {
                printf("Character %d\n", c);
                exit(-1);
            }
            const int pos = static_cast<int>(p - alphabet);
            if (pos < n) {
                v[pos] = 1;
            } else if (com.seqtype == 2) {
                for (int j = 0; j < n; j++) v[j] = 1;
            } else {
                const char* bases = NucAmbiguityTable.nucleotides[pos];
                for (int k = 0; k < NucAmbiguityTable.count[pos]; k++)
                    v[std::strchr(NucAlphabet, bases[k]) - NucAlphabet] = 1;
            }
        }
    tipVectorsStale = false;
    InvalidateConP();
    if (!tipCoded.empty() || !tipCodes.empty()) BuildTipCodes();
    return 0;
}

int NodeConP(int inode, int igene, const double x[]) {
    if (tipVectorsStale) {
        tipVectorsStale = false;
        const size_t need = static_cast<size_t>(com.ns) * com.npatt * com.nStates;
        if (!com.cleandata && com.clock < 5 && com.conP0 && com.conP0 == com.conP0Store.data() &&
            com.conP0Store.size() >= need)
            InitTipConP();
    }
    if (tipCodesStale) BuildTipCodes();
    CheckModelState(igene, x);
    const TreeNode& node = nodes[inode];
    for (int k = 0; k < node.nson; k++) {
        const int s = node.sons[k];
        if (nodes[s].nson > 0 && !com.conPValid[s]) Refresh(s, igene, x);
    }
    UpdateNode(inode, igene, x, true);
    return 0;
}

int MarkScalingNodes(int inode) {
    // Clades of this many effective tips can still be multiplied out within the double range.
    const int threshold = com.seqtype == 0 ? 100 : com.seqtype == 1 ? 20 : 50;
    int count = 0;
    for (int k = 0; k < nodes[inode].nson; k++) {
        const int s = nodes[inode].sons[k];
        count += nodes[s].nson == 0 ? 1 : MarkScalingNodes(s);
    }
    if (inode != tree.root && count > threshold) {
        com.scaledNode[inode] = 1;
        com.nScaledNodes++;
        return 1;
    }
    return count;
}

void SetNodeScaling() {
    if (com.clock >= 5) return;
    static std::vector<char> before;
    before = com.scaledNodeStore;
    ResizeOrDie(com.scaledNodeStore, static_cast<size_t>(tree.nnode), "oom");
    com.scaledNode = com.scaledNodeStore.data();
    std::fill(com.scaledNodeStore.begin(), com.scaledNodeStore.end(), 0);
    com.nScaledNodes = 0;
    MarkScalingNodes(tree.root);
    // Stored vectors hold the scale logs of the nodes scaled when they were made.
    const bool sameSet = before == com.scaledNodeStore;
    if (!sameSet) InvalidateConP();
    if (com.nScaledNodes == 0) return;
    // Room for every category block in use, so that the blocks of conP keep their scale logs.
    const int blocks = std::max(com.conPPerCategory ? com.ncatG : 1, nBlocks);
    const size_t n = static_cast<size_t>(com.npatt) * com.nScaledNodes * blocks;
    if (!sameSet || com.scaleLogStore.size() != n) {
        ResizeOrDie(com.scaleLogStore, n, "oom nscale");
        std::fill(com.scaleLogStore.begin(), com.scaleLogStore.end(), 0.0);
        InvalidateConP();
    }
    com.scaleLog = com.scaleLogStore.data();
    if (noisy) {
        printf("\n%d node(s) used for scaling (scaled conditional probabilities):\n", com.nScaledNodes);
        for (int i = 0; i < tree.nnode; i++)
            if (com.scaledNode[i]) printf(" %2d", i + 1);
        printf("\n");
    }
}

int ScaleNodeConP(int inode, int pos0, int pos1) {
    ScaleSlice(inode, pos0, pos1);
    // The slice no longer holds what its record says.
    if (SliceRecord* r = RecordOf(inode, 0))
        for (int g = 0; g < recordGenes; g++) r[g].version = 0;
    return 0;
}

int SetSiteRateFactor(int k) {
    siteRateFactor = com.catRate[k];
    return 0;
}
