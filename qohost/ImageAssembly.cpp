#include "ImageAssembly.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "PixelConvert.h"
#include "ReaderHandle.h"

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
// (descriptor bit 4), and its alpha bytes are opaque for true-colour pixels
// below 32 bits (grey + alpha and colour maps with alpha carry the file's).
struct HeaderPeek {
    std::uint8_t descriptor = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t imageType = 0;
    bool opaqueFourthByte() const { return imageType % 8 == 2 && pixelDepth < 32; }
};

bool peekHeader(QoStream& stream, HeaderPeek& peek) {
    if (stream.open(0) == 0) return false;
    std::uint8_t header[18];
    const bool ok = stream.read(header, 18) == 18;
    stream.close();
    peek.descriptor = header[17];
    peek.pixelDepth = header[16];
    peek.imageType = header[2];
    return ok;
}

}  // namespace

bool assemble(QoFileAnalyzer& analyzer, QoStream& stream, const AssemblyOptions& options, RowSink& sink,
              std::string& error) {
    HeaderPeek peek;
    if (!peekHeader(stream, peek)) {
        error = "not a TGA file this module reads";
        return false;
    }
    ReaderHandle reader = openReader(analyzer, stream, error);
    if (!reader) return false;
    if (options.stamp) {
        const std::uint32_t zero = 0;
        if (reader->proposeTag(ImageWidth, &zero) != 1) {
            error = "the file has no postage stamp";
            return false;
        }
    }

    ImageDescription d;
    d.width = askInt(*reader, ImageWidth, 0);
    d.height = askInt(*reader, ImageLength, 0);
    d.mirrored = (peek.descriptor & 0x10) != 0;
    const std::uint32_t photometric = askInt(*reader, PhotometricInterpretation, 1);
    const std::uint32_t samples = askInt(*reader, SamplesPerPixel, 1);
    QoOutWord mapWord = 0;
    reader->getTag(ColorMap, &mapWord);
    const auto* map = reinterpret_cast<const std::uint8_t*>(mapWord);
    QoOutWord order = 0, stride = 0;
    d.bottomFirst = analyzer.query(Orientation, &order) == 1 && order == 2 &&
                    reader->getTag(BottomFirstStride, &stride) == 1;

    RowConverter convert;
    convert.width = d.width;
    convert.mirrored = d.mirrored;
    if (photometric == 2) {
        convert.input = InputKind::Rgba;
        if (samples == 4) {
            switch (askInt(*reader, ExtraSamples, 0)) {
                case 2: d.fileAlpha = AlphaMeaning::Straight; break;
                case 1: d.fileAlpha = AlphaMeaning::Premultiplied; break;
                default: d.fileAlpha = AlphaMeaning::Unspecified; break;
            }
        }
        d.layout = d.fileAlpha == AlphaMeaning::None ? Layout::Rgb : Layout::Rgba;
    } else if (photometric == 3 && map != nullptr) {
        convert.input = InputKind::Index;
        convert.setPalette(map);
        d.layout = options.expandPalette ? Layout::Rgb : Layout::Palette;
        if (d.layout == Layout::Palette) d.palette = convert.paletteRgb();
    } else {
        convert.input = InputKind::Grey;
        d.layout = Layout::Grey;
    }

    const std::uint32_t inBytes = photometric == 2 ? 4 : 1;
    const std::size_t inRow = std::size_t{d.width} * inBytes;
    std::vector<std::uint8_t> whole;  // rows delivered bottom row first, in delivery order
    std::vector<std::uint8_t> in(std::max<std::size_t>(inRow, 1));
    auto readRow = [&](std::uint32_t r, std::uint8_t* into) {
        if (reader->readScanline(static_cast<std::int32_t>(r), into) != 0) return true;
        error = "image data ends at row " + std::to_string(r);
        return false;
    };

    // Unspecified alpha that is zero everywhere was never meant as transparency;
    // finding out takes a first pass over the rows.
    bool opaque = d.fileAlpha == AlphaMeaning::None;
    if (d.fileAlpha == AlphaMeaning::Unspecified && !options.keepZeroAlpha) {
        bool anyAlpha = false;
        for (std::uint32_t r = 0; r < d.height && !anyAlpha; ++r) {
            if (!readRow(r, in.data())) return false;
            anyAlpha = anyNonZeroAlpha(in.data(), d.width);
        }
        opaque = !anyAlpha;
        if (opaque) d.layout = Layout::Rgb;
    }
    convert.premultiplied = d.fileAlpha == AlphaMeaning::Premultiplied;
    if (options.forceRgba) d.layout = Layout::Rgba;
    convert.output = d.layout;
    convert.forceOpaque = opaque;

    if (!sink.begin(d)) {
        error = "cannot write the output";
        return false;
    }
    // Rows the module delivers in their final form are decoded in place.
    const bool finalRows =
        !d.mirrored &&
        ((convert.input != InputKind::Rgba && (d.layout == Layout::Grey || d.layout == Layout::Palette)) ||
         (convert.input == InputKind::Rgba && d.layout == Layout::Rgba && !convert.premultiplied &&
          (!opaque || peek.opaqueFourthByte())));
    const bool inPlace = sink.rowPointer(0) != nullptr;
    // A streaming sink takes rows top row first only: rows delivered bottom
    // row first are held until the last one has come. The store grows with
    // the rows decoded, so a file whose data ends early costs little.
    const bool holdRows = d.bottomFirst && !inPlace;
    std::vector<std::uint8_t> out(std::max<std::size_t>(std::size_t{d.width} * channelsOf(d.layout), 1));
    for (std::uint32_t r = 0; r < d.height; ++r) {
        const std::uint32_t y = d.bottomFirst ? d.height - 1 - r : r;
        if (holdRows) {
            try {
                whole.resize(whole.size() + inRow);
            } catch (const std::bad_alloc&) {
                error = "not enough memory to hold its rows, which come bottom row first";
                return false;
            }
            if (!readRow(r, whole.data() + std::size_t{r} * inRow)) return false;
            continue;
        }
        std::uint8_t* target = sink.rowPointer(y);
        if (finalRows && target != nullptr) {
            if (!readRow(r, target)) return false;
            continue;
        }
        if (!readRow(r, in.data())) return false;
        convert.run(in.data(), target != nullptr ? target : out.data());
        if (target == nullptr && !sink.row(y, out.data())) {
            error = "cannot write the output";
            return false;
        }
    }
    for (std::uint32_t y = 0; y < d.height && holdRows; ++y) {
        convert.run(whole.data() + std::size_t{d.height - 1 - y} * inRow, out.data());
        if (!sink.row(y, out.data())) {
            error = "cannot write the output";
            return false;
        }
    }
    return true;
}

}  // namespace qohost
