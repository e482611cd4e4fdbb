// The input side of the multi-locus dating: the master tree and its calibrations, the loci, their gene trees,
// the current locus and the likelihood blocks the loci share.
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

// Reads a calibrated species tree and a series of alignments, and prunes that tree to each locus's
// species, so that one likelihood engine working on global state can serve many loci in turn.
// ReadMasterTreeLoci fills speciesTree, then for each locus moves the data out of com into the
// per-locus arrays and calls GetGeneTree. AllocLocusConP must follow, since it lays out the
// conditional vectors from the sizes of the loci. After that SelectLocus points com, tree and
// nodes at one locus, which has to happen before anything is computed on it. Interior vectors and
// scale logs are shared between loci, so a switch invalidates what was stored. FreeLocusData drops
// the data and the pointers into it.
SpeciesTree speciesTree;
// Working copy of the master tree in the form the tree routines use. GetGeneTree starts its
// pruning from it, so its contents are disposable; CopySpeciesTreeToTree rebuilds it from
// speciesTree.
TreeNode masterNodes[NNODE];
// Indexed by SpeciesNode::fossil: 0 for no calibration, 1 for a lower bound, 2 for an upper bound,
// 3 for both bounds and 4 for a fitted gamma, the values CalibrationType returns.
const char* const FossilCodes[6] = {" ", "L", "U", "B", "G", "IG"};

int locusNs[NGENE], locusLs[NGENE], locusNpatt[NGENE], locusRoot[NGENE], locusNbrate[NGENE];
char locusCleandata[NGENE];
double locusPi[NGENE][4];
double locusOmega[NGENE];
int locusNScaledNodes[NGENE];
// Stays -1 until the first SelectLocus, which is what sets it.
int currentLocus = -1;
// Indexed by locus, then sequence, then site pattern. SelectLocus hands out raw pointers into
// these vectors, so they must not be resized while a locus is selected.
std::vector<std::vector<std::vector<char>>> locusZ;
std::vector<std::vector<double>> locusFpatt;
std::vector<std::vector<char>> locusScaledNode;
// One node array per locus. SelectLocus makes nodes point straight into it, so a change made
// through nodes stays with that locus.
std::vector<std::vector<TreeNode>> geneTrees;

