// The likelihood buffers of a data set, sized as the run sets them up.
#include "vorlik.h"

namespace {

// A block the data set does not need keeps the size of its last allocation in the report.
int64_t conP0Bytes = 0, fhKBytes = 0;

} // namespace

LikelihoodBufferBytes AllocateLikelihoodBuffers(int rateCategories) {
    const int64_t ns = com.ns, npatt = com.npatt, n = com.nStates;
    if (!com.cleandata) {
        com.conP0Store.clear();
        ResizeOrDie(com.conP0Store, static_cast<size_t>(npatt * ns * n), "oom conP0");
        com.conP0 = com.conP0Store.data();
        conP0Bytes = npatt * ns * n * 8;
    }
    com.sconP1 = (ns - 1) * npatt * n * 8;
    ResizeOrDie(com.conPStore, static_cast<size_t>(com.sconP1 / 8), "oom conP");
    com.conP = com.conPStore.data();
    if (rateCategories > 0) {
        ResizeOrDie(com.fhKStore, static_cast<size_t>(npatt * rateCategories), "oom");
        com.fhK = com.fhKStore.data();
        fhKBytes = npatt * rateCategories * 8;
    }
    // The tip vectors went with the old block.
    DataChanged();
    return {conP0Bytes, com.sconP1, fhKBytes};
}
