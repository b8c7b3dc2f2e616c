// PNG's row filters, and a cheap choice among them per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qohost::png {

enum class FilterType : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// What the choice may pick from. Thorough: every filter, judged by the sum of
// all the row's filtered bytes' magnitudes (slower; what zlib at its higher
// levels compresses best).
enum class FilterSet { None, Sub, Adaptive, AdaptiveWithNone, Thorough };

struct FilterKernels {
    // Writes the n filtered bytes of row; prev is the row above (zeros for the first row).
    void (*apply)(FilterType type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                  std::uint8_t* out);
    // An estimate of how well each filter compresses the row: the sum of the
    // filtered bytes' magnitudes as signed values over the first pixel and
    // every other piece of 16 bytes after it, for None, Sub, Up, Paeth.
    void (*costs)(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                  std::uint64_t out[4]);
};

// The fastest kernels this processor runs; portableFilterKernels() is the reference.
FilterKernels bestFilterKernels();
FilterKernels portableFilterKernels();
// Every form this processor runs, the fastest first, the portable one last.
std::vector<FilterKernels> filterKernelForms();

// Filters one row into out (1 + n bytes: the filter type, then the bytes) and returns the type used.
FilterType filterRow(const FilterKernels& k, FilterSet set, const std::uint8_t* row, const std::uint8_t* prev,
                     std::size_t n, unsigned bpp, std::uint8_t* out);

}  // namespace qohost::png