namespace {

// Where the tip vectors of each locus start in conP0, -1 for a clean locus.
std::vector<int64_t> locusTipOffset;

// Takes the locus counted from 0 and reports it counted from 1, as the printed headings do.
[[noreturn]] void LocusError(int k, const std::string& what) {
    std::string message = "locus " + std::to_string(k + 1) + ": " + what;
    ErrorExit(message.c_str());
}

// A species named twice would leave another out, and gene trees would be pruned to the wrong tips.
void CheckSpeciesNamesDistinct() {
    std::unordered_map<std::string, int> seen;
    for (int i = 0; i < speciesTree.nspecies; i++) {
        // On a repeated name emplace keeps the first entry, so it->second is the earlier of the
        // two tips.
        auto [it, fresh] = seen.emplace(speciesTree.nodes[i].name, i);
        if (fresh) continue;
        const std::string message = "the master tree in " + com.treef + " names species " + it->first +
                                    " twice (tips " + std::to_string(it->second + 1) + " and " +
                                    std::to_string(i + 1) + ")";
        ErrorExit(message.c_str());
    }
}

// The type of a calibration from what the tree file gave: a value of exactly 0 counts as not given.
char CalibrationType(double lower, double upper, double age) {
    if (lower != 0 && upper == 0) return 1;
    if (lower == 0 && upper != 0) return 2;
    // With both bounds, an age in between decides the type: bounds 0.06 and 0.1 alone give 3, and
    // with an age of 0.08 they give 4, for which a gamma is fitted.
    if (lower != 0 && upper != 0) return age == 0 ? 3 : 4;
    return 0;
}

// Every locus starts from the control file's kappa and alpha, a per-locus list where one was given (a short
// list padded with its last value).
void SetLocusStartValues() {
    // A kappa list counts only when kappa is fixed and the model has one, which JC69 and F81 do
    // not.
    const bool kappaList = com.fix_kappa && nLocusKappa > 0 && com.model != JC69 && com.model != F81;
    const bool alphaList = com.fix_alpha && com.alpha != 0 && nLocusAlpha > 0;
    for (int k = nLoci - 1; k >= 0; k--) {
        // The list is expanded in its own array. Each entry read is either entry k itself or the
        // last one given, and the last one is rewritten with its own value, so nothing is lost.
        // With values 2 and 3 for four loci the result is 2, 3, 3, 3.
        locusKappa[k] = kappaList ? locusKappa[std::min(k, nLocusKappa - 1)] : com.kappa;
        locusAlpha[k] = alphaList ? locusAlpha[std::min(k, nLocusAlpha - 1)] : com.alpha;
        locusOmega[k] = com.omega;
    }
}

// The data set just read becomes locus k: its arrays are taken over, leaving the data pointers of com null.
void TakeOverLocus(int k) {
    for (int j = 0; j < 4; j++) locusPi[k][j] = com.pi[j];
    locusCleandata[k] = com.cleandata;
    locusNs[k] = com.ns;
    locusLs[k] = com.ls;
    locusNpatt[k] = com.npatt;
    // The vectors are moved, not copied, so com no longer owns the data. The counts com.ns and
    // com.npatt and com.cleandata stay readable, and the caller still prints them.
    locusFpatt[k] = std::move(com.fpattStore);
    com.fpattStore.clear();
    com.fpatt = nullptr;
    locusZ[k] = std::move(com.zStore);
    com.zStore.clear();
    for (int j = 0; j < com.ns; j++) com.z[j] = nullptr;
}

// The objective of a locus and the ordinary blocks of the vector it reads: kappa when free, nothing else.
void SetLocusObjective() {
    com.lnLFunc = com.alpha == 0 ? lfun : lfundG;
    // Vectors are kept per rate category only where method is nonzero and the gamma objective is
    // in use. AllocLocusConP sets the same flag whenever alpha is nonzero.
    com.conPPerCategory = com.method != 0 && com.lnLFunc == lfundG;
    com.nrate = !com.fix_kappa;
    com.nGeneRate = 0;
    com.nFreqSets = 0;
}

} // namespace

