// Writes the seed corpus: every kind, both orders, run-length packets that
// cross rows, stamps, footers and extension areas.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TgaBuilder.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    auto save = [&](const Bytes& b) {
        std::ofstream(dir / ("seed" + std::to_string(n++) + ".tga"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    const std::pair<std::uint8_t, std::uint8_t> kinds[] = {{1, 8}, {3, 8}, {2, 15}, {2, 16}, {2, 24}, {2, 32}};
    for (auto [type, depth] : kinds) {
        for (bool rle : {false, true}) {
            for (std::uint8_t descriptor : {0x00, 0x20, 0x08, 0x38}) {
                const unsigned bpp = (depth == 15 ? 16 : depth) / 8;
                TgaBuilder b;
                b.imageType = static_cast<std::uint8_t>(type + (rle ? 8 : 0));
                b.pixelDepth = depth;
                b.descriptor = descriptor;
                b.width = 7;
                b.height = 5;
                Bytes pixels = patternBytes(7 * 5 * bpp, depth);
                for (std::size_t i = bpp; i + bpp <= pixels.size() / 2; ++i) pixels[i] = pixels[i % bpp];  // runs
                b.imageData = rle ? encodeRunLength(pixels, bpp, Packing::Greedy) : pixels;
                if (type == 1) {
                    b.colorMapType = 1;
                    b.colorMapLength = 16;
                    b.colorMapEntrySize = 24;
                    b.colorMap = patternBytes(48, 5);
                }
                if (descriptor & 0x08) {
                    b.stamp(3, 2, patternBytes(6 * bpp, 6));
                    b.gamma(22, 10).aspect(4, 3).attributes(descriptor & 0x10 ? 4 : 3);
                } else if (descriptor & 0x20) {
                    b.withFooter = true;
                }
                save(b.build());
            }
        }
    }
    return 0;
}
