#include "CpuFeatures.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QO_X86_FEATURES 1
#include <cpuid.h>
#endif

namespace qotgard {

namespace {

#if QO_X86_FEATURES
// The state components the system saves (XCR0).
unsigned savedState(unsigned leaf1Ecx) {
    constexpr unsigned osxsave = 1u << 27;
    if ((leaf1Ecx & osxsave) == 0) return 0;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}

// AVX2 needs the processor's support and the system's saving of its registers.
bool hasAvx2(unsigned leaf1Ecx) {
    constexpr unsigned avx = 1u << 28;
    if ((leaf1Ecx & avx) == 0 || (savedState(leaf1Ecx) & 6) != 6) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

#if defined(__x86_64__)
// The foundation, byte and word, vector length and byte permute extensions,
// and the system's saving of the opmask and upper registers.
bool hasAvx512Vbmi(unsigned leaf1Ecx) {
    if ((savedState(leaf1Ecx) & 0xE6) != 0xE6) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    constexpr unsigned f = 1u << 16, bw = 1u << 30, vl = 1u << 31, vbmi = 1u << 1;
    return (b & (f | bw | vl)) == (f | bw | vl) && (c & vbmi) != 0;
}
#endif
#endif

}  // namespace

CpuFeatures cpuFeatures() {
    CpuFeatures f;
#if QO_X86_FEATURES
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    f.sse2 = (d & bit_SSE2) != 0;
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.avx2 = f.sse2 && f.ssse3 && hasAvx2(c);
#if defined(__x86_64__)
    f.avx512vbmi = f.avx2 && hasAvx512Vbmi(c);
#endif
#endif
    return f;
}

}  // namespace qotgard