// The tree is read and checked completely before any sequence data, because each locus is matched
// to its species as soon as it has been read.
int ReadMasterTreeLoci(FILE* fout) {
    const int cleandata0 = cleandataOption;
    FILE* ftree = OpenFileOrAsk(com.treef, "r");
    int nspecies = 0, ntree = 0;
    if (fscanf(ftree, "%d%d", &nspecies, &ntree) != 2 || nspecies < 2)
        ErrorExit("the tree file must start with the number of species (at least 2) and of trees");
    if (nspecies > NS) ErrorExit("raise NS?");
    com.ns = speciesTree.nspecies = nspecies;
    if (noisy) printf("Reading master tree.\n");

    // The sequence names are pointed at the name fields of the species, so that names stored
    // through com.seqName while the tree is read land in speciesTree.
    for (int i = 0; i < nspecies; i++) {
        speciesTree.nodes[i].name[0] = '\0';
        com.seqName[i] = speciesTree.nodes[i].name;
    }
    nodes = masterNodes;
    int lengths = 0, labels = 0;
    if (ReadTreeNewick(ftree, &lengths, &labels, 1, 1) != 0) ErrorExit("no master tree in the tree file");
    WriteTreeNewick(stdout, 1, 0);
    printf("\n");

    // A rooted binary tree with n tips has 2n - 1 nodes: 5 species need 9 nodes, and 2 * 5 = 9 +
    // 1. A polytomy has fewer and stops here.
    if (2 * nspecies != tree.nnode + 1) ErrorExit("check and think about multificating trees.");
    CheckSpeciesNamesDistinct();
    speciesTree.nbranch = tree.nbranch;
    speciesTree.root = tree.root;
    speciesTree.nnode = tree.nnode;
    speciesTree.nfossil = 0;
    // The shape first, so that messages can name a node by the tips below it.
    for (int i = 0; i < tree.nnode; i++) {
        const TreeNode& nd = nodes[i];
        SpeciesNode& sn = speciesTree.nodes[i];
        sn.father = nd.father;
        sn.nson = nd.nson;
        if (nd.nson != 0 && nd.nson != 2) ErrorExit("master tree has to be binary.");
        for (int j = 0; j < nd.nson; j++) sn.sons[j] = nd.sons[j];
    }
    for (int i = 0; i < tree.nnode; i++) {
        TreeNode& nd = nodes[i];
        SpeciesNode& sn = speciesTree.nodes[i];
        sn.age = nd.age;
        // The tree reader leaves the value after '>' (or ':') in branch and the value after '<' in label.
        const double lower = nd.branch, upper = nd.label;
        sn.fossilBound[0] = lower;
        sn.fossilBound[1] = upper;
        sn.fossil = CalibrationType(lower, upper, nd.age);
        // Restricted to interior nodes, because MasterNodeName describes a node by its two sons.
        if (sn.fossil && nd.age < 0 && nd.nson) {
            char age[32];
            snprintf(age, sizeof(age), "%g", nd.age);
            const std::string message = MasterNodeName(i) + " has the calibration age " + age +
                                        "; an age must be above 0";
            ErrorExit(message.c_str());
        }
        // For type 4 the bounds are replaced by the shape a and rate b of the gamma, so
        // fossilBound means something else from here on. The CDFs printed are the probability
        // below the lower bound, between the bounds and below the upper bound.
        if (sn.fossil == 4) {
            printf("\nFitting gamma to  '>%.4f=%.4f<%.4f'\n", lower, nd.age, upper);
            const double tiles[3] = {nd.age, lower, upper};
            double a, b;
            GammaFromModeTiles(&a, &b, tiles);
            sn.fossilBound[0] = a;
            sn.fossilBound[1] = b;
            const double lnga = lnGamma(a);
            const double below = IncompleteGamma(lower * b, a, lnga), toUpper = IncompleteGamma(upper * b, a, lnga);
            printf("\ta = %8.6f  b = %8.6f  CDFs (%8.6f %8.6f %8.6f) \n", a, b, below, toUpper - below, toUpper);
        }
        sn.usefossil = sn.fossil != 0;
        speciesTree.nfossil += sn.usefossil;
        // Both fields only carried the calibration bounds; they are cleared so that they are not
        // taken for a branch length and a label.
        nd.branch = nd.label = 0;
    }

    if (com.ndata > NGENE) {
        std::string message = "ndata = " + std::to_string(com.ndata) + " loci, but at most " +
                              std::to_string(NGENE) + " can be analysed together (raise NGENE?)";
        ErrorExit(message.c_str());
    }
    // nLoci carries the number of loci from here on, and com.ndata becomes 1.
    nLoci = com.ndata;
    com.ndata = 1;
    SetLocusStartValues();
    FILE* fseq = OpenFileOrAsk(com.seqf, "r");
    try {
        geneTrees.assign(static_cast<size_t>(nLoci), {});
        locusZ.assign(static_cast<size_t>(nLoci), {});
        locusFpatt.assign(static_cast<size_t>(nLoci), {});
        locusScaledNode.assign(static_cast<size_t>(nLoci), {});
    } catch (const std::bad_alloc&) { ErrorExit("oom"); }
    printf("\nReading sequence data..  %d loci\n", nLoci);

    bool allClean = true;
    for (int k = 0; k < nLoci; k++) {
        fprintf(fout, "\n\n*** Locus %d ***\n", k + 1);
        printf("\n\n*** Locus %d ***\n", k + 1);
        if (AtEndOfFile(fseq)) {
            std::string message = "the sequence file ends before locus " + std::to_string(k + 1) + " of " +
                                  std::to_string(nLoci);
            ErrorExit(message.c_str());
        }
        // Set anew for each locus, so that the flag left by the previous one does not carry over.
        com.cleandata = static_cast<char>(cleandata0);
        // After the tree, and after each GetGeneTree, these pointers stand at the species names in
        // speciesTree. Clearing them keeps the names of the next locus from going there.
        for (int i = 0; i < nspecies; i++) com.seqName[i] = nullptr;
        if (ReadSeq(fout, fseq, com.cleandata) == 1) LocusError(k, "no sites to analyse");
        if (com.ns < 2)
            LocusError(k, "it has " + std::to_string(com.ns) + " sequence; a locus needs at least two");
        CountFrequencies(fout);
        fflush(fout);
        // Must come before TakeOverLocus, which empties the arrays of com and records the number
        // of patterns.
        if (com.model == JC69) CollapsePatternsJC69(com.verbose ? fout : nullptr);
        TakeOverLocus(k);
        printf("%3d patterns, %s\n", com.npatt, com.cleandata ? "clean" : "messy");
        allClean = allClean && com.cleandata;
        // Needs locusNs from TakeOverLocus, and com.seqName still holding the names of this
        // locus's sequences.
        GetGeneTree(k);
    }
    // True only if every locus is clean; SelectLocus later replaces it with the flag of the locus
    // chosen.
    com.cleandata = allClean;
    fclose(ftree);
    fclose(fseq);
    return 0;
}

