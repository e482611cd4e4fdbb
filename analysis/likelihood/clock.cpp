// Clock models: the branch block as node ages and rates, tip dates, fossil calibrations, bounds and the
// report.
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

double TipDate = 0, timeUnit = 1;
int nfossil = 0, calibrated = 0;
double* minAge = nullptr;
std::vector<double> minAgeStore;
int nLoci = 0;

namespace {

// Position in x while NodeAgesFromParams walks the tree.
int ratioPos = 0;

// Length of the time part of the branch block: root age and age ratios of the internal nodes without a
// given age; nothing when the branch block is absent.
int TimePartLength() {
    return com.ntime ? tree.nnode - com.ns - nfossil : 0;
}

// Clock state that belongs to no tree, so that nothing of the previous tree or data set is reused.
void ResetClockState() {
    TipDate = 0;
    timeUnit = 1;
    nfossil = 0;
    calibrated = 0;
    if (com.clock < 5) com.nbrate = 1;
}

void SetBranchTypes() {
    com.nbrate = 1;
    if (com.clock == 1) {
        for (int i = 0; i < tree.nnode; i++) nodes[i].label = 0;
        return;
    }
    for (int i = 0; i < tree.nnode; i++) {
        if (i == tree.root) continue;
        double k = std::trunc(nodes[i].label);
        if (!(k >= 0)) ErrorExit("branch label in the tree.");
        if (k + 1 > com.nbrate) {
            if (k + 1 > tree.nbranch - 1) ErrorExit("branch label in the tree.");
            com.nbrate = static_cast<int>(k) + 1;
        }
    }
    std::vector<char> found(com.nbrate, 0);
    for (int i = 0; i < tree.nnode; i++)
        if (i != tree.root) found[static_cast<int>(nodes[i].label)] = 1;
    for (int j = 0; j < com.nbrate; j++)
        if (!found[j]) printf("\nNot all branch labels (0, ..., %d) are found on tree?", com.nbrate - 1);
    if (noisy) printf("\nfound %d branch rates in tree.\n", com.nbrate);
    if (com.nbrate <= 1) ErrorExit("use clock = 1 or add branch rate labels in tree");
    for (int b = 0; b < tree.nbranch; b++) printf("%3.0f", nodes[tree.branches[b][1]].label);
    printf("\n");
    if (com.clock == 4)
        printf(
            "\nWarning: with clock = 4 every branch has the overall rate; the rates of branch types 1 .. %d "
            "do not change the likelihood.\n",
            com.nbrate - 1);
}

// Position of each node's age in the plain time part, -1 for nodes that have none.
std::vector<int> PlainAgePositions() {
    std::vector<int> pos(tree.nnode, -1);
    int k = 0;
    if (!nodes[tree.root].fossil) pos[tree.root] = k++;
    for (int i = com.ns; i < tree.nnode; i++)
        if (i != tree.root && !nodes[i].fossil) pos[i] = k++;
    return pos;
}

// A start value on or outside a bound is moved inside by a factor of the bound; a negative bound is moved
// towards zero, so that it goes inwards too. factor > 1 is for lower bounds, < 1 for upper ones.
double MoveInside(double lo, double hi, bool atLower, double factor) {
    double bound = atLower ? lo : hi, step = std::fabs(factor - 1) * (hi - lo);
    double y = bound > 0   ? bound * factor
               : bound < 0 ? bound * (2 - factor)
               : atLower   ? lo + step
                           : hi - step;
    if (!(y > lo && y < hi)) y = lo + 0.5 * (hi - lo);
    return y;
}

} // namespace

