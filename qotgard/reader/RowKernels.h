// The conversion loops of each pixel conversion: the portable loops of
// RowConvert.h, and the forms chosen from what the processor offers.
#pragma once

#include <cstdint>

namespace qotgard {

// How stored pixels become output pixels (output pixels of 4 bytes lie in
// memory as R, G, B, A).
enum class Conversion : std::uint8_t {
    Copy,    // one byte, unchanged
    Rgb555,  // little-endian 5-5-5 word, channels widened, opaque
    // The same word, its top bit as alpha (0 or 0xFF): only at the host's request.
    Argb1555,
    Bgr24,   // blue, green, red; opaque
    Bgra32,  // blue, green, red, alpha
    GreyAlpha,    // grey, alpha: R = G = B = grey
    PaletteRgba,  // index into 256 output pixels (the table)
    Bits1,        // eight pixels a byte, the first in the top bit: 0 or 0xFF
};

// table: what a conversion looks pixels up in (256 words in memory order for
// PaletteRgba); unused by the others.
using ConvertFn = void (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, const void* table);

ConvertFn portableKernel(Conversion conversion);

// One way of running a conversion, named for tests and benchmarks.
struct KernelForm {
    const char* name = nullptr;
    ConvertFn convert = nullptr;
};
// The forms this processor runs, fastest first and the portable loop last;
// writes at most capacity of them and returns how many it wrote.
std::uint32_t kernelForms(Conversion conversion, KernelForm* forms, std::uint32_t capacity);
// The fastest form this processor runs; byte for byte the portable loop's result.
ConvertFn chooseKernel(Conversion conversion);

}  // namespace qotgard
