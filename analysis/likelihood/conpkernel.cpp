/*
 * Computes what the sons of a node contribute to its conditional probabilities, four doubles per
 * pattern, either by looking up a table row for a coded tip or by multiplying a transition matrix
 * into a vector. The loop bodies are written once as inlined functions, and a macro wraps them for
 * the baseline target and for AVX2, giving two constant tables of function pointers. ActiveKernels
 * returns the forced table if there is one, else the last entry of AvailableKernels. A caller
 * fills the table of a coded son with BuildCodedTable before using a coded kernel.
 */
#include "likelihood/conpkernel.h"

#include <cstring>
#include <vector>

// The four-double helpers below are always inlined, so no vector crosses a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace conpkernel {

namespace {

// Four doubles, one per state; GCC lowers them to SSE2 pairs or to AVX registers by the function's target.
typedef double v4 __attribute__((vector_size(32)));

// Copying the bytes makes no demand on alignment, whereas dereferencing a v4 pointer would promise
// 32-byte alignment, which an array of doubles need not have.
[[gnu::always_inline]] inline v4 Load(const double* p) {
    v4 r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

[[gnu::always_inline]] inline void Store(double* p, v4 v) {
    std::memcpy(p, &v, sizeof v);
}

// sum over k of P[j][k] v[k], in the order k = 0..3, for the four j at once.
[[gnu::always_inline]] inline v4 MatVec(v4 c0, v4 c1, v4 c2, v4 c3, const double* v) {
    // Argument ck is column k of P, so lane j collects row j of the product. The sum runs left to
    // right, the order BuildCodedTable adds in; regrouping it could change the last bit.
    return c0 * v[0] + c1 * v[1] + c2 * v[2] + c3 * v[3];
}

[[gnu::always_inline]] inline void CodedBody(double* out, const double* table, const uint8_t* codes, int n,
                                             int multiply) {
    // The test sits outside the loops, so it is made once per call. With multiply 0 out may be
    // uninitialised, while a nonzero multiply reads what an earlier son left there. For h = 2 and
    // code 5, table[20..23] goes into out[8..11].
    if (multiply)
        for (int h = 0; h < n; h++) Store(out + 4 * h, Load(out + 4 * h) * Load(table + 4 * codes[h]));
    else
        for (int h = 0; h < n; h++) Store(out + 4 * h, Load(table + 4 * codes[h]));
}

[[gnu::always_inline]] inline void VectorBody(double* out, const double* PT, const double* v, int n,
                                              int multiply) {
    // PT + 4k holds column k of P contiguously because PT is the transpose; passing P itself would
    // give a wrong product without any error.
    const v4 c0 = Load(PT), c1 = Load(PT + 4), c2 = Load(PT + 8), c3 = Load(PT + 12);
    if (multiply)
        for (int h = 0; h < n; h++) Store(out + 4 * h, Load(out + 4 * h) * MatVec(c0, c1, c2, c3, v + 4 * h));
    else
        for (int h = 0; h < n; h++) Store(out + 4 * h, MatVec(c0, c1, c2, c3, v + 4 * h));
}

[[gnu::always_inline]] inline void CodedCodedBody(double* out, const double* ta, const uint8_t* ca,
                                                  const double* tb, const uint8_t* cb, int n) {
    // Gives the bits of a coded call with multiply 0 followed by one with multiply 1, but in one
    // pass that does not read out back.
    for (int h = 0; h < n; h++) Store(out + 4 * h, Load(ta + 4 * ca[h]) * Load(tb + 4 * cb[h]));
}

[[gnu::always_inline]] inline void CodedVectorBody(double* out, const double* ta, const uint8_t* ca,
                                                   const double* PTb, const double* vb, int n) {
    const v4 c0 = Load(PTb), c1 = Load(PTb + 4), c2 = Load(PTb + 8), c3 = Load(PTb + 12);
    // The coded son has to be the first pair of arguments. A product of two doubles does not
    // depend on their order, so swapping the sons to fit leaves the result unchanged.
    for (int h = 0; h < n; h++) Store(out + 4 * h, Load(ta + 4 * ca[h]) * MatVec(c0, c1, c2, c3, vb + 4 * h));
}

[[gnu::always_inline]] inline void VectorVectorBody(double* out, const double* PTa, const double* va,
                                                    const double* PTb, const double* vb, int n) {
    const v4 a0 = Load(PTa), a1 = Load(PTa + 4), a2 = Load(PTa + 8), a3 = Load(PTa + 12);
    const v4 b0 = Load(PTb), b1 = Load(PTb + 4), b2 = Load(PTb + 8), b3 = Load(PTb + 12);
    for (int h = 0; h < n; h++)
        Store(out + 4 * h, MatVec(a0, a1, a2, a3, va + 4 * h) * MatVec(b0, b1, b2, b3, vb + 4 * h));
}

[[gnu::always_inline]] inline double Sum4(v4 p) {
    // Adding in pairs matches the shuffles of Sum4x4, so a pattern gets the same value whether it
    // falls in a block of four or in the tail.
    return (p[0] + p[1]) + (p[2] + p[3]);
}

// Sum4 of four patterns at once, by shuffles in place of a horizontal sum per pattern; the same
// additions in the same order.
[[gnu::always_inline]] inline v4 Sum4x4(v4 a, v4 b, v4 c, v4 d) {
    // ab becomes {a0+a1, b0+b1, a2+a3, b2+b3}; cd is the same for c and d.
    const v4 ab = __builtin_shufflevector(a, b, 0, 4, 2, 6) + __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const v4 cd = __builtin_shufflevector(c, d, 0, 4, 2, 6) + __builtin_shufflevector(c, d, 1, 5, 3, 7);
    // Lines up {a0+a1, b0+b1, c0+c1, d0+d1} with the matching second halves, so lane 0 ends as the
    // sum of a and lane 3 as that of d.
    return __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline void CodedDotBody(double* out, const double* table, const uint8_t* codes,
                                                const double* w, int n) {
    auto term = [&](int h) { return Load(w + 4 * h) * Load(table + 4 * codes[h]); };
    int h = 0;
    // Here out advances by one double per pattern, not four. With n = 10 the blocks at h = 0 and h
    // = 4 fill out[0..7], and the tail fills out[8] and out[9].
    for (; h + 4 <= n; h += 4) Store(out + h, Sum4x4(term(h), term(h + 1), term(h + 2), term(h + 3)));
    for (; h < n; h++) out[h] = Sum4(term(h));
}

[[gnu::always_inline]] inline void VectorDotBody(double* out, const double* PT, const double* v, const double* w,
                                                 int n) {
    const v4 c0 = Load(PT), c1 = Load(PT + 4), c2 = Load(PT + 8), c3 = Load(PT + 12);
    // Weights the son's vector directly, so the contribution VectorBody would store needs no
    // buffer.
    auto term = [&](int h) { return Load(w + 4 * h) * MatVec(c0, c1, c2, c3, v + 4 * h); };
    int h = 0;
    for (; h + 4 <= n; h += 4) Store(out + h, Sum4x4(term(h), term(h + 1), term(h + 2), term(h + 3)));
    for (; h < n; h++) out[h] = Sum4(term(h));
}

// The target attribute has to sit on these wrappers: an always-inlined body is compiled for the
// function it lands in, which is how one source yields both instruction sets.
#define VORLIK_KERNEL_SET(SUFFIX, ATTR)                                                                      \
    ATTR void Coded##SUFFIX(double* out, const double* table, const uint8_t* codes, int n, int multiply) {   \
        CodedBody(out, table, codes, n, multiply);                                                           \
    }                                                                                                        \
    ATTR void Vector##SUFFIX(double* out, const double* PT, const double* v, int n, int multiply) {          \
        VectorBody(out, PT, v, n, multiply);                                                                 \
    }                                                                                                        \
    ATTR void CodedCoded##SUFFIX(double* out, const double* ta, const uint8_t* ca, const double* tb,         \
                                 const uint8_t* cb, int n) {                                                 \
        CodedCodedBody(out, ta, ca, tb, cb, n);                                                              \
    }                                                                                                        \
    ATTR void CodedVector##SUFFIX(double* out, const double* ta, const uint8_t* ca, const double* PTb,       \
                                  const double* vb, int n) {                                                 \
        CodedVectorBody(out, ta, ca, PTb, vb, n);                                                            \
    }                                                                                                        \
    ATTR void VectorVector##SUFFIX(double* out, const double* PTa, const double* va, const double* PTb,      \
                                   const double* vb, int n) {                                                \
        VectorVectorBody(out, PTa, va, PTb, vb, n);                                                          \
    }                                                                                                        \
    ATTR void CodedDot##SUFFIX(double* out, const double* table, const uint8_t* codes, const double* w,      \
                               int n) {                                                                      \
        CodedDotBody(out, table, codes, w, n);                                                               \
    }                                                                                                        \
    ATTR void VectorDot##SUFFIX(double* out, const double* PT, const double* v, const double* w, int n) {    \
        VectorDotBody(out, PT, v, w, n);                                                                     \
    }

