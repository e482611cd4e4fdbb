// Loci and master trees read as a multi-locus dating run reads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace datingtest {

using testutil::Fixture;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

struct Options {
    int model = HKY85;
    int fixKappa = 0;
    const char* kappa = "2";
    const char* alpha = "0";
    int ncatG = 1;
    int clock = 5;
};

// The blocks of a sequence file of several data sets, each from its head line on.
inline std::vector<std::string> DataSets(const std::string& text) {
    std::vector<std::string> sets;
    std::istringstream in(text);
    std::string line, current;
    int rows = -1;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (rows < 0) {
            current = line + "\n";
            rows = std::stoi(line);
        } else {
            current += line + "\n";
            if (--rows == 0) {
                sets.push_back(current);
                rows = -1;
            }
        }
    }
    return sets;
}

// The control file of a dating run on the given files, read as a run reads it, then every locus.
inline void ReadLoci(const TempDir& d, const std::string& treeFile, const std::string& seqFile, int ndata,
              const Options& o, std::string* printed = nullptr, bool capture = true) {
    com = CommonRecord{};
    SetComStartValues();
    nLocusKappa = nLocusAlpha = 0;
    std::ostringstream ctl;
    ctl << "seqfile = " << seqFile << "\ntreefile = " << treeFile << "\noutfile = mlb\nnoisy = 0\nverbose = 0\n"
        << "clock = " << o.clock << "\nndata = " << ndata << "\nmodel = " << o.model << "\nfix_kappa = " << o.fixKappa
        << "\nkappa = " << o.kappa << "\nfix_alpha = 1\nalpha = " << o.alpha << "\nncatG = " << o.ncatG
        << "\ncleandata = 0\n";
    WriteFile(d.file("c.ctl"), ctl.str());
    std::string name = d.file("c.ctl");
    if (capture) testing::internal::CaptureStdout();
    ReadControlFile(name);
    FILE* fout = tmpfile();
    ReadMasterTreeLoci(fout);
    fclose(fout);
    if (!capture) return;
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
}

// A one-locus sequence file of the named species of the first locus of the fixture.
inline std::string LocusOf(const std::vector<std::string>& names) {
    std::istringstream in(DataSets(ReadFile(Fixture("primates_loci.phy")))[0]);
    std::string line, body;
    std::getline(in, line);
    int n = 0, ls = 0;
    while (std::getline(in, line)) {
        std::string name = line.substr(0, line.find(' '));
        for (const auto& w : names)
            if (w == name) {
                body += line + "\n";
                ls = static_cast<int>(line.size() - line.find_last_of(' ') - 1);
                n++;
            }
    }
    return std::to_string(n) + " " + std::to_string(ls) + "\n" + body;
}

} // namespace datingtest
