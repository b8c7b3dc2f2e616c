// A host stream that misbehaves: short or negative reads, seeks that land
// elsewhere, a wrong length, an open that fails, a file that shrinks. The
// module gives a defined result and never hands out bytes the stream did not
// deliver: a row is the file's own row or it fails.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "support/ReferenceDecoder.h"

namespace {

using ReadFilter = std::function<std::int32_t(std::int32_t, std::int32_t)>;
using SeekFilter = std::function<std::optional<std::int32_t>(std::int32_t, std::int32_t)>;

// Faults that start with the n-th call of their kind (0-based).
ReadFilter fromRead(int n, std::function<std::int32_t(std::int32_t, std::int32_t)> f) {
    auto count = std::make_shared<int>(0);
    return [=](std::int32_t asked, std::int32_t left) {
        return (*count)++ >= n ? f(asked, left) : std::min(asked, left);
    };
}

TgaBuilder grey(std::uint16_t w, std::uint16_t h, bool topFirst, bool rle) {
    TgaBuilder b;
    b.imageType = rle ? 11 : 3;
    b.pixelDepth = 8;
    b.descriptor = topFirst ? 0x20 : 0x00;
    b.width = w;
    b.height = h;
    b.imageData = patternBytes(std::size_t{w} * h, 8);
    if (rle) b.imageData = encodeRunLength(b.imageData, 1, Packing::Greedy);
    return b;
}

struct Case {
    const char* what;
    TgaBuilder file;
    ReadFilter read;
    SeekFilter seek;
    bool opens;
    std::int32_t lastError;
    bool rowsFail = false;  // some row of the main image cannot be read whole
};

TEST(FaultyStream, DefinedResultsForEveryFault) {
    auto half = [](std::int32_t asked, std::int32_t left) { return std::min(asked, left) / 2; };
    auto negative = [](std::int32_t, std::int32_t) { return -5; };
    auto tooMany = [](std::int32_t asked, std::int32_t) { return asked + 100; };
    auto sizeAs = [](std::int32_t size) {
        return [size](std::int32_t offset, std::int32_t origin) -> std::optional<std::int32_t> {
            if (origin == 2 && offset == 0) return size;
            return std::nullopt;
        };
    };
    TgaBuilder mapped = grey(10, 10, true, false);
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 3;
    mapped.colorMapEntrySize = 24;
    mapped.colorMap = Bytes(9, 1);
    const Case cases[] = {
        {"short header read", grey(10, 10, true, false), fromRead(0, half), {}, false, ErrHeaderShort},
        {"negative header read", grey(10, 10, true, false), fromRead(0, negative), {}, false, ErrHeaderShort},
        {"negative palette read", mapped, fromRead(1, negative), {}, false, ErrColorMapShort},
        {"reads claiming more than asked", grey(10, 10, true, false), fromRead(0, tooMany), {}, true, 0},
        {"length reported as 0", grey(10, 10, true, false), {}, sizeAs(0), false, ErrImageData},
        {"length reported as 0xFFFFFFFF", grey(10, 10, false, false), {}, sizeAs(-1), true, 0},
        {"data start far away",
         grey(10, 10, true, true), {},
         [](std::int32_t, std::int32_t origin) -> std::optional<std::int32_t> {
             if (origin == 1) return 0x7FFFFFF0;
             return std::nullopt;
         },
         true, 0},
        {"short footer and extension reads", grey(10, 10, true, false), fromRead(1, half), {}, true, 0},
        {"every window read short, top first", grey(50, 40, true, false), fromRead(3, half), {}, true, 0, true},
        {"every window read short, bottom first", grey(50, 40, false, false), fromRead(3, half), {}, true, 0, true},
        {"every window read short, run-length", grey(50, 40, true, true), fromRead(3, half), {}, true, 0, true},
        {"row seeks landing elsewhere", grey(50, 40, false, false), {},
         [](std::int32_t offset, std::int32_t origin) -> std::optional<std::int32_t> {
             if (origin == 0 && offset > 18) return offset / 3;
             return std::nullopt;
         },
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TgaBuilder b = c.file;
        b.gamma(1, 2);
        b.stamp(3, 3, Bytes(9, 7));
        const Bytes file = b.build();
        Harness h(file);
        ASSERT_TRUE(h.identify() && h.create());
        h.stream->readFilter = c.read;
        h.stream->seekFilter = c.seek;
        ASSERT_EQ(h.open(), c.opens);
        EXPECT_EQ(h.st().lastError, c.lastError);
        if (!c.opens) continue;
        // Every row delivered before a failure is the file's own row. After
        // one, uncompressed rows fail until row 0; run-length rows go on from
        // where the packets stopped, no longer in line with the image's rows.
        const ReferenceImage ref = referenceDecode(file);
        for (int pass = 0; pass < 2; ++pass) {
            bool failed = false;
            for (std::int32_t r = 0; r < h.st().height; ++r) {
                const Bytes row = h.readRow(r);
                if (row.empty()) {
                    failed = true;
                    continue;
                }
                if (h.st().compressed && failed) continue;
                ASSERT_FALSE(failed) << "row " << r << " after a failed row";
                ASSERT_EQ(row, ref.rows[static_cast<std::size_t>(r)]) << "row " << r;
            }
            EXPECT_EQ(failed, c.rowsFail) << "pass " << pass;
        }
        Bytes whole(std::size_t(h.st().outputStride) * h.st().height);
        const std::int32_t result = h.imageReader->readImage(0, whole.data());
        EXPECT_EQ(result, c.rowsFail ? 0 : 1);
        if (c.rowsFail) {
            EXPECT_EQ(h.st().lastError, ErrImageData);
        }
        // The stamp's size bytes may have come up short too: whatever size it
        // has, its rows are its own (all 7) or fail.
        if (h.selectWidth(0) == 1) {
            for (std::int32_t r = 0; r < h.st().height; ++r) {
                const Bytes row = h.readRow(r);
                if (!row.empty()) {
                    EXPECT_EQ(row, Bytes(std::size_t(h.st().width), 7)) << r;
                }
            }
        } else {
            EXPECT_EQ(h.st().stampStart, 0u);
        }
    }
}

TEST(FaultyStream, OpenThatFailsTouchesNothingElse) {
    Harness h(grey(4, 4, true, false).build());
    ASSERT_TRUE(h.identify() && h.create());
    h.stream->openResult = 0;
    h.stream->clearCalls();
    EXPECT_FALSE(h.open());
    EXPECT_EQ(h.stream->calls, (std::vector<StreamCall>{{"open", 0, 0, 0}}));
    EXPECT_EQ(h.readRow(0), Bytes{});
    h.stream->openResult = 1;
    EXPECT_TRUE(h.open());
}

}  // namespace

namespace {

// A file that shrinks between open and its last row: the rows it still holds
// come whole, the first it does not fails, and readImage records code 6.
TEST(FaultyStream, FileCutShortAfterOpen) {
    for (bool rle : {false, true}) {
        for (bool topFirst : {true, false}) {
            SCOPED_TRACE(std::string(rle ? "run-length" : "uncompressed") + (topFirst ? " top" : " bottom"));
            TgaBuilder b = grey(40, 30, topFirst, false);
            if (rle) {
                b.imageType = 11;
                b.imageData = encodeRunLength(b.imageData, 1, Packing::OnePixelRaw);
            }
            const Bytes file = b.build();
            const ReferenceImage ref = referenceDecode(file);
            Harness h(file);
            ASSERT_TRUE(h.identifyCreateOpen());
            // Cut inside the eleventh row stored.
            h.stream->data.resize(b.dataStart + (rle ? 10 * 80 + 7 : 10 * 40 + 7));
            const std::size_t whole = topFirst || rle ? 10 : 0;
            const auto rows = h.readRows(30);
            for (std::size_t r = 0; r < 30; ++r) {
                if (r < whole) {
                    EXPECT_EQ(rows[r], ref.rows[r]) << r;
                } else {
                    EXPECT_TRUE(rows[r].empty()) << r;
                }
            }
            Bytes image(40 * 30, 0xEE);
            EXPECT_EQ(h.imageReader->readImage(0, image.data()), 0);
            EXPECT_EQ(h.st().lastError, ErrImageData);
        }
    }
}

}  // namespace