// Matches the sequences of locus k to species by name, prunes the master tree to those species and
// stores the result. It leaves com.seqName pointing at the species names and the global tree
// describing the gene tree.
int GetGeneTree(int k) {
    const int nspecies = speciesTree.nspecies, ns = locusNs[k];
    std::unordered_map<std::string, int> species;
    for (int j = 0; j < nspecies; j++) species.emplace(speciesTree.nodes[j].name, j);
    // keep holds, per species, the number of its sequence counted from 1, or 0 if it is absent:
    // for species A, B, C and sequences C, A it is 2, 0, 1. nodeMap gives the gene tree node of
    // each master node, -1 for one that was dropped.
    std::vector<int> keep(static_cast<size_t>(nspecies), 0), nodeMap(2 * static_cast<size_t>(nspecies) - 1, -1);
    for (int i = 0; i < ns; i++) {
        auto it = species.find(com.seqName[i]);
        if (it == species.end()) {
            printf("species %s not found in master tree\n", com.seqName[i]);
            exit(-1);
        }
        // A second sequence of one species would leave the gene tree with fewer tips than the locus has.
        if (keep[it->second])
            LocusError(k, "sequences " + std::to_string(keep[it->second]) + " and " + std::to_string(i + 1) +
                              " are both named " + com.seqName[i]);
        keep[it->second] = i + 1;
    }
    // Only after the names are matched, since this call repoints com.seqName and sets com.ns to
    // the number of species. It also undoes the pruning for the previous locus.
    CopySpeciesTreeToTree();
    GetSubTreeN(keep.data(), nodeMap.data());
    com.ns = ns;
    if (tree.nnode != 2 * ns - 1) LocusError(k, "its gene tree is not binary");
    for (int j = 0; j < speciesTree.nnode; j++) {
        const int m = nodeMap[j];
        if (m < 0) continue;
        TreeNode& nd = nodes[m];
        // The link back to the master tree, through which ages and names can be looked up. Age and
        // calibration come from speciesTree, which keeps the master's values.
        nd.ipop = j;
        nd.age = speciesTree.nodes[j].age;
        nd.fossil = speciesTree.nodes[j].fossil;
        nd.label = 0;
        // Set by AllocLocusConP, once the sizes of all loci are known.
        nd.conP = nullptr;
    }
    try {
        geneTrees[k].assign(nodes, nodes + tree.nnode);
    } catch (const std::bad_alloc&) { ErrorExit("oom gtree"); }
    locusRoot[k] = tree.root;
    return 0;
}

// For interior nodes only, as both sons are read. Following first sons down, the root of
// ((A,B),(C,D)) is named by A and C.
std::string MasterNodeName(int i) {
    auto firstTip = [](int j) {
        while (speciesTree.nodes[j].nson) j = speciesTree.nodes[j].sons[0];
        return std::string(speciesTree.nodes[j].name);
    };
    const SpeciesNode& sn = speciesTree.nodes[i];
    return "node " + std::to_string(i + 1) + " (the ancestor of " + firstTip(sn.sons[0]) + " and " +
           firstTip(sn.sons[1]) + ")";
}

