// The multi-locus dating analysis (clock 5 and 6).
#pragma once

#include <cstdio>

[[noreturn]] void DatingMultiLocus(FILE* fout);
