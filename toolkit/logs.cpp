#include "logs.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// The four-double helpers below are always inlined, so no vector crosses a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));

// log 2 in two parts: the high part has its last 21 bits zero, so that e times it is exact for every
// exponent e; the low part carries the rest (a rounded log 2 alone would add e times its error, a bias).
constexpr long double Ln2Long = 0.693147180559945309417232121458176568L;
constexpr double Ln2Hi = std::bit_cast<double>(std::bit_cast<uint64_t>(static_cast<double>(Ln2Long)) &
                                               ~((uint64_t{1} << 21) - 1));
constexpr double Ln2Lo = static_cast<double>(Ln2Long - Ln2Hi);
constexpr double Sqrt2 = 1.41421356237309504880168872420969808;
// 2^52 + 2^51: adding it to a small integer's bits and subtracting it as a double converts exactly.
constexpr int64_t MagicBits = 0x4338000000000000LL;
constexpr double Magic = 6755399441055744.0;

template <class To, class From>
[[gnu::always_inline]] inline To Bits(From v) {
    To r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

// log x for four positive normal x. With x = 2^e m, m in [sqrt(1/2), sqrt(2)), f = m - 1 (exact) and
// s = f / (2 + f): log m = 2 atanh s = 2s + 2s z (1/3 + z/5 + ...), z = s^2 <= 0.0295, and 2s = f - s f,
// which keeps the large part exact.
[[gnu::always_inline]] inline v4d Log4(v4d x) {
    const v4l bits = Bits<v4l>(x);
    v4l e = ((bits >> 52) & 0x7ff) - 1023;
    v4d m = Bits<v4d>((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    const v4l big = m > Sqrt2;
    m = big ? m * 0.5 : m;
    e -= big;
    const v4d f = m - 1.0;
    const v4d s = f / (2.0 + f);
    const v4d z = s * s;
    // 1/(2k+3) for k = 0..10 in pairs (Estrin's scheme, for a short chain): the terms beyond z^10 are
    // below 1e-17 of the sum.
    const v4d z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const v4d p01 = (1.0 / 3) + z * (1.0 / 5), p23 = (1.0 / 7) + z * (1.0 / 9);
    const v4d p45 = (1.0 / 11) + z * (1.0 / 13), p67 = (1.0 / 15) + z * (1.0 / 17);
    const v4d p89 = (1.0 / 19) + z * (1.0 / 21);
    const v4d q = (p01 + z2 * p23) + z4 * (p45 + z2 * p67) + z8 * (p89 + z2 * (1.0 / 23));
    const v4d logm = f - (s * f - 2.0 * s * z * q);
    const v4d ed = Bits<v4d>(e + MagicBits) - Magic;
    return ed * Ln2Hi + (ed * Ln2Lo + logm);
}

// Positive, normal and finite: the bits as a signed integer lie in [smallest normal, infinity).
constexpr int64_t SmallestNormalBits = 0x0010000000000000LL, InfinityBits = 0x7ff0000000000000LL;

[[gnu::always_inline]] inline bool AllNormal(v4d x) {
    const v4l b = Bits<v4l>(x);
    const v4l ok = (b >= SmallestNormalBits) & (b < InfinityBits);
    return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}

[[gnu::always_inline]] inline double Log1(double x) {
    const int64_t b = Bits<int64_t>(x);
    if (b < SmallestNormalBits || b >= InfinityBits) return std::log(x);
    v4d v = v4d{} + x;
    return Log4(v)[0];
}

} // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void LogArray(const double* x, double* out, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        v4d v;
        std::memcpy(&v, x + i, sizeof v);
        if (AllNormal(v)) {
            const v4d r = Log4(v);
            std::memcpy(out + i, &r, sizeof r);
        } else {
            for (int k = 0; k < 4; k++) out[i + k] = Log1(x[i + k]);
        }
    }
    for (; i < n; i++) out[i] = Log1(x[i]);
}
