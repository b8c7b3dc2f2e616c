#include "PacketLoops.h"

#include <algorithm>

#include "CpuFeatures.h"
#include "ShortPackets.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QO_AVX512_LOOPS 1
#include "Avx512Pixels.h"
#endif

namespace qotgard {

namespace {

#if QO_AVX512_LOOPS
using namespace avx512;

// How each kind's sixteen stored pixels at p become output pixels. Each reads
// at most 64 bytes from p, which the loop's bound keeps in the window past
// any value of a packet, whatever the packet's length.
struct Bytes1 {
    static constexpr std::uint32_t In = 1, Out = 1;
    QO_AVX512 __m128i sixteen(const std::uint8_t* p) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    QO_AVX512 __m128i fill(const std::uint8_t* p) const { return _mm_set1_epi8(static_cast<char>(p[0])); }
    QO_AVX512 static void store(std::uint8_t* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
};

template <class Derived, std::uint32_t InBytes>
struct Pixels4 {
    static constexpr std::uint32_t In = InBytes, Out = 4;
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
        return widen16x16(_mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), table);
    }
};

struct GreyAlphax16 : Pixels4<GreyAlphax16, 2> {
    __m512i order;
    QO_AVX512 GreyAlphax16() : order(loadTable(kGreyAlphaOrder)) {}
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const { return greyAlpha16(_mm512_loadu_si512(p), order); }
};

struct Bgr24x16 : Pixels4<Bgr24x16, 3> {
    __m512i order;
    QO_AVX512 Bgr24x16() : order(loadTable(kBgr24Order)) {}
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const { return bgr24x16(_mm512_loadu_si512(p), order); }
};

struct Bgra32x16 : Pixels4<Bgra32x16, 4> {
    __m512i order;
    QO_AVX512 Bgra32x16() : order(loadTable(kBgra32Order)) {}
    QO_AVX512 __m512i sixteen(const std::uint8_t* p) const { return bgra32x16(_mm512_loadu_si512(p), order); }
};

// n pixels (kSpan to 128) from vectors made by at(i) for
// pixels i to i + kSpan - 1: eight vectors whatever n is, those past the
// packet's end moved back to end there (the same bytes written again), so
// that packets of varying lengths cost no mispredicted loop exit.
template <class Kind, class Vector>
QO_AVX512 inline void storeLong(std::uint8_t* out, std::uint32_t n, Vector at) {
    for (std::uint32_t k = 0; k < 128 / kSpan; ++k) {
        const std::uint32_t i = std::min(k * kSpan, n - kSpan);
        Kind::store(out + Kind::Out * std::size_t{i}, at(i));
    }
}

// The branch that splits packets is on whether they hold one value (repeats
// and one-pixel raw packets, stored alike: a header and one value) or many.
// Photographs alternate short repeats with one-pixel raw packets in smooth
// areas, unpredictably by kind but predictably by this split; a branch the
// processor predicts also keeps the next header's address off the loaded
// header, which a select would not.
template <class Kind>
QO_AVX512 void avx512Packets(PacketCursor& c) {
    constexpr std::uint32_t In = Kind::In, Out = Kind::Out;
    // 2- and 4-byte pixels are decoded in pixel runs, which keep repeatLeft.
    constexpr bool pixelRuns = In == 2 || In == 4;
    constexpr std::uint32_t bound = shortPacketBytes(In);
    const Kind kind;
    const std::uint8_t* in = c.in;
    std::uint32_t available = c.available;
    std::uint8_t* out = c.out;
    std::uint32_t remaining = c.remaining;
    const std::uint8_t* last = c.lastHeader;
    // Pixel runs: where the last repeat packet ended; only raw pixels follow it.
    auto repeatEnd = reinterpret_cast<std::uintptr_t>(c.out);
    while (remaining >= kSpan && available >= bound) {
        const std::uint32_t h = in[0];
        const std::uint32_t count = (h & 0x7Fu) + 1;
        std::uint32_t bytes;
        // h is 0 (one raw value) or has its top bit set (a repeat).
        if (static_cast<std::uint8_t>(h - 1) >= 0x7F) [[likely]] {
            const auto fill = kind.fill(in + 1);
            if (count > kSpan) {
                if (count > remaining) break;
                storeLong<Kind>(out, count, [&](std::uint32_t) QO_AVX512 { return fill; });
            } else {
                Kind::store(out, fill);
            }
            bytes = 1 + In;
            if constexpr (pixelRuns) {
                // Repeats only, in a mask: a branch here would split the
                // kinds again.
                const auto end = reinterpret_cast<std::uintptr_t>(out + Out * std::size_t{count});
                repeatEnd ^= (repeatEnd ^ end) & (std::uintptr_t{0} - (h >> 7));
            }
        } else {
            // Eight stores whatever the length, as for long packets (a packet
            // of up to kSpan pixels writes its kSpan eight times): photographs
            // mix short and long raw packets unpredictably. One-byte pixels
            // store kSpan of them in one narrow store, where eight cost more
            // than the branch does.
            if (count > remaining) break;
            auto values = [&](std::uint32_t i) QO_AVX512 { return kind.sixteen(in + 1 + In * std::size_t{i}); };
            if (Out == 1 && count <= kSpan) {
                Kind::store(out, values(0));
            } else {
                storeLong<Kind>(out, std::max(count, kSpan), values);
            }
            bytes = 1 + In * count;
        }
        last = in;
        in += bytes;
        available -= bytes;
        out += Out * std::size_t{count};
        remaining -= count;
    }
    if constexpr (pixelRuns) {
        const auto rawAfter = static_cast<std::int64_t>((reinterpret_cast<std::uintptr_t>(out) - repeatEnd) / Out);
        c.repeatLeft = (repeatEnd != reinterpret_cast<std::uintptr_t>(c.out) ? 0 : c.repeatLeft) - rawAfter;
    }
    c.in = in;
    c.available = available;
    c.out = out;
    c.remaining = remaining;
    c.lastHeader = last;
}

#undef QO_AVX512
#endif

}  // namespace

std::uint32_t packetLoopForms(Conversion conversion, PacketLoopForm* forms, std::uint32_t capacity) {
    std::uint32_t n = 0;
    auto add = [&](const char* name, PacketLoopFn loop) {
        if (n < capacity) forms[n++] = {name, loop};
    };
#if QO_AVX512_LOOPS
    if (cpuFeatures().avx512vbmi) {
        switch (conversion) {
            case Conversion::Copy: add("avx512vbmi", avx512Packets<Bytes1>); break;
            case Conversion::Rgb555: add("avx512vbmi", avx512Packets<Rgb555x16>); break;
            case Conversion::Bgr24: add("avx512vbmi", avx512Packets<Bgr24x16>); break;
            case Conversion::Bgra32: add("avx512vbmi", avx512Packets<Bgra32x16>); break;
            case Conversion::GreyAlpha: add("avx512vbmi", avx512Packets<GreyAlphax16>); break;
            case Conversion::PaletteRgba: break;
        }
    }
#else
    (void)conversion;
    (void)add;
#endif
    return n;
}

PacketLoopFn choosePacketLoop(Conversion conversion) {
    PacketLoopForm fastest{};
    return packetLoopForms(conversion, &fastest, 1) == 1 ? fastest.loop : nullptr;
}

}  // namespace qotgard
