// Capabilities this build does not have yet: a run that reaches one stops with a message naming it.
#include "vorlik.h"

int AnalyseGenesApart(FILE*, FILE*[], double[]) {
    NotBuiltYet("genes analysed apart (Mgene 1)");
}
