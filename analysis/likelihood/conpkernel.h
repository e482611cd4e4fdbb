// Inner loops of the conditional probabilities: four states contiguous per pattern, no allocation.
// Every kernel sums over the son's states in the order 0..3 and multiplies sons in the order given,
// so the scalar and the AVX2 builds give the same bits.
#pragma once

#include <cstdint>
#include <vector>

namespace conpkernel {

// What one son contributes to its father, pattern by pattern.
// A coded son is a tip: codes[h] is the 4-bit set of states compatible with pattern h and table[m*4 + j]
// is sum over k in m of P[j][k] (16 rows). A vector son has the conditional vector v and the transposed
// transition matrix PT[k*4 + j] = P[j][k].
struct SonInput {
    const uint8_t* codes;
    const double* table;
    const double* v;
    const double* PT;
};

struct Kernels {
    // out = contribution (multiply 0) or out *= contribution (multiply 1), over n patterns.
    void (*coded)(double* out, const double* table, const uint8_t* codes, int n, int multiply);
    void (*vector)(double* out, const double* PT, const double* v, int n, int multiply);
    // out = contribution of a times contribution of b.
    void (*codedCoded)(double* out, const double* ta, const uint8_t* ca, const double* tb, const uint8_t* cb,
                       int n);
    void (*codedVector)(double* out, const double* ta, const uint8_t* ca, const double* PTb, const double* vb,
                        int n);
    void (*vectorVector)(double* out, const double* PTa, const double* va, const double* PTb,
                         const double* vb, int n);
    // One value per pattern: out[h] = sum over j of w[h*4 + j] times the son's contribution j, the products
    // added as (j0 + j1) + (j2 + j3).
    void (*codedDot)(double* out, const double* table, const uint8_t* codes, const double* w, int n);
    void (*vectorDot)(double* out, const double* PT, const double* v, const double* w, int n);
    const char* name;
};

const Kernels& ScalarKernels();
// Null when this processor has no AVX2.
const Kernels* Avx2Kernels();
// Scalar first, then every vector set this processor has.
std::vector<const Kernels*> AvailableKernels();
// The kernels in use: AVX2 when the processor has it, unless a test or benchmark forced a set.
const Kernels& ActiveKernels();
// Null restores the automatic choice.
void ForceKernels(const Kernels* k);

// The table of a coded son from its transition matrix P (row-major, row = father's state).
void BuildCodedTable(const double P[16], double table[64]);

} // namespace conpkernel
