/*
 * Picks, for a pixel conversion, a run-length packet loop that the running processor supports. A
 * kind type turns sixteen stored pixels into output pixels, and PacketLoopBody.h, included twice,
 * builds the loop around it for AVX-512 and for AVX2. packetLoopForms lists the usable loops,
 * AVX-512 first, and choosePacketLoop takes the head of that list. Builds other than x86-64 with
 * GCC or Clang get an empty list and so a null loop.
 */
#include "PacketLoops.h"

#include <algorithm>

#include "CpuFeatures.h"
#include "ShortPackets.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QO_VECTOR_LOOPS 1
#include "Avx2Pixels.h"
#include "Avx512Pixels.h"
#endif

namespace qotgard {

namespace {

#if QO_VECTOR_LOOPS
using namespace avx512;

// How each kind's sixteen stored pixels at p become output pixels. Each reads
// at most 64 bytes from p, which the loop's bound keeps in the window past
// any value of a packet, whatever the packet's length.

// One-byte pixels, copied, in SSE2 moves. Only the AVX2 loop takes them: an
// AVX-512 processor ran the same code 4 to 6 % faster built for AVX2.
struct Bytes1 {
    static constexpr std::uint32_t In = 1, Out = 1;
    // SSE2 belongs to the x86-64 baseline, so these functions need no target attribute.
    __m128i sixteen(const std::uint8_t* p) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    __m128i fill(const std::uint8_t* p) const { return _mm_set1_epi8(static_cast<char>(p[0])); }
    static void store(std::uint8_t* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
};

// Gives a kind its fill and store. Derived passes itself in and supplies sixteen, which the cast
// reaches without a virtual call.
template <class Derived, std::uint32_t InBytes>
struct Pixels4 {
    static constexpr std::uint32_t In = InBytes, Out = 4;
    // Decodes sixteen pixels but keeps the first: the all-zero index copies lane 0 to the sixteen
    // lanes. The others may come from bytes past the packet's value, which does no harm as they
    // are dropped.
    QO_AVX512 __m512i fill(const std::uint8_t* p) const {
        const __m512i v = static_cast<const Derived*>(this)->sixteen(p);
        return _mm512_mask_permutexvar_epi32(v, 0xFFFF, _mm512_setzero_si512(), v);
    }
    QO_AVX512 static void store(std::uint8_t* out, __m512i v) { _mm512_storeu_si512(out, v); }
};

struct Rgb555x16 : Pixels4<Rgb555x16, 2> {
    __m512i table;
    QO_AVX512 Rgb555x16() : table(loadTable(kExpand5Twice)) {}
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const {
        // Sixteen 2-byte pixels are 32 bytes; zero extension gives each the 32-bit lane widen16x16
        // expects.
        return widen16x16(_mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), table);
    }
};

// The same, each pixel's top bit as its alpha byte.
struct Argb1555x16 : Pixels4<Argb1555x16, 2> {
    __m512i table;
    QO_AVX512 Argb1555x16() : table(loadTable(kExpand5Twice)) {}
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const {
        const __m512i v = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        // For example 0xFC00 (bit 15 set, red 31) comes out as bytes FF 00 00 FF, and 0x7C00 as FF
        // 00 00 00.
        const __mmask16 top = _mm512_test_epi32_mask(v, _mm512_set1_epi32(0x8000));
        // widen16x16 makes the pixels opaque, so alpha has to be cleared before the top bit can
        // decide it.
        const __m512i colours = _mm512_and_si512(widen16x16(v, table), _mm512_set1_epi32(0x00FFFFFF));
        return _mm512_mask_or_epi32(colours, top, colours, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
    }
};

struct GreyAlphax16 : Pixels4<GreyAlphax16, 2> {
    __m512i order;
    QO_AVX512 GreyAlphax16() : order(loadTable(kGreyAlphaOrder)) {}
    // Loads 64 bytes though the sixteen pixels fill only 32; the highest index in the order is 31.
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const { return greyAlpha16(_mm512_loadu_si512(p), order); }
};

struct Bgr24x16 : Pixels4<Bgr24x16, 3> {
    __m512i order;
    QO_AVX512 Bgr24x16() : order(loadTable(kBgr24Order)) {}
    // The pixels take 48 of the 64 bytes loaded; the highest index in the order is 47.
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const { return bgr24x16(_mm512_loadu_si512(p), order); }
};

struct Bgra32x16 : Pixels4<Bgra32x16, 4> {
    __m512i order;
    QO_AVX512 Bgra32x16() : order(loadTable(kBgra32Order)) {}
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const { return bgra32x16(_mm512_loadu_si512(p), order); }
};

#define QO_LOOP_TARGET QO_AVX512
#define QO_LOOP_NAME avx512Packets
#include "PacketLoopBody.h"
#undef QO_LOOP_TARGET
#undef QO_LOOP_NAME

// AVX2: sixteen output pixels in two 32-byte vectors.
struct Pair {
    __m256i lo, hi;
};

template <class Derived, std::uint32_t InBytes>
struct Avx2Pixels4 {
    static constexpr std::uint32_t In = InBytes, Out = 4;
    QO_AVX2 Pair fill(const std::uint8_t* p) const {
        const __m256i first = _mm256_permutevar8x32_epi32(static_cast<const Derived*>(this)->sixteen(p).lo, _mm256_setzero_si256());
        return {first, first};
    }
    QO_AVX2 static void store(std::uint8_t* out, Pair v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v.lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), v.hi);
    }
};

struct Avx2Rgb555 : Avx2Pixels4<Avx2Rgb555, 2> {
    QO_AVX2 Pair sixteen(const std::uint8_t* p) const {
        Pair v;
        avx2::rgb555x16(p, v.lo, v.hi);
        return v;
    }
};

struct Avx2GreyAlpha : Avx2Pixels4<Avx2GreyAlpha, 2> {
    __m256i order;
    QO_AVX2 Avx2GreyAlpha() : order(avx2::greyAlphaOrder()) {}
    QO_AVX2 Pair sixteen(const std::uint8_t* p) const { return {avx2::greyAlpha8(p, order), avx2::greyAlpha8(p + 16, order)}; }
};

struct Avx2Bgr24 : Avx2Pixels4<Avx2Bgr24, 3> {
    __m256i order;
    QO_AVX2 Avx2Bgr24() : order(avx2::bgr24Order()) {}
    // Twelve bytes are four pixels, one 128-bit half of the shuffle, and 24 are eight. The last
    // load starts at byte 36 and ends at 52, four past the pixels, so p needs that much room.
    QO_AVX2 Pair sixteen(const std::uint8_t* p) const { return {avx2::bgr24x8(p, 12, order), avx2::bgr24x8(p + 24, 12, order)}; }
};

struct Avx2Bgra32 : Avx2Pixels4<Avx2Bgra32, 4> {
    __m256i order;
    QO_AVX2 Avx2Bgra32() : order(avx2::bgra32Order()) {}
    QO_AVX2 Pair sixteen(const std::uint8_t* p) const {
        auto eight = [&](const std::uint8_t* q) QO_AVX2 {
            return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), order);
        };
        return {eight(p), eight(p + 32)};
    }
};

