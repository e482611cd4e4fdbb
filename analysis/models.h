// Rate matrices, their spectral form and per-branch transition matrices.
#pragma once

int ReadModelPairRates(const char* line);