int SetupTipDates() {
    TipDate = 0;
    timeUnit = 1;
    int ndated = 0;
    double earliest = 0, latest = 0;
    for (int j = 0; j < com.ns; j++) {
        nodes[j].age = 0;
        const char* at = com.seqName[j] ? strchr(com.seqName[j], '@') : nullptr;
        if (!at) continue;
        double date;
        if (sscanf(at + 1, "%lf", &date) != 1 || !std::isfinite(date)) {
            std::string message = "tip date of sequence " + std::to_string(j + 1) + " (" + com.seqName[j] +
                                  ") after '@' is not a number";
            ErrorExit(message.c_str());
        }
        if (date < 0) ErrorExit("tip date<0");
        nodes[j].age = date;
        earliest = ndated ? std::min(earliest, date) : date;
        latest = ndated ? std::max(latest, date) : date;
        ndated++;
    }
    if (ndated == 0) return 0;
    if (ndated < com.ns) ErrorExit("TipDate model: each sequence must have a date");
    TipDate = latest;
    // Five units span the dates: the oldest tip sits at age 0.2.
    timeUnit = (latest - earliest) * 5;
    if (timeUnit == 0) ErrorExit("All sequences of the same age?");
    for (int i = 0; i < tree.nnode; i++)
        if (i < com.ns || nodes[i].fossil) nodes[i].age = (TipDate - nodes[i].age) / timeUnit;
    if (noisy)
        printf("\nTipDate model: Date range: (%.2f, %.2f), (0, %.2f) after scaling\n", latest, earliest,
               (latest - earliest) / timeUnit);
    return 1;
}

void SetMinNodeAges(int inode) {
    TreeNode& nd = nodes[inode];
    double m = 0;
    for (int i = 0; i < nd.nson; i++) {
        int s = nd.sons[i];
        if (nodes[s].nson) SetMinNodeAges(s);
        m = std::max(m, nodes[s].age);
    }
    if (nd.fossil) {
        if (m > nd.age) ErrorExit("age in tree is in conflict.");
    } else {
        nd.age = m;
    }
    minAge[inode] = nd.age;
}

int InitBranchTimes(double x[]) {
    if (com.fix_blength == 2) {
        ResetClockState();
        com.ntime = 0;
        com.method = 0;
        return 0;
    }
    if (com.clock == 0) {
        ResetClockState();
        com.ntime = tree.nbranch;
        if (com.fix_blength == 1) return 0;
        for (int i = 0; i < com.ntime; i++) x[i] = 0.1 * RandomUniform() + 0.01;
        // Least squares on the distances refine the random start when the tree is not too large.
        if (com.fix_blength == 0 && ancestorTable && com.ntime < 200) {
            double ss;
            LSDistance(&ss, x, CheckBranchLengths);
        }
        return 0;
    }
    if (com.clock < 5) SetBranchTypes();

    nfossil = 0;
    double oldest = 0;
    for (int i = 0; i < tree.nnode; i++)
        if (nodes[i].nson && nodes[i].fossil) {
            nfossil++;
            oldest = std::max(oldest, nodes[i].age);
        }
    // Ages are kept within a few units so that the bounds of the time part suit them.
    if (nfossil && oldest > 10) ErrorExit("Change time unit so that fossil dates fall in (0.00001, 10).");
    SetupTipDates();
    calibrated = TipDate != 0 || nfossil > 0;
    if (com.clock >= 5 && !calibrated) ErrorExit("needs fossil calibrations");

    const int B = com.nbrate;
    com.ntime = tree.nnode - com.ns - nfossil + calibrated + B - 1;
    if (com.clock == 3) com.ntime += (com.ngene - 1) * (B - 1);
    if (calibrated) {
        ResizeOrDie(minAgeStore, static_cast<size_t>(tree.nnode), "oom minAge");
        minAge = minAgeStore.data();
        SetMinNodeAges(tree.root);
    }

    const int T = TimePartLength();
    int i = 0;
    if (!nodes[tree.root].fossil) {
        double u = RandomUniform();
        // A calibrated root starts somewhat older than its oldest calibrated descendant.
        x[i++] = calibrated ? (u + 1.2) * nodes[tree.root].age : 0.5 * u + 0.1;
    }
    for (; i < T; i++) x[i] = 0.5 * RandomUniform() + 0.4;
    if (com.clock == 6) {
        for (int j = 0; j < nLoci; j++) x[com.ntime - 1 + j] = (RandomUniform() + 0.5) * 0.1;
    } else {
        for (; i < com.ntime; i++) x[i] = (RandomUniform() + 0.5) * 0.1;
    }
    return 0;
}