// The loop under AVX2, leaving the upper halves clear for SSE code after it.
#define QO_LOOP_TARGET QO_AVX2
#define QO_LOOP_NAME avx2PacketsBody
#include "PacketLoopBody.h"
#undef QO_LOOP_TARGET
#undef QO_LOOP_NAME

template <class Kind>
QO_AVX2 void avx2Packets(PacketCursor& c) {
    avx2PacketsBody<Kind>(c);
    _mm256_zeroupper();
}

#undef QO_AVX512
#endif

}  // namespace

// Writes at most capacity forms and returns how many it wrote, not how many exist. Keep AVX-512
// ahead of AVX2, since choosePacketLoop asks for one form only. A processor with both gets two
// forms for Rgb555, but one for Copy and one for Argb1555.
std::uint32_t packetLoopForms(Conversion conversion, PacketLoopForm* forms, std::uint32_t capacity) {
    std::uint32_t n = 0;
    auto add = [&](const char* name, PacketLoopFn loop) {
        if (n < capacity) forms[n++] = {name, loop};
    };
#if QO_VECTOR_LOOPS
    const CpuFeatures cpu = cpuFeatures();
    if (cpu.avx512vbmi) {
        switch (conversion) {
            case Conversion::Copy: break;
            case Conversion::Rgb555: add("avx512vbmi", avx512Packets<Rgb555x16>); break;
            case Conversion::Argb1555: add("avx512vbmi", avx512Packets<Argb1555x16>); break;
            case Conversion::Bgr24: add("avx512vbmi", avx512Packets<Bgr24x16>); break;
            case Conversion::Bgra32: add("avx512vbmi", avx512Packets<Bgra32x16>); break;
            case Conversion::GreyAlpha: add("avx512vbmi", avx512Packets<GreyAlphax16>); break;
            case Conversion::PaletteRgba: break;
            case Conversion::Bits1: break;
        }
    }
    if (cpu.avx2) {
        switch (conversion) {
            case Conversion::Copy: add("avx2", avx2Packets<Bytes1>); break;
            case Conversion::Rgb555: add("avx2", avx2Packets<Avx2Rgb555>); break;
            // With AVX2 alone this conversion adds nothing, so choosePacketLoop returns null for
            // it.
            case Conversion::Argb1555: break;
            case Conversion::Bgr24: add("avx2", avx2Packets<Avx2Bgr24>); break;
            case Conversion::Bgra32: add("avx2", avx2Packets<Avx2Bgra32>); break;
            case Conversion::GreyAlpha: add("avx2", avx2Packets<Avx2GreyAlpha>); break;
            case Conversion::PaletteRgba: break;
            case Conversion::Bits1: break;
        }
    }
#else
    (void)conversion;
    (void)add;
#endif
    return n;
}

// With capacity 1 only the first form added is kept; null means there is no vector loop for this
// conversion here.
PacketLoopFn choosePacketLoop(Conversion conversion) {
    PacketLoopForm fastest{};
    return packetLoopForms(conversion, &fastest, 1) == 1 ? fastest.loop : nullptr;
}

}  // namespace qotgard
