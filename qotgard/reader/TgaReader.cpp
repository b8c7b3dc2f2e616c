// Creation, open in its steps, and close.
#include "TgaReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../analyzer/TgaAnalyzer.h"
#include "../tga/TgaExtensionArea.h"
#include "RowConvert.h"
#include "StreamRead.h"

namespace qotgard {

namespace {
// Opens a TGA image in fixed steps and gives everything back on close. open() opens the stream and
// runs openSteps(): header, colour map, place of the pixel data, footer and extension area, then
// the window. Each step returns a Step, and the first that stops ends the open with the stream
// still open and what was allocated still held, so close() has to follow. The steps share the
// state record s: the kind set by the header, or replaced by the colour map, decides the row sizes
// that later steps work with.
constexpr std::uint32_t kPaletteBytes = 768;

// Stream positions travel as 32-bit integers and are compared unsigned.
std::uint32_t asOffset(std::int32_t position) { return static_cast<std::uint32_t>(position); }
// Offsets from 2^31 up turn into negative positions, the reverse of asOffset().
std::int32_t asPosition(std::uint32_t offset) { return static_cast<std::int32_t>(offset); }
}  // namespace

TgaReader::TgaReader(QoStream* stream, TgaAnalyzer* owner, std::uint8_t bytesPerPixel, const PixelKind* createdFor) {
    s.stream = stream;
    s.owner = owner;
    s.createdBytesPerPixel = bytesPerPixel;
    s.createdKind = createdFor;
}

// close() returns early on a reader that is not open, so the owner's link is cleared here as well,
// and only if it still points to this reader.
TgaReader::~TgaReader() {
    close();
    if (s.owner != nullptr && s.owner->currentReader == this) s.owner->currentReader = nullptr;
}

// Returns 1 when the image is ready and 0 otherwise. A mode other than 0 is refused before the
// stream is touched.
std::int32_t TgaReader::open(std::int32_t mode) {
    if (mode != 0) return 0;
    if (s.opened != 0) {
        // Open already; in the failed state (stream open, no window) the host
        // has to close before it may try again.
        return s.window.allocated() ? 1 : 0;
    }
    s.opened = s.stream->open(0);
    if (s.opened == 0) return 0;
    // opened stays nonzero here, which makes the next open() answer 0 until close() has run.
    if (!openSteps()) return 0;
    auxNotify();
    return 1;
}

// The order matters: the colour map is read before tell(), because the pixel data starts where the
// map ends, and prepareWindow() comes last because it needs the row bytes, the final kind and the
// stamp width.
bool TgaReader::openSteps() {
    auto failed = [this](Step step) {
        if (!step.ok && step.error != ErrNone) s.lastError = step.error;
        return !step.ok;
    };
    if (failed(readHeader()) || failed(readColorMap())) return false;
    const std::uint32_t dataStart = asOffset(s.stream->tell());
    s.window.setFilePosition(dataStart);
    const std::uint32_t fileSize = asOffset(s.stream->seek(0, 2));
    if (failed(locateImageData(dataStart, fileSize)) || failed(readFooterAndExtension()) ||
        failed(prepareWindow(dataStart, fileSize)))
        return false;
    // Run-length packets can only be followed forwards, so a bottom-up compressed image is
    // delivered in stored order; an uncompressed one is started from its far end and counts as top
    // row first.
    s.rowOrder = (!s.header.topRowFirst() && s.compressed != 0 && s.stampSelected == 0) ? 2 : 0;
    return true;
}

TgaReader::Step TgaReader::readHeader() {
    TgaHeader& h = s.header;
    if (readStream(*s.stream, h.bytes.data(), TgaHeader::Size) != TgaHeader::Size) return stop(ErrHeaderShort);
    if (h.idLength() != 0) {
        const std::int32_t idEnd = TgaHeader::Size + h.idLength();
        if (s.stream->seek(idEnd, 0) != idEnd) return stop(ErrIdSkip);
    }
    h.applyDepthRule();
    if (!h.isWellFormed()) return stop(ErrHeaderInvalid);
    // Taken before dropRunLengthFlag(), since the kind lookup and readColorMap() work with the
    // uncompressed type numbers.
    s.compressed = h.imageType() > 8 ? 1 : 0;
    if (s.compressed != 0) {
        s.run.repeatLeft = 0;
        s.run.rawLeft = 0;
        h.dropRunLengthFlag();
    }
    // The file may have changed since identify read it (a host that reopens
    // by name): a reader decodes only the kind it was made for.
    const PixelKind* kind = findPixelKind(h.imageType(), h.bytesPerPixel(), h.packedBits());
    // With no createdKind only the depth has to match; with one, the kind must be the very same
    // object, as pointers are compared.
    if (kind == nullptr || kind->bytesPerPixel != s.createdBytesPerPixel ||
        (s.createdKind != nullptr && kind != s.createdKind))
        return stop(ErrHeaderInvalid);
    s.imageWidth = h.imageWidth();
    s.imageHeight = h.imageHeight();
    s.width = static_cast<std::int32_t>(s.imageWidth);
    s.height = static_cast<std::int32_t>(s.imageHeight);
    s.bytesPerPixel = h.bytesPerPixel();
    // Rows of no pixels have no bytes to size a window by.
    if (s.imageWidth == 0) return stop(ErrHeaderInvalid);
    // Only after imageWidth is set, because setKind() works out the output stride from it.
    setKind(*kind);
    return goOn();
}

TgaReader::Step TgaReader::readColorMap() {
    const TgaHeader& h = s.header;
    const std::uint32_t mapLength = h.colorMapLength();
    if (mapLength == 0) return h.colorMapType() != 0 ? stop(ErrHeaderInvalid) : goOn();
    // Pixels of other types do not index the map, so it is skipped from the current position to
    // bring the stream to the pixel data.
    if (h.imageType() != 1) {
        s.stream->seek(static_cast<std::int32_t>(mapLength * h.colorMapEntryBytes()), 1);
        return goOn();
    }
    if (mapLength > 256 || h.colorMapFirstEntry() != 0 || h.colorMapEntrySize() != 24) return readColorMapEntries();
    // Up to 256 entries of blue, green, red from entry 0: the palette as stored.
    // Zeroed so that entries the file does not define read as black.
    s.palette = new (std::nothrow) std::uint8_t[kPaletteBytes]();
    if (s.palette == nullptr) return stop(ErrNone);
    // A map of 16 entries fills 48 bytes and leaves the other 720 at zero.
    if (readStream(*s.stream, s.palette, mapLength * 3) != mapLength * 3) return stop(ErrColorMapShort);
    return goOn();
}

TgaReader::Step TgaReader::readColorMapEntries() {
    const TgaHeader& h = s.header;
    const std::uint32_t bits = h.colorMapEntrySize();
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return stop(ErrColorMapUnsupported);
    const std::uint32_t entryBytes = h.colorMapEntryBytes();
    // Entry i is index first + i; indices no entry covers are opaque black.
    s.paletteRgba = new (std::nothrow) std::uint32_t[256];
    // Here and at the returns below, what is allocated stays in s for close() to free.
    if (s.paletteRgba == nullptr) return stop(ErrNone);
    std::fill(s.paletteRgba, s.paletteRgba + 256, packPixel(0, 0, 0, 0xFF));
    bool alphaVaries = false;
    // Read whole, in pieces: a map the file does not hold whole is short, and
    // entries past index 255, which no 8-bit pixel reaches, are read and dropped.
    std::uint8_t piece[1020];  // whole entries of every size
    // 1020 divides by 1, 2, 3 and 4, so no entry is split: 256 entries of 4 bytes come as 255 and
    // then 1.
    const std::uint32_t entriesPerPiece = sizeof piece / entryBytes;
    std::uint32_t index = h.colorMapFirstEntry();
    for (std::uint32_t left = h.colorMapLength(); left > 0;) {
        const std::uint32_t n = std::min(left, entriesPerPiece);
        if (readStream(*s.stream, piece, n * entryBytes) != n * entryBytes) return stop(ErrColorMapShort);
        // With a first entry of 250 and 10 entries, i runs from 0 to 5 and fills 250 to 255; the
        // last four are read all the same, so the stream still ends up behind the map.
        for (std::uint32_t i = 0; i < n && index + i < 256; ++i) {
            const std::uint8_t* e = piece + i * entryBytes;
            std::uint32_t word = 0;
            switch (bits) {
                case 8: word = packPixel(e[0], e[0], e[0], 0xFF); break;
                case 15:
                case 16: word = pixelFrom16(e[0], e[1]); break;  // the attribute bit plays no part
                case 24: word = packPixel(e[2], e[1], e[0], 0xFF); break;
                default:
                    word = packPixel(e[2], e[1], e[0], e[3]);
                    alphaVaries = alphaVaries || e[3] != 0xFF;
                    break;
            }
            s.paletteRgba[index + i] = word;
        }
        index += n;
        left -= n;
    }
    if (alphaVaries) {
        // Also works out the stride again for the new kind's output pixels. s.palette stays null,
        // so getTag() gives 0 for ColorMap.
        setKind(paletteRgbaKind());
        return goOn();
    }
    // Opaque entries lose nothing as the palette every host knows.
    s.palette = new (std::nothrow) std::uint8_t[kPaletteBytes];
    if (s.palette == nullptr) return stop(ErrNone);
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint8_t rgba[4];
        // memcpy takes the bytes in memory order whatever the processor's byte order: R, G, B of
        // 10, 20, 30 are stored as 30, 20, 10.
        std::memcpy(rgba, &s.paletteRgba[i], 4);
        s.palette[3 * i] = rgba[2];
        s.palette[3 * i + 1] = rgba[1];
        s.palette[3 * i + 2] = rgba[0];
    }
    delete[] s.paletteRgba;
    s.paletteRgba = nullptr;
    return goOn();
}

