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

// Sixteen stored pixels at p as output pixels. The bound keeps 64 bytes from
// any value of a packet in the window.
template <std::uint32_t In>
QO_AVX512 inline __m512i sixteen(const std::uint8_t* p, __m512i order) {
    const __m512i v = _mm512_loadu_si512(p);
    if constexpr (In == 3) {
        return bgr24x16(v, order);
    } else {
        return bgra32x16(v, order);
    }
}

// n pixels (kSpan to 128) from vectors made by at(i) for
// pixels i to i + kSpan - 1: eight vectors whatever n is, those past the
// packet's end moved back to end there (the same bytes written again), so
// that packets of varying lengths cost no mispredicted loop exit.
template <class Vector>
QO_AVX512 inline void storeLong(std::uint8_t* out, std::uint32_t n, Vector at) {
    for (std::uint32_t k = 0; k < 128 / kSpan; ++k) {
        const std::uint32_t i = std::min(k * kSpan, n - kSpan);
        _mm512_storeu_si512(out + 4 * std::size_t{i}, at(i));
    }
}

// The branch that splits packets is on whether they hold one value (repeats
// and one-pixel raw packets, stored alike: a header and one value) or many.
// Photographs alternate short repeats with one-pixel raw packets in smooth
// areas, unpredictably by kind but predictably by this split; a branch the
// processor predicts also keeps the next header's address off the loaded
// header, which a select would not.
template <std::uint32_t In>
QO_AVX512 void avx512Packets(PacketCursor& c) {
    static_assert(In == 3 || In == 4);
    constexpr std::uint32_t bound = shortPacketBytes(In);
    const __m512i order = loadTable(In == 3 ? kBgr24Order : kBgra32Order);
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
            const __m512i v = sixteen<In>(in + 1, order);
            const __m512i fill = _mm512_mask_permutexvar_epi32(v, 0xFFFF, _mm512_setzero_si512(), v);
            if (count > kSpan) {
                if (count > remaining) break;
                storeLong(out, count, [&](std::uint32_t) QO_AVX512 { return fill; });
            } else {
                _mm512_storeu_si512(out, fill);
            }
            bytes = 1 + In;
            if constexpr (In == 4) {
                // Repeats only, in a mask: a branch here would split the
                // kinds again.
                const auto end = reinterpret_cast<std::uintptr_t>(out + 4 * std::size_t{count});
                repeatEnd ^= (repeatEnd ^ end) & (std::uintptr_t{0} - (h >> 7));
            }
        } else {
            // Eight stores whatever the length, as for long packets (a packet
            // of up to kSpan pixels writes its kSpan eight times): photographs
            // mix short and long raw packets unpredictably.
            if (count > remaining) break;
            storeLong(out, std::max(count, kSpan), [&](std::uint32_t i) QO_AVX512 { return sixteen<In>(in + 1 + In * std::size_t{i}, order); });
            bytes = 1 + In * count;
        }
        last = in;
        in += bytes;
        available -= bytes;
        out += 4 * std::size_t{count};
        remaining -= count;
    }
    if constexpr (In == 4) {
        const auto rawAfter = static_cast<std::int64_t>((reinterpret_cast<std::uintptr_t>(out) - repeatEnd) / 4);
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
        if (conversion == Conversion::Bgr24) add("avx512vbmi", avx512Packets<3>);
        if (conversion == Conversion::Bgra32) add("avx512vbmi", avx512Packets<4>);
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
