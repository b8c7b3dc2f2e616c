// Writes the files the Windows host test reads: one TGA file of each kind,
// the rows the module must deliver for it, and a list of them all.
#include <filesystem>
#include <fstream>

#include "support/ReferenceDecoder.h"
#include "support/TgaBuilder.h"

namespace {

void save(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes joined(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::ofstream list(dir / "fixtures.txt");
    struct Kind {
        const char* name;
        std::uint8_t type, depth;
    };
    const Kind kinds[] = {{"grey8", 3, 8}, {"mapped8", 1, 8}, {"rgb16", 2, 16}, {"rgb24", 2, 24}, {"rgba32", 2, 32}};
    int index = 0;
    for (const Kind& k : kinds) {
        for (bool rle : {false, true}) {
            const unsigned bpp = k.depth / 8;
            const bool topFirst = (index++ % 2) == 0;
            const std::uint16_t w = 37, h = 23;
            Bytes pixels = patternBytes(std::size_t{w} * h * bpp, index);
            for (std::size_t i = 0; i + 2 * bpp < pixels.size(); i += 7 * bpp)
                std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(i), pixels.begin() + static_cast<std::ptrdiff_t>(i + bpp),
                          pixels.begin() + static_cast<std::ptrdiff_t>(i + bpp));  // some runs
            TgaBuilder b;
            b.imageType = static_cast<std::uint8_t>(k.type + (rle ? 8 : 0));
            b.pixelDepth = k.depth;
            b.descriptor = static_cast<std::uint8_t>((topFirst ? 0x20 : 0x00) | (k.depth == 32 ? 8 : 0));
            b.width = w;
            b.height = h;
            b.imageData = rle ? encodeRunLength(pixels, bpp, Packing::Greedy) : pixels;
            if (k.type == 1) {
                b.colorMapType = 1;
                b.colorMapLength = 256;
                b.colorMapEntrySize = 24;
                b.colorMap = patternBytes(768, 3);
            }
            const Bytes stamp = patternBytes(9 * 5 * bpp, 9);
            b.stamp(9, 5, stamp);
            b.gamma(22, 10);
            const Bytes file = b.build();
            const std::string name = std::string(k.name) + (rle ? "_rle" : "_raw");
            save(dir / (name + ".tga"), file);
            save(dir / (name + ".rows"), joined(referenceDecode(file).rows));
            // The stamp as an image of its own, in the same order, gives its rows.
            TgaBuilder alone;
            alone.imageType = k.type;
            alone.pixelDepth = k.depth;
            alone.descriptor = b.descriptor;
            alone.width = 9;
            alone.height = 5;
            alone.imageData = stamp;
            save(dir / (name + ".stamp"), joined(referenceDecode(alone.build()).rows));
            list << name << " " << w << " " << h << " " << bpp << " " << (rle ? 1 : 0) << " "
                 << (rle && !topFirst ? 1 : 0) << "\n";
        }
    }
    return 0;
}