// Rounds an output row up to whole 32-bit words: 5 pixels of 1 byte give (40 + 31) / 32 * 4 = 8
// bytes.
void TgaReader::setKind(const PixelKind& kind) {
    s.kind = &kind;
    const std::uint64_t rowOutput = std::uint64_t{s.imageWidth} * kind.outputBytesPerPixel;
    s.outputStride = static_cast<std::int32_t>((rowOutput * 8 + 31) / 32 * 4);
}

TgaReader::Step TgaReader::locateImageData(std::uint32_t dataStart, std::uint32_t fileSize) {
    s.rowBytes = static_cast<std::uint32_t>(storedRowBytes(*s.kind, s.imageWidth));
    if (s.compressed == 0) {
        // 64-bit, so that a large height times the row size cannot wrap and pass the check. Data
        // ending exactly at the end of the file is accepted.
        const std::uint64_t dataEnd = std::uint64_t{dataStart} + std::uint64_t{s.imageHeight} * s.rowBytes;
        if (dataEnd > fileSize) return stop(ErrImageData);
        s.imageStart = static_cast<std::uint32_t>(dataEnd);
    }
    // Otherwise imageStart keeps the end of the data, just behind the top row, which a bottom-up
    // file stores last: with data at 18 and 100 rows of 300 bytes it is 30018 instead of 18.
    if (s.header.topRowFirst() || s.compressed != 0) s.imageStart = dataStart;
    return goOn();
}