void NodeAgesFromParams(int inode, double x[]) {
    const TreeNode& nd = nodes[inode];
    for (int i = 0; i < nd.nson; i++) {
        int s = nd.sons[i];
        TreeNode& son = nodes[s];
        if (!son.nson) continue;
        if (!calibrated)
            son.age = x[ratioPos++] * nd.age;
        else if (!son.fossil)
            son.age = minAge[s] + x[ratioPos++] * (nd.age - minAge[s]);
        NodeAgesFromParams(s, x);
    }
}

int PlainNodeAges(double x[], int toBlock) {
    int k = 0;
    auto visit = [&](int i) {
        if (nodes[i].fossil) return;
        if (toBlock)
            x[k] = nodes[i].age;
        else
            nodes[i].age = x[k];
        k++;
    };
    visit(tree.root);
    for (int i = com.ns; i < tree.nnode; i++)
        if (i != tree.root) visit(i);
    return k;
}

int ParamsToBranchLengths(double x[]) {
    const int root = tree.root;
    if (com.clock == 0) {
        for (int i = 0; i < tree.nnode; i++)
            if (i != root) nodes[i].branch = x[nodes[i].ibranch];
    } else {
        if (plainFreqPars) {
            PlainNodeAges(x, 0);
        } else {
            ratioPos = 0;
            if (!nodes[root].fossil) nodes[root].age = x[ratioPos++];
            NodeAgesFromParams(root, x);
        }
        for (int i = 0; i < tree.nnode; i++)
            if (i != root) nodes[i].branch = nodes[nodes[i].father].age - nodes[i].age;
    }
    // Rounding may leave a branch a little below zero; only a clearly negative one is reported.
    for (int i = 0; i < tree.nnode; i++)
        if (i != root && nodes[i].branch < -1e-5) return -1;
    return 0;
}

double BranchRateFromParams(int igene, int ibranchtype, const double x[], int* k) {
    const int C = calibrated, B = com.nbrate, T = TimePartLength();
    const int a = igene;
    // A branch type without a rate parameter (with fix_blength 2 there are none) has the rate of type 0.
    const int b = ibranchtype >= 1 && ibranchtype < B ? ibranchtype : 0;
    const double overall = C ? x[T] : 1;
    const int overallIndex = C ? T : -1;
    auto geneRate = [&](int& index) {
        // Fixed gene rates are not in the vector.
        index = com.nGeneRate ? com.ntime + a - 1 : -1;
        return com.nGeneRate ? x[index] : com.rgene[a];
    };
    int index = -1;
    double rate;
    switch (com.clock) {
    case 1:
        if (a == 0) {
            rate = overall;
            index = overallIndex;
        } else {
            rate = geneRate(index);
        }
        break;
    case 2:
        if (a == 0 && b == 0) {
            rate = overall;
            index = overallIndex;
        } else if (a == 0) {
            index = T + C + b - 1;
            rate = x[index];
        } else {
            int gi;
            double g = geneRate(gi);
            rate = g * (b == 0 ? overall : x[T + C + b - 1]);
            index = b == 0 && !C ? gi : -1;
        }
        break;
    case 3:
        if (a == 0 && b == 0) {
            rate = overall;
            index = overallIndex;
        } else if (b == 0) {
            rate = geneRate(index);
        } else {
            index = T + C + a * (B - 1) + b - 1;
            rate = x[index];
        }
        break;
    default:
        rate = overall;
        index = overallIndex;
    }
    if (k) *k = index;
    return rate;
}

int SetBranchAndTimeBounds(double xb[][2]) {
    if (com.clock == 0) {
        for (int i = 0; i < com.ntime; i++) {
            // Internal branches may shrink to nothing; a tip keeps a trace of its own change.
            xb[i][0] = tree.branches[i][1] < com.ns ? 4e-6 : 1e-8;
            xb[i][1] = 50;
        }
        return 0;
    }
    const int T = TimePartLength();
    int i = 0;
    if (com.ntime && !nodes[tree.root].fossil) {
        xb[0][0] = calibrated ? minAge[tree.root] : 4e-6;
        xb[0][1] = 50;
        i = 1;
    }
    for (; i < T; i++) {
        xb[i][0] = 1e-6;
        xb[i][1] = 0.999999;
    }
    for (; i < com.ntime; i++) {
        xb[i][0] = 1e-4;
        xb[i][1] = 99;
    }
    return 0;
}

