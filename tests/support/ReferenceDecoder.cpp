/*
 * Decodes the main image of a TGA file into the rows the module is expected to deliver. The header
 * is read first, then a colour map becomes either a palette or a table of RGBA colours, the pixel
 * data is expanded in file order, and outputPixel converts it pixel by pixel. The file must hold a
 * full 18-byte header.
 */
#include "ReferenceDecoder.h"

#include <array>

namespace {
std::uint32_t u16(const Bytes& f, std::size_t at) { return f[at] | (f[at + 1] << 8); }

// Scales 0..31 to 0..255, rounding down: 31 gives 255 and 16 gives 131.
std::uint8_t wide5(std::uint32_t c) { return static_cast<std::uint8_t>(c * 255 / 31); }

using Colour = std::array<std::uint8_t, 4>;  // R, G, B, A

// One colour-map entry of the given size, as R, G, B, A.
Colour mapEntry(const std::uint8_t* e, std::uint32_t bits) {
    // Entries of 15 and 16 bits hold five bits each of red, green and blue, and their top bit is
    // ignored. Only 32-bit entries can bring in an alpha other than 255.
    switch (bits) {
        case 8: return {e[0], e[0], e[0], 255};
        case 15:
        case 16: {
            const std::uint32_t v = e[0] | (e[1] << 8);
            return {wide5((v >> 10) & 31), wide5((v >> 5) & 31), wide5(v & 31), 255};
        }
        case 24: return {e[2], e[1], e[0], 255};
        default: return {e[2], e[1], e[0], e[3]};
    }
}

// One-byte pixels stay one byte, grey or index, unless an RGBA map is given. The rest become R, G,
// B, A from the file's blue-first order; two bytes of type 3 are grey and alpha.
Bytes outputPixel(const std::uint8_t* p, std::uint32_t type, std::uint32_t bpp, const std::vector<Colour>& rgbaMap) {
    switch (bpp) {
        case 1:
            if (!rgbaMap.empty()) return {rgbaMap[p[0]][0], rgbaMap[p[0]][1], rgbaMap[p[0]][2], rgbaMap[p[0]][3]};
            return {p[0]};
        case 2: {
            if (type == 3) return {p[0], p[0], p[0], p[1]};
            const std::uint32_t v = p[0] | (p[1] << 8);
            return {wide5((v >> 10) & 31), wide5((v >> 5) & 31), wide5(v & 31), 0xFF};
        }
        case 3: return {p[2], p[1], p[0], 0xFF};
        default: return {p[2], p[1], p[0], p[3]};
    }
}
}  // namespace

ReferenceImage referenceDecode(const Bytes& f) {
    ReferenceImage img;
    // 15-bit pixels take two bytes each, but 15 / 8 would give one.
    std::uint32_t depth = f[16] == 15 ? 16 : f[16];
    img.bytesPerPixel = depth / 8;
    img.width = u16(f, 12);
    img.height = u16(f, 14);
    const bool rle = f[2] > 8;
    const std::uint32_t type = rle ? f[2] - 8u : f[2];
    const bool topFirst = (f[17] & 0x20) != 0;
    std::size_t at = 18 + f[0];
    const std::uint32_t first = u16(f, 3), mapLength = u16(f, 5), entryBits = f[7];
    const std::uint32_t entryBytes = (entryBits + 7) / 8;
    std::vector<Colour> rgbaMap;
    if (mapLength > 0 && type == 1) {
        // Indices the file's map does not cover stay opaque black.
        std::vector<Colour> map(256, Colour{0, 0, 0, 255});
        bool alphaVaries = false;
        for (std::uint32_t i = 0; i < mapLength && at + (i + 1) * entryBytes <= f.size(); ++i) {
            // A map may start above 0: ten entries from 250 fill 250 to 255, and the last four are
            // dropped.
            if (first + i > 255) continue;
            map[first + i] = mapEntry(&f[at + i * entryBytes], entryBits);
            // A single entry with alpha other than 255 switches the whole image to RGBA rows.
            alphaVaries = alphaVaries || map[first + i][3] != 255;
        }
        if (alphaVaries) {
            img.mappedToRgba = true;
            rgbaMap = map;
        } else {
            for (const Colour& c : map) img.palette.insert(img.palette.end(), {c[2], c[1], c[0]});
        }
    }
    // The map is skipped for other image types too, since a true-colour file may carry one ahead
    // of its pixels.
    if (mapLength > 0) at += std::size_t{mapLength} * entryBytes;
    const std::uint32_t bpp = img.bytesPerPixel;
    const std::size_t total = std::size_t{img.width} * img.height;

    // File-order pixels, as far as the data goes.
    Bytes pixels;
    if (!rle) {
        const std::size_t n = std::min(total * bpp, f.size() > at ? f.size() - at : 0);
        pixels.assign(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + n));
    } else {
        while (pixels.size() < total * bpp && at < f.size()) {
            const std::uint8_t h = f[at++];
            // The low seven bits hold the count less one: 0x82 repeats the next pixel three times,
            // while 0x02 precedes three separate pixels.
            const std::size_t count = (h & 0x7F) + 1u;
            if (h & 0x80) {
                if (at + bpp > f.size()) break;
                for (std::size_t k = 0; k < count; ++k) pixels.insert(pixels.end(), f.begin() + at, f.begin() + at + bpp);
                at += bpp;
            } else {
                for (std::size_t k = 0; k < count && at + bpp <= f.size(); ++k, at += bpp)
                    pixels.insert(pixels.end(), f.begin() + at, f.begin() + at + bpp);
            }
        }
        // The last packet may run past the end of the image; the excess is cut off.
        pixels.resize(std::min(pixels.size(), total * bpp));
    }
    const std::size_t rowBytes = std::size_t{img.width} * bpp;
    // Only rows with all their bytes count: 2500 bytes at 903 per row give 2. The zero test avoids
    // dividing by zero when the width is 0.
    img.completeRows = rowBytes == 0 ? img.height : static_cast<std::uint32_t>(pixels.size() / rowBytes);
    for (std::uint32_t r = 0; r < img.completeRows; ++r) {
        // Uncompressed rows come top row first; run-length rows in file order.
        const std::uint32_t stored = (!rle && !topFirst) ? img.height - 1 - r : r;
        Bytes row;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const Bytes px = outputPixel(&pixels[stored * rowBytes + x * bpp], type, bpp, rgbaMap);
            row.insert(row.end(), px.begin(), px.end());
        }
        img.rows.push_back(row);
    }
    return img;
}
