// The reference host's image assembly over the input as a file.
#include "MemoryStream.h"
#include "ImageAssembly.h"
#include "tga/TgaAnalyzer.h"

namespace {

// Keeps only the sizes, so that large images cost no memory.
class NullSink final : public qohost::RowSink {
public:
    bool begin(const qohost::ImageDescription& d) override {
        width = d.width;
        channels = qohost::channelsOf(d.layout);
        return std::uint64_t{d.width} * d.height <= (1u << 20);  // keeps each input quick
    }
    bool row(std::uint32_t, const std::uint8_t* p) override {
        for (std::uint32_t i = 0; i < width * channels; i += 97) sum += p[i];
        return true;
    }
    std::uint32_t width = 0, channels = 0;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    qohost::AssemblyOptions options;
    options.stamp = data[0] & 1;
    options.keepZeroAlpha = data[0] & 2;
    options.expandPalette = data[0] & 4;
    options.forceRgba = data[0] & 8;
    qohost::MemoryStream stream(data + 1, size - 1);
    TgaAnalyzer analyzer;
    NullSink sink;
    qohost::HostError error;
    qohost::assemble(analyzer, stream, options, sink, error);
    return 0;
}
