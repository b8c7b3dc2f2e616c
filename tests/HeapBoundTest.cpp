// The module's heap stays within the read window, the palette and the
// extension copy, whatever the image size. The global allocation operators
// are replaced here to measure it, so this test is a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "reader/TgaReaderVariants.h"
#include "support/TgaBuilder.h"
#include "analyzer/TgaAnalyzer.h"

using namespace qotgard;

namespace {

struct HeapMeter {
    bool on = false;
    std::size_t live = 0;
    std::size_t peak = 0;
    std::size_t count = 0;
    std::size_t failAt = 0;  // when on: the allocation with this number fails (1 = the first)
};
HeapMeter meter;

// Serves bytes without allocating, so that only the module's heap is counted.
class PlainStream final : public QoStream {
public:
    explicit PlainStream(const Bytes& b) : data(b) {}
    std::int32_t open(std::int32_t) override { return pos = 0, 1; }
    std::int32_t auxQuery() override { return 1; }
    std::int32_t read(void* into, std::int32_t n) override {
        const std::size_t left = pos < data.size() ? data.size() - pos : 0;
        const std::size_t k = std::min<std::size_t>(left, static_cast<std::size_t>(std::max(n, 0)));
        std::memcpy(into, data.data() + pos, k);
        pos += k;
        return static_cast<std::int32_t>(k);
    }
    std::int32_t seek(std::int32_t off, std::int32_t origin) override {
        std::int64_t t = origin == 0 ? std::int64_t(std::uint32_t(off)) : origin == 1 ? std::int64_t(pos) + off
                                                                                       : std::int64_t(data.size()) + off;
        pos = static_cast<std::size_t>(std::max<std::int64_t>(t, 0));
        return static_cast<std::int32_t>(pos);
    }
    void auxNotify() override {}
    void close() override {}
    std::int32_t tell() override { return static_cast<std::int32_t>(pos); }
    const Bytes& data;
    std::size_t pos = 0;
};

}  // namespace

