// Helpers of the tests of the sequence data: data sets read from text, and alignments put into com.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace seqtest {

inline void ResetCom() {
    com = CommonRecord{};
    SetComStartValues();
}

// Reads one data set from the text, with the options com holds already.
inline int ReadTextAsIs(const std::string& text, int cleandata = 0, FILE* fout = nullptr) {
    FILE* f = testutil::TextFile(text);
    int status = ReadSeq(fout, f, cleandata);
    fclose(f);
    return status;
}

inline int ReadText(const std::string& text, int cleandata = 0, FILE* fout = nullptr) {
    ResetCom();
    return ReadTextAsIs(text, cleandata, fout);
}

// Pattern p down the sequences, decoded when the data are clean.
inline std::string Column(int p) {
    std::string s;
    for (int j = 0; j < com.ns; j++) s += com.cleandata ? NucAlphabet[static_cast<int>(com.z[j][p])] : com.z[j][p];
    return s;
}

inline std::vector<double> Counts() {
    return std::vector<double>(com.fpatt, com.fpatt + com.npatt);
}

// An alignment of letters and the gene of each site, as the reader holds it before encoding.
inline void SetLetters(const std::vector<std::string>& seqs, const std::vector<int>& genes, int ngene) {
    ResetCom();
    com.ns = static_cast<int>(seqs.size());
    com.ls = static_cast<int>(seqs[0].size());
    com.ngene = ngene;
    com.zStore.resize(com.ns);
    com.seqNameStore.assign(com.ns, std::vector<char>(LSPNAME + 1, 0));
    for (int j = 0; j < com.ns; j++) {
        com.zStore[j].assign(seqs[j].begin(), seqs[j].end());
        com.z[j] = com.zStore[j].data();
        com.seqName[j] = com.seqNameStore[j].data();
        snprintf(com.seqName[j], LSPNAME + 1, "seq%d", j + 1);
    }
    com.poseStore = genes;
    com.pose = com.poseStore.data();
}

} // namespace seqtest
