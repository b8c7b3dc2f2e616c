// Module rows (indices, grey levels or R, G, B, A) to output rows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ImageAssembly.h"

namespace qohost {

enum class InputKind { Grey, Index, Rgba };

struct RowConverter {
    InputKind input = InputKind::Grey;
    Layout output = Layout::Grey;
    std::uint32_t width = 0;
    bool mirrored = false;
    bool premultiplied = false;
    bool forceOpaque = false;

    // The module's palette holds blue, green, red per entry.
    void setPalette(const std::uint8_t* bgr);
    std::vector<std::uint8_t> paletteRgb() const;
    void run(const std::uint8_t* in, std::uint8_t* out) const;

private:
    std::array<std::uint32_t, 256> paletteRgba_{};  // R, G, B, 0xFF in memory order
};

bool anyNonZeroAlpha(const std::uint8_t* rgba, std::uint32_t width);

}  // namespace qohost
