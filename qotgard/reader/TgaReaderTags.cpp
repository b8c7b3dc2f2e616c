// Attribute answers and the choice between main image and postage stamp.
#include <cstring>

#include "TgaReader.h"

namespace qotgard {

namespace {
// Answers the host's questions about the image and takes its proposals. getTag() only reads the
// state that open() filled in, while proposeTag() switches between main image and postage stamp or
// changes how the attribute bit is read. Both changes reset nextRow, so decoding has to start
// again at row 0.
constexpr char kRunLength[] = "TARGA RLE";
constexpr char kUncompressed[] = "UNCOMPRESSED";

template <typename T>
std::int32_t answer(QoOutWord* out, T value) {
    *out = static_cast<QoOutWord>(value);
    return 1;
}
}  // namespace

// Returns 1 with *out set, or 0 with *out untouched.
std::int32_t TgaReader::getTag(std::uint32_t tag, QoOutWord* out) {
    switch (tag) {
        case ImageWidth: return answer(out, static_cast<std::uint32_t>(s.width));
        case ImageLength: return answer(out, static_cast<std::uint32_t>(s.height));
        case BitsPerSample: return answer(out, 8u);
        case Compression:
            return answer(out, reinterpret_cast<std::uintptr_t>(s.compressed != 0 ? kRunLength : kUncompressed));
        // Before an open has found the kind, nothing is known to answer.
        case PhotometricInterpretation: return s.kind != nullptr ? answer(out, s.kind->photometric) : 0;
        case Orientation: return answer(out, 0u);
        case SamplesPerPixel:
            if (s.kind == nullptr) return 0;
            return answer(out, s.kind->alphaChannel && s.attributesType >= 2 ? 4u : s.kind->samples);
        // The reader's own buffer, not a copy: close() frees it, so the host must not use the
        // pointer after that.
        case ColorMap: return answer(out, reinterpret_cast<std::uintptr_t>(s.palette));
        case ExtraSamples:
            switch (s.attributesType) {
                // TGA attributes types become TIFF values: 2 (undefined, to be kept) gives 0,
                // unspecified; 3 (useful alpha) gives 2, unassociated; 4 (premultiplied) gives 1,
                // associated.
                case 2: return answer(out, 0u);
                case 3: return answer(out, 2u);
                case 4: return answer(out, 1u);
                default: return 0;
            }
        case PrivateTag16650: return answer(out, 2u);
        case BottomFirstStride:
            // The same condition under which openSteps() sets rowOrder to 2; in other cases there
            // is no bottom-first stride to give.
            if (s.header.topRowFirst() || s.compressed == 0 || s.stampSelected != 0) return 0;
            return answer(out, static_cast<std::uint32_t>(s.outputStride));
        case AspectNumerator: return answer(out, s.aspectNumerator);
        case AspectDenominator: return answer(out, s.aspectDenominator);
        case Gamma: {
            if (!(s.gamma > 0.0f)) return 0;
            std::uint32_t bits = 0;
            // The float travels as its bit pattern, not as a rounded integer: 1.0 is 0x3F800000.
            std::memcpy(&bits, &s.gamma, sizeof bits);
            return answer(out, bits);
        }
        default: return 0;
    }
}

std::int32_t TgaReader::proposeTag(std::uint32_t tag, const std::uint32_t* value) {
    if (tag == AttributeBitAlpha) return proposeAttributeBit(*value != 0);
    if (tag != ImageWidth) return 0;
    const std::uint32_t w = *value;
    const bool stampExists = s.stampStart != 0;
    // For a main image 640 wide with a stamp, 0 selects the stamp and 640 or more the main image,
    // both with result 1. A width of 100 gives 0 and keeps the current selection.
    const std::int32_t result = ((w == 0 && stampExists) || w >= s.imageWidth) ? 1 : 0;
    if (s.stampSelected != 0) {
        s.stampSelected = w < s.imageWidth ? 1 : 0;
    } else {
        s.stampSelected = (w == 0 && stampExists) ? 1 : 0;
    }
    // Runs even when the selection stays the same, so each width proposal sends decoding back to
    // row 0.
    selectGeometry();
    return result;
}

std::int32_t TgaReader::proposeAttributeBit(bool alpha) {
    const PixelKind* kind = s.kind != nullptr ? withAttributeBit(*s.kind, alpha) : nullptr;
    if (kind == nullptr) return 0;
    s.kind = kind;
    // Both loops have to follow the kind, or single runs and whole packets of one row could be
    // converted differently.
    s.rowTarget.convert = chooseKernel(kind->conversion);
    s.rowTarget.packets = choosePacketLoop(kind->conversion);
    // Rows decoded so far came the other way: only row 0 may follow.
    s.nextRow = -1;
    return 1;
}

void TgaReader::selectGeometry() {
    // Before an open has found the kind there are no stored rows to size.
    auto rowBytes = [this](std::uint32_t width) {
        return s.kind != nullptr ? static_cast<std::uint32_t>(storedRowBytes(*s.kind, width)) : 0u;
    };
    if (s.stampSelected != 0) {
        s.width = s.stampWidth;
        s.height = s.stampHeight;
        s.rowBytes = rowBytes(s.stampWidth);
    } else {
        s.width = static_cast<std::int32_t>(s.imageWidth);
        s.height = static_cast<std::int32_t>(s.imageHeight);
        s.rowBytes = rowBytes(s.imageWidth);
    }
    s.window.selectStamp(s.stampSelected != 0);
    s.rowTarget.width = static_cast<std::uint32_t>(s.width);
    // The window now belongs to the other image: only row 0 may follow.
    s.nextRow = -1;
}

}  // namespace qotgard
