// Run-length rows of 1 and 3 bytes per pixel, with the carried packet.
#include <gtest/gtest.h>

#include "support/Harness.h"

namespace {

struct Carry {
    std::uint32_t left;
    std::int32_t repeat;
};

// Row number, expected output (empty: the call fails), then the carry after it.
struct RowStep {
    std::int32_t row;
    std::int32_t result;
    Bytes out;
    Carry carry;
    std::uint32_t available;
};

void runSteps(Harness& h, const std::vector<RowStep>& steps) {
    for (const RowStep& s : steps) {
        SCOPED_TRACE(s.row);
        Bytes out(std::size_t(h.st().width) * h.outputBytesPerPixel(), 0xEE);
        EXPECT_EQ(h.imageReader->readScanline(s.row, out.data()), s.result);
        EXPECT_EQ(out, s.out);
        EXPECT_EQ(h.st().run.carryLeft, s.carry.left);
        if (s.carry.left != 0) {
            EXPECT_EQ(h.st().run.carryRepeat, s.carry.repeat);
        }
        EXPECT_EQ(h.st().window.available(), s.available);
    }
}

TEST(PacketRun8, RepeatCarriedOverThirteenRows) {
    Harness h = openRunLength(8, 10, 20, {0x04, 1, 2, 3, 4, 5, 0xFF, 0x77});
    std::vector<RowStep> steps = {{0, 1, {1, 2, 3, 4, 5, 0x77, 0x77, 0x77, 0x77, 0x77}, {123, 1}, 0}};
    for (std::int32_t r = 1; r <= 12; ++r)
        steps.push_back({r, 1, Bytes(10, 0x77), {123u - 10u * static_cast<std::uint32_t>(r), 1}, 0});
    Bytes last(10, 0xEE);
    std::fill(last.begin(), last.begin() + 3, 0x77);
    steps.push_back({13, 0, last, {0, 0}, 0});
    // Row 0 again: the carry of the earlier pass is gone.
    steps.push_back({0, 1, {1, 2, 3, 4, 5, 0x77, 0x77, 0x77, 0x77, 0x77}, {123, 1}, 0});
    runSteps(h, steps);
}

TEST(PacketRun8, FailurePointsAndTheStateTheyLeave) {
    {  // Repeat packet whose value is the last byte: one pixel, then no packet.
        Harness h = openRunLength(8, 3, 2, {0x80, 0x11});
        runSteps(h, {{0, 0, {0x11, 0xEE, 0xEE}, {0, 0}, 0}});
    }
    {  // Raw packet of 6 with only 2 values: header taken, carry recorded.
        Harness h = openRunLength(8, 3, 2, {0x05, 1, 2});
        runSteps(h, {{0, 0, {0xEE, 0xEE, 0xEE}, {3, 0}, 2}});
    }
    {  // One byte left and no carry: nothing is taken.
        Harness h = openRunLength(8, 2, 2, {0x00, 0xAA, 0x55});
        runSteps(h, {{0, 0, {0xAA, 0xEE}, {0, 0}, 1}});
    }
    {  // Carried raw pixels not in the window: carry lowered, nothing written.
        Harness h = openRunLength(8, 2, 3, {0x04, 1, 2, 3});
        runSteps(h, {{0, 1, {1, 2}, {3, 0}, 1}, {1, 0, {0xEE, 0xEE}, {1, 0}, 1}});
    }
}

TEST(PacketRun8, RawPacketCarriedOneByteARow) {
    Harness h = openRunLength(8, 1, 6, {0x04, 10, 20, 30, 40, 50});
    runSteps(h, {{0, 1, {10}, {4, 0}, 4},
                 {1, 1, {20}, {3, 0}, 3},
                 {2, 1, {30}, {2, 0}, 2},
                 {3, 1, {40}, {1, 0}, 1},
                 {4, 1, {50}, {0, 0}, 0},
                 {5, 0, {0xEE}, {0, 0}, 0}});
}

TEST(PacketRun24, AlphaIsOpaqueInEveryKindOfPacket) {
    // Repeat of 3 (one carried), raw of 3 (one carried), at width 2.
    const Bytes data = Packets().repeat(3, {1, 2, 3}).raw(3, {4, 5, 6, 7, 8, 9, 10, 11, 12}).data();
    Harness h = openRunLength(24, 2, 3, data);
    runSteps(h, {{0, 1, {3, 2, 1, 0xFF, 3, 2, 1, 0xFF}, {1, 1}, 10},
                 {1, 1, {3, 2, 1, 0xFF, 6, 5, 4, 0xFF}, {2, 0}, 6},
                 {2, 1, {9, 8, 7, 0xFF, 12, 11, 10, 0xFF}, {0, 0}, 0}});
    EXPECT_EQ(h.readRow(0), (Bytes{3, 2, 1, 0xFF, 3, 2, 1, 0xFF}));
}

TEST(PacketRun24, UnreachedPixelsStayOpaqueWhite) {
    const Bytes white(8, 0xFF);
    {  // Three bytes left: too few for a packet.
        Harness h = openRunLength(24, 2, 1, {1, 2, 3});
        runSteps(h, {{0, 0, white, {0, 0}, 3}});
    }
    {  // Raw packet whose values are cut.
        Harness h = openRunLength(24, 2, 1, {0x01, 1, 2, 3, 4});
        runSteps(h, {{0, 0, white, {0, 0}, 4}});
    }
    {  // One pixel decoded, then the data ends.
        Harness h = openRunLength(24, 2, 1, {0x80, 1, 2, 3});
        runSteps(h, {{0, 0, {3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0}, 0}});
    }
}

}  // namespace
