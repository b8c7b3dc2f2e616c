#include "TgaReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../tga/TgaAnalyzer.h"
#include "../tga/TgaExtensionArea.h"
#include "WindowLimits.h"

namespace {
constexpr std::uint32_t kPaletteBytes = 768;
// The window starts on a cache line, so that wide loads of whole rows do not
// straddle lines.
constexpr std::align_val_t kWindowAlignment{64};

// Stream positions travel as 32-bit integers and are compared unsigned.
std::uint32_t asOffset(std::int32_t position) { return static_cast<std::uint32_t>(position); }
std::int32_t asPosition(std::uint32_t offset) { return static_cast<std::int32_t>(offset); }
}  // namespace

TgaReader::TgaReader(QoStream* stream, TgaAnalyzer* owner) {
    s.stream = stream;
    s.owner = owner;
    s.kernels = rows::selectKernels();
}

TgaReader::~TgaReader() {
    close();
    if (s.owner != nullptr && s.owner->currentReader == this) s.owner->currentReader = nullptr;
}

std::uint32_t TgaReader::readStream(std::uint8_t* into, std::uint32_t count) {
    // A misbehaving host stream must not make us believe in bytes it never gave.
    const std::int32_t got = s.stream->read(into, asPosition(count));
    if (got <= 0) return 0;
    return std::min(static_cast<std::uint32_t>(got), count);
}

std::int32_t TgaReader::open(std::int32_t mode) {
    if (mode != 0) return 0;
    if (s.opened != 0) {
        // Open already; in the failed state (stream open, no window) the host
        // has to close before it may try again.
        return s.rowBuffer != nullptr ? 1 : 0;
    }
    s.opened = s.stream->open(0);
    if (s.opened == 0) return 0;
    if (openSteps() == 0) return 0;
    auxNotify();
    return 1;
}

std::int32_t TgaReader::openSteps() {
    tga::TgaHeader& h = s.header;
    if (readStream(h.bytes.data(), tga::TgaHeader::Size) != tga::TgaHeader::Size) {
        s.lastError = ErrHeaderShort;
        return 0;
    }
    if (h.idLength() != 0) {
        const std::int32_t idEnd = tga::TgaHeader::Size + h.idLength();
        if (s.stream->seek(idEnd, 0) != idEnd) {
            s.lastError = ErrIdSkip;
            return 0;
        }
    }
    h.applyDepthRule();
    if (!h.isWellFormed()) {
        s.lastError = ErrHeaderInvalid;
        return 0;
    }
    s.compressed = h.imageType() > 8 ? 1 : 0;
    if (s.compressed != 0) {
        s.repeatLeft = 0;
        s.rawLeft = 0;
        h.dropRunLengthFlag();
    }
    s.imageWidth = h.imageWidth();
    s.imageHeight = h.imageHeight();
    s.width = static_cast<std::int32_t>(s.imageWidth);
    s.height = static_cast<std::int32_t>(s.imageHeight);
    s.bytesPerPixel = h.pixelDepth();
    // Rows of no pixels have no bytes to size a window by.
    if (s.imageWidth == 0) {
        s.lastError = ErrHeaderInvalid;
        return 0;
    }
    const std::uint64_t outputBytesPerPixel = s.bytesPerPixel == 1 ? 1 : 4;
    s.outputStride = static_cast<std::int32_t>((s.imageWidth * outputBytesPerPixel * 8 + 31) / 32 * 4);

    const std::uint32_t mapLength = h.colorMapLength();
    if (mapLength > 0 && h.imageType() == 1) {
        if (mapLength > 256 || h.colorMapFirstEntry() != 0 || h.colorMapEntrySize() != 24) {
            s.lastError = ErrColorMapUnsupported;
            return 0;
        }
        // Zeroed so that entries the file does not define read as black.
        s.palette = new (std::nothrow) std::uint8_t[kPaletteBytes]();
        if (s.palette == nullptr) return 0;
        if (readStream(s.palette, mapLength * 3) != mapLength * 3) {
            s.lastError = ErrColorMapShort;
            return 0;
        }
    } else if (mapLength > 0) {
        s.stream->seek(static_cast<std::int32_t>(mapLength * (h.colorMapEntrySize() / 8u)), 1);
    } else if (h.colorMapType() != 0) {
        s.lastError = ErrHeaderInvalid;
        return 0;
    }

    const std::uint32_t dataStart = asOffset(s.stream->tell());
    s.filePosition = dataStart;
    const std::uint32_t fileSize = asOffset(s.stream->seek(0, 2));

    s.rowBytes = static_cast<std::uint32_t>(s.bytesPerPixel) * s.imageWidth;
    if (s.compressed == 0) {
        const std::uint64_t dataEnd = std::uint64_t{dataStart} + std::uint64_t{s.imageHeight} * s.rowBytes;
        if (dataEnd > fileSize) {
            s.lastError = ErrImageData;
            return 0;
        }
        s.imageStart = static_cast<std::uint32_t>(dataEnd);
    }
    if (h.topRowFirst() || s.compressed != 0) s.imageStart = dataStart;

    s.stream->seek(-static_cast<std::int32_t>(tga::TgaFooter::Size), 2);
    s.footer.bytes.fill(0);
    readStream(s.footer.bytes.data(), tga::TgaFooter::Size);

    s.aspectNumerator = 1;
    s.aspectDenominator = 1;
    s.attributesType = (s.bytesPerPixel == 4 && h.alphaBits() == 8) ? 2 : 0;
    s.stampStart = 0;
    s.stampWidth = 0;
    s.stampHeight = 0;
    if (s.footer.hasSignature()) {
        s.version = 2;
        if (s.footer.extensionOffset() != 0) readExtensionArea();
        if (s.extension == nullptr && s.footer.extensionOffset() != 0) return 0;
    } else {
        s.version = 1;
    }

    sizeWindow(dataStart, fileSize);
    if (s.refillMark > s.windowSize) return 0;
    s.rowBuffer = static_cast<std::uint8_t*>(::operator new[](s.windowCapacity, kWindowAlignment, std::nothrow));
    if (s.rowBuffer == nullptr) return 0;
    s.cursor = s.rowBuffer;
    s.available = 0;
    s.moreData = 0;
    s.nextRow = -1;
    selectGeometry();
    s.rowOrder = (!h.topRowFirst() && s.compressed != 0 && s.stampSelected == 0) ? 2 : 0;
    return 1;
}

