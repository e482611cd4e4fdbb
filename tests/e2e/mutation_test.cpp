// Random mutations of the four input files, from a fixed seed: whatever the readers are given, a run ends
// with status 0 or 255, never by a signal or a sanitizer report, never with status 0 after an error message,
// and a run that ends with 0 prints no nan or inf.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// The generator's own arithmetic, so that every platform draws the same cases.
class Draw {
  public:
    explicit Draw(uint64_t seed) : state_(seed) {}
    uint32_t Below(uint32_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33) % n;
    }

  private:
    uint64_t state_;
};

struct Files {
    std::string text[4]; // control file, sequences, trees, initial values (none when empty)
};
const char* const FileNames[4] = {"c.ctl", "s.txt", "t.tre", "in.vorlik"};

// Starting points that take the readers' values into different parts of the program: gamma rates with two
// trees carrying lengths and labels; pattern data of two genes, read interleaved, with initial values; node
// labels as frequency sets of unclean data; branch types from clade labels under a local
// clock with rate classes; correlated gamma rates; two data sets in one file; site rates of rate classes;
// star decomposition, nearest-neighbour interchange from fixed values, stepwise addition; two genes analysed
// apart; the master tree and two loci of the dating, one rate per locus and rate smoothing.
constexpr int NBases = 13;
Files Base(int which) {
    const std::string head = "seqfile = s.txt\ntreefile = t.tre\noutfile = out\n";
    const std::string seq =
        "5 10\na  ACGTACGTAC\nb  ACGTACGAAC\nc  ACCTACGAAT\nd  GCCTACTAAT\ne  GCCTTCTAAT\n";
    switch (which) {
    case 0:
        return {
            {head +
                 "noisy = 0\nmodel = 4\nkappa = 2\nfix_alpha = 0\nalpha = 0.5\nncatG = 3\nfix_blength = 1\n",
             seq, "5 2\n((a:0.1,b:0.2)#1:0.05,c:0.3,(d:0.1,e:0.1):0.2);\n(((a,b),c),d,e);\n", ""}};
    case 1:
        return {{head + "model = 4\nkappa = 3\nMgene = 0\nmethod = 1\n",
                 "5 6 P I G\nG 2 3 3\na  ACG\nb  ACG\nc  ACC\nd  GCC\ne  GCT\n\nTAC\nTAA\nTAA\nTAT\nTTT\n"
                 "2 1 3 1 2 1\n",
                 "((1,2),3,(4,5));\n", "0.1 0.2 0.1 0.3 0.1 0.1 0.2 2.5 1.1\n"}};
    case 2:
        return {{head + "model = 4\nnhomo = 5\ncleandata = 1\n",
                 "5 10\na  ACGTACGTAC\nb  ACGTACGAAC\nc  ACCTACGA-T\nd  GCCTACTANT\ne  GCCTTCTAAT\n",
                 "5 1\n((a,b)#2,c#1,(d,e)#3);\n", ""}};
    case 3:
        return {{head + "model = 4\nclock = 2\nalpha = 0.5\nnparK = 2\nncatG = 3\n", seq,
                 "5 1\n((a,b)$1,c,(d,e)#2);\n", ""}};
    case 4:
        return {{head + "model = 3\nalpha = 0.5\nfix_alpha = 0\nrho = 0.3\nfix_rho = 0\n", seq,
                 "5 1\n((a,b),c,(d,e));\n", ""}};
    case 5:
        return {{head + "model = 2\nndata = 2\nnhomo = 1\n", seq + "\n" + seq, "((a,b),c,(d,e));\n", ""}};
    case 6:
        return {{head + "model = 4\nalpha = 0.5\nnparK = 4\nncatG = 3\nRateAncestor = 1\n", seq,
                 "((a,b),c,(d,e));\n", ""}};
    case 7:
        return {{head + "runmode = 2\nmodel = 4\nalpha = 0.5\nfix_alpha = 0\n", seq, "", ""}};
    case 8:
        return {{head + "runmode = 4\nmodel = 4\n", seq, "((a,b),c,(d,e));\n", "3\n"}};
    case 9:
        return {{head + "runmode = 3\nmodel = 1\nmethod = 1\n", seq, "", ""}};
    case 10:
        return {
            {head + "model = 4\nMgene = 1\nalpha = 0.5\nfix_alpha = 0\n",
             "5 10 G\nG 2 5 5\na  ACGTACGTAC\nb  ACGTACGAAC\nc  ACCTACGAAT\nd  GCCTACTAAT\ne  GCCTTCTAAT\n",
             "((a,b),c,(d,e));\n", ""}};
    default: {
        const std::string loci = "4 8\na  ACGTACGT\nb  ACGTACGA\nc  ACCTACGA\nd  GCCTACTA\n\n"
                                 "3 6\na  ACGTAC\nc  ACCTAA\nd  GCCTTA\n";
        const std::string master = "4 1\n((a,b),(c,d)>0.1=0.2<0.3)=0.5;\n";
        if (which == 11) return {{head + "clock = 5\nndata = 2\nmodel = 4\nkappa = 2\n", loci, master, ""}};
        return {{head + "clock = 6\nndata = 2\nmodel = 4\nkappa = 2\nalpha = 0.5\n", loci, master, ""}};
    }
    }
}