// Makes locus k the data set and tree the likelihood works on. setModel also loads its parameters
// and rebuilds the rate matrix and category rates, and setNames its sequence names. Without
// setModel those of the previous locus stay in force, which is enough for laying out memory.
int SelectLocus(int k, int, int setModel, int setNames) {
    currentLocus = k;
    const int ns = locusNs[k];
    com.ns = ns;
    com.ls = locusLs[k];
    com.npatt = locusNpatt[k];
    tree.nnode = 2 * ns - 1;
    tree.nbranch = 2 * ns - 2;
    tree.root = locusRoot[k];
    nodes = geneTrees[k].data();
    com.cleandata = locusCleandata[k];
    // A locus is a single partition whose patterns run from 0 to npatt.
    com.ngene = 1;
    com.rgene[0] = 1;
    com.lgene[0] = com.ls;
    com.geneStart[0] = 0;
    com.geneStart[1] = com.npatt;
    com.fpatt = locusFpatt[k].data();
    for (int i = 0; i < ns; i++) com.z[i] = locusZ[k][i].data();
    // The locus's own tip vectors stand where an ordinary data set keeps them: at the head of conP0.
    com.conP0 = locusTipOffset.size() > static_cast<size_t>(k) && locusTipOffset[k] >= 0
                    ? com.conP0Store.data() + locusTipOffset[k]
                    : nullptr;
    com.nScaledNodes = locusNScaledNodes[k];
    // Null until AllocLocusConP has marked the scaling nodes, and for good when the master tree
    // has 20 species or fewer.
    com.scaledNode = locusScaledNode[k].empty() ? nullptr : locusScaledNode[k].data();
    // The branch list is rebuilt by counting up from zero, so the earlier value is dropped first.
    tree.nbranch = 0;
    NodesToBranchListRec(tree.root);

    if (setModel) {
        com.kappa = locusKappa[k];
        com.omega = locusOmega[k];
        com.alpha = locusAlpha[k];
        // JC69 and K80 have equal frequencies, so com.pi is left as it is for them.
        if (com.seqtype == 0 && com.model != JC69 && com.model != K80 && com.nhomo != -1)
            for (int j = 0; j < 4; j++) com.pi[j] = locusPi[k][j];
        // Comes after kappa and pi are loaded, since the decomposition depends on both. Passing
        // kappa twice gives both kinds of transition the same rate.
        EigenTN93(com.model, com.kappa, com.kappa, com.pi, &nRoot, Root, Cijk);
        if (com.alpha != 0) GammaCategoryRates(com.catFreq, com.catRate, com.alpha, com.alpha, com.ncatG, 1);
        // The scale logs are shared between loci, so those of the previous locus are zeroed over
        // the range this one uses. The minimum keeps the fill inside the store.
        if (com.nScaledNodes > 0) {
            const int64_t n = static_cast<int64_t>(com.nScaledNodes) * (com.conPPerCategory ? com.ncatG : 1) *
                              com.npatt;
            std::fill(com.scaleLogStore.begin(),
                      com.scaleLogStore.begin() + std::min<int64_t>(n, com.scaleLogStore.size()), 0.0);
        }
    }
    // The tips of a gene tree follow the order of its sequences, and ipop leads from each tip to
    // its species.
    if (setNames)
        for (int i = 0; i < ns; i++) com.seqName[i] = speciesTree.nodes[nodes[i].ipop].name;
    memset(com.conPValid, 0, static_cast<size_t>(tree.nnode));
    // Data and tree are now another data set's: the slices follow its npatt and tree, and every stored vector
    // is forgotten.
    SetConPPointers();
    DataChanged();
    return 0;
}

