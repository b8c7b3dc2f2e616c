#include "ImageAssembly.h"

#include <algorithm>
#include <cstring>

#include "PixelConvert.h"
#include "ReaderHandle.h"
#include "RowStore.h"

namespace qohost {

unsigned channelsOf(Layout layout) {
    switch (layout) {
        case Layout::Grey:
        case Layout::Palette: return 1;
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

// Header bytes the host reads itself: the module ignores right-to-left rows
// (descriptor bit 4), and its alpha bytes are opaque below 32 bits per pixel.
struct HeaderPeek {
    std::uint8_t descriptor = 0;
    std::uint8_t pixelDepth = 0;
};

bool peekHeader(QoStream& stream, HeaderPeek& peek) {
    if (stream.open(0) == 0) return false;
    std::uint8_t header[18];
    const bool ok = stream.read(header, 18) == 18;
    stream.close();
    peek.descriptor = header[17];
    peek.pixelDepth = header[16];
    return ok;
}

// What the image is, and how module rows become output rows.
struct Described {
    ImageDescription image;
    RowConverter convert;
    std::uint32_t inBytes = 1;  // per pixel of a module row
    std::uint8_t pixelDepth = 0;
};

HostError describe(QoFileAnalyzer& analyzer, QoImageReader& reader, const HeaderPeek& peek,
                   const AssemblyOptions& options, Described& out) {
    if (options.stamp) {
        const std::uint32_t zero = 0;
        if (reader.proposeTag(ImageWidth, &zero) != 1) return hostError(Cause::NoStamp);
    }
    ImageDescription& d = out.image;
    RowConverter& convert = out.convert;
    d.width = askInt(reader, ImageWidth, 0);
    d.height = askInt(reader, ImageLength, 0);
    d.mirrored = (peek.descriptor & 0x10) != 0;
    out.pixelDepth = peek.pixelDepth;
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
    if (photometric == 2) {
        convert.input = InputKind::Rgba;
        if (samples == 4) {
            switch (askInt(reader, ExtraSamples, 0)) {
                case 2: d.fileAlpha = AlphaMeaning::Straight; break;
                case 1: d.fileAlpha = AlphaMeaning::Premultiplied; break;
                default: d.fileAlpha = AlphaMeaning::Unspecified; break;
            }
        }
        d.layout = d.fileAlpha == AlphaMeaning::None ? Layout::Rgb : Layout::Rgba;
        out.inBytes = 4;
    } else if (photometric == 3 && map != nullptr) {
        convert.input = InputKind::Index;
        convert.setPalette(map);
        d.layout = options.expandPalette ? Layout::Rgb : Layout::Palette;
        if (d.layout == Layout::Palette) d.palette = convert.paletteRgb();
    } else {
        convert.input = InputKind::Grey;
        d.layout = Layout::Grey;
    }
    convert.premultiplied = d.fileAlpha == AlphaMeaning::Premultiplied;
    return {};
}

HostError readRow(QoImageReader& reader, std::uint32_t r, std::uint8_t* into) {
    if (reader.readScanline(static_cast<std::int32_t>(r), into) != 0) return {};
    return hostError(Cause::DataEnds, std::to_string(r));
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
    p.opaque = image.fileAlpha == AlphaMeaning::None;
    if (image.fileAlpha == AlphaMeaning::Unspecified && !options.keepZeroAlpha) {
        bool anyAlpha = false;
        for (std::uint32_t r = 0; r < image.height && !anyAlpha; ++r) {
            if (HostError e = readRow(reader, r, scratch.data())) return e;
            anyAlpha = anyNonZeroAlpha(scratch.data(), image.width);
        }
        p.opaque = !anyAlpha;
        if (p.opaque) image.layout = Layout::Rgb;
    }
    if (options.forceRgba) image.layout = Layout::Rgba;
    d.convert.output = image.layout;
    d.convert.forceOpaque = p.opaque;

    const bool inPlace = sink.holdsWholeImage();
    const bool finalRows =
        !image.mirrored &&
        ((d.convert.input != InputKind::Rgba && (image.layout == Layout::Grey || image.layout == Layout::Palette)) ||
         (d.convert.input == InputKind::Rgba && image.layout == Layout::Rgba && !d.convert.premultiplied &&
          (!p.opaque || d.pixelDepth < 32)));
    if (image.bottomFirst && !inPlace) p.route = Route::Held;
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
        if (HostError e = readRow(reader, r, scratch.data())) return e;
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
            if (HostError e = readRow(reader, r, target)) return e;
            continue;
        }
        if (HostError e = readRow(reader, r, scratch.data())) return e;
        d.convert.run(scratch.data(), target != nullptr ? target : out.data());
        if (target == nullptr && !sink.row(y, out.data())) return sink.failure();
    }
    return {};
}

}  // namespace

bool assemble(QoFileAnalyzer& analyzer, QoStream& stream, const AssemblyOptions& options, RowSink& sink,
              HostError& error) {
    HeaderPeek peek;
    if (!peekHeader(stream, peek)) {
        error = hostError(Cause::NotTga);
        return false;
    }
    ReaderHandle reader = openReader(analyzer, stream, error);
    if (!reader) return false;
    Described d;
    if ((error = describe(analyzer, *reader, peek, options, d))) return false;
    std::vector<std::uint8_t> scratch(std::max<std::size_t>(std::size_t{d.image.width} * d.inBytes, 1));
    RowPlan p;
    if ((error = plan(*reader, options, sink, d, p, scratch))) return false;
    if ((error = pump(*reader, options, sink, d, p, scratch))) return false;
    return true;
}

}  // namespace qohost
