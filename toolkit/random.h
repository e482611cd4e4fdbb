// The random-number generator, variates, discrete sampling and sequence simulation.
#pragma once

void SeedRandom(unsigned int seed);
double RandomUniform();
