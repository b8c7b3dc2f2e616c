#include "PixelKinds.h"

#include "PixelFormats.h"

namespace qotgard {

namespace {

constexpr std::uint32_t kPalette = 3, kRgb = 2, kMinIsBlack = 1;

constexpr PixelKind kKinds[] = {
    // type bpp out photometric samples alpha conversion run-length
    {1, 1, 1, kPalette, 1, false, Conversion::Copy, decodePacketRun<CopyPixel>},
    {3, 1, 1, kMinIsBlack, 1, false, Conversion::Copy, decodePacketRun<CopyPixel>},
    {2, 2, 4, kRgb, 3, false, Conversion::Rgb555, decodePixelRun<Rgb555Pixel>},
    {2, 3, 4, kRgb, 3, false, Conversion::Bgr24, decodePacketRun<Bgr24Pixel>},
    {2, 4, 4, kRgb, 3, true, Conversion::Bgra32, decodePixelRun<Bgra32Pixel>},
};

}  // namespace

const PixelKind* findPixelKind(std::uint8_t imageType, std::uint8_t bytesPerPixel) {
    for (const PixelKind& kind : kKinds)
        if (kind.imageType == imageType && kind.bytesPerPixel == bytesPerPixel) return &kind;
    return nullptr;
}

}  // namespace qotgard
