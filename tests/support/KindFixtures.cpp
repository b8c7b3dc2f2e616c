/*
 * Builds TGA files for five pixel kinds, raw and run-length, in both row orders, and pairs each
 * with the rows expected from it. Pixels from patternBytes go through TgaBuilder into a file, and
 * the finished file goes through referenceDecode, so the expectations come from the same bytes a
 * test hands to the module.
 */
#include "KindFixtures.h"

#include <algorithm>

#include "ReferenceDecoder.h"

namespace {

Bytes joined(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace

std::vector<KindFixture> kindFixtures(std::size_t minPixelBytes) {
    struct Kind {
        const char* name;
        std::uint8_t type, depth;
    };
    const Kind kinds[] = {{"grey8", 3, 8}, {"mapped8", 1, 8}, {"rgb16", 2, 16}, {"rgb24", 2, 24}, {"rgba32", 2, 32}};
    std::vector<KindFixture> out;
    std::uint32_t seed = 1;
    for (const Kind& k : kinds) {
        for (bool rle : {false, true}) {
            for (bool topFirst : {true, false}) {
                KindFixture f;
                f.bytesPerPixel = k.depth / 8u;
                f.compressed = rle;
                f.topFirst = topFirst;
                f.width = 301;  // odd, so that rows are not a multiple of any vector width
                // Rounds up to whole rows. For rgb24 a row is 301 * 3 = 903 bytes, so a minimum of
                // 10000 gives (10000 + 902) / 903 = 12 rows. The result must fit the 16-bit height
                // set below.
                f.height = static_cast<std::uint32_t>((minPixelBytes + f.width * f.bytesPerPixel - 1) / (f.width * f.bytesPerPixel));
                f.name = std::string(k.name) + (rle ? "_rle" : "_raw") + (topFirst ? "_top" : "_bottom");
                const unsigned bpp = f.bytesPerPixel;
                // The seed rises before each use, from 2 for the first fixture to 21 for the last,
                // so their contents differ. The loop below then copies every 29th pixel over the 1
                // to 11 pixels after it.
                Bytes pixels = patternBytes(std::size_t{f.width} * f.height * bpp, ++seed);
                // Stretches of repeated pixels, some crossing row ends, so that
                // run-length data has both kinds of packet.
                for (std::size_t i = 0; i + 12 * bpp < pixels.size(); i += 29 * bpp)
                    for (std::size_t j = 1; j < (i % 11) + 2; ++j)
                        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(i), bpp,
                                    pixels.begin() + static_cast<std::ptrdiff_t>(i + j * bpp));
                TgaBuilder b;
                // Adding 8 turns a raw type into its run-length form: 1, 2, 3 become 9, 10, 11.
                b.imageType = static_cast<std::uint8_t>(k.type + (rle ? 8 : 0));
                b.pixelDepth = k.depth;
                b.descriptor = static_cast<std::uint8_t>((topFirst ? 0x20 : 0x00) | (k.depth == 32 ? 8 : 0));
                b.width = static_cast<std::uint16_t>(f.width);
                b.height = static_cast<std::uint16_t>(f.height);
                b.imageData = rle ? encodeRunLength(pixels, bpp, Packing::Greedy) : pixels;
                // 256 entries of 3 bytes fill the 768 map bytes, so each index has an entry.
                if (k.type == 1) {
                    b.colorMapType = 1;
                    b.colorMapLength = 256;
                    b.colorMapEntrySize = 24;
                    b.colorMap = patternBytes(768, 3);
                }
                const Bytes stamp = patternBytes(std::size_t{KindFixture::stampWidth} * KindFixture::stampHeight * bpp, seed + 100);
                b.stamp(KindFixture::stampWidth, KindFixture::stampHeight, stamp);
                b.gamma(22, 10);
                f.file = b.build();
                f.rows = joined(referenceDecode(f.file).rows);
                // The stamp as an image of its own, in the same order, gives its rows.
                TgaBuilder alone;
                // The stamp is stored uncompressed, so the raw type is used even for run-length
                // images. Its expected rows therefore come top row first in either file order.
                alone.imageType = k.type;
                alone.pixelDepth = k.depth;
                alone.descriptor = b.descriptor;
                alone.width = KindFixture::stampWidth;
                alone.height = KindFixture::stampHeight;
                alone.imageData = stamp;
                f.stampRows = joined(referenceDecode(alone.build()).rows);
                out.push_back(std::move(f));
            }
        }
    }
    return out;
}
