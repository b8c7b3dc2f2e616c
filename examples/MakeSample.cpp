// Writes examples/sample.tga: a small run-length 24-bit image stored bottom
// row first, with an extension area and a postage stamp.
#include <cstdio>
#include <fstream>

#include "support/TgaBuilder.h"

namespace {

// Draws the same scene at any size, which lets the image and its stamp share this code.
Bytes picture(unsigned w, unsigned h) {
    Bytes top;  // B, G, R, top row first
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            // Positions are scaled to a 64 by 48 grid centred on zero, so the disc keeps its place
            // and proportions: x = 8 of 16 and x = 32 of 64 both give dx = 0.
            const int dx = static_cast<int>(x * 64 / w) - 32, dy = static_cast<int>(y * 48 / h) - 24;
            const bool disc = dx * dx + dy * dy < 15 * 15;
            top.push_back(static_cast<std::uint8_t>(disc ? 40 : 200 - y * 150 / h));
            top.push_back(static_cast<std::uint8_t>(disc ? 180 : 90));
            top.push_back(static_cast<std::uint8_t>(disc ? 250 : x * 255 / w));
        }
    }
    return top;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "sample.tga";
    TgaBuilder b;
    // Type 10 is run-length true colour, and descriptor 0 means bottom row first with no alpha
    // bits; the rows passed to imageData and stamp must be stored in that order.
    b.imageType = 10;
    b.pixelDepth = 24;
    b.descriptor = 0x00;
    b.width = 64;
    b.height = 48;
    b.imageId = {'v', 'o', 'r', 'o', 'd', 'i', 'd', '7', '0'};
    b.imageData = encodeRunLength(storeRows(picture(64, 48), 64 * 3, false), 3, Packing::Greedy);
    b.stamp(16, 12, storeRows(picture(16, 12), 16 * 3, false));
    b.extText(2, "vorodid70 developers");
    b.extText(43, "A disc on a gradient, made by examples/MakeSample.cpp.");
    // The first numbers are byte offsets in the extension area; these two-byte fields adjoin,
    // hence the steps of 2.
    b.ext16(367, 12).ext16(369, 23).ext16(371, 2026).ext16(373, 12).ext16(375, 0).ext16(377, 0);
    b.extText(379, "sample");
    b.extText(426, "qotga MakeSample");
    b.ext16(467, 100);
    b.extension[469] = 'a';
    b.aspect(1, 1).gamma(22, 10).attributes(0);
    const Bytes file = b.build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open also ends here with 1, since the stream stays in its failed state.
    return out ? 0 : 1;
}
