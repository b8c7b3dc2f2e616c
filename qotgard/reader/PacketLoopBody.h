// The run-length packet loop, included by PacketLoops.cpp once for each
// instruction set, with QO_LOOP_TARGET (the function attribute naming it) and
// QO_LOOP_NAME defined; a Kind gives In and Out (bytes per stored and output
// pixel), sixteen(p) and fill(p) (sixteen output pixels from the stored ones
// at p, or sixteen of the first) and store(out, vector).
//
// No include guard: each inclusion defines the loop for another target.

// The branch that splits packets is on whether they hold one value (repeats
// and one-pixel raw packets, stored alike: a header and one value) or many.
// Photographs alternate short repeats with one-pixel raw packets in smooth
// areas, unpredictably by kind but predictably by this split; a branch the
// processor predicts also keeps the next header's address off the loaded
// header, which a select would not. 2-byte pixels, whose short raw packets
// take one store (below), split repeats from raw packets instead, as the
// decoders do: measured faster on every 16-bit picture (1.24 -> 1.40 of the
// decoders' own time on the stretches picture).
template <class Kind>
QO_LOOP_TARGET void QO_LOOP_NAME(PacketCursor& c) {
    constexpr std::uint32_t In = Kind::In, Out = Kind::Out;
    // 2- and 4-byte pixels are decoded in pixel runs, which keep repeatLeft.
    constexpr bool pixelRuns = In == 2 || In == 4;
    constexpr std::uint32_t bound = shortPacketBytes(In);
    const Kind kind;
    // n pixels (kSpan to 128) from vectors made by at(i) for pixels i to
    // i + kSpan - 1: eight vectors whatever n is, those past the packet's end
    // moved back to end there (the same bytes written again), so that packets
    // of varying lengths cost no mispredicted loop exit.
    auto storeLong = [](std::uint8_t* to, std::uint32_t n, auto at) QO_LOOP_TARGET {
        for (std::uint32_t k = 0; k < 128 / kSpan; ++k) {
            const std::uint32_t i = std::min(k * kSpan, n - kSpan);
            Kind::store(to + Kind::Out * std::size_t{i}, at(i));
        }
    };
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
        // h is 0 (one raw value) or has its top bit set (a repeat); for
        // 2-byte pixels only the latter.
        const bool oneValue = In == 2 ? (h & 0x80) != 0 : static_cast<std::uint8_t>(h - 1) >= 0x7F;
        if (oneValue) [[likely]] {
            const auto fill = kind.fill(in + 1);
            if (count > kSpan) {
                if (count > remaining) break;
                storeLong(out, count, [&](std::uint32_t) QO_LOOP_TARGET { return fill; });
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
            // 3- and 4-byte pixels: eight stores whatever the length, as for
            // long packets (a packet of up to kSpan pixels writes its kSpan
            // eight times), since photographs mix short and long raw packets
            // of them unpredictably (7 in 10 of the photo picture's are longer
            // than kSpan). Of 1- and 2-byte pixels' raw packets most are short
            // (2 in 10 longer): one store takes those, and the branch is
            // mostly predicted.
            if (count > remaining) break;
            auto values = [&](std::uint32_t i) QO_LOOP_TARGET { return kind.sixteen(in + 1 + In * std::size_t{i}); };
            if (In <= 2 && count <= kSpan) {
                Kind::store(out, values(0));
            } else {
                storeLong(out, std::max(count, kSpan), values);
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