const char* const Numbers[] = {"nan",  "inf",        "-inf",        "1e309",  "-1",     "0",  "-0.5",
                               "1e20", "2147483647", "-2147483648", "1e-300", "999999", "1",  "2",
                               "3",    "4",          "5",           "0.5",    "2.5",    "100"};
// Keys the bases do not set, so that mutations reach their checks and combinations too.
const char* const Keys[] = {"nhomo",     "clock",   "nparK",      "ncatG",       "Mgene",     "fix_blength",
                            "method",    "runmode", "Small_Diff", "Malpha",      "fix_kappa", "fix_rgene",
                            "fix_alpha", "fix_rho", "alpha",      "rho",         "kappa",     "model",
                            "cleandata", "ndata",   "icode",      "RateAncestor"};
const char Characters[] = "()#$:,;@=<>-.[]_ \n\tPIGCS0123456789ACGTN?";

bool IsNumberChar(char c) {
    return isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e';
}

void Mutate(std::string& t, Draw& draw) {
    if (t.empty()) return;
    size_t at = draw.Below(static_cast<uint32_t>(t.size()));
    switch (draw.Below(7)) {
    case 0: { // a number becomes a nasty one
        std::vector<size_t> starts;
        for (size_t i = 0; i < t.size(); i++)
            if (isdigit(static_cast<unsigned char>(t[i])) && (i == 0 || !IsNumberChar(t[i - 1])))
                starts.push_back(i);
        if (starts.empty()) return;
        size_t b = starts[draw.Below(static_cast<uint32_t>(starts.size()))], e = b;
        while (e < t.size() && IsNumberChar(t[e])) e++;
        t.replace(b, e - b, Numbers[draw.Below(sizeof(Numbers) / sizeof(Numbers[0]))]);
        break;
    }
    case 1:
        t.erase(at, 1);
        break;
    case 2:
        t.insert(at, 1, Characters[draw.Below(sizeof(Characters) - 1)]);
        break;
    case 3:
        t[at] = Characters[draw.Below(sizeof(Characters) - 1)];
        break;
    case 4: { // a line doubled or dropped
        size_t b = t.rfind('\n', at), e = t.find('\n', at);
        b = b == std::string::npos ? 0 : b + 1;
        e = e == std::string::npos ? t.size() : e + 1;
        if (draw.Below(2))
            t.insert(b, t.substr(b, e - b));
        else
            t.erase(b, e - b);
        break;
    }
    case 5:
        t.resize(at);
        break;
    default: // a line giving a key one of the values
        t += std::string(Keys[draw.Below(sizeof(Keys) / sizeof(Keys[0]))]) + " = " +
             Numbers[draw.Below(sizeof(Numbers) / sizeof(Numbers[0]))] + "\n";
    }
}

// What is wrong with one case's run, or nothing.
std::string Judge(const Files& f) {
    TempDir d;
    for (int i = 0; i < 4; i++)
        if (i < 3 || !f.text[i].empty()) WriteFile(d.file(FileNames[i]), f.text[i]);
    // A run that does not end within the limit is a fault as well; the program's runs here take milliseconds.
    auto r = RunProgram(d.path().string(), "timeout", "60 '" + std::string(VORLIK_EXE) + "' c.ctl");
    if (r.out.find("runtime error") != std::string::npos || r.out.find("Sanitizer") != std::string::npos)
        return "sanitizer report";
    if (r.status != 0 && r.status != 255) return "status " + std::to_string(r.status);
    if (r.status == 0 &&
        (r.out.find("Error:") != std::string::npos || r.out.find("err:") != std::string::npos))
        return "status 0 after an error message";
    if (r.status == 0 && testutil::HasNanOrInf(ReadFile(d.file("out"))))
        return "nan or inf in the main output";
    return "";
}

TEST(Mutation, ReadersNeverCrashNorPassBadInputAsSuccess) {
    constexpr int Cases = 312, Threads = 4;
    std::vector<Files> cases;
    Draw draw(20261227);
    for (int k = 0; k < Cases; k++) {
        Files f = Base(k % NBases);
        for (int m = 1 + draw.Below(2); m > 0; m--) {
            int which = draw.Below(f.text[3].empty() ? 3 : 4);
            Mutate(f.text[which], draw);
        }
        cases.push_back(f);
    }
    std::vector<std::string> verdict(Cases);
    std::vector<std::thread> workers;
    for (int w = 0; w < Threads; w++)
        workers.emplace_back([&, w] {
            for (int k = w; k < Cases; k += Threads) verdict[k] = Judge(cases[k]);
        });
    for (auto& t : workers) t.join();
    int ok = 0;
    for (int k = 0; k < Cases; k++) {
        if (verdict[k].empty()) {
            ok++;
            continue;
        }
        std::string shown;
        for (int i = 0; i < 4; i++) shown += std::string("--- ") + FileNames[i] + "\n" + cases[k].text[i];
        ADD_FAILURE() << "case " << k << ": " << verdict[k] << "\n" << shown;
    }
    EXPECT_EQ(ok, Cases);
}

} // namespace
