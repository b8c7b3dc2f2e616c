// Run-length rows of 2 and 4 bytes per pixel: counters that outlive the row.
#include <gtest/gtest.h>

#include <climits>

#include "reader/PixelFormats.h"
#include "reader/RunLength.h"
#include "support/Harness.h"

namespace {

struct RowStep {
    std::int32_t row;
    std::int32_t result;
    Bytes out;
    std::int32_t repeatLeft;
    std::int32_t rawLeft;
    std::uint32_t available;
};

void runSteps(Harness& h, const std::vector<RowStep>& steps) {
    for (const RowStep& s : steps) {
        SCOPED_TRACE(s.row);
        Bytes out(std::size_t(h.st().width) * 4, 0xEE);
        EXPECT_EQ(h.imageReader->readScanline(s.row, out.data()), s.result);
        EXPECT_EQ(out, s.out);
        EXPECT_EQ(h.st().run.repeatLeft, s.repeatLeft);
        EXPECT_EQ(h.st().run.rawLeft, s.rawLeft);
        EXPECT_EQ(h.st().window.available(), s.available);
    }
}

TEST(PixelRun32, RepeatPacketAcrossARowBoundary) {
    const Bytes data = {0x83, 0x10, 0x20, 0x30, 0x40, 0x01, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
    Harness h = openRunLength(32, 3, 3, data);
    const Bytes a = {0x30, 0x20, 0x10, 0x40};
    Bytes row0;
    for (int i = 0; i < 3; ++i) row0.insert(row0.end(), a.begin(), a.end());
    Bytes row1 = a;
    row1.insert(row1.end(), {0x70, 0x60, 0x50, 0x80, 0xB0, 0xA0, 0x90, 0xC0});
    runSteps(h, {{0, 1, row0, 1, 0, 9},
                 {1, 1, row1, -2, 0, 0},
                 {2, 0, Bytes(12, 0xEE), -3, -1, 0}});
}

TEST(PixelRun16, RawPacketAcrossARowBoundary) {
    const Bytes data = {0x02, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x80, 0x10, 0x42};
    Harness h = openRunLength(16, 2, 2, data);
    runSteps(h, {{0, 1, {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF}, -2, 1, 5},
                 {1, 1, {0, 0, 0xFF, 0xFF, 0x83, 0x83, 0x83, 0xFF}, 0, 0, 0}});
    // Row 0 again starts from the first header.
    runSteps(h, {{0, 1, {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF}, -2, 1, 5}});
}

TEST(PixelRun, CountersAndFailurePoints) {
    {  // A one-pixel repeat leaves both counters at 0; bit 15 plays no part.
        Harness h = openRunLength(16, 1, 2, Packets().repeat(1, {0x00, 0x80}).data());
        runSteps(h, {{0, 1, {0, 0, 0, 0xFF}, 0, 0, 0}, {1, 0, {0xFF, 0xFF, 0xFF, 0xFF}, -1, -1, 0}});
    }
    {  // 128 repeats at width 100: 28 owed, paid from an empty window.
        Harness h = openRunLength(32, 100, 2, Packets().repeat(128, {1, 2, 3, 4}).data());
        Bytes row;
        for (int i = 0; i < 100; ++i) row.insert(row.end(), {3, 2, 1, 4});
        runSteps(h, {{0, 1, row, 28, 0, 0}});
        Bytes out(400, 0xEE);
        EXPECT_EQ(h.imageReader->readScanline(1, out.data()), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 112), Bytes(row.begin(), row.begin() + 112));
        EXPECT_EQ(out[112], 0xEE);  // depth 4 leaves what it did not reach
        // Row 0 drops the owed repetitions.
        runSteps(h, {{0, 1, row, 28, 0, 0}});
    }
    {  // A row made only of owed repetitions needs nothing from the window.
        Harness h = openRunLength(32, 64, 3, Packets().repeat(128, {9, 8, 7, 6}).data());
        Bytes row;
        for (int i = 0; i < 64; ++i) row.insert(row.end(), {7, 8, 9, 6});
        runSteps(h, {{0, 1, row, 64, 0, 0}, {1, 1, row, 0, 0, 0}, {2, 0, Bytes(256, 0xEE), -1, -1, 0}});
    }
    {  // Raw header and three bytes of its value.
        Harness h = openRunLength(32, 2, 1, {0x00, 1, 2, 3});
        runSteps(h, {{0, 0, Bytes(8, 0xEE), -1, 0, 3}});
    }
    {  // Nothing in the window when a header is due.
        Harness h = openRunLength(16, 2, 1, {});
        runSteps(h, {{0, 0, Bytes(8, 0xFF), -1, -1, 0}});
    }
}

// The decoder on its own, with a counter already near the bottom of its range
// (where raw stretches of the largest images drive it).
TEST(PixelRun, RepeatLeftNeverOverflows) {
    const Bytes row = encodeRunLength(patternBytes(2 * 300, 4), 2, Packing::OnePixelRaw);
    RecordingStream stream(row);
    ASSERT_EQ(stream.open(0), 1);
    ReadWindow window;
    window.plan(600, 300, 2, true, 0, static_cast<std::uint32_t>(row.size()), 0);
    ASSERT_TRUE(window.allocate());
    window.restart(stream, 0);
    window.refillRunLength(stream);
    ASSERT_EQ(window.available(), row.size());
    RunState run;
    run.repeatLeft = INT32_MIN + 10;
    const RowTarget target{300, chooseKernel(Conversion::Rgb555), nullptr};
    Bytes out(300 * 4);
    ASSERT_TRUE(decodePixelRun<Rgb555Pixel>(window, run, target, out.data()));
    EXPECT_EQ(run.repeatLeft, INT32_MIN);
    EXPECT_EQ(run.rawLeft, 0);
    EXPECT_EQ(window.available(), 0u);
}

}  // namespace