// Sizes one set of interior vectors for the largest locus, which all loci reuse, but gives each
// locus with ambiguous data tip vectors of its own. These are filled once here and survive a
// change of locus, while interior vectors have to be computed again.
int AllocLocusConP() {
    const int K = com.alpha != 0 ? com.ncatG : 1;
    if (com.alpha != 0) com.conPPerCategory = 1;
    int64_t conP1 = 0, conP0 = 0, largestNpatt = 0;
    locusTipOffset.assign(static_cast<size_t>(nLoci), -1);
    for (int k = 0; k < nLoci; k++) {
        const int64_t ns = locusNs[k], npatt = locusNpatt[k];
        // One vector of 4 states per pattern and category for each of the ns - 1 interior nodes.
        // With 5 sequences, 100 patterns and 4 categories that is 4 * 100 * 4 * 4 = 6400 doubles.
        conP1 = std::max(conP1, (ns - 1) * npatt * 4 * K);
        largestNpatt = std::max(largestNpatt, npatt);
        if (!locusCleandata[k]) {
            // Offsets run on over the loci that are not clean: 3 sequences with 10 patterns take 0
            // to 119, a clean locus after them keeps -1, and the next one that is not clean starts
            // at 120.
            locusTipOffset[k] = conP0;
            conP0 += ns * npatt * 4;
        }
    }
    com.conPStore.clear();
    com.conP0Store.clear();
    ResizeOrDie(com.conPStore, static_cast<size_t>(conP1), "oom conP || conP0");
    ResizeOrDie(com.conP0Store, static_cast<size_t>(conP0), "oom conP || conP0");
    // Raw pointers are taken only after the resize, which may move the storage.
    com.conP = com.conPStore.data();
    com.sconP1 = conP1 * 8;
    printf("\n%5lld bytes for conP0, %5lld bytes for conP1\n", static_cast<long long>(conP0 * 8),
           static_cast<long long>(conP1 * 8));
    if (com.alpha != 0) {
        ResizeOrDie(com.fhKStore, static_cast<size_t>(largestNpatt * com.ncatG), "oom");
        com.fhK = com.fhKStore.data();
    }

    // Interior nodes are numbered from ns, so node ns of every gene tree starts at com.conP and
    // the loci overlap there on purpose. Tips point into the locus's own part of conP0.
    for (int k = 0; k < nLoci; k++) {
        const int ns = locusNs[k], npatt = locusNpatt[k];
        TreeNode* g = geneTrees[k].data();
        for (int j = ns; j < 2 * ns - 1; j++) g[j].conP = com.conP + static_cast<int64_t>(4) * npatt * (j - ns);
        for (int j = 0; j < ns; j++)
            g[j].conP = locusTipOffset[k] < 0
                            ? nullptr
                            : com.conP0Store.data() + locusTipOffset[k] + static_cast<int64_t>(4) * npatt * j;
        // InitTipConP works on the selected locus, and no model is needed for it. Clean loci have
        // no tip vectors to fill.
        if (!locusCleandata[k]) {
            SelectLocus(k, 0, 0, 0);
            InitTipConP();
        }
    }

    // Decided by the size of the master tree, not of the single locus, so with more than 20
    // species even a small locus goes through the marking.
    if (speciesTree.nspecies > 20) {
        int64_t scaleLogSize = 0;
        for (int k = 0; k < nLoci; k++) {
            locusNScaledNodes[k] = 0;
            SelectLocus(k, 0, 0, 0);
            ResizeOrDie(locusScaledNode[k], static_cast<size_t>(tree.nnode), "oom");
            std::fill(locusScaledNode[k].begin(), locusScaledNode[k].end(), 0);
            // SelectLocus ran while this locus's flags were still empty and left the pointer null,
            // so it is set by hand before the nodes are marked. The count likewise starts from
            // zero.
            com.scaledNode = locusScaledNode[k].data();
            com.nScaledNodes = 0;
            MarkScalingNodes(tree.root);
            locusNScaledNodes[k] = com.nScaledNodes;
            if (com.nScaledNodes) {
                printf("\n%d node(s) used for scaling at locus %d: \n", com.nScaledNodes, k + 1);
                for (int i = 0; i < tree.nnode; i++)
                    if (locusScaledNode[k][i]) printf(" %2d", i + 1);
                printf("\n");
            }
            // The largest need over all loci, since they share the store: 2 scaling nodes, 100
            // patterns and 4 categories take 800 values.
            scaleLogSize = std::max(scaleLogSize, static_cast<int64_t>(locusNpatt[k]) * com.nScaledNodes * K);
        }
        com.scaleLogStore.clear();
        ResizeOrDie(com.scaleLogStore, static_cast<size_t>(scaleLogSize), "oom nscale");
        com.scaleLog = com.scaleLogStore.data();
    }
    return 0;
}

