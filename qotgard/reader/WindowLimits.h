// Sizing of the read window: whole rows in 65500 bytes, and for run-length
// data a refill margin that covers the worst-case packed row.
#pragma once

#include <algorithm>
#include <cstdint>

constexpr std::uint32_t kWindowBytes = 65500;

struct WindowLimits {
    std::uint32_t windowSize = 0;
    std::uint32_t rleMargin = 0;
};

inline WindowLimits windowLimits(std::uint32_t rowBytes, std::uint32_t width, std::uint32_t bytesPerPixel,
                                 bool compressed, std::uint32_t dataStart, std::uint32_t fileSize) {
    WindowLimits w;
    if (rowBytes == 0) return w;
    const std::uint32_t rows = std::max(kWindowBytes / rowBytes, 1u);
    w.windowSize = rows * rowBytes;
    if (compressed) {
        // A row of one-pixel packets takes a header and a value per pixel; a
        // margin below that would fail rows whose data is in the file.
        const std::uint32_t fourThirds = (4 * rowBytes + 1) / 3;
        const std::uint32_t worstRow = width * (bytesPerPixel + 1);
        w.rleMargin = std::max(fourThirds, worstRow);
        // Room for the margin plus as much fresh data again per refill.
        w.windowSize = std::max(w.windowSize, 2 * w.rleMargin);
    }
    if (dataStart <= fileSize && fileSize - dataStart < w.windowSize) {
        w.windowSize = fileSize - dataStart;
        w.rleMargin = 0;
    }
    return w;
}
