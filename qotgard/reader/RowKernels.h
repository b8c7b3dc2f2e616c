// The per-depth conversion loops a reader uses, chosen once per reader from
// what the processor offers; the portable loops of RowConvert.h otherwise.
#pragma once

#include <cstdint>

#include "RowConvert.h"

namespace rows {

using ConvertFn = void (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count);

inline void portable16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) { convert16(in, out, n); }
inline void portable24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) { convert24(in, out, n); }
inline void portable32(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) { convert32(in, out, n); }

struct Kernels {
    ConvertFn convert16 = portable16;
    ConvertFn convert24 = portable24;
    ConvertFn convert32 = portable32;
};

Kernels selectKernels();

}  // namespace rows
