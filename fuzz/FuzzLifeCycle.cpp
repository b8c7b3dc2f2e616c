// The whole life cycle over the input as a file.
#include <memory>
#include <vector>

#include "MemoryStream.h"
#include "host/QoFileAnalyzer.h"
#include "reader/TgaReader.h"
#include "analyzer/TgaAnalyzer.h"

namespace {

constexpr std::uint32_t kTags[] = {0,   255, 256, 257, 258, 259, 260, 261, 262,   274,   277,   320,   338,
                                   339, 16650, 16888, 16891, 16892, 16893, 16901, 40000, 0xFFFFFFFF};
constexpr std::int32_t kRowCap = 2048;           // keeps each input quick
constexpr std::uint64_t kImageCap = 64u << 20;   // readImage destinations up to 64 MiB

// Output bytes per pixel by the host contract: one sample of 8 bits is one
// byte, anything else is a 4-byte pixel.
std::uint64_t outputBytesPerPixel(QoImageReader& reader) {
    QoOutWord samples = 0;
    reader.getTag(SamplesPerPixel, &samples);
    return samples == 1 ? 1 : 4;
}

void readAll(QoImageReader& reader) {
    QoOutWord w = 0;
    for (std::uint32_t tag : kTags) reader.getTag(tag, &w);
    reader.getTag(ImageWidth, &w);
    const auto width = static_cast<std::uint32_t>(w);
    reader.getTag(ImageLength, &w);
    const auto height = static_cast<std::int32_t>(w);
    const std::uint64_t p = outputBytesPerPixel(reader);
    // Destinations of exactly the documented size, so that overruns are caught.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * p));
    for (std::int32_t r = 0; r < std::min(height, kRowCap); ++r)
        if (reader.readScanline(r, row.data()) == 0) break;
    const auto& st = static_cast<qotgard::TgaReader&>(reader).state();
    if (height > 0 && height <= kRowCap) {
        const std::uint64_t size = std::uint64_t(height - 1) * std::uint64_t(st.outputStride) + width * p;
        if (size <= kImageCap) {
            std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
            reader.readImage(0, image.data());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qohost::MemoryStream stream(data, size);
    qotgard::TgaAnalyzer analyzer;
    QoOutWord w = 0;
    analyzer.query(Orientation, &w);
    if (analyzer.identify(&stream, "TGA") != 1) return 0;
    std::unique_ptr<QoImageReader> reader(analyzer.newReader(&stream));
    if (!reader) return 0;
    if (reader->open(0) == 1) {
        analyzer.query(Orientation, &w);
        readAll(*reader);
        const std::uint32_t zero = 0, wide = 0xFFFFFFFF;
        if (reader->proposeTag(ImageWidth, &zero) == 1) readAll(*reader);
        reader->proposeTag(ImageWidth, &wide);
        readAll(*reader);
        reader->close();
        if (reader->open(0) == 1) readAll(*reader);
    }
    return 0;  // the reader is destroyed without a close
}
