// Writes a seed corpus for each fuzz target in its own input format: plain
// TGA files for fuzz_lifecycle, a 16-byte call script before the file for
// fuzz_call_order, an options byte before the file for fuzz_assembly; for
// fuzz_png_encoder, 8 bytes of settings before pixel bytes.
// Files: every kind (grey + alpha and colour maps of every entry size among
// them), both orders, run-length packets that cross rows, stamps,
// footers and extension areas, and the TGA files of a folder when one is given.
//   fuzz_make_seeds OUT_DIR [TGA_DIR]
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TgaBuilder.h"

namespace {

std::vector<Bytes> builtFiles() {
    std::vector<Bytes> files;
    // Image type, bits per pixel, colour-map entry size and first entry.
    struct Kind {
        std::uint8_t type, depth, mapBits = 24;
        std::uint16_t mapFirst = 0;
    };
    const Kind kinds[] = {{1, 8},      {3, 8},         {2, 15},       {2, 16},        {2, 24}, {2, 32},
                          {3, 16},     {1, 8, 8},      {1, 8, 15, 4}, {1, 8, 16, 250}, {1, 8, 32}, {3, 1}};
    for (auto [type, depth, mapBits, mapFirst] : kinds) {
        for (bool rle : {false, true}) {
            for (std::uint8_t descriptor : {0x00, 0x20, 0x08, 0x38}) {
                if (depth == 1) {
                    // Bilevel rows: one byte holds a 7-pixel row.
                    if (rle) continue;
                    TgaBuilder b;
                    b.imageType = type;
                    b.pixelDepth = depth;
                    b.descriptor = descriptor;
                    b.width = 7;
                    b.height = 5;
                    b.imageData = patternBytes(5, depth);
                    if (descriptor & 0x08) b.stamp(3, 2, patternBytes(2, 6));
                    files.push_back(b.build());
                    continue;
                }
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
                    b.colorMapFirstEntry = mapFirst;
                    b.colorMapLength = 16;
                    b.colorMapEntrySize = mapBits;
                    b.colorMap = patternBytes(16u * ((mapBits + 7) / 8), 5);  // 32-bit: alpha varies
                }
                if (descriptor & 0x08) {
                    b.stamp(3, 2, patternBytes(6 * bpp, 6));
                    b.gamma(22, 10).aspect(4, 3).attributes(descriptor & 0x10 ? 4 : 3);
                } else if (descriptor & 0x20) {
                    b.withFooter = true;
                }
                files.push_back(b.build());
            }
        }
    }
    return files;
}

// Call scripts (the first 16 bytes of a fuzz_call_order input), as the
// target reads them: op % 8 picks the call, the other bits its arguments.
// 0x00 open(0), 0x01 close, 0x02 rows 0 to 39, 0x03 row 0, 0x84 propose
// width 0 (the stamp), 0x3C propose width 448, 0x05/0x0D query, 0x06/0x0E/
// 0xAE getTag, 0x07 readImage; the last byte chooses a depth when the
// header gives none.
const std::uint8_t kScripts[][16] = {
    {0x00, 0x02, 0x07, 0x84, 0x02, 0x07, 0x3C, 0x02, 0x0D, 0x01, 0x00, 0x02, 0x06, 0xAE, 0x01, 0x00},
    {0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x84, 0x03, 0x02, 0x3C, 0x03, 0x07, 0x05, 0x0E, 0x01, 0x01},
    {0x02, 0x00, 0x00, 0x1A, 0x07, 0x01, 0x07, 0x00, 0x84, 0x07, 0x01, 0x00, 0x07, 0x0D, 0x06, 0x02},
};

// Options bytes of fuzz_assembly: stamp, keep zero alpha, expand palette,
// force RGBA, and the in-place sink (16).
const std::uint8_t kOptions[] = {0x00, 0x10, 0x01, 0x11, 0x0C, 0x16, 0x02, 0x1B};

void save(const std::filesystem::path& dir, int n, const Bytes& prefix, const Bytes& file) {
    std::ofstream out(dir / ("seed" + std::to_string(n) + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path out = argv[1];
    std::vector<Bytes> files = builtFiles();
    if (argc > 2) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
            if (entry.path().extension() != ".tga") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    for (const char* target : {"lifecycle", "call_order", "assembly", "png_encoder"})
        std::filesystem::create_directories(out / target);
    // Every colour type and level, small and block-spanning sizes, smooth and noisy bytes.
    for (int i = 0; i < 30; ++i) {
        const unsigned width = i % 2 == 0 ? 7 + i : 1000, height = i % 3 == 0 ? 500 : 3;
        const Bytes settings = {std::uint8_t(i % 10), std::uint8_t(i % 9), std::uint8_t(width), std::uint8_t(width >> 8),
                                std::uint8_t(height), std::uint8_t(height >> 8), std::uint8_t(i * 37), std::uint8_t(i % 4)};
        save(out / "png_encoder", i, settings, patternBytes(64 + 97 * i, i));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int n = static_cast<int>(i);
        save(out / "lifecycle", n, {}, files[i]);
        const std::uint8_t* script = kScripts[i % std::size(kScripts)];
        save(out / "call_order", n, Bytes(script, script + 16), files[i]);
        save(out / "assembly", n, {kOptions[i % std::size(kOptions)]}, files[i]);
    }
    return 0;
}
