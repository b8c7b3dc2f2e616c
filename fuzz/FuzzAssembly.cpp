// The reference host's image assembly over the input as a file. The first
// byte chooses the options and the sink; the rest is the file.
#include <vector>

#include "ImageAssembly.h"
#include <qotgard/host/kit/MemoryStream.h>
#include "analyzer/TgaAnalyzer.h"

namespace {

constexpr std::uint64_t kPixelCap = 1u << 20;  // keeps each input quick

// Takes rows one by one, as a streaming writer does; keeps only a checksum.
class StreamingSink final : public qohost::RowSink {
public:
    bool begin(const qohost::ImageDescription& d) override {
        rowBytes = d.width * qohost::channelsOf(d.layout);
        return std::uint64_t{d.width} * d.height <= kPixelCap;
    }
    bool row(std::uint32_t, const std::uint8_t* p) override {
        for (std::uint32_t i = 0; i < rowBytes; i += 97) sum += p[i];
        return true;
    }
    std::uint32_t rowBytes = 0;
    unsigned sum = 0;
};

// Holds the whole image and lets the assembly write rows in place, in a
// buffer of exactly the image's size, so that any write past it is seen.
class InPlaceSink final : public qohost::RowSink {
public:
    bool begin(const qohost::ImageDescription& d) override {
        if (std::uint64_t{d.width} * d.height > kPixelCap) return false;
        rowBytes = std::size_t{d.width} * qohost::channelsOf(d.layout);
        pixels.assign(rowBytes * d.height, 0);
        return true;
    }
    bool row(std::uint32_t y, const std::uint8_t* p) override {
        std::copy(p, p + rowBytes, pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
        return true;
    }
    bool holdsWholeImage() const override { return true; }
    std::uint8_t* rowPointer(std::uint32_t y) override { return pixels.data() + rowBytes * y; }
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    qohost::AssemblyOptions options;
    options.stamp = data[0] & 1;
    options.keepZeroAlpha = data[0] & 2;
    options.expandPalette = data[0] & 4;
    options.forceRgba = data[0] & 8;
    // auto, keep, opaque (and auto again).
    options.alpha = (data[0] >> 5 & 3) == 1 ? qohost::AlphaPolicy::Keep
                    : (data[0] >> 5 & 3) == 2 ? qohost::AlphaPolicy::Opaque
                                              : qohost::AlphaPolicy::Auto;
    qohost::MemoryStream stream(data + 1, size - 1);
    qotgard::TgaAnalyzer analyzer;
    qohost::HostError error;
    if (data[0] & 16) {
        InPlaceSink sink;
        qohost::assemble(analyzer, stream, options, sink, error);
    } else {
        StreamingSink sink;
        qohost::assemble(analyzer, stream, options, sink, error);
    }
    return 0;
}
