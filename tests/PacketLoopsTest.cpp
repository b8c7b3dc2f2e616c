// The vector packet loops decode exactly as the decoders' own moves: the same
// rows, run state and window after every row, and the same failures, for
// packets of every kind and length, rows of every width around the loops'
// bounds, window refills, and streams cut anywhere.
#include <gtest/gtest.h>

#include "reader/PacketLoops.h"
#include "reader/PixelFormats.h"
#include "reader/RunLength.h"
#include "support/Harness.h"

namespace {

// Mostly packets of 1 to 16 pixels (repeats and raw packets of one value
// among them, as photographs have), a quarter of 1 to 128 pixels.
Bytes packetStream(unsigned bpp, std::size_t pixels, std::uint32_t seed) {
    const Bytes noise = patternBytes(pixels * (bpp + 2) + 64, seed);
    std::size_t k = 0;
    auto next = [&] { return noise[k++ % noise.size()]; };
    Bytes out;
    for (std::size_t n = 0; n < pixels;) {
        const std::uint8_t r = next();
        const unsigned count = r % 4 == 0 ? 1 + next() % 128 : 1 + (r >> 2) % 16;
        const bool repeat = (r & 0x80) != 0;
        out.push_back(static_cast<std::uint8_t>((repeat ? 0x80 : 0) | (count - 1)));
        for (unsigned i = 0; i < (repeat ? 1 : count) * bpp; ++i) out.push_back(next());
        n += count;
    }
    return out;
}

struct RowResult {
    bool ok;
    Bytes out;
    RunState run;
    std::uint32_t consumed;  // window bytes from the buffer's start to the cursor
    std::uint32_t available;
};

std::vector<RowResult> decodeRows(RunLengthFn decoder, Conversion conversion, PacketLoopFn loop, const Bytes& data,
                                  std::uint32_t width, std::uint32_t rows, unsigned bpp) {
    RecordingStream stream(data);
    EXPECT_EQ(stream.open(0), 1);
    ReadWindow window;
    window.plan(width * bpp, width, bpp, true, 0, static_cast<std::uint32_t>(data.size()), 0);
    EXPECT_TRUE(window.allocate());
    window.restart(stream, 0);
    RunState run;
    const RowTarget target{width, chooseKernel(conversion), nullptr, loop};
    std::vector<RowResult> results;
    for (std::uint32_t r = 0; r < rows; ++r) {
        window.refillRunLength(stream);
        Bytes out(std::size_t{width} * 4, 0xEE);
        const bool ok = decoder(window, run, target, out.data());
        results.push_back({ok, out, run, static_cast<std::uint32_t>(window.cursor() - window.buffer()), window.available()});
    }
    return results;
}

TEST(PacketLoops, EveryFormDecodesAsTheDecodersOwnMoves) {
    struct Kind {
        unsigned bpp;
        Conversion conversion;
        RunLengthFn decoder;
    };
    const Kind kinds[] = {{1, Conversion::Copy, decodePacketRun<CopyPixel>},
                          {2, Conversion::Rgb555, decodePixelRun<Rgb555Pixel>},
                          {2, Conversion::Argb1555, decodePixelRun<Argb1555Pixel>},
                          {2, Conversion::GreyAlpha, decodePixelRun<GreyAlphaPixel>},
                          {3, Conversion::Bgr24, decodePacketRun<Bgr24Pixel>},
                          {4, Conversion::Bgra32, decodePixelRun<Bgra32Pixel>}};
    std::uint32_t checked = 0;
    for (const Kind& k : kinds) {
        PacketLoopForm forms[4];
        const std::uint32_t count = packetLoopForms(k.conversion, forms, 4);
        EXPECT_EQ(choosePacketLoop(k.conversion), count > 0 ? forms[0].loop : nullptr);
        for (std::uint32_t f = 0; f < count; ++f) {
            // Widths at and around the loops' 16 pixels, and rows whose data
            // outgrows the window so that it is refilled.
            for (const std::uint32_t width : {1u, 15u, 16u, 17u, 31u, 33u, 129u, 300u, 1000u}) {
                const std::uint32_t rows = std::max(40u, 16000 / width);
                const Bytes whole = packetStream(k.bpp, std::size_t{width} * rows, width + k.bpp);
                // Whole, and cut at a header, inside a raw packet, and so on.
                for (std::size_t cut : {whole.size(), whole.size() * 5 / 7, whole.size() / 3 + 1, whole.size() / 11 + 2, std::size_t{70}}) {
                    SCOPED_TRACE(std::string(forms[f].name) + ", " + std::to_string(k.bpp) + " bytes, width " + std::to_string(width) +
                                 ", " + std::to_string(cut) + " of " + std::to_string(whole.size()) + " bytes");
                    const Bytes data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(cut, whole.size())));
                    const auto own = decodeRows(k.decoder, k.conversion, nullptr, data, width, rows, k.bpp);
                    const auto vector = decodeRows(k.decoder, k.conversion, forms[f].loop, data, width, rows, k.bpp);
                    ASSERT_EQ(vector.size(), own.size());
                    for (std::size_t r = 0; r < own.size(); ++r) {
                        SCOPED_TRACE("row " + std::to_string(r));
                        ASSERT_EQ(vector[r].ok, own[r].ok);
                        ASSERT_EQ(vector[r].out, own[r].out);
                        ASSERT_EQ(vector[r].consumed, own[r].consumed);
                        ASSERT_EQ(vector[r].available, own[r].available);
                        const RunState &a = vector[r].run, &b = own[r].run;
                        ASSERT_EQ(a.carryLeft, b.carryLeft);
                        ASSERT_EQ(a.carryRepeat, b.carryRepeat);
                        ASSERT_EQ(a.carryValue, b.carryValue);
                        ASSERT_EQ(a.repeatLeft, b.repeatLeft);
                        ASSERT_EQ(a.rawLeft, b.rawLeft);
                        ASSERT_EQ(a.runPixel, b.runPixel);
                    }
                    ++checked;
                }
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "this processor runs no vector packet loop";
}

}  // namespace