int ClampInitialsToBounds(int n, double x[], double xb[][2]) {
    for (int i = com.ntime; i < n; i++) {
        if (x[i] <= xb[i][0])
            x[i] = MoveInside(xb[i][0], xb[i][1], true, 1.05);
        else if (x[i] >= xb[i][1])
            x[i] = MoveInside(xb[i][0], xb[i][1], false, 0.9523809523809523);
    }
    for (int i = 0; i < n; i++) {
        if (x[i] <= xb[i][0])
            x[i] = MoveInside(xb[i][0], xb[i][1], true, 1.2);
        else if (x[i] >= xb[i][1])
            x[i] = MoveInside(xb[i][0], xb[i][1], false, 0.8);
    }
    return 0;
}

int PrintRatesAndTimes(FILE* fout, const double x[], const double var[]) {
    const double s = TipDate ? timeUnit : 1;
    const int np = com.np;
    const bool withSE = com.getSE && var;
    // A variance that is not positive (a parameter the likelihood does not see) is shown as -1.
    auto se = [&](int k) {
        double v = var[static_cast<size_t>(k) * np + k];
        return v > 0 ? std::sqrt(v) : -1.0;
    };
    auto scaled = [](double e, double factor) { return e < 0 ? e : e * factor; };

    if (calibrated && com.clock < 5) {
        fprintf(fout, "\nSubstitution rate is per time unit\n");
        if (com.nbrate > 1) fprintf(fout, "Rates for branch groups\n");
        for (int g = 0; g < com.ngene; g++) {
            if (com.ngene > 1) fprintf(fout, "Gene %2d: ", g + 1);
            for (int j = 0; j < com.nbrate; j++) {
                int k;
                double rate = BranchRateFromParams(g, j, x, &k);
                fprintf(fout, "%12.6f", rate / s);
                if (withSE && (com.clock != 2 || com.ngene == 1)) {
                    if (k == -1) ErrorExit("we are in trouble. k should not be -1 here.");
                    fprintf(fout, " +- %8.6f", scaled(se(k), 1 / s));
                }
            }
            fprintf(fout, "\n");
        }
    } else if (com.clock == 2) {
        fprintf(fout, "rates for branches:    1");
        for (int i = tree.nnode - com.ns; i < com.ntime; i++) fprintf(fout, " %8.5f", x[i]);
    }
    if (!calibrated) return 0;

    fprintf(fout, "\nNodes and Times\n");
    fprintf(fout, "(JeffNode is for Thorne's multidivtime.  ML analysis uses ingroup data only.)\n\n");
    const std::vector<int> pos = PlainAgePositions();
    auto jeffNode = [](int i) { return i < com.ns ? i : com.ns + tree.nnode - i - 1; };
    if (TipDate) {
        for (int i = 0; i < tree.nnode; i++) {
            fprintf(fout, "Node %3d (Jeffnode %3d) Time %7.2f ", i + 1, jeffNode(i),
                    TipDate - nodes[i].age * timeUnit);
            if (i >= com.ns && pos[i] >= 0 && withSE)
                fprintf(fout, " +- %6.2f", scaled(se(pos[i]), timeUnit));
            fprintf(fout, "\n");
        }
    } else {
        for (int i = com.ns; i < tree.nnode; i++) {
            fprintf(fout, "Node %3d (Jeffnode %3d) Time %9.5f", i + 1, jeffNode(i), nodes[i].age);
            if (pos[i] >= 0 && com.getSE) {
                if (withSE) fprintf(fout, " +- %7.5f", se(pos[i]));
                if (std::fabs(nodes[i].age - x[pos[i]]) > 1e-5) ErrorExit("node order wrong.");
            }
            fprintf(fout, "\n");
        }
    }
    return 0;
}
