// Speed of the objectives: one full call, and one call after a single branch changed, for one rate
// (lfun) and four gamma categories (lfundG), with the scalar kernels and, where the processor has them, the
// AVX2 ones. The counter "per_node_site" is the time per (node vector computed x pattern x category).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "likelihood/conpkernel.h"
#include "testutil.h"
#include "vorlik.h"

namespace {

using testutil::Fixture;
using testutil::ReadFile;
using testutil::TextFile;

// A random unrooted tree of n tips with branch lengths in [0.01, 0.11), and sequences simulated along it
// under HKY85 (kappa 4) with four gamma categories of shape 0.5.
struct Simulated {
    std::string alignment, newick;
};

Simulated Simulate(int n, int ls, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    struct Node {
        int father = -1;
        std::vector<int> sons;
        double t = 0;
    };
    std::vector<Node> nd(n);
    // Random joins of two clades until three remain, then a root over them.
    std::vector<int> open(n);
    for (int i = 0; i < n; i++) open[i] = i;
    auto join = [&](int k) {
        Node f;
        for (int j = 0; j < k; j++) {
            const size_t p = rng() % open.size();
            f.sons.push_back(open[p]);
            open.erase(open.begin() + static_cast<long>(p));
        }
        nd.push_back(f);
        const int id = static_cast<int>(nd.size()) - 1;
        for (int s : nd[id].sons) {
            nd[s].father = id;
            nd[s].t = 0.01 + 0.1 * u(rng);
        }
        open.push_back(id);
    };
    while (open.size() > 3) join(2);
    join(3);
    const int root = static_cast<int>(nd.size()) - 1;

    const double pi[4] = {0.3, 0.25, 0.3, 0.15};
    double freq[4], rate[4];
    GammaCategoryRates(freq, rate, 0.5, 0.5, 4, 1);
    int nr;
    double root4[4], cijk[64];
    EigenTN93(HKY85, 4, 4, pi, &nr, root4, cijk);
    auto pmat = [&](double t, double P[16]) {
        for (int ij = 0; ij < 16; ij++) {
            double p = cijk[ij * nr];
            for (int k = 1; k < nr; k++) p += cijk[ij * nr + k] * std::exp(t * root4[k]);
            P[ij] = p;
        }
    };
    auto draw = [&](const double* p) {
        double r = u(rng), c = 0;
        for (int j = 0; j < 3; j++)
            if (r < (c += p[j])) return j;
        return 3;
    };
    std::vector<int> siteRate(ls);
    for (int h = 0; h < ls; h++) siteRate[h] = static_cast<int>(rng() % 4);
    std::vector<std::string> seq(nd.size(), std::string(ls, 'T'));
    for (int h = 0; h < ls; h++) seq[root][h] = "TCAG"[draw(pi)];
    std::vector<int> order{root};
    for (size_t i = 0; i < order.size(); i++)
        for (int s : nd[order[i]].sons) order.push_back(s);
    std::vector<double> P(16 * 4);
    for (size_t i = 1; i < order.size(); i++) {
        const int v = order[i], f = nd[v].father;
        for (int r = 0; r < 4; r++) pmat(nd[v].t * rate[r], &P[16 * r]);
        for (int h = 0; h < ls; h++) {
            const int from = static_cast<int>(std::string("TCAG").find(seq[f][h]));
            seq[v][h] = "TCAG"[draw(&P[16 * siteRate[h] + 4 * from])];
        }
    }
    Simulated s;
    s.alignment = std::to_string(n) + " " + std::to_string(ls) + "\n";
    for (int i = 0; i < n; i++)
        s.alignment.append("t").append(std::to_string(i + 1)).append("  ").append(seq[i]).append("\n");
    auto write = [&](auto&& self, int v) -> std::string {
        if (v < n) return std::string("t").append(std::to_string(v + 1));
        std::string out = "(";
        for (size_t k = 0; k < nd[v].sons.size(); k++) {
            const int c = nd[v].sons[k];
            out.append(k ? "," : "").append(self(self, c)).append(":").append(std::to_string(nd[c].t));
        }
        return out + ")";
    };
    s.newick = write(write, root) + ";";
    return s;
}

// Reads the data and tree as the driver and the tree evaluation would, and sets up HKY85 with the given
// number of gamma categories; returns the parameter vector.
std::vector<double> SetUp(const std::string& alignment, const std::string& newick, int K) {
    com = CommonRecord{};
    SetComStartValues();
    FILE* f = TextFile(alignment);
    ReadSeq(nullptr, f, 0);
    fclose(f);
    const int ns = com.ns;
    AllocateLikelihoodBuffers(K);
    nodeStore.assign(2 * static_cast<size_t>(ns) - 1, TreeNode{});
    nodes = nodeStore.data();
    tree = TreeRecord{};
    f = TextFile(newick);
    int lengths, labels;
    ReadTreeNewick(f, &lengths, &labels, 0, 1);
    fclose(f);
    com.model = HKY85;
    com.kappa = 4;
    com.alpha = K > 1 ? 0.5 : 0;
    com.ncatG = K;
    com.fix_blength = 1;
    const double pi[4] = {0.3, 0.25, 0.3, 0.15};
    for (int j = 0; j < 4; j++) com.pi[j] = pi[j];
    std::vector<double> x(NP);
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) x[nodes[i].ibranch] = nodes[i].branch;
    int fromfile;
    InitParameters(x.data(), &fromfile);
    SetConPPointers();
    siteRateFactor = 1;
    return x;
}

