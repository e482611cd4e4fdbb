#include "vorlik.h"


namespace {

// The point of the current gradient and what its branch parameters stand for.
double xAt[NP];
// The whole vector when ming2 sees only its leading parameters.
const double* held = nullptr;
int heldNp = 0;
int paramNode[NP];
int nAt = 0, weightsFor = -1;
bool categories = false, blocks = false, stale = false;
// Site likelihoods of a trial point per category, and per category the weight that brings them to a
// common log factor, maxOffset, with scaled nodes.
std::vector<double> values, weights, maxOffset, sums;

bool Served() {
    categories = com.lnLFunc == lfundG;
    if (!(com.lnLFunc == lfun || categories) || com.clock != 0 || com.ntime <= 0 || com.fix_blength >= 2 ||
        com.RateAncestor < 0 || !UpVectorsReady() || com.ncatG > NCATG || tree.root < com.ns)
        return false;
    blocks = categories && CategoryBlocksKept();
    if (categories && com.ncatG > 1 && !blocks) return false;
    const size_t need = static_cast<size_t>(categories ? com.ncatG : 1) * com.npatt;
    return values.size() >= need && weights.size() >= need && maxOffset.size() >= static_cast<size_t>(com.npatt) &&
           sums.size() >= static_cast<size_t>(com.npatt);
}

// The model and the stored vectors at xAt, and with up the other sides of the branches.
bool Synchronise(bool up) {
    if (SetPar(xAt) != 0) return false;
    bool ok = true;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, xAt, categories);
        auto body = [&](int) {
            NodeConP(tree.root, g, xAt);
            if (up && UpVectors(g, xAt) != 0) ok = false;
        };
        if (categories)
            ForEachRateCategory(blocks, body);
        else
            body(0);
    }
    return ok;
}

void CategoryWeightsFor(int s) {
    const int K = com.ncatG, P = com.npatt;
    for (int ir = 0; ir < K; ir++) {
        const double* off = UpVectorOffsets(s, blocks ? ir : 0);
        for (int h = 0; h < P; h++) weights[static_cast<size_t>(ir) * P + h] = off[h];
    }
    CategoryWeightsFromLogs(weights.data(), maxOffset.data());
    weightsFor = s;
}

// -fpatt-weighted sum of log(v[h]) + offset[h] (offset null: none), the logarithms taken in place; the
// terms in the objective's order, so that the sum differs from the objective's by the logarithms alone.
double WeightedLogSum(double* v, const double* offset) {
    const int P = com.npatt;
    LogArray(v, v, P);
    double lnL = 0;
    for (int h = 0; h < P; h++) {
        if (com.fpatt[h] == 0) continue;
        lnL -= com.fpatt[h] * (offset ? v[h] + offset[h] : v[h]);
    }
    return lnL;
}

// False at a site likelihood that is not positive, which the objective floors and reports.
bool AllPositive(const double* v) {
    bool ok = true;
    for (int h = 0; h < com.npatt; h++) ok &= com.fpatt[h] == 0 || v[h] > 0;
    return ok;
}

// -lnL from the site likelihoods in values, as lfun or lfundG sums them; false at a site likelihood that
// is not positive.
bool SumSites(int s, double* f) {
    const int P = com.npatt, K = com.ncatG;
    if (!categories) {
        if (!AllPositive(values.data())) return false;
        *f = WeightedLogSum(values.data(), UpVectorOffsets(s, 0));
        return true;
    }
    // The factors are the same in every category block or absent from all.
    const bool scaled = UpVectorOffsets(s, 0) != nullptr;
    if (scaled && weightsFor != s) CategoryWeightsFor(s);
    // Category by category over all patterns, so that the loops run straight; the sum of each pattern
    // still goes from the first category to the last. A category may explain a site not at all (a rate
    // of zero at a small shape): only the sum must be positive.
    double* sum = sums.data();
    for (int ir = 0; ir < K; ir++) {
        const double* v = values.data() + static_cast<size_t>(ir) * P;
        const double* w = weights.data() + static_cast<size_t>(ir) * P;
        const double c = com.catFreq[ir];
        if (ir == 0)
            for (int h = 0; h < P; h++) sum[h] = (scaled ? w[h] : c) * v[h];
        else
            for (int h = 0; h < P; h++) sum[h] += (scaled ? w[h] : c) * v[h];
    }
    if (!AllPositive(sum)) return false;
    *f = WeightedLogSum(sum, scaled ? maxOffset.data() : nullptr);
    return true;
}

} // namespace

void SizeBranchGradient() {
    if (!UpVectorsReady()) return;
    const size_t P = static_cast<size_t>(com.npatt), K = static_cast<size_t>(std::max(com.ncatG, 1));
    try {
        if (values.size() < K * P) values.resize(K * P);
        if (weights.size() < K * P) weights.resize(K * P);
        if (maxOffset.size() < P) maxOffset.resize(P);
        if (sums.size() < P) sums.resize(P);
    } catch (const std::bad_alloc&) {}
}

int BranchGradientBegin(const double x[], int n) {
    nAt = 0;
    if (n > NP || n < com.ntime || (held && (heldNp > NP || heldNp < n)) || !Served()) return 0;
    if (held)
        for (int i = n; i < heldNp; i++) xAt[i] = held[i];
    for (int i = 0; i < n; i++) xAt[i] = x[i];
    for (int i = 0; i < tree.nnode; i++) {
        if (i == tree.root) continue;
        const int b = nodes[i].ibranch;
        if (b < 0 || b >= com.ntime) return 0;
        paramNode[b] = i;
    }
    weightsFor = -1;
    stale = false;
    if (!Synchronise(true)) return 0;
    nAt = com.ntime;
    return nAt;
}

int BranchGradientValue(int i, double xi, double* f) {
    if (i < 0 || i >= nAt) return 0;
    if (stale) {
        if (!Synchronise(false)) return 0;
        stale = false;
    }
    const int s = paramNode[i], P = com.npatt;
    for (int g = 0; g < com.ngene; g++) {
        SetGeneModel(g, xAt, categories);
        // As ForEachRateCategory, without moving every node's pointer for each trial point.
        if (categories)
            for (int ir = 0; ir < com.ncatG; ir++) {
                siteRateFactor = com.catRate[ir];
                BranchSiteValues(s, g, blocks ? ir : 0, xi, xAt, values.data() + static_cast<size_t>(ir) * P);
            }
        else
            BranchSiteValues(s, g, 0, xi, xAt, values.data());
    }
    // The objective then moves the stored vectors to the trial point.
    if (!SumSites(s, f)) {
        stale = true;
        return 0;
    }
    nFunCalls++;
    return 1;
}

BranchGradientScope::BranchGradientScope(MinimandFn fun, const double* heldVector, int heldCount)
    : values_{fun, BranchGradientBegin, BranchGradientValue}, previous_(SetCoordinateValues(&values_)),
      previousHeld_(held), previousHeldNp_(heldNp) {
    held = heldVector;
    heldNp = heldCount;
}

BranchGradientScope::~BranchGradientScope() {
    SetCoordinateValues(previous_);
    held = previousHeld_;
    heldNp = previousHeldNp_;
}