namespace {

// One header word in front of each block records its size.
bool failThisOne() { return meter.on && meter.failAt != 0 && meter.count + 1 == meter.failAt && (++meter.count, true); }

[[gnu::noinline]] void* allocate(std::size_t n) {
    if (failThisOne()) return nullptr;
    void* block = std::malloc(n + sizeof(std::max_align_t));
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = n;
    if (meter.on) {
        meter.live += n;
        meter.peak = std::max(meter.peak, meter.live);
        ++meter.count;
    }
    return static_cast<char*>(block) + sizeof(std::max_align_t);
}

[[gnu::noinline]] void release(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - sizeof(std::max_align_t);
    if (meter.on) meter.live -= *static_cast<std::size_t*>(block);
    std::free(block);
}

void* allocateOrThrow(std::size_t n) {
    void* p = allocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// Alignments above max_align_t: an over-allocated block whose start and
// requested size sit in the two words before the aligned address; only the
// requested size is counted.
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    if (failThisOne()) return nullptr;
    const auto align = static_cast<std::size_t>(a);
    void* raw = std::malloc(n + align + 2 * sizeof(std::size_t));
    if (raw == nullptr) return nullptr;
    const auto at = (reinterpret_cast<std::uintptr_t>(raw) + 2 * sizeof(std::size_t) + align - 1) / align * align;
    reinterpret_cast<std::size_t*>(at)[-1] = n;
    reinterpret_cast<void**>(at)[-2] = raw;
    if (meter.on) {
        meter.live += n;
        meter.peak = std::max(meter.peak, meter.live);
        ++meter.count;
    }
    return reinterpret_cast<void*>(at);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    void* p = operator new[](n, a, std::nothrow);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete[](void* p, std::align_val_t) noexcept {
    if (p == nullptr) return;
    if (meter.on) meter.live -= static_cast<std::size_t*>(p)[-1];
    std::free(static_cast<void**>(p)[-2]);
}

namespace {

TEST(HeapBound, ModuleHeapIsTheWindowPaletteAndExtensionOnly) {
    struct Case {
        std::uint8_t type, depth;
        std::uint16_t width, height;
        bool palette;
    };
    const Case cases[] = {
        {10, 32, 65535, 65535, false},  // the largest run-length rows
        {10, 16, 65535, 65535, false},
        {9, 8, 65535, 65535, true},
        {2, 24, 65535, 3, false},       // uncompressed rows longer than the window
        {3, 8, 300, 65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        TgaBuilder b;
        b.imageType = c.type;
        b.pixelDepth = c.depth;
        b.width = c.width;
        b.height = c.height;
        const std::size_t rowBytes = std::size_t{c.width} * (c.depth / 8);
        if (c.type > 8) {
            // Enough one-pixel packets that the window is sized by the rows, not the file.
            b.imageData = encodeRunLength(patternBytes(rowBytes * 3, 1), c.depth / 8, Packing::OnePixelRaw);
        } else {
            b.imageData = patternBytes(rowBytes * c.height, 1);
        }
        if (c.palette) {
            b.colorMapType = 1;
            b.colorMapLength = 256;
            b.colorMapEntrySize = 24;
            b.colorMap = patternBytes(768, 2);
        }
        b.stamp(255, 255, Bytes(255 * 255 * (c.depth / 8), 3));
        const Bytes file = b.build();
        PlainStream stream(file);
        TgaAnalyzer analyzer;
        ASSERT_EQ(analyzer.identify(&stream, nullptr), 1);
        std::vector<std::uint8_t> row(std::size_t{c.width} * 4);

        meter = HeapMeter{true};
        QoImageReader* reader = analyzer.newReader(&stream);
        ASSERT_EQ(reader->open(0), 1);
        const std::size_t window = static_cast<TgaReader*>(reader)->state().window.capacity();
        for (std::int32_t r = 0; r < 3; ++r) reader->readScanline(r, row.data());
        const std::uint32_t zero = 0;
        reader->proposeTag(ImageWidth, &zero);
        for (std::int32_t r = 0; r < 255; ++r) reader->readScanline(r, row.data());
        const std::size_t peak = meter.peak;
        delete reader;
        meter.on = false;

        // The refill margin twice over (a row of one-pixel packets, or 4/3 of
        // a row), or whole rows in 65500 bytes, is the largest window there is.
        const std::size_t margin = std::max<std::size_t>(std::size_t{c.width} * (c.depth / 8 + 1), (4 * rowBytes + 1) / 3);
        const std::size_t windowBound = std::max<std::size_t>({2 * margin, rowBytes, 65500});
        EXPECT_LE(window, windowBound);
        EXPECT_GE(peak, window);  // the window itself was counted
        EXPECT_LE(peak, windowBound + 768 + 495 + sizeof(TgaReader32));
        EXPECT_EQ(meter.live, 0u);
        EXPECT_LE(meter.count, 4u);  // reader, palette, extension, window
    }
}

// Whichever of the palette, the extension copy and the window cannot be
// allocated, open fails, nothing leaks, and the reader can still be closed
// and destroyed.
TEST(HeapBound, OpenSurvivesEachFailedAllocation) {
    // A 24-bit palette (palette, extension copy, window), a 16-bit colour map
    // (entries, palette, extension copy, window) and a 32-bit map whose alpha
    // varies (entries, extension copy, window).
    for (std::uint8_t entryBits : {24, 16, 32}) {
        TgaBuilder b;
        b.imageType = 1;
        b.pixelDepth = 8;
        b.colorMapType = 1;
        b.colorMapLength = 4;
        b.colorMapEntrySize = entryBits;
        b.colorMap = patternBytes(4u * entryBits / 8, 1);
        b.width = 8;
        b.height = 2;
        b.imageData = patternBytes(16, 2);
        b.stamp(2, 2, Bytes(4, 1));
        const Bytes file = b.build();
        const std::size_t allocations = entryBits == 16 ? 4 : 3;
        for (std::size_t failAt = 1; failAt <= allocations; ++failAt) {
            SCOPED_TRACE(std::to_string(entryBits) + "-bit map, allocation " + std::to_string(failAt));
            PlainStream stream(file);
            TgaAnalyzer analyzer;
            ASSERT_EQ(analyzer.identify(&stream, nullptr), 1);
            QoImageReader* reader = analyzer.newReader(&stream);
            meter = HeapMeter{true};
            meter.failAt = failAt;
            EXPECT_EQ(reader->open(0), 0);
            reader->close();
            EXPECT_EQ(meter.live, 0u);
            meter.failAt = 0;
            EXPECT_EQ(reader->open(0), 1);  // with memory again, it opens
            reader->close();
            EXPECT_EQ(meter.live, 0u);
            meter.on = false;
            delete reader;
        }
    }
}

}  // namespace