TgaReader::Step TgaReader::readFooterAndExtension() {
    s.stream->seek(-static_cast<std::int32_t>(TgaFooter::Size), 2);
    // Cleared because a short read is no error here: otherwise bytes of an earlier open could
    // remain.
    s.footer.bytes.fill(0);
    readStream(*s.stream, s.footer.bytes.data(), TgaFooter::Size);

    s.aspectNumerator = 1;
    s.aspectDenominator = 1;
    // A first answer from the header; a nonzero type in the extension area replaces it.
    s.attributesType = (s.kind->alphaChannel && s.header.alphaBits() == 8) ? 2 : 0;
    s.stampStart = 0;
    s.stampWidth = 0;
    s.stampHeight = 0;
    if (!s.footer.hasSignature()) {
        s.version = 1;
        return goOn();
    }
    s.version = 2;
    return s.footer.extensionOffset() != 0 ? readExtensionArea() : goOn();
}

// A short read is no error: the block starts zeroed, and a zero type, denominator or stamp offset
// counts as not given.
TgaReader::Step TgaReader::readExtensionArea() {
    s.extension = new (std::nothrow) std::uint8_t[TgaExtensionArea::Size]();
    if (s.extension == nullptr) return stop(ErrNone);
    s.stream->seek(asPosition(s.footer.extensionOffset()), 0);
    readStream(*s.stream, s.extension, TgaExtensionArea::Size);
    const TgaExtensionArea area(s.extension);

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
    if (stampOffset == 0) return goOn();
    s.stream->seek(asPosition(stampOffset), 0);
    readStream(*s.stream, &s.stampWidth, 1);
    readStream(*s.stream, &s.stampHeight, 1);
    // Two size bytes come before the pixels. In a bottom-up file the start is the end of the
    // stamp's rows, as with imageStart: at offset 1000, 64 rows of 192 bytes give 1002 + 12288 =
    // 13290.
    std::uint64_t start = std::uint64_t{stampOffset} + 2;
    if (!s.header.topRowFirst())
        start += std::uint64_t{s.stampHeight} * storedRowBytes(*s.kind, s.stampWidth);
    // A stamp whose rows would end past the largest offset cannot be in the file.
    if (start > UINT32_MAX) {
        s.stampWidth = 0;
        s.stampHeight = 0;
        return goOn();
    }
    s.stampStart = static_cast<std::uint32_t>(start);
    return goOn();
}

