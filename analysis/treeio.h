// The tree-file reader and writer.
#pragma once

#include <cstdio>

int WriteTreeNewick(FILE* fout, int withNames, int flags);
