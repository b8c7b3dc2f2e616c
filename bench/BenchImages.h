// Deterministic benchmark pictures and the TGA files made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Natural: smooth shading in flat stretches (run-length packets of 6 to 20
// pixels); Photo: smooth, textured, grainy and flat areas mixed, as camera
// pictures are (few long runs); Stretches: photo-like too, smooth, textured
// and noisy stretches of 16 to 400 pixels (many short packets, the harder
// case for run-length decoding); Noise: nothing packs.
enum class Picture { Natural, Noise, Photo, Stretches };
// Map16: colour-mapped through 16-bit entries; MapAlpha32: through 32-bit
// entries whose alpha varies (delivered as RGBA rows); GreyAlpha16: grey + alpha.
enum class Depth { Grey8, Mapped8, Rgb16, Rgb24, Rgba32, Map16, MapAlpha32, GreyAlpha16 };

struct BenchKind {
    Picture picture;
    Depth depth;
    bool runLength;
    bool topFirst;
    std::string name() const;
    unsigned bytesPerPixel() const;
};

// All kinds the decoding benchmark measures.
std::vector<BenchKind> benchKinds();
// Every depth, packing and row order of the photo-like picture, then noise.
std::vector<BenchKind> photoKinds();

// A TGA file of the kind, size x size pixels.
Bytes makeTga(const BenchKind& kind, std::uint32_t size);
