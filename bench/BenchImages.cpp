/*
 * Builds test pictures from fixed-seed generators and wraps each in a complete TGA file, so one
 * build gives the same pixels for a kind and size on every run. In makeTga, picture fills an RGBA
 * buffer, one loop packs it into the kind's depth, and the header, colour map and row order are
 * settled before any run-length packing. Map indices are computed in one switch and map entries in
 * another, so both must keep the same bit layout. benchKinds and photoKinds only list
 * combinations; no pixels exist until makeTga runs.
 */
#include "BenchImages.h"

#include <algorithm>
#include <cmath>

#include "support/TgaBuilder.h"

namespace {

// A xorshift generator: the seed must not be zero, because shifts and exclusive-ors of zero give
// zero for ever.
struct Rng {
    std::uint32_t x;
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Scrambles a tile number so that neighbouring tiles get unrelated characters; the products wrap
// modulo 2^32. Zero maps to zero, so the top-left tile is of character 0, the smooth one, and a
// picture of up to 256 x 256 pixels is smooth throughout.
std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// Shading under tiles of 256 x 256 that are smooth, textured (a fine
// pattern plus grain), grainy or flat, with soft grain everywhere.
Bytes photo(std::uint32_t size) {
    // Widening to size_t first matters: at size 32768 the byte count is 2^32, which 32-bit
    // arithmetic would wrap to zero.
    Bytes rgba(std::size_t{size} * size * 4);
    Rng rng{0x2545F491u};
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const double fx = double(x) / size, fy = double(y) / size;
            // The factor 4099 keeps tile numbers distinct as long as a row has fewer than 4099
            // tiles.
            const std::uint32_t tile = hash((y / 256) * 4099 + x / 256) % 4;
            const double texture = tile == 1 ? 18 * std::sin(x * 0.7) * std::cos(y * 0.45) : 0.0;
            std::uint8_t* p = &rgba[(std::size_t{y} * size + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Sensor grain, independent per channel.
                const std::uint32_t r = rng.next() >> 8;
                // The remainders are centred on zero, giving grain of -1 to 1, -4 to 4 or -20 to
                // 20. A flat tile ignores its draw but still takes it, so changing one tile's
                // character leaves the grain of the others as it was.
                const int grain = tile == 0 ? int(r % 3) - 1 : tile == 1 ? int(r % 9) - 4 : tile == 2 ? int(r % 41) - 20 : 0;
                double v = tile == 3 ? 60.0 + 50 * c
                                     : 127 + 100 * std::sin(3.0 * fx + 2.0 * fy + 1.7 * c) * std::cos(2.0 * fy - fx);
                v += texture + grain;
                // With these amplitudes v stays between 5 and 249. The clamp matters if one is
                // raised, since converting a double outside the byte's range is undefined.
                p[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
            // Alpha depends on x alone outside flat tiles, so it changes slowly along a row and is
            // free of grain.
            p[3] = tile == 3 ? 255 : static_cast<std::uint8_t>(200 + 50 * std::sin(4 * fx));
        }
    return rgba;
}

// Stretches of 16 to 400 pixels, each smooth shading (runs of a few equal
// pixels), texture (shading with small noise: short raw packets between short
// repeats) or noise, as photos mix them.
Bytes stretches(std::uint32_t size) {
    Bytes rgba(std::size_t{size} * size * 4);
    Rng rng{0x2545F491u};
    for (std::uint32_t y = 0; y < size; ++y) {
        std::uint32_t x = 0;
        while (x < size) {
            // 0-3 smooth, 4-7 texture, 8-9 noise.
            const std::uint32_t stretch = 16 + rng.next() % 385, texture = rng.next() % 10;
            for (std::uint32_t k = 0; k < stretch && x < size; ++k, ++x) {
                const double fx = double(x) / size, fy = double(y) / size;
                // Truncating slow waves to integers is what makes neighbouring pixels equal. The
                // values lie within 27 to 227, so a jitter of up to 3 cannot leave the byte range.
                const int base[3] = {int(127 + 100 * std::sin(6.0 * fx + 2.0 * fy)), int(127 + 100 * std::sin(4.0 * fy - 3.0 * fx)),
                                     int(127 + 100 * std::cos(5.0 * (fx + fy)))};
                // One draw per pixel, used or not: its four bytes become R, G, B and A in noise,
                // while texture takes its jitter from shifted copies of it.
                const std::uint32_t v = rng.next();
                std::uint8_t* px = &rgba[(std::size_t{y} * size + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const int jitter = texture < 4 ? 0 : int((v >> (8 * c)) % 7) - 3;
                    px[c] = texture < 8 ? static_cast<std::uint8_t>(base[c] + jitter) : static_cast<std::uint8_t>(v >> (8 * c));
                }
                px[3] = texture < 8 ? 255 : static_cast<std::uint8_t>(v >> 24);
            }
        }
    }
    return rgba;
}

// R, G, B, A per pixel, top row first. The natural picture is smooth shading
// cut into flat stretches of 6 to 20 pixels; noise does not pack.
Bytes picture(Picture kind, std::uint32_t size) {
    if (kind == Picture::Photo) return photo(size);
    if (kind == Picture::Stretches) return stretches(size);
    Bytes rgba(std::size_t{size} * size * 4);
    Rng rng{0x9E3779B9u};
    for (std::uint32_t y = 0; y < size; ++y) {
        std::uint32_t x = 0;
        while (x < size) {
            // Noise takes a run of 1 without a draw, so each of its pixels uses exactly one random
            // word.
            const std::uint32_t run = kind == Picture::Natural ? 6 + rng.next() % 15 : 1;
            const double fx = double(x) / size, fy = double(y) / size;
            std::uint8_t px[4];
            if (kind == Picture::Natural) {
                px[0] = static_cast<std::uint8_t>(127 + 120 * std::sin(6.0 * fx + 2.0 * fy));
                px[1] = static_cast<std::uint8_t>(127 + 120 * std::sin(4.0 * fy - 3.0 * fx));
                px[2] = static_cast<std::uint8_t>(127 + 120 * std::cos(5.0 * (fx + fy)));
                // Drawn once per run, giving 192 to 255. A draw per pixel would break up the runs
                // at the depths that store alpha.
                px[3] = static_cast<std::uint8_t>(255 - (rng.next() & 63));
            } else {
                const std::uint32_t v = rng.next();
                px[0] = std::uint8_t(v), px[1] = std::uint8_t(v >> 8), px[2] = std::uint8_t(v >> 16);
                px[3] = std::uint8_t(v >> 24);
            }
            for (std::uint32_t k = 0; k < run && x < size; ++k, ++x)
                for (int c = 0; c < 4; ++c) rgba[(std::size_t{y} * size + x) * 4 + c] = px[c];
        }
    }
    return rgba;
}

}  // namespace

// The enum values index these tables, so the strings must follow the order of the enumerators.
// Names must stay distinct: the decoding benchmark uses them as keys for its cached file and its
// results, for example "natural/rgb24/rle/top".
std::string BenchKind::name() const {
    static const char* depths[] = {"grey8", "mapped8", "rgb16", "rgb24", "rgba32", "map16", "mapalpha32", "greyalpha16"};
    static const char* pictures[] = {"natural", "noise", "photo", "stretches"};
    return std::string(pictures[int(picture)]) + "/" + depths[int(depth)] + "/" +
           (runLength ? "rle" : "raw") + "/" + (topFirst ? "top" : "bottom");
}

// Size of a pixel as stored in the image data, which is also the unit of run-length packing.
// Mapped kinds count their one-byte index, whatever the width of the map entries.
unsigned BenchKind::bytesPerPixel() const {
    switch (depth) {
        case Depth::Grey8:
        case Depth::Mapped8:
        case Depth::Map16:
        case Depth::MapAlpha32: return 1;
        case Depth::Rgb16:
        case Depth::GreyAlpha16: return 2;
        case Depth::Rgb24: return 3;
        case Depth::Rgba32: return 4;
    }
    return 1;
}

// The order here is the order of registration and of the table rows. The benchmark's raw against
// run-length table needs both packings of a picture, depth and row order, so noise and the
// bottom-first Photo and Stretches kinds, listed only as run-length, do not appear in it.
std::vector<BenchKind> benchKinds() {
    std::vector<BenchKind> kinds;
    for (Depth d : {Depth::Grey8, Depth::Mapped8, Depth::Rgb16, Depth::Rgb24, Depth::Rgba32})
        for (bool rle : {false, true})
            for (bool top : {true, false}) kinds.push_back({Picture::Natural, d, rle, top});
    for (Depth d : {Depth::Grey8, Depth::Rgb24, Depth::Rgba32})
        for (bool top : {true, false}) kinds.push_back({Picture::Noise, d, true, top});
    for (Depth d : {Depth::Grey8, Depth::Mapped8, Depth::Rgb16, Depth::Rgb24, Depth::Rgba32}) {
        for (bool rle : {false, true}) kinds.push_back({Picture::Photo, d, rle, true});
        kinds.push_back({Picture::Photo, d, true, false});
        for (bool rle : {false, true}) kinds.push_back({Picture::Stretches, d, rle, true});
        kinds.push_back({Picture::Stretches, d, true, false});
    }
    // Kinds beyond TGA 2.0's forms, top row first.
    for (Depth d : {Depth::Map16, Depth::MapAlpha32, Depth::GreyAlpha16})
        for (bool rle : {false, true}) kinds.push_back({Picture::Natural, d, rle, true});
    return kinds;
}

// Noise is uncompressed here, whereas benchKinds lists it only as run-length.
std::vector<BenchKind> photoKinds() {
    std::vector<BenchKind> kinds;
    for (Depth d : {Depth::Grey8, Depth::Mapped8, Depth::Rgb16, Depth::Rgb24, Depth::Rgba32})
        for (bool rle : {false, true})
            for (bool top : {true, false}) kinds.push_back({Picture::Photo, d, rle, top});
    for (Depth d : {Depth::Rgb24, Depth::Rgba32}) kinds.push_back({Picture::Noise, d, false, true});
    return kinds;
}

// The size goes into 16-bit header fields, so it must not exceed 65535.
Bytes makeTga(const BenchKind& kind, std::uint32_t size) {
    const Bytes rgba = picture(kind.picture, size);
    const unsigned bpp = kind.bytesPerPixel();
    Bytes pixels(std::size_t{size} * size * bpp);
    for (std::size_t i = 0; i < std::size_t{size} * size; ++i) {
        const std::uint8_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2], a = rgba[4 * i + 3];
        std::uint8_t* p = &pixels[i * bpp];
        switch (kind.depth) {
            // The weights add up to 256, so the shift by 8 keeps equal channels unchanged: white
            // gives 255 * 256 >> 8 = 255.
            case Depth::Grey8: p[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8); break;
            case Depth::Mapped8:
            case Depth::Map16:
            // Index bits are RRRGGGBB. For r = 200, g = 100, b = 50 that is 192 | 12 | 0 = 204,
            // which the 24-bit map below turns back into 216, 108, 0.
            case Depth::MapAlpha32: p[0] = static_cast<std::uint8_t>((r & 0xE0) | ((g & 0xE0) >> 3) | (b >> 6)); break;
            case Depth::GreyAlpha16: p[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8), p[1] = a; break;
            case Depth::Rgb16: {
                // Five bits per channel with red highest and the top bit clear: 200, 100, 50
                // become 25, 12, 6 and v = 0x6586, stored low byte first as 0x86, 0x65.
                const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
                break;
            }
            case Depth::Rgb24: p[0] = b, p[1] = g, p[2] = r; break;
            case Depth::Rgba32: p[0] = b, p[1] = g, p[2] = r, p[3] = a; break;
        }
    }
    TgaBuilder t;
    t.width = static_cast<std::uint16_t>(size);
    t.height = static_cast<std::uint16_t>(size);
    // Bit 0x20 marks the top row as stored first. The alpha depths later add their 8 attribute
    // bits with |=, as a plain assignment would lose this bit.
    t.descriptor = kind.topFirst ? 0x20 : 0x00;
    switch (kind.depth) {
        case Depth::Grey8: t.imageType = 3, t.pixelDepth = 8; break;
        case Depth::Mapped8:
            t.imageType = 1, t.pixelDepth = 8, t.colorMapType = 1, t.colorMapLength = 256, t.colorMapEntrySize = 24;
            // Undoes the index layout, with entries in B, G, R order. The steps of 85 and 36
            // spread two and three bits over the byte, up to 255 and 252.
            for (unsigned i = 0; i < 256; ++i) {
                t.colorMap.push_back(static_cast<std::uint8_t>((i & 3) * 85));
                t.colorMap.push_back(static_cast<std::uint8_t>(((i >> 2) & 7) * 36));
                t.colorMap.push_back(static_cast<std::uint8_t>((i >> 5) * 36));
            }
            break;
        case Depth::Map16:
            t.imageType = 1, t.pixelDepth = 8, t.colorMapType = 1, t.colorMapLength = 256, t.colorMapEntrySize = 16;
            for (unsigned i = 0; i < 256; ++i) {
                // The same split scaled to five bits: at most 7 * 4 = 28 and 3 * 10 = 30, so no
                // field spills into the next. Index 204 gives 24, 12, 0, or 0x6180.
                const unsigned v = (((i >> 5) * 4) << 10) | ((((i >> 2) & 7) * 4) << 5) | ((i & 3) * 10);
                t.colorMap.push_back(static_cast<std::uint8_t>(v));
                t.colorMap.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            break;
        case Depth::MapAlpha32:
            t.imageType = 1, t.pixelDepth = 8, t.colorMapType = 1, t.colorMapLength = 256, t.colorMapEntrySize = 32;
            t.descriptor |= 8;
            t.attributes(3);  // straight alpha
            for (unsigned i = 0; i < 256; ++i) {
                t.colorMap.push_back(static_cast<std::uint8_t>((i & 3) * 85));
                t.colorMap.push_back(static_cast<std::uint8_t>(((i >> 2) & 7) * 36));
                t.colorMap.push_back(static_cast<std::uint8_t>((i >> 5) * 36));
                // Alpha comes from the index, not from the picture: entry 0 is opaque and entry
                // 255 fully transparent.
                t.colorMap.push_back(static_cast<std::uint8_t>(255 - i));
            }
            break;
        case Depth::GreyAlpha16:
            t.imageType = 3, t.pixelDepth = 16;
            t.descriptor |= 8;
            t.attributes(3);  // straight alpha
            break;
        case Depth::Rgb16: t.imageType = 2, t.pixelDepth = 16; break;
        case Depth::Rgb24: t.imageType = 2, t.pixelDepth = 24; break;
        case Depth::Rgba32:
            t.imageType = 2, t.pixelDepth = 32;
            t.descriptor |= 8;
            t.attributes(3);  // straight alpha
            break;
    }
    // Types 1, 2 and 3 become their run-length forms 9, 10 and 11, so this must follow the switch
    // that sets them.
    if (kind.runLength) t.imageType = static_cast<std::uint8_t>(t.imageType + 8);
    // Rows are put in file order before packing, while they all have the same length; packed rows
    // differ in length and could not be found by a fixed stride.
    const Bytes stored = storeRows(pixels, std::size_t{size} * bpp, kind.topFirst);
    if (kind.runLength) {
        // Packets end at row ends, as most writers make them (and Pillow needs).
        const std::size_t rowBytes = std::size_t{size} * bpp;
        for (std::size_t r = 0; r < size; ++r) {
            const Bytes row(stored.begin() + static_cast<std::ptrdiff_t>(r * rowBytes),
                            stored.begin() + static_cast<std::ptrdiff_t>((r + 1) * rowBytes));
            // Packing in units of bpp makes packets count whole pixels, so a repeat needs all
            // bytes of a pixel to match, not just neighbouring bytes.
            const Bytes packed = encodeRunLength(row, bpp, Packing::Greedy);
            t.imageData.insert(t.imageData.end(), packed.begin(), packed.end());
        }
    } else {
        t.imageData = stored;
    }
    t.withFooter = true;
    return t.build();
}
