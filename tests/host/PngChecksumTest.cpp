// The PNG encoder's checksums against zlib's, at many lengths and alignments.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "png/Checksums.h"

namespace {

// Compares the CRC-32 and Adler-32 functions with zlib's over the same bytes: first from the start
// value at many lengths and offsets, then as a running value fed piece by piece. A last test joins
// the Adler-32 of two parts and expects the value of the whole. The noise comes from fixed seeds,
// so a failure repeats.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

using Checksum = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

// The flag picks both the zlib function to compare with and the start value, 0 for CRC-32 and 1
// for Adler-32.
struct Case {
    const char* name;
    Checksum ours;
    bool isCrc;
};

const Case kCases[] = {{"crc32", qohost::png::crc32, true},
                       {"crc32Portable", qohost::png::crc32Portable, true},
                       {"adler32", qohost::png::adler32, false},
                       {"adler32Portable", qohost::png::adler32Portable, false}};

std::uint32_t zlibSum(bool isCrc, std::uint32_t start, const std::uint8_t* p, std::size_t n) {
    return isCrc ? static_cast<std::uint32_t>(::crc32(start, p, static_cast<uInt>(n)))
                 : static_cast<std::uint32_t>(::adler32(start, p, static_cast<uInt>(n)));
}

TEST(PngChecksums, MatchZlibAtEveryLengthAndAlignment) {
    const auto data = randomBytes(70000, 7);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // 5552 is the most bytes Adler-32 can add up in 32 bits before it must reduce modulo 65521.
    // The longest length plus the largest offset, 69983 + 15, stays within the 70000 bytes.
    for (std::size_t n : {511, 512, 513, 5551, 5552, 5553, 11104, 65536, 69983}) lengths.push_back(n);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t n : lengths) {
                const std::uint32_t start = c.isCrc ? 0 : 1;
                ASSERT_EQ(c.ours(start, data.data() + offset, n), zlibSum(c.isCrc, start, data.data() + offset, n))
                    << "offset " << offset << " length " << n;
            }
    }
}

TEST(PngChecksums, ContinueFromAPreviousValueAndSurviveWorstCaseBytes) {
    // All 0xFF bytes drive the sums as high as they go between reductions.
    const std::vector<std::uint8_t> ones(3 << 20, 0xFF);
    // Three bytes more than the largest piece, which is read from offset 3 and so ends exactly at
    // the buffer's end.
    const auto noise = randomBytes((1 << 20) + 3, 11);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::uint32_t ours = c.isCrc ? 0 : 1, theirs = ours;
        for (const std::vector<std::uint8_t>* buffer : {&ones, &noise, &ones})
            for (std::size_t piece : {1u, 63u, 64u, 4099u, 1u << 20}) {
                // The result of one piece is the start of the next, over fifteen pieces, so a sum
                // left wrongly reduced shows up here or in a later piece.
                ours = c.ours(ours, buffer->data() + 3, piece);
                theirs = zlibSum(c.isCrc, theirs, buffer->data() + 3, piece);
                ASSERT_EQ(ours, theirs) << "piece " << piece;
            }
    }
}

TEST(PngChecksums, AdlerOfPiecesCombinesToTheAdlerOfTheWhole) {
    // Lengths past the modulus and all-0xFF bytes too, where the sums wrap.
    const auto noise = randomBytes(200000, 3);
    const std::vector<std::uint8_t> ones(140000, 0xFF);
    for (const std::vector<std::uint8_t>* data : {&noise, &ones})
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{65520}, std::size_t{65521}, std::size_t{100003},
                                data->size()}) {
            // Both parts start from 1, so combining has to allow for the second start value. Cuts
            // at 0 and at the full size leave one part empty, with a sum of 1.
            const std::uint32_t a = qohost::png::adler32(1, data->data(), cut);
            const std::uint32_t b = qohost::png::adler32(1, data->data() + cut, data->size() - cut);
            EXPECT_EQ(qohost::png::adler32Combine(a, b, data->size() - cut), zlibSum(false, 1, data->data(), data->size()))
                << "cut " << cut;
        }
}

}  // namespace