void TgaReader::readExtensionArea() {
    s.extension = new (std::nothrow) std::uint8_t[tga::TgaExtensionArea::Size]();
    if (s.extension == nullptr) return;
    s.stream->seek(asPosition(s.footer.extensionOffset()), 0);
    readStream(s.extension, tga::TgaExtensionArea::Size);
    const tga::TgaExtensionArea area(s.extension);

    if (area.attributesType() != 0) s.attributesType = area.attributesType();
    if (area.pixelAspectDenominator() != 0) {
        s.aspectNumerator = area.pixelAspectNumerator();
        s.aspectDenominator = area.pixelAspectDenominator();
    }
    if (area.gammaDenominator() != 0) {
        s.gamma = static_cast<float>(static_cast<double>(area.gammaNumerator()) / area.gammaDenominator());
    } else {
        s.gamma = -1.0f;
    }

    const std::uint32_t stampOffset = area.postageStampOffset();
    if (stampOffset == 0) return;
    s.stream->seek(asPosition(stampOffset), 0);
    readStream(&s.stampWidth, 1);
    readStream(&s.stampHeight, 1);
    std::uint64_t start = std::uint64_t{stampOffset} + 2;
    if (!s.header.topRowFirst())
        start += std::uint64_t{s.stampHeight} * s.stampWidth * static_cast<std::uint32_t>(s.bytesPerPixel);
    // A stamp whose rows would end past the largest offset cannot be in the file.
    if (start > UINT32_MAX) {
        s.stampWidth = 0;
        s.stampHeight = 0;
        return;
    }
    s.stampStart = static_cast<std::uint32_t>(start);
}

void TgaReader::sizeWindow(std::uint32_t dataStart, std::uint32_t fileSize) {
    const WindowLimits limits = windowLimits(s.rowBytes, s.imageWidth, static_cast<std::uint32_t>(s.bytesPerPixel),
                                             s.compressed != 0, dataStart, fileSize);
    s.windowSize = limits.windowSize;
    s.rleMargin = limits.rleMargin;
    s.refillMark = s.rleMargin;
    const std::uint32_t stampRowBytes = static_cast<std::uint32_t>(s.bytesPerPixel) * s.stampWidth;
    s.windowCapacity = std::max({s.windowSize, stampRowBytes, 1u});
    s.stampWindow = stampRowBytes == 0 ? s.windowCapacity : s.windowCapacity / stampRowBytes * stampRowBytes;
}

void TgaReader::close() {
    if (s.opened == 0) return;
    s.stream->close();
    s.opened = 0;
    delete[] s.palette;
    s.palette = nullptr;
    ::operator delete[](s.rowBuffer, kWindowAlignment);
    s.rowBuffer = nullptr;
    s.cursor = nullptr;
    delete[] s.extension;
    s.extension = nullptr;
    if (s.owner != nullptr) s.owner->currentReader = nullptr;
    // A later open starts again with the main image.
    s.stampSelected = 0;
    s.nextRow = -1;
}

std::int32_t TgaReader::auxQuery() { return s.stream->auxQuery(); }
void TgaReader::auxNotify() { s.stream->auxNotify(); }
