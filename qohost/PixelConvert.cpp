#include "PixelConvert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QOHOST_X86 1
#endif

namespace qohost {

namespace {

std::uint32_t word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
}

void mirror(std::uint8_t* row, std::uint32_t width, unsigned channels) {
    for (std::uint32_t i = 0, j = width ? width - 1 : 0; i < j; ++i, --j)
        std::swap_ranges(row + i * channels, row + (i + 1) * channels, row + j * channels);
}

// Grey levels to R, G, B, A words, written so that the compiler vectorises it.
void greyToRgba(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t g = in[x];
        std::uint32_t w = g | (g << 8) | (g << 16) | 0xFF000000u;
        if constexpr (std::endian::native == std::endian::big) w = (w << 8) | 0xFFu;
        std::memcpy(out + 4 * x, &w, 4);
    }
}

void indexToRgba(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t n,
                 const std::uint32_t* __restrict palette) {
    for (std::size_t x = 0; x < n; ++x) std::memcpy(out + 4 * x, &palette[in[x]], 4);
}

void rgbaToRgbPortable(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        out[3 * x] = in[4 * x];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x + 2];
    }
}

#ifdef QOHOST_X86
// Eight pixels per step: drop every fourth byte within each 16-byte lane,
// close the gap between the lanes, and store 32 bytes of which the next
// step overwrites the last 8.
__attribute__((target("avx2"))) void rgbaToRgbAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    const __m256i dropAlpha = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                               0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i closeGap = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t x = 0;
    for (; x + 11 <= n; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, dropAlpha), closeGap);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x), packed);
    }
    rgbaToRgbPortable(in + 4 * x, out + 3 * x, n - x);
}

// Sixteen pixels per step: one byte permute drops the alphas, and of the 64
// bytes stored the next step overwrites the last 16.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void rgbaToRgbAvx512(const std::uint8_t* in,
                                                                             std::uint8_t* out, std::size_t n) {
    alignas(64) std::uint8_t order[64] = {};
    for (unsigned k = 0; k < 48; ++k) order[k] = static_cast<std::uint8_t>(k / 3 * 4 + k % 3);
    const __m512i dropAlpha = _mm512_load_si512(order);
    std::size_t x = 0;
    for (; x + 22 <= n; x += 16)
        _mm512_storeu_si512(out + 3 * x, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, dropAlpha,
                                                                        _mm512_loadu_si512(in + 4 * x)));
    rgbaToRgbAvx2(in + 4 * x, out + 3 * x, n - x);
}
#endif

void rgbaToRgb(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
#ifdef QOHOST_X86
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        return rgbaToRgbAvx512(in, out, n);
    if (__builtin_cpu_supports("avx2")) return rgbaToRgbAvx2(in, out, n);
#endif
    rgbaToRgbPortable(in, out, n);
}

void unpremultiply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned a = in[4 * x + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = in[4 * x + c];
            out[4 * x + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
        }
        out[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
}

}  // namespace

void RowConverter::setPalette(const std::uint8_t* bgr) {
    for (int i = 0; i < 256; ++i) paletteRgba_[i] = word(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], 0xFF);
}

std::vector<std::uint8_t> RowConverter::paletteRgb() const {
    std::vector<std::uint8_t> rgb(768);
    for (int i = 0; i < 256; ++i) std::memcpy(&rgb[3 * i], &paletteRgba_[i], 3);
    return rgb;
}

void RowConverter::run(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint32_t n = width;
    switch (input) {
        case InputKind::Grey:
            if (output == Layout::Grey || output == Layout::Palette) {
                std::memcpy(out, in, n);
            } else if (output == Layout::Rgb) {
                for (std::uint32_t x = 0; x < n; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            } else {
                greyToRgba(in, out, n);
            }
            break;
        case InputKind::Index:
            if (output == Layout::Palette || output == Layout::Grey) {
                std::memcpy(out, in, n);
            } else if (output == Layout::Rgb) {
                for (std::uint32_t x = 0; x < n; ++x) std::memcpy(out + 3 * x, &paletteRgba_[in[x]], 3);
            } else {
                indexToRgba(in, out, n, paletteRgba_.data());
            }
            break;
        case InputKind::Rgba:
            if (output == Layout::Grey || output == Layout::GreyAlpha) {
                // R = G = B: grey is the red channel.
                const unsigned step = output == Layout::Grey ? 1 : 2;
                for (std::uint32_t x = 0; x < n; ++x) {
                    const unsigned a = in[4 * x + 3];
                    unsigned g = in[4 * x];
                    if (premultiplied && !forceOpaque) g = a == 0 ? 0 : std::min(255u, (g * 255 + a / 2) / a);
                    out[step * x] = static_cast<std::uint8_t>(g);
                    if (step == 2) out[2 * x + 1] = static_cast<std::uint8_t>(forceOpaque ? 255 : a);
                }
            } else if (output == Layout::Rgb) {
                rgbaToRgb(in, out, n);
            } else if (forceOpaque) {
                for (std::uint32_t x = 0; x < n; ++x) {
                    std::uint32_t w;
                    std::memcpy(&w, in + 4 * x, 4);
                    w |= word(0, 0, 0, 0xFF);
                    std::memcpy(out + 4 * x, &w, 4);
                }
            } else if (premultiplied) {
                unpremultiply(in, out, n);
            } else {
                std::memcpy(out, in, std::size_t{n} * 4);
            }
            break;
    }
    if (mirrored) mirror(out, n, channelsOf(output));
}

bool anyNonZeroAlpha(const std::uint8_t* rgba, std::uint32_t width) {
    std::uint8_t any = 0;
    for (std::uint32_t x = 0; x < width; ++x) any |= rgba[4 * x + 3];
    return any != 0;
}

}  // namespace qohost
