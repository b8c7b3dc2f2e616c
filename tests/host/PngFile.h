// A written PNG taken apart for comparison: its chunks as stored (with their
// CRCs checked) and its rows exactly as encoded, read back with libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcMatches = false;
};

struct PngFile {
    bool read = false;
    std::string error;
    std::vector<PngChunk> chunks;
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = -1, interlace = -1;
    std::vector<std::uint8_t> pixels;  // rows top first, no transformation

    // The chunk types in order, runs of IDAT shown once: "IHDR PLTE IDAT IEND".
    std::string chunkSequence() const;
    const PngChunk* find(const std::string& type) const;
};

PngFile readPngFile(const std::filesystem::path& path);
PngFile readPngBytes(const std::vector<std::uint8_t>& bytes);
