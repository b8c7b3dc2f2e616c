// A host whose stream declares the unused operations this program was built
// with, loading the module built with the same counts and reading every kind
// of file through it. A module built for another layout calls the wrong
// operations: opens fail, rows come out wrong, or calls go missing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MemoryStream.h"
#include "host/QoFileAnalyzer.h"
#include "support/KindFixtures.h"

#ifndef QOTGA_LAYOUT_MODULE
#error "QOTGA_LAYOUT_MODULE must name the module built for this layout"
#endif

namespace {

// Counts the operations the module must call; the reads go to the reference
// host's own memory stream, unchanged.
class CountingStream final : public QoStream {
public:
    explicit CountingStream(const Bytes& b) : inner(b.data(), b.size()) {}
    std::int32_t open(std::int32_t mode) override { return ++opens, inner.open(mode); }
    std::int32_t auxQuery() override { return 4242; }
    std::int32_t read(void* into, std::int32_t n) override { return ++reads, inner.read(into, n); }
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override { return ++seeks, inner.seek(offset, origin); }
    void auxNotify() override { ++notifies; }
    void close() override { ++closes; }
    std::int32_t tell() override { return ++tells, inner.tell(); }
    qohost::MemoryStream inner;
    int opens = 0, reads = 0, seeks = 0, notifies = 0, closes = 0, tells = 0;
};

struct Module {
    Module() : handle(dlopen(QOTGA_LAYOUT_MODULE, RTLD_NOW | RTLD_LOCAL)) {
        if (handle != nullptr) factory = reinterpret_cast<QoNewFileAnalyzerFn>(dlsym(handle, "newQoFileAnalyzer"));
    }
    ~Module() {
        if (handle != nullptr) dlclose(handle);
    }
    void* handle;
    QoNewFileAnalyzerFn factory = nullptr;
};

TEST(StreamLayout, EveryKindReadsThroughTheDeclaredStream) {
    Module module;
    ASSERT_NE(module.factory, nullptr) << dlerror();
    for (const KindFixture& f : kindFixtures(70000)) {
        SCOPED_TRACE(f.name);
        CountingStream stream(f.file);
        std::unique_ptr<QoFileAnalyzer> analyzer(module.factory());
        ASSERT_NE(analyzer, nullptr);
        stream.inner.open(0);
        ASSERT_EQ(analyzer->identify(&stream, "TGA"), 1);
        std::unique_ptr<QoImageReader> reader(analyzer->newReader(&stream));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->open(0), 1);
        EXPECT_EQ(stream.opens, 1);
        EXPECT_EQ(stream.tells, 1);
        EXPECT_EQ(stream.notifies, 1);
        EXPECT_EQ(reader->auxQuery(), 4242);

        const std::size_t rowOut = f.width * (f.bytesPerPixel == 1 ? 1u : 4u);
        Bytes row(rowOut);
        Bytes rows;
        for (std::uint32_t r = 0; r < f.height; ++r) {
            ASSERT_NE(reader->readScanline(static_cast<std::int32_t>(r), row.data()), 0) << "row " << r;
            rows.insert(rows.end(), row.begin(), row.end());
        }
        EXPECT_TRUE(rows == f.rows);
        EXPECT_GT(stream.seeks, 4);

        const std::uint32_t select = 0;
        ASSERT_EQ(reader->proposeTag(ImageWidth, &select), 1);
        Bytes stamp;
        for (std::uint32_t r = 0; r < KindFixture::stampHeight; ++r) {
            ASSERT_NE(reader->readScanline(static_cast<std::int32_t>(r), row.data()), 0);
            stamp.insert(stamp.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(f.stampRows.size() / KindFixture::stampHeight));
        }
        EXPECT_TRUE(stamp == f.stampRows);
        reader->close();
        EXPECT_EQ(stream.closes, 1);
    }
}

}  // namespace