void FreeLocusData() {
    geneTrees.clear();
    locusZ.clear();
    locusFpatt.clear();
    locusScaledNode.clear();
    locusTipOffset.clear();
    com.conPStore.clear();
    com.conP0Store.clear();
    com.fhKStore.clear();
    com.scaleLogStore.clear();
    // These pointers led into the stores just cleared and would dangle.
    com.conP = com.conP0 = com.fhK = com.scaleLog = nullptr;
    com.scaledNode = nullptr;
    com.nScaledNodes = 0;
    com.fpatt = nullptr;
    for (int i = 0; i < NS; i++) com.z[i] = nullptr;
    // nodes may have pointed into geneTrees, which is gone; the master array is static and stays
    // valid.
    nodes = masterNodes;
}

// Makes the master tree the active tree, rebuilding shape, ages, calibrations and branch lengths
// from speciesTree. Any locus selected before has to be selected again afterwards.
int CopySpeciesTreeToTree() {
    com.ns = speciesTree.nspecies;
    nodes = masterNodes;
    tree.root = speciesTree.root;
    tree.nnode = speciesTree.nnode;
    tree.nbranch = speciesTree.nbranch;
    for (int i = 0; i < speciesTree.nnode; i++) {
        const SpeciesNode& sn = speciesTree.nodes[i];
        TreeNode& nd = masterNodes[i];
        if (i < speciesTree.nspecies) com.seqName[i] = speciesTree.nodes[i].name;
        nd.father = sn.father;
        nd.nson = sn.nson;
        for (int j = 0; j < sn.nson; j++) nd.sons[j] = sn.sons[j];
        nd.fossil = sn.fossil;
        nd.age = sn.age;
        nd.ipop = i;
    }
    // A second pass, because the age of the father must be in place first and a father can have a
    // higher index than its son. A father of age 0.1 and a son of 0.04 give a branch of 0.06; the
    // root has no father and gets 0.
    for (int i = 0; i < speciesTree.nnode; i++)
        masterNodes[i].branch = i == tree.root ? 0 : masterNodes[masterNodes[i].father].age - masterNodes[i].age;
    tree.nbranch = 0;
    NodesToBranchListRec(tree.root);
    return 0;
}

// Start values and bounds for fitting the selected locus alone, with one parameter per branch of
// the rooted tree. The vector holds the branches, then kappa and alpha where they are free: with
// com.ntime 6 and both free, kappa is x[6], alpha x[7] and np 8.
int SetLocusInitials(double x[], double xb[][2]) {
    com.ntime = tree.nbranch;
    InitBranchTimes(x);
    const int kappaFree = !com.fix_kappa, alphaFree = !com.fix_alpha && com.alpha != 0;
    SetLocusObjective();
    com.nAlphaPar = alphaFree;
    int np = com.ntime;
    // Taken from com, so the values of this locus count only if SelectLocus was called with
    // setModel.
    if (kappaFree) x[np++] = com.kappa;
    if (alphaFree) x[np++] = com.alpha;
    com.np = np;

    tree.nbranch = 0;
    NodesToBranchListRec(tree.root);
    if (tree.nnode != tree.nbranch + 1) ErrorExit("nnode != nbranch + 1?");
    for (int i = 0; i < np; i++) {
        // Branch lengths may go down to 1e-4, while kappa and alpha stop at 0.001.
        xb[i][0] = i < com.ntime ? 1e-4 : 0.001;
        xb[i][1] = 999;
    }
    if (noisy > 3 && np < 200) {
        printf("\nInitials (np=%d)\n", np);
        for (int i = 0; i < np; i++) printf(" %10.5f", x[i]);
        printf("\n");
        for (int i = 0; i < np; i++) printf(" %10.5f", xb[i][0]);
        printf("\n");
        for (int i = 0; i < np; i++) printf(" %10.5f", xb[i][1]);
        printf("\n");
    }
    return 0;
}

