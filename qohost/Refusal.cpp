#include "Refusal.h"

namespace qohost {

namespace {

std::string n(unsigned v) { return std::to_string(v); }

bool tgaImageType(std::uint8_t t) {
    switch (t) {
        case 0: case 1: case 2: case 3: case 9: case 10: case 11: case 32: case 33: return true;
        default: return false;
    }
}

// Files of other formats often carry a .tga name by mistake: their first
// bytes, read as a TGA header, say which format they are.
const char* otherFormat(const TgaHeaderRecord& h) {
    const std::uint8_t b[4] = {h.idLength, h.colorMapType, h.imageType, static_cast<std::uint8_t>(h.colorMapFirstEntry)};
    auto starts = [&](const char* s) {
        for (int i = 0; s[i] != 0; ++i)
            if (b[i] != static_cast<std::uint8_t>(s[i])) return false;
        return true;
    };
    if (starts("\x89PNG")) return "a PNG image";
    if (starts("\xFF\xD8\xFF")) return "a JPEG image";
    if (starts("GIF8")) return "a GIF image";
    if (starts("BM")) return "a BMP image";
    if (starts("II*") || (starts("MM") && b[2] == 0 && b[3] == '*')) return "a TIFF image";
    if (starts("RIFF")) return "a RIFF file (such as WebP)";
    if (starts("qoif")) return "a QOI image";
    if (starts("8BPS")) return "a Photoshop image";
    return nullptr;
}

}  // namespace

std::string kindWords(const TgaHeaderRecord& h) {
    std::string kind;
    switch (h.baseType()) {
        case 1: kind = "colour-mapped"; break;
        case 2: kind = "true-colour"; break;
        case 3: kind = "grey"; break;
        default: kind = "type " + n(h.imageType); break;
    }
    return n(h.pixelDepth) + "-bit " + kind + " image" + (h.runLength() ? ", run-length" : "");
}

HostError refusalFromRecords(const std::optional<TgaRecords>& records) {
    if (!records) return hostError(Cause::CannotReadInput);
    const TgaRecords& r = *records;
    if (!r.header) return hostError(Cause::NotTga, "shorter than the 18-byte TGA header");
    const TgaHeaderRecord& h = *r.header;
    if (const char* other = otherFormat(h)) return hostError(Cause::NotTga, std::string("it is ") + other);
    if (h.colorMapType > 1) return hostError(Cause::NotTga, "colour-map type " + n(h.colorMapType) + " (TGA has 0 and 1)");
    if (!tgaImageType(h.imageType)) return hostError(Cause::NotTga, "image type " + n(h.imageType) + " is not a TGA image type");
    if (h.pixelDepth == 0 && h.imageType != 0) return hostError(Cause::NotTga, "a pixel depth of 0 bits");
    if (h.imageType == 0) return hostError(Cause::UnsupportedKind, "image type 0, which holds no image");
    if (h.imageType >= 32) return hostError(Cause::UnsupportedKind, "Huffman and delta compressed image (type " + n(h.imageType) + ")");
    if ((h.descriptor & 0xC0) != 0) return hostError(Cause::UnsupportedKind, "interleaved rows");
    // Bilevel grey is read uncompressed only: no run-length form of it is known.
    if (h.pixelDepth == 1 && !h.packedBits()) return hostError(Cause::UnsupportedKind, kindWords(h));
    // The module reads pixels in whole bytes (15 bits as two, then bits / 8):
    // 9 to 14-bit indices and grey as 8, 17 to 23 bits as 16, and so on.
    const std::uint32_t bpp = h.packedBits() ? 1 : h.bytesPerPixel();
    if (bpp > 4) return hostError(Cause::UnsupportedKind, n(h.pixelDepth) + " bits per pixel (more than 39)");
    const std::uint8_t base = h.baseType();
    if (base == 1 && bpp > 1)
        return hostError(Cause::UnsupportedKind, "colour-mapped image with " + n(h.pixelDepth) + "-bit indices (more than 14)");
    const bool depthFits = base == 1 ? bpp == 1 : base == 3 ? bpp == 1 || bpp == 2 : bpp >= 2;
    if (!depthFits) return hostError(Cause::UnsupportedKind, kindWords(h));
    // The module opens no file whose header says a colour map follows and gives it no entries.
    if (h.colorMapType == 1 && h.colorMapLength == 0) return hostError(Cause::BadColourMap, "it has no entries");
    if (h.colorMapType == 1 && h.colorMapLength != 0) {
        const unsigned e = h.colorMapEntrySize;
        if (e != 8 && e != 15 && e != 16 && e != 24 && e != 32)
            return hostError(Cause::BadColourMap, "entries of " + n(e) + (e == 1 ? " bit" : " bits"));
        if (18 + std::uint64_t{h.idLength} + h.colorMapBytes() > r.fileSize)
            return hostError(Cause::BadColourMap, "it runs past the end of the file");
    }
    if (h.width == 0 || h.height == 0) return hostError(Cause::NoPixels, n(h.width) + " x " + n(h.height));
    if (18 + std::uint64_t{h.idLength} > r.fileSize) return hostError(Cause::CutShort, "the Image ID runs past the end");
    if (h.dataStart() >= r.fileSize) return hostError(Cause::DataEnds, "image data ends at row 0 of " + n(h.height));
    if (!h.runLength()) {
        const std::uint64_t rowBytes = h.rowBytes();
        const std::uint64_t have = r.fileSize > h.dataStart() ? r.fileSize - h.dataStart() : 0;
        if (have / rowBytes < h.height)
            return hostError(Cause::DataEnds,
                             "image data ends at row " + n(static_cast<unsigned>(have / rowBytes)) + " of " + n(h.height));
    }
    return {};
}

HostError refusal(const std::optional<TgaRecords>& records, Cause moduleSaid) {
    if (HostError e = refusalFromRecords(records)) return e;
    const TgaHeaderRecord& h = *records->header;
    if (h.colorMapType == 1 && h.colorMapLength != 0)
        return hostError(Cause::BadColourMap, "the module does not read " + n(h.colorMapLength) + " entries of " +
                                                  n(h.colorMapEntrySize) + " bits from entry " + n(h.colorMapFirstEntry));
    if (moduleSaid == Cause::NotTga) return hostError(Cause::UnsupportedKind, kindWords(h));
    return hostError(moduleSaid);
}

}  // namespace qohost
