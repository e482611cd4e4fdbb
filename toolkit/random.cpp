#include "random.h"

#include <cstdint>

// The whole state of the generator; runs that seed it alike draw alike.
static uint32_t rngState = 123456757u;

void SeedRandom(unsigned int seed) {
    rngState = static_cast<uint32_t>(seed) * 127773u;
}

double RandomUniform() {
    rngState = rngState * 69069u + 1u;
    return rngState / 4294967296.0;
}
