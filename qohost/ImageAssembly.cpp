#include "ImageAssembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <qotgard/host/kit/TgaRecords.h>

#include "PixelConvert.h"
#include "ReaderHandle.h"
#include "RowStore.h"
#include "TextEscape.h"

namespace qohost {

unsigned channelsOf(Layout layout) {
    switch (layout) {
        case Layout::Grey:
        case Layout::Palette: return 1;
        case Layout::GreyAlpha: return 2;
        case Layout::Rgb: return 3;
        case Layout::Rgba: return 4;
    }
    return 1;
}

bool ImageBuffer::begin(const ImageDescription& d) {
    description = d;
    const std::size_t n = std::size_t{d.width} * d.height * channelsOf(d.layout);
    if (!reuse || pixels.size() != n) pixels.assign(n, 0);
    return true;
}

bool ImageBuffer::row(std::uint32_t y, const std::uint8_t* p) {
    const std::size_t rowBytes = std::size_t{description.width} * channelsOf(description.layout);
    std::memcpy(pixels.data() + y * rowBytes, p, rowBytes);
    return true;
}

std::uint8_t* ImageBuffer::rowPointer(std::uint32_t y) {
    return pixels.data() + std::size_t{y} * description.width * channelsOf(description.layout);
}

namespace {

std::string textField(const std::string& s) {
    // Control characters other than line feeds do not belong in PNG text:
    // those below 0x20, DEL, and 0x80 to 0x9F, as bytes of Latin-1 text or
    // as characters of UTF-8 text, whichever the field is.
    const bool utf8 = validUtf8(s);
    std::string out;
    for (std::size_t k = 0; k < s.size();) {
        char32_t cp = static_cast<unsigned char>(s[k]);
        const std::size_t n = utf8 ? utf8Length(s, k, &cp) : 1;
        const bool control = (cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp < 0xA0);
        if (control) out += ' ';
        else out.append(s, k, n);
        k += n;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Latin-1 text whose blanked bytes leave valid UTF-8 would be read as
    // other characters: said in UTF-8 instead, the same characters.
    if (!utf8 && wideUtf8(out)) {
        std::string latin1;
        latin1.swap(out);
        for (const char c : latin1) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) out += c;
            else out += static_cast<char>(0xC0 | b >> 6), out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

ImageMetadata metadataOf(const TgaRecords& r) {
    ImageMetadata m;
    auto add = [&](const char* keyword, const std::string& text) {
        const std::string t = textField(text);
        if (!t.empty()) m.texts.emplace_back(keyword, t);
    };
    // Writers that copy a C string into the field pad it after its end.
    add("Title", r.imageId.substr(0, r.imageId.find('\0')));
    if (!r.extension) return m;
    const TgaExtensionRecord& e = *r.extension;
    if (e.gammaNumerator != 0 && e.gammaDenominator != 0) m.gamma = static_cast<double>(e.gammaNumerator) / e.gammaDenominator;
    m.pixelAspect = pixelAspect(r);
    add("Author", e.authorName);
    std::string comment;
    const std::vector<std::string> lines = commentLines(e);
    for (std::size_t i = 0; i < lines.size(); ++i) comment += (i == 0 ? "" : "\n") + lines[i];
    add("Comment", comment);
    add("Software", softwareText(e));
    if (e.date) add("Creation Time", dateText(*e.date));
    return m;
}

// What the image is, and how module rows become output rows.
struct Described {
    ImageDescription image;
    RowConverter convert;
    std::uint32_t inBytes = 1;  // per pixel of a module row
    std::uint8_t pixelDepth = 0;
    bool opaqueFourthByte = false;
    // The top bit of 16-bit pixels taken on --alpha keep alone: clear
    // everywhere, it was never alpha, as unspecified alpha that is all zero.
    bool keptAttributeBit = false;
    bool stamp = false;  // the rows are the postage stamp's
};

}  // namespace

bool headerAlphaBitsSayAlpha(const TgaRecords& records) {
    const std::uint8_t bits = records.header ? records.header->alphaBits() : 0;
    return !records.extension && bits != 0 && bits != 8;
}

namespace {

// What a 16-bit pixel's top (attribute) bit is: alpha where the extension
// area says alpha (premultiplied or not: with alpha 0 or full the colours are
// the same). One alpha bit in the header alone is not enough: a test suite
// (image-rs) and Pillow take such pixels as opaque, and writers leave the
// bit set or clear at random.
AlphaMeaning attributeBitMeaning(const TgaRecords& records) {
    const std::uint8_t type = records.extension ? records.extension->attributesType : 0;
    return type == 3 || type == 4 ? AlphaMeaning::Straight : AlphaMeaning::None;
}

HostError describe(QoFileAnalyzer& analyzer, QoImageReader& reader, const TgaRecords& records,
                   const AssemblyOptions& options, Described& out) {
    const TgaHeaderRecord& header = *records.header;
    if (options.stamp) {
        // The module reads a stamp it finds no bytes for as 0 x 0, or as none
        // where its offset wraps: either way the file is what ends too soon.
        if (const auto at = stampPastEnd(records))
            return hostError(Cause::CutShort, "the postage stamp at offset " + std::to_string(*at) + " lies past its end (" +
                                                  std::to_string(records.fileSize) + " bytes)");
        const std::uint32_t zero = 0;
        if (reader.proposeTag(ImageWidth, &zero) != 1) return hostError(Cause::NoStamp);
    }
    out.stamp = options.stamp;
    ImageDescription& d = out.image;
    RowConverter& convert = out.convert;
    d.width = askInt(reader, ImageWidth, 0);
    d.height = askInt(reader, ImageLength, 0);
    if (d.width == 0 || d.height == 0)
        return hostError(Cause::NoPixels, std::string(options.stamp ? "a postage stamp of " : "") + std::to_string(d.width) +
                                              " x " + std::to_string(d.height));
    d.mirrored = header.rightToLeft();
    out.pixelDepth = header.pixelDepth;
    // The module fills the fourth byte of true-colour pixels below 32 bits;
    // grey + alpha and colour maps with alpha carry the file's alpha there.
    out.opaqueFourthByte = header.baseType() == 2 && header.pixelDepth < 32;
    if (!options.strip) d.metadata = metadataOf(records);
    const std::uint32_t photometric = askInt(reader, PhotometricInterpretation, 1);
    const std::uint32_t samples = askInt(reader, SamplesPerPixel, 1);
    QoOutWord mapWord = 0;
    reader.getTag(ColorMap, &mapWord);
    const auto* map = reinterpret_cast<const std::uint8_t*>(mapWord);
    QoOutWord order = 0, stride = 0;
    d.bottomFirst = analyzer.query(Orientation, &order) == 1 && order == 2 &&
                    reader.getTag(BottomFirstStride, &stride) == 1;

    convert.width = d.width;
    convert.mirrored = d.mirrored;
    // A grey file of two bytes a pixel (15 to 23 bits) comes as R = G = B
    // with alpha, tagged like a 32-bit image.
    const bool greyAlpha = header.baseType() == 3 && header.bytesPerPixel() == 2;
    // Pixels whose fourth byte the file gives: 32-bit ones, grey with alpha,
    // and indices into a map of 32-bit entries.
    const bool fourthByteStored = header.bytesPerPixel() == 4 || greyAlpha ||
                                  (header.baseType() == 1 && header.colorMapEntrySize == 32);
    if (photometric == 2) {
        convert.input = InputKind::Rgba;
        out.inBytes = 4;
        if (samples == 4) {
            switch (askInt(reader, ExtraSamples, 0)) {
                case 2: d.fileAlpha = AlphaMeaning::Straight; break;
                case 1: d.fileAlpha = AlphaMeaning::Premultiplied; break;
                default: d.fileAlpha = AlphaMeaning::Unspecified; break;
            }
        }
        if (header.pixelDepth == 16 && header.baseType() == 2 && options.alpha != AlphaPolicy::Opaque) {
            // 16-bit pixels: the module gives their top bit as alpha when
            // asked. 15-bit ones have none: the bit is padding, left clear.
            AlphaMeaning bit = attributeBitMeaning(records);
            if (options.alpha == AlphaPolicy::Keep && bit == AlphaMeaning::None) bit = AlphaMeaning::Unspecified;
            const std::uint32_t on = 1;
            if (bit != AlphaMeaning::None && reader.proposeTag(AttributeBitAlpha, &on) == 1) {
                d.fileAlpha = bit;
                out.opaqueFourthByte = false;
                out.keptAttributeBit = bit == AlphaMeaning::Unspecified;
            }
        }
        if (options.alpha == AlphaPolicy::Keep && d.fileAlpha == AlphaMeaning::None && fourthByteStored)
            d.fileAlpha = AlphaMeaning::Unspecified;
        // Kept unless it is zero everywhere. No alpha bits: no alpha.
        if (d.fileAlpha == AlphaMeaning::None && headerAlphaBitsSayAlpha(records) && fourthByteStored)
            d.fileAlpha = AlphaMeaning::Unspecified;
        const bool alpha = d.fileAlpha != AlphaMeaning::None;
        d.layout = greyAlpha ? (alpha ? Layout::GreyAlpha : Layout::Grey) : (alpha ? Layout::Rgba : Layout::Rgb);
    } else if (photometric == 3 && map != nullptr) {
        convert.input = InputKind::Index;
        convert.setPalette(map);
        d.layout = options.expandPalette ? Layout::Rgb : Layout::Palette;
        if (d.layout == Layout::Palette) {
            d.palette = convert.paletteRgb();
            const unsigned entries = std::clamp(unsigned{header.colorMapFirstEntry} + header.colorMapLength, 1u, 256u);
            d.palette.resize(std::size_t{entries} * 3);
        }
    } else {
        convert.input = InputKind::Grey;
        d.layout = Layout::Grey;
    }
    convert.premultiplied = d.fileAlpha == AlphaMeaning::Premultiplied;
    return {};
}

HostError readRow(QoImageReader& reader, const Described& d, std::uint32_t r, std::uint8_t* into) {
    if (reader.readScanline(static_cast<std::int32_t>(r), into) != 0) return {};
    return hostError(Cause::DataEnds, std::string(d.stamp ? "stamp" : "image") + " data ends at row " + std::to_string(r) + " of " +
                                          std::to_string(d.image.height));
}

// How the rows travel from the module to the sink.
enum class Route {
    Final,      // decoded straight into the sink's rows: they are already in their output form
    Converted,  // decoded into a scratch row, converted into the sink's rows or handed to row()
    Held,       // delivered bottom row first to a sink that takes rows top first: held, then handed out
};

struct RowPlan {
    Route route = Route::Converted;
    bool opaque = false;
};

HostError plan(QoImageReader& reader, const AssemblyOptions& options, RowSink& sink, Described& d, RowPlan& p,
               std::vector<std::uint8_t>& scratch) {
    ImageDescription& image = d.image;
    // Unspecified alpha that is zero everywhere was never meant as
    // transparency; finding out takes a first pass over the rows.
    p.opaque = image.fileAlpha == AlphaMeaning::None || options.alpha == AlphaPolicy::Opaque;
    if (image.fileAlpha == AlphaMeaning::Unspecified && (options.alpha == AlphaPolicy::Auto || d.keptAttributeBit) &&
        !options.keepZeroAlpha) {
        bool anyAlpha = false;
        for (std::uint32_t r = 0; r < image.height && !anyAlpha; ++r) {
            if (HostError e = readRow(reader, d, r, scratch.data())) return e;
            anyAlpha = anyNonZeroAlpha(scratch.data(), image.width);
        }
        p.opaque = !anyAlpha;
    }
    if (p.opaque && image.layout == Layout::Rgba) image.layout = Layout::Rgb;
    if (p.opaque && image.layout == Layout::GreyAlpha) image.layout = Layout::Grey;
    // Indices past the colour map read as black; the palette then needs
    // entries for them too, which takes a first pass.
    if (image.layout == Layout::Palette) {
        std::size_t entries = image.palette.size() / 3;
        for (std::uint32_t r = 0; r < image.height && entries < 256; ++r) {
            if (HostError e = readRow(reader, d, r, scratch.data())) return e;
            for (std::uint32_t x = 0; x < image.width; ++x) entries = std::max<std::size_t>(entries, scratch[x] + 1u);
        }
        image.palette.resize(entries * 3, 0);
    }
    if (options.forceRgba) image.layout = Layout::Rgba;
    d.convert.output = image.layout;
    d.convert.forceOpaque = p.opaque;

    const bool inPlace = sink.holdsWholeImage();
    const bool finalRows =
        !image.mirrored &&
        ((d.convert.input != InputKind::Rgba && (image.layout == Layout::Grey || image.layout == Layout::Palette)) ||
         (d.convert.input == InputKind::Rgba && image.layout == Layout::Rgba && !d.convert.premultiplied &&
          (!p.opaque || d.opaqueFourthByte)));
    if (image.bottomFirst && !inPlace) p.route = sink.takeRowsBottomFirst(image) ? Route::Converted : Route::Held;
    else if (finalRows && inPlace) p.route = Route::Final;
    else p.route = Route::Converted;
    return {};
}

HostError pumpHeld(QoImageReader& reader, const AssemblyOptions& options, RowSink& sink, const Described& d,
                   std::vector<std::uint8_t>& scratch) {
    const ImageDescription& image = d.image;
    const std::size_t outRow = std::size_t{image.width} * channelsOf(image.layout);
    MemoryBudget fallback;
    RowStore store;
    if (HostError e = store.reserve(image.height, outRow, options.budget ? *options.budget : fallback)) return e;
    for (std::uint32_t r = 0; r < image.height; ++r) {
        if (HostError e = readRow(reader, d, r, scratch.data())) return e;
        d.convert.run(scratch.data(), store.slot(r));
        if (HostError e = store.put(r)) return e;
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        HostError e;
        const std::uint8_t* row = store.back(y, e);
        if (row == nullptr) return e;
        if (!sink.row(y, row)) return sink.failure();
    }
    return {};
}

HostError pump(QoImageReader& reader, const AssemblyOptions& options, RowSink& sink, const Described& d,
               const RowPlan& p, std::vector<std::uint8_t>& scratch) {
    if (!sink.begin(d.image)) return sink.failure();
    if (p.route == Route::Held) return pumpHeld(reader, options, sink, d, scratch);
    const ImageDescription& image = d.image;
    std::vector<std::uint8_t> out(std::max<std::size_t>(std::size_t{image.width} * channelsOf(image.layout), 1));
    for (std::uint32_t r = 0; r < image.height; ++r) {
        const std::uint32_t y = image.bottomFirst ? image.height - 1 - r : r;
        std::uint8_t* target = sink.rowPointer(y);
        if (p.route == Route::Final) {
            if (HostError e = readRow(reader, d, r, target)) return e;
            continue;
        }
        if (HostError e = readRow(reader, d, r, scratch.data())) return e;
        std::uint8_t* const space = target != nullptr ? nullptr : sink.nextRowSpace(y);
        std::uint8_t* const rowOut = target != nullptr ? target : space != nullptr ? space : out.data();
        d.convert.run(scratch.data(), rowOut);
        if (target == nullptr && !sink.row(y, rowOut)) return sink.failure();
    }
    return {};
}

}  // namespace

bool assemble(QoFileAnalyzer& analyzer, QoStream& stream, const AssemblyOptions& options, RowSink& sink,
              HostError& error) {
    const std::optional<TgaRecords> records = readTgaRecords(stream);
    ReaderHandle reader = openReader(analyzer, stream, error);
    if (!reader) return false;
    // The module has read a header; not reading it here means the file changed.
    if (!records || !records->header) {
        error = hostError(Cause::CannotReadInput, "its header could not be read again");
        return false;
    }
    Described d;
    if ((error = describe(analyzer, *reader, *records, options, d))) return false;
    std::vector<std::uint8_t> scratch(std::max<std::size_t>(std::size_t{d.image.width} * d.inBytes, 1));
    RowPlan p;
    if ((error = plan(*reader, options, sink, d, p, scratch))) return false;
    if ((error = pump(*reader, options, sink, d, p, scratch))) return false;
    return true;
}

}  // namespace qohost
