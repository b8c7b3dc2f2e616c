#include "PngMetadata.h"

#include <cmath>

#include "TextEscape.h"

namespace qohost {

namespace {

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

png::Chunk chunk(const char (&type)[5]) {
    png::Chunk c;
    for (int i = 0; i < 4; ++i) c.type[i] = type[i];
    return c;
}

void append(std::vector<std::uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

std::optional<std::uint32_t> pngGamma(const ImageMetadata& m) {
    if (!m.gamma || !(*m.gamma > 0)) return std::nullopt;
    // PNG's gamma is the exponent that encoded the samples: the inverse of the file's.
    const double g = std::floor(100000.0 / *m.gamma + 0.5);
    // Decoders (libpng among them) refuse values outside this range.
    if (g < 16 || g > 625000000) return std::nullopt;
    return static_cast<std::uint32_t>(g);
}

std::vector<png::Chunk> metadataChunks(const ImageMetadata& m) {
    std::vector<png::Chunk> chunks;
    if (const std::optional<std::uint32_t> g = pngGamma(m)) {
        png::Chunk c = chunk("gAMA");
        putBigEndian(c.data, *g);
        chunks.push_back(std::move(c));
    }
    // Pixels per unit: a pixel twice as wide as high has half as many across.
    if (m.pixelAspect) {
        png::Chunk c = chunk("pHYs");
        putBigEndian(c.data, m.pixelAspect->second);
        putBigEndian(c.data, m.pixelAspect->first);
        c.data.push_back(0);  // unit unknown: the ratio alone
        chunks.push_back(std::move(c));
    }
    for (const auto& [keyword, text] : m.texts) {
        // Bytes that are not UTF-8 are taken as the Latin-1 they most likely are.
        const bool utf8 = wideUtf8(text);
        png::Chunk c = chunk(utf8 ? "iTXt" : "tEXt");
        append(c.data, keyword);
        c.data.push_back(0);
        // Uncompressed, no language tag, no translated keyword.
        if (utf8) c.data.insert(c.data.end(), {0, 0, 0, 0});
        append(c.data, text);
        chunks.push_back(std::move(c));
    }
    return chunks;
}

}  // namespace qohost