// The second set names avx2 but not fma. A fused multiply-add rounds once where a product and a
// sum round twice, so it could make the two sets differ in the last bit.
VORLIK_KERNEL_SET(Scalar, )
VORLIK_KERNEL_SET(Avx2, __attribute__((target("avx2"))))

#undef VORLIK_KERNEL_SET

const Kernels scalarKernels{CodedScalar,        VectorScalar,   CodedCodedScalar, CodedVectorScalar,
                            VectorVectorScalar, CodedDotScalar, VectorDotScalar,  "scalar"};
// The entries follow the field order of Kernels. The seven signatures all differ, so a misplaced
// function does not compile.
const Kernels avx2Kernels{CodedAvx2,        VectorAvx2,   CodedCodedAvx2, CodedVectorAvx2,
                          VectorVectorAvx2, CodedDotAvx2, VectorDotAvx2,  "avx2"};
// Null means the automatic choice. This is a plain global without synchronisation, so change it
// only while no other thread is asking for kernels.
const Kernels* forced = nullptr;

} // namespace

const Kernels& ScalarKernels() {
    return scalarKernels;
}

const Kernels* Avx2Kernels() {
    // The processor is queried on the first call and the answer kept for the rest of the run.
    static const bool has = __builtin_cpu_supports("avx2");
    return has ? &avx2Kernels : nullptr;
}