// Lays out one parameter vector for all loci together: com.ntime - 1 leading values, then the
// rates, then a kappa per locus and an alpha per locus where these are free.
int SetClockInitials(double x[]) {
    if (com.clock == 5) InitBranchTimes(x);
    const int kappaFree = !com.fix_kappa, alphaFree = !com.fix_alpha && com.alpha != 0;
    SetLocusObjective();
    // The blocks after the times are the dating's own.
    com.nAlphaPar = 0;
    const int T = com.ntime - 1;
    // Counts one rate per locus. With com.ntime 4, two loci and both kappa and alpha free, np is 3
    // * 2 + 3 = 9.
    int np = (1 + kappaFree + alphaFree) * nLoci + com.ntime - 1;
    if (com.clock == 5) {
        for (int i = T; i < np; i++) x[i] = RandomUniform() + 0.2;
    } else {
        int nrates = 0;
        for (int k = 0; k < nLoci; k++) {
            // Replaces the single rate counted above by the locus's own number of rates. In the
            // same example, 2 and 3 rates raise np from 9 to 12.
            np += locusNbrate[k] - 1;
            nrates += locusNbrate[k];
        }
        // The first position behind the rates: 3 + 5 = 8 in that example, so the kappas take 8 and
        // 9 and the alphas 10 and 11.
        int i = T + nrates;
        if (kappaFree)
            for (int k = 0; k < nLoci; k++) x[i++] = locusKappa[k];
        if (alphaFree)
            for (int k = 0; k < nLoci; k++) x[i++] = locusAlpha[k];
        for (; i < np; i++) x[i] = (RandomUniform() + 0.5) * 0.5;
    }
    com.np = np;
    return 0;
}

void PrintSpeciesTree() {
    printf("\n************\nSpecies tree\nns = %d  nnode = %d", speciesTree.nspecies, speciesTree.nnode);
    printf("\n%7s%7s  %-8s %12s %12s%16s\n", "father", "node", "name", "time", "fossil", "sons");
    for (int i = 0; i < speciesTree.nnode; i++) {
        const SpeciesNode& sn = speciesTree.nodes[i];
        printf("%7d%7d  %-14s %9.5f ", sn.father + 1, i + 1, sn.name, sn.age);
        // For a fitted gamma the two numbers are its shape and rate, not bounds on the age.
        printf("  %2s %6.2f %6.2f", FossilCodes[static_cast<int>(sn.fossil)], sn.fossilBound[0], sn.fossilBound[1]);
        if (sn.nson) printf("  (%2d %2d)", sn.sons[0] + 1, sn.sons[1] + 1);
        printf("\n");
    }
    // PrintTreeForms prints the active tree, so the master tree is made active, and it stays so
    // after the return.
    CopySpeciesTreeToTree();
    printf("\n");
    PrintTreeForms(stdout, true);
}

// Prints the tree of the locus selected last. Names and branch lengths are derived again from the
// species and the node ages, and the branch lengths are written into the stored gene tree.
void PrintGeneTreeNodes(int flag) {
    for (int i = 0; i < com.ns; i++) com.seqName[i] = speciesTree.nodes[nodes[i].ipop].name;
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) nodes[i].branch = nodes[nodes[i].father].age - nodes[i].age;
    printf("\nns = %d  nnode = %d", com.ns, tree.nnode);
    printf("\n%7s%7s %8s %7s%7s", "father", "node", "(ipop)", "nson:", "sons");
    for (int i = 0; i < tree.nnode; i++) {
        const TreeNode& nd = nodes[i];
        printf("\n%7d%7d   (%2d) %7d  ", nd.father + 1, i + 1, nd.ipop + 1, nd.nson);
        for (int j = 0; j < nd.nson; j++) printf(" %2d", nd.sons[j] + 1);
    }
    printf("\n");
    PrintTreeForms(stdout, flag != 0);
}