TgaReader::Step TgaReader::prepareWindow(std::uint32_t dataStart, std::uint32_t fileSize) {
    // Planned with the row sizes of both images, since the host can switch to the stamp without
    // opening again.
    s.window.plan(s.rowBytes, s.imageWidth, static_cast<std::uint32_t>(s.bytesPerPixel), s.compressed != 0, dataStart,
                  fileSize, static_cast<std::uint32_t>(storedRowBytes(*s.kind, s.stampWidth)));
    if (!s.window.allocate()) return stop(ErrNone);
    s.rowTarget.convert = chooseKernel(s.kind->conversion);
    s.rowTarget.packets = choosePacketLoop(s.kind->conversion);
    // Null unless the colour map's alpha varies.
    s.rowTarget.table = s.paletteRgba;
    selectGeometry();
    return goOn();
}

void TgaReader::close() {
    // Lets close() run twice, as it does when the destructor follows a close by the host.
    if (s.opened == 0) return;
    s.stream->close();
    s.opened = 0;
    // After a failed open some of these were never allocated; they are null then, which delete[]
    // accepts.
    delete[] s.palette;
    s.palette = nullptr;
    delete[] s.paletteRgba;
    s.paletteRgba = nullptr;
    s.window.release();
    delete[] s.extension;
    s.extension = nullptr;
    if (s.owner != nullptr) s.owner->currentReader = nullptr;
    // A later open starts again with the main image.
    s.stampSelected = 0;
    s.nextRow = -1;
}

std::int32_t TgaReader::auxQuery() { return s.stream->auxQuery(); }
void TgaReader::auxNotify() { s.stream->auxNotify(); }

}  // namespace qotgard