std::vector<const Kernels*> AvailableKernels() {
    std::vector<const Kernels*> k{&scalarKernels};
    // The order matters: ActiveKernels takes the last entry as the best one, so a faster set
    // belongs further back. The list is never empty.
    if (Avx2Kernels()) k.push_back(Avx2Kernels());
    return k;
}

const Kernels& ActiveKernels() {
    // Tested on each call and before the static, so forcing a set works at any time. A reference
    // fetched earlier still points at the former table.
    if (forced) return *forced;
    static const Kernels* best = AvailableKernels().back();
    return *best;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Passing the null that
// Avx2Kernels returns without AVX2 falls back to the automatic choice.
void ForceKernels(const Kernels* k) {
    forced = k;
}

void BuildCodedTable(const double P[16], double table[64]) {
    // Bit k of m stands for state k. Row m = 5 (binary 0101) gets table[20 + j] = P[j][0] +
    // P[j][2]; row 0 is all zeros, and row 15 holds the row sums of P.
    for (int m = 0; m < 16; m++)
        for (int j = 0; j < 4; j++) {
            // The same sum as a vector son whose entries are the 0/1 indicators of m, term by term.
            double s = 0;
            for (int k = 0; k < 4; k++) s += P[j * 4 + k] * ((m >> k) & 1);
            table[m * 4 + j] = s;
        }
}

} // namespace conpkernel
