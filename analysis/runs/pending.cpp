// Capabilities this build does not have yet: a run that reaches one stops with a message naming it.
#include "vorlik.h"

int AnalyseGenesApart(FILE*, FILE*[], double[]) {
    NotBuiltYet("genes analysed apart (Mgene 1)");
}
int TreeSearchStar(FILE*, double[]) {
    NotBuiltYet("star decomposition (runmode 2)");
}
int TreeSearchStepwise(FILE*, double[]) {
    NotBuiltYet("stepwise addition (runmode 3)");
}
int TreeSearchNNI(FILE*, int, double[]) {
    NotBuiltYet("nearest-neighbour interchange (runmode 4, 5)");
}