enum Data { Laurasiatherian, Simulated200x20000 };

const Simulated& SimulatedData() {
    static const Simulated s = Simulate(200, 20000, 1341);
    return s;
}

void Objective(benchmark::State& state) {
    const Data data = static_cast<Data>(state.range(0));
    const int K = static_cast<int>(state.range(1));
    const bool oneBranch = state.range(2) != 0;
    const std::vector<const conpkernel::Kernels*> kernels = conpkernel::AvailableKernels();
    const size_t path = static_cast<size_t>(state.range(3));
    if (path >= kernels.size()) {
        state.SkipWithError("this processor lacks these instructions");
        return;
    }
    std::vector<double> x;
    if (data == Laurasiatherian)
        x = SetUp(ReadFile(Fixture("laurasiatherian.phy")),
                  ReadFile(Fixture("laurasiatherian.tre")), K);
    else
        x = SetUp(SimulatedData().alignment, SimulatedData().newick, K);
    conpkernel::ForceKernels(kernels[path]);
    // A branch deep in the tree: the son of the last branch whose son is a tip, so the path is long.
    int b = 0, depth = 0;
    for (int i = 0; i < tree.nbranch; i++) {
        int d = 0;
        for (int v = tree.branches[i][1]; v != -1; v = nodes[v].father) d++;
        if (d > depth) depth = d, b = i;
    }
    const double t0 = x[b], kappa0 = x[com.ntime];
    double sum = 0;
    com.lnLFunc(x.data(), com.np);
    const int64_t computed0 = ConPNodesComputed();
    int64_t i = 0;
    for (auto _ : state) {
        // A full call is what any change of a model parameter (here kappa) costs.
        const bool odd = ++i & 1;
        if (oneBranch)
            x[b] = odd ? t0 * 1.1 : t0;
        else
            x[com.ntime] = odd ? kappa0 * 1.01 : kappa0;
        sum += com.lnLFunc(x.data(), com.np);
    }
    benchmark::DoNotOptimize(sum);
    const double units = static_cast<double>(ConPNodesComputed() - computed0) * com.npatt;
    state.counters["per_node_site"] =
        benchmark::Counter(units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["nodes_per_call"] =
        static_cast<double>(ConPNodesComputed() - computed0) / static_cast<double>(state.iterations());
    state.counters["npatt"] = com.npatt;
    std::string label = data == Laurasiatherian ? "laurasiatherian" : "sim200x20000";
    label.append(K > 1 ? " lfundG K=4" : " lfun").append(oneBranch ? " one branch " : " full ");
    label.append(kernels[path]->name);
    state.SetLabel(label);
    conpkernel::ForceKernels(nullptr);
}

BENCHMARK(Objective)
    ->ArgsProduct({{Laurasiatherian, Simulated200x20000}, {1, 4}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
