// A file whose compressing threads find no memory (an address-space limit one
// thread fits in and four do not) fails only if one thread fails
// too. The global allocation operators are replaced here to fail the
// threads', so this test is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "Convert.h"
#include "PngFile.h"
#include "ScratchPath.h"
#include "support/TgaBuilder.h"

namespace {

std::atomic<bool> armed{false};
// Instead: the main thread's second block of 128 KiB or more (the first is
// the output's buffer; the second gathers rows for the threads), once.
std::atomic<bool> mainOnce{false};
std::atomic<int> mainBlocks{0};
std::atomic<int> allowed{0};  // blocks the threads get before they are refused
std::atomic<int> refused{0};
std::thread::id mainThread;

void* allocate(std::size_t n) {
    // Blocks, not the small bookkeeping of any thread.
    if (armed.load() && n >= 4096) {
        const bool onMain = std::this_thread::get_id() == mainThread;
        const bool mainsSecond = onMain && n >= (std::size_t{1} << 17) && ++mainBlocks == 2;
        if (onMain ? mainsSecond && mainOnce.exchange(false) : !mainOnce.load() && allowed-- <= 0) {
            ++refused;
            throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using namespace qohost;

TEST(CompressorMemory, AFileTheCompressingThreadsFindNoMemoryForIsConvertedOnOne) {
    mainThread = std::this_thread::get_id();
    std::string error;
    const std::unique_ptr<Module> module = Module::load(QOTGA_MODULE_FILE, error);
    ASSERT_TRUE(module) << error;
    const std::unique_ptr<QoFileAnalyzer> analyzer = module->newAnalyzer();
    const fs::path dir = scratchPath("compressor-memory");
    fs::create_directories(dir);
    // Noise, stored as it is: several blocks, and output written before
    // the threads are refused when they get some blocks first.
    TgaBuilder b;
    b.width = 2048;
    b.height = 1024;
    b.imageData = patternBytes(std::size_t{2048} * 1024 * 3, 7);
    const Bytes file = b.build();
    std::FILE* f = std::fopen((dir / "in.tga").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);

    ConvertSettings one;
    MemoryBudget budget(one.memoryBudget);
    const ConvertResult reference = convertFile(*analyzer, {(dir / "in.tga").string(), (dir / "one.png").string()}, one, budget);
    ASSERT_EQ(reference.outcome, Outcome::Converted) << describe(reference.error);
    const PngFile expected = readPngFile(dir / "one.png");
    ASSERT_TRUE(expected.read) << expected.error;

    ConvertSettings four = one;
    four.encoderThreads = 4;
    // The threads refused at once, after 40 blocks (output written first),
    // and the main thread refused once while the threads compress.
    for (const int first : {0, 40, -1}) {
        SCOPED_TRACE(first);
        fs::remove(dir / "four.png");
        refused = 0;
        allowed = first;
        mainOnce = first < 0;
        mainBlocks = 0;
        armed = true;
        const ConvertResult r = convertFile(*analyzer, {(dir / "in.tga").string(), (dir / "four.png").string()}, four, budget);
        armed = false;
        EXPECT_GT(refused.load(), 0);  // the threads did ask, and were refused
        ASSERT_EQ(r.outcome, Outcome::Converted) << describe(r.error);
        const PngFile got = readPngFile(dir / "four.png");
        ASSERT_TRUE(got.read) << got.error;
        EXPECT_EQ(got.pixels, expected.pixels);
        EXPECT_EQ(fs::file_size(dir / "four.png"), fs::file_size(dir / "one.png"));
        // Nothing but the outputs is left in the folder.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
        EXPECT_EQ(entries, 3u);
    }
    fs::remove_all(dir);
}

}  // namespace
