#include "vorlik.h"

#include <algorithm>

const char* const ModelNames[11] = {"JC69", "K80", "F81",    "F84",  "HKY85",  "T92",
                                    "TN93", "REV", "UNREST", "REVu", "UNRESTu"};

CommonRecord com;
TreeRecord tree;
TreeNode* nodes = nullptr;
std::vector<TreeNode> nodeStore;

double siteRateFactor = 1.0;
int plainFreqPars = 0;
FILE *frst = nullptr, *frst1 = nullptr, *frub = nullptr, *flnf = nullptr, *frst2 = nullptr,
     *finitials = nullptr;
FILE *fmain = nullptr, *f2base = nullptr;
std::string ratesFileName = "rates";
double* distanceArray = nullptr;
int* ancestorTable = nullptr;
std::vector<double> distanceStore;
std::vector<int> ancestorStore;

void EnlargeSpace(int64_t bytes, const char* oomMessage) {
    // The size alone proves nothing, since SetComStartValues sets it while com.space may still be
    // null.
    if (bytes <= com.sspace && com.space) return;
    // Rounds up to whole doubles: 17 bytes need 3.
    int64_t n = (bytes + 7) / 8;
    ResizeOrDie(com.spaceStore, static_cast<size_t>(n), oomMessage);
    // Growing may move the block, so pointers into the old com.space are invalid after this call.
    com.space = com.spaceStore.data();
    com.sspace = std::max<int64_t>(bytes, com.sspace);
}

void CloseRunFiles() {
    CloseFileOrDie(fmain, com.outf.c_str());
    CloseFileOrDie(frst, "rst");
    CloseFileOrDie(f2base, "2base.t");
    CloseFileOrDie(frub, "rub");
    CloseFileOrDie(frst1, "rst1");
    CloseFileOrDie(frst2, "rst2");
    fmain = frst = f2base = frub = frst1 = frst2 = nullptr;
}

void SetComStartValues() {
    com.ncatG = 4;
    com.nStates = 4;
    com.sspace = 8000000;
    com.fix_alpha = 1;
    com.fix_rho = 1;
    com.kappa = 5.0;
    com.verbose = 1;
    com.ndata = 1;
    noisy = 0;
    // Kept outside com, and left at the last category's rate by every gamma evaluation: a new run starts
    // from one rate.
    siteRateFactor = 1.0;
}

void StartAnalysisAfresh() {
    SeedRandom(SEED);
    // Once on, the switch makes the first failed line search along a reset direction end every later fit.
    CentralDiffSwitch = 0;
}
