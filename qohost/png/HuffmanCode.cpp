#include "HuffmanCode.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace qohost::png {

void huffmanLengths(const std::uint32_t* frequencies, std::size_t count, unsigned maxLength, std::uint8_t* lengths) {
    std::fill(lengths, lengths + count, std::uint8_t{0});
    std::vector<std::size_t> used;
    for (std::size_t s = 0; s < count; ++s)
        if (frequencies[s] != 0) used.push_back(s);
    for (std::size_t s = 0; used.size() < 2 && s < count; ++s)
        if (frequencies[s] == 0) used.push_back(s);
    if (used.size() < 2) {  // a one-symbol alphabet: one code of one bit
        if (!used.empty()) lengths[used[0]] = 1;
        return;
    }
    // By weight, equal weights in symbol order: sorted as one key each.
    std::vector<std::uint64_t> keys(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) keys[i] = std::uint64_t{frequencies[used[i]]} << 32 | used[i];
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < used.size(); ++i) used[i] = static_cast<std::size_t>(keys[i] & 0xFFFFFFFFu);

    // The classic two-queue construction: leaves in order of weight, then the
    // merged nodes, which come out in order of weight by themselves.
    const std::size_t leaves = used.size();
    std::vector<std::uint64_t> weight(2 * leaves);
    std::vector<std::size_t> parent(2 * leaves, 0);
    for (std::size_t i = 0; i < leaves; ++i) weight[i] = frequencies[used[i]];
    std::size_t nextLeaf = 0, nextMerged = leaves, made = leaves;
    auto takeLightest = [&] {
        if (nextLeaf < leaves && (nextMerged >= made || weight[nextLeaf] <= weight[nextMerged])) return nextLeaf++;
        return nextMerged++;
    };
    while (made < 2 * leaves - 1) {
        const std::size_t a = takeLightest(), b = takeLightest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    const std::size_t root = made - 1;
    std::vector<unsigned> depth(2 * leaves, 0);
    for (std::size_t i = root; i-- > 0;) depth[i] = depth[parent[i]] + 1;

    // Clamp, then restore the Kraft sum to exactly one: lengthen the longest
    // codes still below the limit while it is over, shorten codes while there is room.
    std::vector<unsigned> len(leaves);
    for (std::size_t i = 0; i < leaves; ++i) len[i] = std::min(depth[i], maxLength);
    const std::uint64_t full = std::uint64_t{1} << maxLength;
    std::uint64_t kraft = 0;
    for (unsigned l : len) kraft += full >> l;
    // Leaves are ordered by weight, so the lightest leaf below the limit is
    // the cheapest to lengthen: of the longest codes below it, the first.
    // Where lengths never grow along the leaves (as a tree's depths do not),
    // that is simply the first leaf below the limit, and stays so as codes
    // are lengthened; otherwise each pick looks at every leaf.
    const bool ordered = std::is_sorted(len.begin(), len.end(), std::greater<unsigned>());
    std::size_t firstBelow = 0;
    while (kraft > full) {
        std::size_t pick = leaves;
        if (ordered) {
            while (len[firstBelow] >= maxLength) ++firstBelow;
            pick = firstBelow;
        } else {
            for (std::size_t i = 0; i < leaves; ++i)
                if (len[i] < maxLength && (pick == leaves || len[i] > len[pick])) pick = i;
        }
        kraft -= (full >> len[pick]) / 2;
        ++len[pick];
    }
    for (std::size_t i = leaves; i-- > 0 && kraft < full;) {
        // Heaviest first: shortening them pays most.
        while (len[i] > 1 && kraft + (full >> len[i]) <= full) {
            kraft += full >> len[i];
            --len[i];
        }
    }
    for (std::size_t i = 0; i < leaves; ++i) lengths[used[i]] = static_cast<std::uint8_t>(len[i]);
}

namespace {

constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned b = 0; b < 8; ++b) t[v] |= static_cast<std::uint8_t>(((v >> b) & 1u) << (7 - b));
    return t;
}();

}  // namespace

void canonicalCodes(const std::uint8_t* lengths, std::size_t count, std::uint16_t* codes) {
    unsigned perLength[16] = {};
    for (std::size_t s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    unsigned next[16] = {};
    for (unsigned l = 1, code = 0; l < 16; ++l) {
        code = (code + perLength[l - 1]) << 1;
        next[l] = code;
    }
    for (std::size_t s = 0; s < count; ++s) {
        const unsigned l = lengths[s];
        codes[s] = 0;
        if (l == 0) continue;
        const unsigned c = next[l]++;
        codes[s] = static_cast<std::uint16_t>((kReversed[c & 0xFF] << 8 | kReversed[(c >> 8) & 0xFF]) >> (16 - l));
    }
}

}  // namespace qohost::png
