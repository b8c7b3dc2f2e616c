#include "PixelKinds.h"

#include "PixelFormats.h"

namespace qotgard {

namespace {

constexpr std::uint32_t kPalette = 3, kRgb = 2, kMinIsBlack = 1;

constexpr PixelKind kKinds[] = {
    // type bpp out photometric samples alpha conversion run-length by header
    {1, 1, 1, kPalette, 1, false, Conversion::Copy, decodePacketRun<CopyPixel>, true},
    {3, 1, 1, kMinIsBlack, 1, false, Conversion::Copy, decodePacketRun<CopyPixel>, true},
    {2, 2, 4, kRgb, 3, false, Conversion::Rgb555, decodePixelRun<Rgb555Pixel>, true},
    {2, 3, 4, kRgb, 3, false, Conversion::Bgr24, decodePacketRun<Bgr24Pixel>, true},
    {2, 4, 4, kRgb, 3, true, Conversion::Bgra32, decodePixelRun<Bgra32Pixel>, true},
    // Grey + alpha, delivered as a 32-bit image with R = G = B.
    {3, 2, 4, kRgb, 3, true, Conversion::GreyAlpha, decodePixelRun<GreyAlphaPixel>, true},
    // Colour-mapped through 32-bit entries whose alpha varies.
    {1, 1, 4, kRgb, 3, true, Conversion::PaletteRgba, decodePacketRun<PaletteRgbaPixel>, false},
    // 16-bit pixels whose top bit the host asked for as alpha; tagged as the others.
    {2, 2, 4, kRgb, 3, false, Conversion::Argb1555, decodePixelRun<Argb1555Pixel>, false},
    // Bilevel grey, uncompressed only (no run-length form is read): 0 and 0xFF.
    {3, 1, 1, kMinIsBlack, 1, false, Conversion::Bits1, decodePacketRun<CopyPixel>, true, true},
};

constexpr const PixelKind& kPaletteRgba = kKinds[6];
static_assert(kPaletteRgba.conversion == Conversion::PaletteRgba);
constexpr const PixelKind& kRgb16 = kKinds[2];
constexpr const PixelKind& kArgb16 = kKinds[7];
static_assert(kRgb16.conversion == Conversion::Rgb555 && kArgb16.conversion == Conversion::Argb1555);

}  // namespace

const PixelKind* findPixelKind(std::uint8_t imageType, std::uint8_t bytesPerPixel, bool packedBits) {
    for (const PixelKind& kind : kKinds)
        if (kind.byHeader && kind.imageType == imageType && kind.bytesPerPixel == bytesPerPixel && kind.packedBits == packedBits)
            return &kind;
    return nullptr;
}

const PixelKind& paletteRgbaKind() { return kPaletteRgba; }

const PixelKind* withAttributeBit(const PixelKind& kind, bool alpha) {
    if (&kind == &kRgb16 || &kind == &kArgb16) return alpha ? &kArgb16 : &kRgb16;
    return nullptr;
}

}  // namespace qotgard
