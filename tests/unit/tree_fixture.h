// Trees for the tests: sequences with names of the test's own, trees read from and written to text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace treetest {

// Names live here; com.seqName points into them.
inline std::vector<std::array<char, LSPNAME + 1>> nameStore;

inline void SetTips(const std::vector<std::string>& names, int clock = 0) {
    com = CommonRecord{};
    SetComStartValues();
    com.clock = clock;
    com.cleandata = 1;
    com.ngene = 1;
    com.ns = static_cast<int>(names.size());
    nameStore.assign(names.size(), {});
    for (size_t i = 0; i < names.size(); i++) {
        snprintf(nameStore[i].data(), LSPNAME + 1, "%s", names[i].c_str());
        com.seqName[i] = nameStore[i].data();
    }
    nodeStore.assign(2 * names.size() - 1, TreeNode{});
    nodes = nodeStore.data();
    tree = TreeRecord{};
}

// Tips named 1, 2, ..., n.
inline void SetNumberedTips(int n, int clock = 0) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; i++) names.push_back(std::to_string(i));
    SetTips(names, clock);
}

struct ReadResult {
    int status, lengths, labels;
};

inline ReadResult ReadTree(const std::string& text, int nameMode = 0) {
    FILE* f = testutil::TextFile(text);
    ReadResult r{};
    r.status = ReadTreeNewick(f, &r.lengths, &r.labels, nameMode, 1);
    fclose(f);
    return r;
}

inline std::string WriteTree(int withNames, int flags) {
    return testutil::Printed([&](FILE* f) { WriteTreeNewick(f, withNames, flags); });
}

inline std::vector<std::pair<int, int>> BranchList() {
    std::vector<std::pair<int, int>> v;
    for (int b = 0; b < tree.nbranch; b++) v.emplace_back(tree.branches[b][0], tree.branches[b][1]);
    return v;
}

// The splits of the current tree as strings of 0s and 1s, one character per tip (tip 0 always 0).
inline std::set<std::string> Splits() {
    std::vector<char> rows(static_cast<size_t>(tree.nbranch) * com.ns + 1);
    BranchPartition(rows.data(), nullptr);
    std::set<std::string> s;
    for (int r = 0; r < tree.nbranch - com.ns; r++) {
        std::string row;
        for (int i = 0; i < com.ns; i++) row += rows[static_cast<size_t>(r) * com.ns + i] ? '1' : '0';
        s.insert(row);
    }
    return s;
}

// Length of the path between two tips.
inline double TipDistance(int a, int b) {
    std::vector<double> up(tree.nnode, -1);
    double d = 0;
    for (int v = a; v != -1; v = nodes[v].father) {
        up[v] = d;
        d += nodes[v].branch;
    }
    d = 0;
    int v = b;
    for (; up[v] < 0; v = nodes[v].father) d += nodes[v].branch;
    return d + up[v];
}

// Runs a statement in a child process and expects it to end with status -1 printing the message.
#define EXPECT_STOPS(statement, message)                                                                     \
    EXPECT_EXIT(                                                                                             \
        {                                                                                                    \
            dup2(2, 1);                                                                                      \
            statement;                                                                                       \
        },                                                                                                   \
        testing::ExitedWithCode(255), message)

} // namespace treetest
