/*
 * Accepts or rejects a stream by its TGA header and builds the reader that fits it. identify
 * leaves the normalised header in probeHeader, and newReader picks the reader class from that, so
 * identify must run first on the same stream. query answers from the reader created last.
 */
#include "TgaAnalyzer.h"

#include <cstring>
#include <new>

#include "../reader/PixelKinds.h"
#include "../reader/TgaReaderVariants.h"

namespace qotgard {

namespace {
constexpr char kFormatName[] = "TGA";
constexpr char kDescription[] = "TrueVision Targa 2.0 Reader";
constexpr const char* kExtensions[] = {"tga", nullptr};
constexpr char kCopyright[] =
    "vorodid70 TGA reader module\n"
    "Copyright (c) 2026 the vorodid70 developers";
}  // namespace

std::int32_t TgaAnalyzer::identify(QoStream* stream, const char* name) {
    // A wrong name is rejected before the stream is touched, so probeHeader keeps what an earlier
    // call left.
    if (name != nullptr && std::strcmp(name, kFormatName) != 0) return 0;
    if (stream->read(probeHeader.bytes.data(), TgaHeader::Size) != static_cast<std::int32_t>(TgaHeader::Size))
        return 0;
    probeHeader.applyDepthRule();
    if (!probeHeader.isWellFormed()) return 0;
    // The flag goes before the lookup and stays off in probeHeader, so newReader repeats the
    // lookup with the same key.
    probeHeader.dropRunLengthFlag();
    return findPixelKind(probeHeader.imageType(), probeHeader.bytesPerPixel(), probeHeader.packedBits()) != nullptr ? 1 : 0;
}

QoImageReader* TgaAnalyzer::newReader(QoStream* stream) {
    // The kind identify accepted, if it did: the reader opens no other.
    const PixelKind* kind = findPixelKind(probeHeader.imageType(), probeHeader.bytesPerPixel(), probeHeader.packedBits());
    TgaReader* reader = nullptr;
    switch (probeHeader.bytesPerPixel()) {
        case 1: reader = new (std::nothrow) TgaReader8(stream, this, kind); break;
        case 2: reader = new (std::nothrow) TgaReader16(stream, this, kind); break;
        case 3: reader = new (std::nothrow) TgaReader24(stream, this, kind); break;
        case 4: reader = new (std::nothrow) TgaReader32(stream, this, kind); break;
        // Handing back the registered reader here would give the host a second
        // owner of an object it already owns.
        default: return nullptr;
    }
    // A failed allocation stores null here too, so query then stops answering Orientation.
    currentReader = reader;
    return reader;
}

const char* TgaAnalyzer::formatName() { return kFormatName; }
const char* TgaAnalyzer::description() { return kDescription; }
const char* const* TgaAnalyzer::extensions() { return kExtensions; }
const char* TgaAnalyzer::copyright() { return kCopyright; }

std::int32_t TgaAnalyzer::query(std::uint32_t tag, QoOutWord* out) {
    if (tag == Orientation) {
        // The row order is reported only once the reader is open; before that out stays untouched.
        if (currentReader == nullptr || currentReader->state().opened == 0) return 0;
        *out = static_cast<QoOutWord>(currentReader->state().rowOrder);
        return 1;
    }
    return tag == PrivateTag16893 ? 1 : 0;
}

}  // namespace qotgard
