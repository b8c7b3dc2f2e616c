// A minimal host: loads the module (the path given, or VORODID70_MODULE),
// reads a TGA file through it and prints "WIDTH HEIGHT SAMPLES ROWS", then
// the module's path.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <qotgard/host/QoFileAnalyzer.h>

namespace {

// Loads the module with dlopen and drives a whole read through it, with BytesStream serving the
// file from memory. main checks the name the library gives itself, opens the stream for identify
// and closes it again; then the reader opens it and hands out tags and rows. The exit status is 2
// without a file argument and 1 when a step up to opening the reader fails.
class BytesStream final : public QoStream {
public:
    explicit BytesStream(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    std::int32_t open(std::int32_t) override { position_ = 0; return 1; }
    std::int32_t auxQuery() override { return 1; }
    std::int32_t read(void* buffer, std::int32_t count) override {
        // A seek may leave the position past the end; returning here keeps the subtraction below
        // from wrapping.
        if (count <= 0 || position_ >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(std::size_t(count), bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return std::int32_t(n);
    }
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override {
        const long long base = origin == 0 ? 0 : origin == 1 ? (long long)position_ : (long long)bytes_.size();
        // From the start, the offset counts as unsigned, so -2147483648 means 2147483648. Other
        // origins take it as signed, and a target before the start becomes 0.
        const long long to = origin == 0 ? (long long)std::uint32_t(offset) : base + offset;
        position_ = std::size_t(std::max(0LL, to));
        return std::int32_t(position_);
    }
    void auxNotify() override {}
    void close() override {}
    std::int32_t tell() override { return std::int32_t(position_); }

private:
    std::vector<char> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* modulePath = argc > 2 ? argv[2] : VORODID70_MODULE;
    void* library = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) { std::fprintf(stderr, "%s\n", dlerror()); return 1; }
    auto identify = reinterpret_cast<QoModuleIdentifyFn>(dlsym(library, "moduleIdentify"));
    auto factory = reinterpret_cast<QoNewFileAnalyzerFn>(dlsym(library, "newQoFileAnalyzer"));
    if (identify == nullptr || factory == nullptr || std::strcmp(identify(1), "QO Image File Reader") != 0) return 1;

    std::ifstream file(argv[1], std::ios::binary);
    BytesStream stream(std::vector<char>(std::istreambuf_iterator<char>(file), {}));
    std::unique_ptr<QoFileAnalyzer> analyzer(factory());
    stream.open(0);
    const bool isTga = analyzer->identify(&stream, "TGA") == 1;
    stream.close();
    if (!isTga) return 1;
    std::unique_ptr<QoImageReader> reader(analyzer->newReader(&stream));
    if (!reader || reader->open(0) != 1) return 1;
    QoOutWord width = 0, height = 0, samples = 0;
    reader->getTag(ImageWidth, &width);
    reader->getTag(ImageLength, &height);
    reader->getTag(SamplesPerPixel, &samples);
    // Room for four bytes a pixel, whatever the sample count says.
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    std::uint32_t rows = 0;
    while (rows < height && reader->readScanline(std::int32_t(rows), row.data()) != 0) ++rows;
    reader->close();
    // Fewer rows than the height means a row failed. The status is still 0, so the caller must
    // compare the two numbers.
    std::printf("%u %u %u %u\n%s\n", unsigned(width), unsigned(height), unsigned(samples), unsigned(rows), modulePath);
    return 0;
}
