// The PNG encoder: every file decoded back by libpng and compared pixel by
// pixel; its kernels against the portable loops.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "png/DeflateEncoder.h"
#include "png/FarRepeats.h"
#include "png/HuffmanCode.h"
#include "png/LiteralPacker.h"
#include "png/MemorySink.h"
#include "png/PngEncoder.h"
#include "png/RowFilter.h"
#include "png/SymbolCoder.h"

namespace {

using namespace qohost::png;
using Bytes = std::vector<std::uint8_t>;

// Encodes generated pictures into memory, has libpng decode them, and compares size, pixels,
// palette and metadata with what went in. Other tests compare file sizes with libpng's own output
// and between levels. makePicture, headerFor and encode build a case, and decode gathers what
// libpng reports into one struct. The later tests work below the file level: filter, anchor,
// literal and symbol kernels run against portable or byte-by-byte forms on seeded random data, and
// Huffman lengths are checked to form a complete code.
struct Decoded {
    bool ok = false;
    std::string error;
    std::uint32_t width = 0, height = 0;
    int colorType = -1, bitDepth = 0;
    Bytes pixels, palette, alpha;
    std::vector<std::string> texts;  // key=value of tEXt chunks, "(i)" before the key of iTXt
    png_fixed_point gamma = 0;       // 0: no gAMA
    std::vector<png_uint_32> phys;   // x, y, unit when there is a pHYs
};

// The read callback's place in the file. It only borrows the bytes, so they must outlive the
// decoding.
struct ReadCursor {
    const Bytes* data;
    std::size_t at;
};

// Reads a whole PNG with libpng. A libpng error leaves its message in the error string and ok
// false, so callers assert ok before they look at anything else. No transformations are requested,
// so the pixels are the stored samples, which for a palette image are indices.
Decoded decode(const Bytes& file) {
    Decoded d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.error,
                                             [](png_structp p, png_const_charp m) {
                                                 *static_cast<std::string*>(png_get_error_ptr(p)) = m;
                                                 // libpng does not allow an error handler to return;
                                                 // the jump goes back to the setjmp below, which then
                                                 // cleans up.
                                                 png_longjmp(p, 1);
                                             },
                                             nullptr);
    png_infop info = png_create_info_struct(png);
    ReadCursor cursor{&file, 0};
    std::vector<png_bytep> rows;
    // setjmp returns 0 at first and nonzero when the error handler jumps back, so this branch runs
    // only after an error in one of the calls that follow.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        d.ok = false;
        return d;
    }
    png_set_read_fn(png, &cursor, [](png_structp p, png_bytep out, png_size_t n) {
        auto* c = static_cast<ReadCursor*>(png_get_io_ptr(p));
        // Stops a truncated file from being read beyond the vector; png_error does not return, so
        // the copy is not reached.
        if (c->at + n > c->data->size()) png_error(p, "read past the end");
        std::memcpy(out, c->data->data() + c->at, n);
        c->at += n;
    });
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.colorType = png_get_color_type(png, info);
    d.bitDepth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries))
        for (int i = 0; i < entries; ++i) d.palette.insert(d.palette.end(), {plte[i].red, plte[i].green, plte[i].blue});
    png_bytep trans = nullptr;
    int transCount = 0;
    // The count may be lower than the palette's, as entries without an alpha value are opaque.
    if (png_get_tRNS(png, info, &trans, &transCount, nullptr) && trans) d.alpha.assign(trans, trans + transCount);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    d.pixels.resize(rowBytes * d.height);
    // libpng takes an array of row pointers. They point into the pixel buffer, which must
    // therefore have its full size already and not be resized afterwards.
    for (std::uint32_t y = 0; y < d.height; ++y) rows.push_back(d.pixels.data() + y * rowBytes);
    png_read_image(png, rows.data());
    // Reads on through IEND, so that chunks after the image data are gathered too and a file cut
    // short before its end is an error.
    png_read_end(png, info);
    png_textp text = nullptr;
    int textCount = 0;
    png_get_text(png, info, &text, &textCount);
    // libpng marks the kind of text chunk in the compression field: -1 is tEXt, 0 is zTXt, and 1
    // and 2 are iTXt, plain and compressed.
    for (int i = 0; i < textCount; ++i)
        d.texts.push_back(std::string(text[i].compression > 0 ? "(i)" : "") + text[i].key + "=" + text[i].text);
    png_get_gAMA_fixed(png, info, &d.gamma);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit)) d.phys = {x, y, png_uint_32(unit)};
    png_destroy_read_struct(&png, &info, nullptr);
    d.ok = true;
    return d;
}

// Tiled: noise tiles of 1000 bytes repeated across the row, another in each
// row: repeats farther back than runs or the row above reach.
enum class Picture { Noise, Flat, Gradient, PhotoLike, Tiled };

// Fills rows of interleaved samples with no padding between them. The generator is seeded here, so
// the same arguments give the same picture. Samples may take any byte value, so used as palette
// indices they need 256 entries or a reduction by the caller.
Bytes makePicture(Picture p, std::uint32_t w, std::uint32_t h, unsigned channels, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px(std::size_t{w} * h * channels);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                std::uint8_t v = 0;
                const double fx = double(x) / w, fy = double(y) / h;
                switch (p) {
                    case Picture::Noise: v = static_cast<std::uint8_t>(rng()); break;
                    case Picture::Tiled: {
                        // Hashes the byte's place within its tile together with the row number:
                        // bytes 0 and 1000 of a row are equal, whatever the channel count, while
                        // the next row gets a tile of its own.
                        std::uint32_t k = ((x * channels + c) % 1000) * 2654435761u ^ y * 40503u;
                        k ^= k >> 15, k *= 0x2C1B3C6Du, k ^= k >> 12;
                        v = static_cast<std::uint8_t>(k);
                        break;
                    }
                    // Each channel is constant over the picture: 40, 90, 140 and 190 for channels
                    // 0 to 3.
                    case Picture::Flat: v = static_cast<std::uint8_t>(40 + 50 * c); break;
                    // The values wrap at 256: in the first row, channel 0 goes from 255 at x = 85
                    // to 2 at x = 86.
                    case Picture::Gradient: v = static_cast<std::uint8_t>((x * 3 + y * 5 + c * 7) & 0xFF); break;
                    case Picture::PhotoLike: {
                        // Smooth shading, with texture on the right and flat bands below.
                        const double shade = 127 + 100 * std::sin(5 * fx + 3 * fy + c);
                        // The shade stays within 27 to 227 and the texture within -12 to 11, so
                        // their sum, 15 to 238 at the extremes, fits a byte without wrapping.
                        const int texture = x > w / 2 ? static_cast<int>(rng() % 24) - 12 : 0;
                        // The first four rows of every sixteen are flat, one value per channel;
                        // the shaded rows lie between these bands.
                        v = y % 16 < 4 ? std::uint8_t(90 + c) : static_cast<std::uint8_t>(std::lround(shade) + texture);
                        break;
                    }
                }
                px[(std::size_t{y} * w + x) * channels + c] = v;
            }
    return px;
}

struct Encoded {
    bool ok = false;
    EncodeError error = EncodeError::None;
    Bytes file;
};

// Takes the encoder through its call order: begin, one call per row, finish, stopping at the first
// that fails. Rows go in top first, so the header must not have bottomFirst set. On failure the
// returned file holds what had reached the sink by then.
Encoded encode(const ImageHeader& h, const Bytes& pixels, int level, unsigned threads = 1) {
    MemorySink sink;
    PngEncoder enc(sink, level, threads);
    const std::size_t rowBytes = std::size_t{h.width} * channelsOf(h.color);
    bool ok = enc.begin(h);
    for (std::uint32_t y = 0; ok && y < h.height; ++y) ok = enc.row(pixels.data() + y * rowBytes);
    ok = ok && enc.finish();
    return {ok, enc.error(), std::move(sink.data)};
}

// Walks the chunks from byte 8, just after the signature. A chunk is a four-byte big-endian
// length, four bytes of type, the data and a four-byte CRC, so each step is 12 plus the length:
// IHDR at 8 with its 13 bytes puts the next chunk at 33.
std::size_t countChunks(const Bytes& file, const char* type) {
    std::size_t n = 0;
    // Length and type together need eight readable bytes, so the walk ends by itself once it has
    // stepped over the last chunk.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::size_t len = std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], type, 4) == 0) ++n;
        at += 12 + len;
    }
    return n;
}

// The bytes of every IDAT chunk's data.
std::size_t idatBytes(const Bytes& file) {
    std::size_t n = 0;
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::size_t len = std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        // The sum includes the two-byte zlib header and the four-byte Adler-32 that closes the
        // stream; a caller interested in the compressed blocks alone takes off 6.
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) n += len;
        at += 12 + len;
    }
    return n;
}

// The enumerators' values are compared with the number libpng reads from IHDR, so they have to be
// PNG's own colour type numbers.
const ColorType kColors[] = {ColorType::Grey, ColorType::GreyAlpha, ColorType::Palette, ColorType::Rgb,
                             ColorType::Rgba};

// A palette gets all 256 entries of three bytes, so that any byte makePicture produces is a valid
// index. Entry 10, for example, is 10, 245, 7. For the other types the palette stays empty.
ImageHeader headerFor(ColorType color, std::uint32_t w, std::uint32_t h) {
    ImageHeader hd;
    hd.width = w, hd.height = h, hd.color = color;
    if (color == ColorType::Palette)
        for (int i = 0; i < 256; ++i) hd.palette.insert(hd.palette.end(), {std::uint8_t(i), std::uint8_t(255 - i), 7});
    return hd;
}

TEST(PngEncoder, DecodesBackToTheSamePixelsForEveryTypeWidthLevelAndPicture) {
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 1; w <= 100; ++w) widths.push_back(w);
    for (const ColorType color : kColors)
        for (const Picture picture : {Picture::Noise, Picture::Flat, Picture::Gradient, Picture::PhotoLike})
            for (const int level : {0, 1, 2, 9})
                for (const std::uint32_t w : widths) {
                    // Worker threads or none: the first piece is also the last.
                    const unsigned threads = 1 + w % 2;
                    SCOPED_TRACE("colour type " + std::to_string(int(color)) + " picture " +
                                 std::to_string(int(picture)) + " level " + std::to_string(level) + " width " +
                                 std::to_string(w) + " threads " + std::to_string(threads));
                    // Heights run from 1 to 5 with the width: width 7 gives three rows, and each
                    // multiple of 5 a single row, which has none above it to predict from.
                    const std::uint32_t h = 1 + w % 5;
                    const Bytes px = makePicture(picture, w, h, channelsOf(color), w);
                    const Encoded e = encode(headerFor(color, w, h), px, level, threads);
                    ASSERT_TRUE(e.ok);
                    const Decoded d = decode(e.file);
                    ASSERT_TRUE(d.ok) << d.error;
                    ASSERT_EQ(d.width, w);
                    ASSERT_EQ(d.height, h);
                    ASSERT_EQ(d.colorType, int(color));
                    ASSERT_EQ(d.bitDepth, 8);
                    ASSERT_EQ(d.pixels, px);
                }
}

TEST(PngEncoder, LargeImagesSpanManyDataChunksAndNoiseStaysNearItsRawSize) {
    for (const ColorType color : kColors)
        for (const Picture picture : {Picture::Noise, Picture::PhotoLike, Picture::Flat})
            for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE("colour type " + std::to_string(int(color)) + " picture " + std::to_string(int(picture)) +
                         " threads " + std::to_string(threads));
            const std::uint32_t w = 2999, h = 400;
            const Bytes px = makePicture(picture, w, h, channelsOf(color), 3);
            const Encoded e = encode(headerFor(color, w, h), px, 2, threads);
            ASSERT_TRUE(e.ok);
            const Decoded d = decode(e.file);
            ASSERT_TRUE(d.ok) << d.error;
            ASSERT_EQ(d.pixels, px);
            // A flat picture may shrink enough to fit one chunk, so only the others have to show
            // several.
            if (picture != Picture::Flat) {
                EXPECT_GT(countChunks(e.file, "IDAT"), 1u);
            }
            // Each row carries one filter byte, hence the added height. For RGB that makes 2999 x
            // 3 x 400 + 400 = 3,599,200 bytes.
            const double raw = double(px.size() + h);
            if (picture == Picture::Noise) {
                // Noise offers nothing to compress, so this bounds the overhead of block headers,
                // chunk framing and the palette: an RGB file may have at most 3,603,799 bytes.
                EXPECT_LT(e.file.size(), raw * 1.001 + 1000);
            } else {
                EXPECT_LT(e.file.size(), raw * 0.5);
            }
        }
}

// Rows given bottom row first make the file that the same rows top row
// first make with workers (the same blocks, compressed the same way), on one
// thread or several, and it decodes back.
TEST(PngEncoder, BottomFirstRowsMakeTheSameFileAsTopFirstRows) {
    struct Size {
        std::uint32_t w, h;
    };
    // One pixel; one block; a partial block at the top and bottom; many blocks.
    const Size sizes[] = {{1, 1}, {5, 3}, {1000, 90}, {2999, 91}, {64, 8000}};
    for (const ColorType color : kColors)
        for (const Size size : sizes)
            for (const int level : {0, 1, 2})
            for (const Picture picture : {Picture::PhotoLike, Picture::Noise}) {
                SCOPED_TRACE("colour type " + std::to_string(int(color)) + " size " + std::to_string(size.w) + " x " +
                             std::to_string(size.h) + " level " + std::to_string(level) + " picture " +
                             std::to_string(int(picture)));
                const Bytes px = makePicture(picture, size.w, size.h, channelsOf(color), size.w + size.h);
                // Made with two threads, this is the file that every other run of the case must
                // match byte for byte.
                const Encoded topFirst = encode(headerFor(color, size.w, size.h), px, level, 2);
                ASSERT_TRUE(topFirst.ok);
                // The same file whatever the thread count.
                EXPECT_EQ(encode(headerFor(color, size.w, size.h), px, level, 1).file, topFirst.file);
                ImageHeader h = headerFor(color, size.w, size.h);
                // The flag describes the order of the row calls, not the picture: px stays top row
                // first, and the decoded pixels are compared with it unchanged.
                h.bottomFirst = true;
                const std::size_t rowBytes = std::size_t{size.w} * channelsOf(color);
                for (const unsigned threads : {1u, 3u})
                for (const bool spilled : {false, true}) {
                    SCOPED_TRACE(spilled ? "pieces in a spill file" : "pieces in memory");
                    MemorySink sink;
                    PngEncoder enc(sink, level, threads);
                    const std::unique_ptr<qohost::SpillFile> spill = spilled ? qohost::SpillFile::make() : nullptr;
                    // Null is an error only when a spill file was asked for; otherwise it is the
                    // expected value and means that the pieces stay in memory.
                    ASSERT_TRUE(spill || !spilled);
                    enc.setSpill(spill.get());
                    bool ok = enc.begin(h);
                    // The test comes before the step down, so y takes the values h - 1 to 0 and
                    // the unsigned counter is not used once it has passed zero: height 3 gives
                    // rows 2, 1, 0.
                    for (std::uint32_t y = size.h; ok && y-- > 0;) ok = enc.row(px.data() + y * rowBytes);
                    ASSERT_TRUE(ok && enc.finish()) << threads;
                    EXPECT_EQ(sink.data, topFirst.file) << threads;
                    // The 6 is two bytes of zlib header and four of Adler-32. What is left must
                    // keep within the bound bottomFirstHeldBytes gives for this header, at each
                    // level tried and for noise too.
                    EXPECT_LE(idatBytes(sink.data) - 6, bottomFirstHeldBytes(h)) << threads;  // less the zlib framing
                    const Decoded d = decode(sink.data);
                    ASSERT_TRUE(d.ok) << d.error;
                    EXPECT_EQ(d.pixels, px) << threads;
                }
            }
}

// libpng at zlib level 2 with the Sub filter, as qotga wrote before its own encoder.
std::size_t libpngLevel2Size(const ImageHeader& h, const Bytes& pixels) {
    std::size_t bytes = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler passed in, libpng's default one jumps back here. The 0 cannot be the
    // size of a real file, so the caller can tell a failed run by it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    // Only the sizes are added up and the bytes are dropped, so a plain counter serves as libpng's
    // io pointer.
    png_set_write_fn(png, &bytes, [](png_structp p, png_bytep, png_size_t n) { *static_cast<std::size_t*>(png_get_io_ptr(p)) += n; },
                     nullptr);
    png_set_compression_level(png, 2);
    // A single filter flag makes libpng use that filter on each row rather than choose one row by
    // row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, h.width, h.height, 8, int(h.color), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    std::vector<png_color> colors;
    // libpng wants the palette as structs, not as a run of bytes. Only palette headers have
    // entries here, so no PLTE is written for the other colour types.
    for (std::size_t i = 0; i + 2 < h.palette.size(); i += 3) colors.push_back({h.palette[i], h.palette[i + 1], h.palette[i + 2]});
    if (!colors.empty()) png_set_PLTE(png, info, colors.data(), int(colors.size()));
    png_write_info(png, info);
    const std::size_t rowBytes = std::size_t{h.width} * channelsOf(h.color);
    for (std::uint32_t y = 0; y < h.height; ++y) png_write_row(png, pixels.data() + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Where zlib's matches at any distance pay, the file comes out no larger
// than libpng makes it at level 2 with Sub (qotga's former writer): pictures
// that repeat far back (tiles of noise), and small images of every kind.
TEST(PngEncoder, NoLargerThanLibpngAtLevel2WhereZlibsMatchesPay) {
    struct Case {
        Picture picture;
        std::uint32_t w, h;
    };
    std::vector<Case> cases = {{Picture::Tiled, 1500, 700}};
    // At these two sizes a row has at most 120 x 4 = 480 bytes, less than one tile of 1000, so no
    // tile repeats within a row; the picture 1500 wide is the one with far repeats.
    for (const Picture picture : {Picture::Gradient, Picture::PhotoLike, Picture::Tiled, Picture::Noise})
        for (const auto& [w, h] : {std::pair{120u, 80u}, std::pair{30u, 700u}}) cases.push_back({picture, w, h});
    for (const ColorType color : kColors)
        for (const Case& k : cases)
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE("colour type " + std::to_string(int(color)) + " picture " + std::to_string(int(k.picture)) +
                             " size " + std::to_string(k.w) + " x " + std::to_string(k.h) + " threads " +
                             std::to_string(threads));
                const ImageHeader h = headerFor(color, k.w, k.h);
                const Bytes px = makePicture(k.picture, h.width, h.height, channelsOf(color), k.w == 1500 ? 5 : 7);
                const Encoded e = encode(h, px, 2, threads);
                ASSERT_TRUE(e.ok);
                const Decoded d = decode(e.file);
                ASSERT_TRUE(d.ok) << d.error;
                EXPECT_EQ(d.pixels, px);
                const std::size_t zlibSize = libpngLevel2Size(h, px);
                // Keeps a failed libpng run from being read as a size in the comparison below.
                ASSERT_GT(zlibSize, 0u);
                // Whole files are compared, signature and chunk framing included, and with three
                // threads as well as one, so splitting the work may not cost the advantage either.
                EXPECT_LE(e.file.size(), zlibSize);
            }
}

// Levels 3 to 9 add zlib's tries to level 2's: never a larger file, the
// same pixels, whatever the thread count; on a picture whose shading has
// many short repeats, smaller.
TEST(PngEncoder, HigherLevelsAreNeverLargerThanLevel2) {
    for (const ColorType color : kColors)
        for (const Picture picture : {Picture::PhotoLike, Picture::Gradient, Picture::Tiled, Picture::Noise})
            for (const auto& [w, h] : {std::pair{1500u, 300u}, std::pair{120u, 80u}}) {
                const ImageHeader hd = headerFor(color, w, h);
                const Bytes px = makePicture(picture, w, h, channelsOf(color), 3);
                // One level 2 size per picture serves both higher levels. It is made with three
                // threads while level 3 runs on one, so the comparison also relies on the size not
                // depending on the thread count.
                const std::size_t level2 = encode(hd, px, 2, 3).file.size();
                for (const auto& [level, threads] : {std::pair{3, 1u}, std::pair{9, 3u}}) {
                        SCOPED_TRACE("colour type " + std::to_string(int(color)) + " picture " + std::to_string(int(picture)) +
                                     " size " + std::to_string(w) + " level " + std::to_string(level) + " threads " +
                                     std::to_string(threads));
                        const Encoded e = encode(hd, px, level, threads);
                        ASSERT_TRUE(e.ok);
                        const Decoded d = decode(e.file);
                        ASSERT_TRUE(d.ok) << d.error;
                        EXPECT_EQ(d.pixels, px);
                        EXPECT_LE(e.file.size(), level2);
                        // Elsewhere an equal size is enough. Here the extra search has to pay,
                        // which shows that the higher level does more than repeat level 2.
                        if (picture == Picture::PhotoLike && w == 1500 && level == 9) {
                            EXPECT_LT(e.file.size(), level2);
                        }
                }
            }
}

TEST(PngEncoder, WritesPaletteTransparencyAndExtraChunks) {
    ImageHeader h;
    h.width = 37, h.height = 9, h.color = ColorType::Palette;
    // Five colours but only two alpha values: entries 2 to 4 count as opaque, and libpng must
    // report exactly the two that were given.
    for (int i = 0; i < 5; ++i) h.palette.insert(h.palette.end(), {std::uint8_t(10 * i), 20, 30});
    h.paletteAlpha = {0, 128};
    Chunk text;
    text.type = {'t', 'E', 'X', 't'};
    // A tEXt chunk is a keyword, a zero byte and the text. The zero is added as a char, because a
    // string literal converted to std::string would end at it.
    const std::string body = std::string("Comment") + '\0' + "made in a test";
    text.data.assign(body.begin(), body.end());
    h.extraChunks.push_back(text);
    Bytes px(37 * 9);
    // Indices stay within 0 to 4, the five entries of the palette.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 5);
    const Encoded e = encode(h, px, 2);
    ASSERT_TRUE(e.ok);
    const Decoded d = decode(e.file);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.palette, h.palette);
    EXPECT_EQ(d.alpha, h.paletteAlpha);
    EXPECT_EQ(d.texts, std::vector<std::string>{"Comment=made in a test"});
    EXPECT_EQ(d.pixels, px);
}

TEST(PngEncoder, RefusesBadHeadersWrongRowCountsAndReportsAFailingSink) {
    struct FailingSink final : qohost::ByteSink {
        std::size_t left;
        explicit FailingSink(std::size_t n) : left(n) {}
        // A write is taken whole or refused whole, and a refusal leaves the budget as it was: with
        // 5 bytes left, 8 are refused but 4 would still be taken. Later success therefore does not
        // mean that nothing was lost.
        bool write(const std::uint8_t*, std::size_t size) override {
            if (size > left) return false;
            left -= size;
            return true;
        }
    };
    ImageHeader palette = headerFor(ColorType::Palette, 4, 4);
    // 257 entries, one more than an eight-bit index can address.
    palette.palette.resize(257 * 3);
    ImageHeader badChunk = headerFor(ColorType::Grey, 4, 4);
    // The digit makes the type invalid, as a chunk type consists of four ASCII letters.
    badChunk.extraChunks.push_back({{'t', 'E', 'X', '1'}, {}});
    // Each header has a single fault: a width of 0, a palette that is too long, or a bad chunk
    // type. begin must refuse it before any row is given.
    for (const ImageHeader& bad : {headerFor(ColorType::Grey, 0, 4), palette, badChunk}) {
        MemorySink sink;
        PngEncoder enc(sink, 2);
        EXPECT_FALSE(enc.begin(bad));
        EXPECT_EQ(enc.error(), EncodeError::BadHeader);
    }
    const Bytes px = makePicture(Picture::Noise, 300, 300, 3, 1);
    const ImageHeader h = headerFor(ColorType::Rgb, 300, 300);
    {
        MemorySink sink;
        PngEncoder enc(sink, 2);
        ASSERT_TRUE(enc.begin(h));
        EXPECT_TRUE(enc.row(px.data()));
        // One row of 300 was given. The row itself is accepted, so finish is where the shortfall
        // has to be reported.
        EXPECT_FALSE(enc.finish());
        EXPECT_EQ(enc.error(), EncodeError::TooFewRows);
    }
    // One thread and workers (the pieces then written on a thread of their
    // own), either row order; the image spans blocks.
    for (const unsigned threads : {1u, 3u})
        for (const bool bottomFirst : {false, true}) {
            ImageHeader ordered = h;
            ordered.bottomFirst = bottomFirst;
            // The size is taken with rows top first and used for both orders, which works because
            // either order makes a file of the same bytes.
            const std::size_t whole = encode(h, px, 2, threads).file.size();
            // Byte 5 falls inside the eight-byte signature and 40 a little past IHDR, which ends
            // at 33. The half lies among the image data, and whole - 1 lets everything through but
            // the last write.
            for (std::size_t cut : {std::size_t{5}, std::size_t{40}, whole / 2, whole - 1}) {
                FailingSink sink(cut);
                PngEncoder enc(sink, 2, threads);
                bool ok = enc.begin(ordered);
                // k counts the calls, not the rows: bottom first, call 0 passes row 299. A row is
                // 300 x 3 = 900 bytes.
                for (std::uint32_t k = 0; ok && k < 300; ++k) ok = enc.row(px.data() + (bottomFirst ? 299 - k : k) * 900);
                // With writes on another thread, a refusal need not show in the row call that led
                // to it, so the test asks only that the sequence as a whole fails, in finish at
                // the latest.
                ok = ok && enc.finish();
                EXPECT_FALSE(ok) << cut << " threads " << threads << " bottom first " << bottomFirst;
                EXPECT_EQ(enc.error(), EncodeError::Output) << cut << " threads " << threads;
            }
        }
}

TEST(PngWriter, EveryLevelLayoutAndPaletteLengthDecodesBackWithTheFilesMetadata) {
    struct Case {
        qohost::Layout layout;
        ColorType color;
        int paletteEntries;
    };
    const Case cases[] = {{qohost::Layout::Grey, ColorType::Grey, 0},
                          {qohost::Layout::GreyAlpha, ColorType::GreyAlpha, 0},
                          {qohost::Layout::Palette, ColorType::Palette, 256},
                          {qohost::Layout::Palette, ColorType::Palette, 7},
                          {qohost::Layout::Rgb, ColorType::Rgb, 0},
                          {qohost::Layout::Rgba, ColorType::Rgba, 0}};
    qohost::ImageMetadata metadata;
    metadata.gamma = 2.2;
    metadata.pixelAspect = std::make_pair(std::uint16_t{3}, std::uint16_t{2});
    // ASCII text is expected back from tEXt and UTF-8 beyond ASCII from iTXt. The last value ends
    // in the lone byte E9, which is not valid UTF-8, and is expected in tEXt with that byte
    // unchanged.
    metadata.texts = {{"Title", "plain"}, {"Author", "Zo\xc3\xab"}, {"Comment", "two\nlines"}, {"Software", "caf\xe9"}};
    for (const Case& c : cases) {
        // Levels 3 to 9 differ only in zlib's level.
        for (const int level : {9, 3, 2, 1, 0})
            for (unsigned threads : {1u, 3u}) {
                SCOPED_TRACE("layout " + std::to_string(int(c.layout)) + " entries " + std::to_string(c.paletteEntries) +
                             " level " + std::to_string(level) + " threads " + std::to_string(threads));
                qohost::ImageDescription d;
                d.width = 301, d.height = 900, d.layout = c.layout, d.metadata = metadata;
                for (int i = 0; i < c.paletteEntries; ++i)
                    d.palette.insert(d.palette.end(), {std::uint8_t(i), 3, std::uint8_t(~i)});
                Bytes px = makePicture(Picture::PhotoLike, d.width, d.height, channelsOf(c.color), 17);
                // Brings the samples below the palette's length, as an index past its end has no
                // colour. With 256 entries they stay as they are; with 7 they become 0 to 6.
                if (c.paletteEntries > 0)
                    for (std::uint8_t& v : px) v = static_cast<std::uint8_t>(v % c.paletteEntries);
                MemorySink sink;
                qohost::PngWriter w(sink, level, threads);
                ASSERT_TRUE(w.begin(d));
                for (std::uint32_t y = 0; y < d.height; ++y)
                    ASSERT_TRUE(w.row(y, px.data() + std::size_t{y} * d.width * channelsOf(c.color)));
                ASSERT_TRUE(w.finish()) << describe(w.error());
                const Decoded back = decode(sink.data);
                ASSERT_TRUE(back.ok) << back.error;
                EXPECT_EQ(back.colorType, int(c.color));
                EXPECT_EQ(back.pixels, px);
                EXPECT_EQ(back.palette, d.palette);
                // No transparency was asked for, so no tRNS chunk may appear, for palette images
                // either.
                EXPECT_TRUE(back.alpha.empty());
                // gAMA stores the inverse of the display gamma times 100000: 100000 / 2.2 is
                // 45454.5, rounded to 45455.
                EXPECT_EQ(back.gamma, 45455);
                // The aspect of 3 to 2 comes back swapped because pHYs counts pixels per unit of
                // length: the wider a pixel, the fewer fit across. Unit 0 says that only the ratio
                // has a meaning.
                EXPECT_EQ(back.phys, (std::vector<png_uint_32>{2, 3, 0}));
                EXPECT_EQ(back.texts, (std::vector<std::string>{"Title=plain", "(i)Author=Zo\xc3\xab",
                                                                "Comment=two\nlines", "Software=caf\xe9"}));
            }
    }
}

TEST(PngDeflate, ABlockWhoseSampleMisleadsTheCodeIsStoredInstead) {
    // The code is built from every fourth piece of 4093 bytes: make those
    // sixteen byte values and the rest noise, so that the code fits the sample only.
    std::mt19937 rng(9);
    Bytes data(256 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i / 4093) % 4 == 0 ? rng() % 16 : rng());
    Bytes stream;
    DeflateEncoder deflate;
    // Two calls, the second marked as the last. Their outputs joined must form one complete zlib
    // stream, with the header at its front and the check value at its end, or uncompress would not
    // accept it.
    for (int block = 0; block < 2; ++block) {
        const DeflateEncoder::Output out = deflate.compress(data.data(), data.size(), block == 1);
        stream.insert(stream.end(), out.data, out.data + out.size);
    }
    Bytes back(2 * data.size() + 1);
    // Goes in as the room available and comes out as the length written. The spare byte lets a
    // stream that is one byte too long show in the length.
    uLongf backSize = back.size();
    ASSERT_EQ(uncompress(back.data(), &backSize, stream.data(), stream.size()), Z_OK);
    ASSERT_EQ(backSize, 2 * data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + std::ptrdiff_t(data.size())));
    // A stored deflate block holds at most 65535 bytes behind about five bytes of header, so 256
    // KiB takes five of them. Both calls together add some 50 bytes and the zlib framing 6, well
    // under the 100 allowed, while a code misfitted to the noise would exceed it.
    EXPECT_LT(stream.size(), 2 * data.size() + 100);
}

TEST(PngFilterKernels, MatchThePortableLoops) {
    const FilterKernels portable = portableFilterKernels();
    std::mt19937 rng(5);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 260; ++n) sizes.push_back(n);
    sizes.push_back(4096 * 4 + 3);
    for (unsigned bpp = 1; bpp <= 4; ++bpp)
        for (std::size_t n : sizes) {
            // A row is a whole number of pixels, so lengths that are not a multiple of bpp do not
            // occur.
            if (n % bpp != 0) continue;
            Bytes row(n), prev(n), a(n), b(n);
            // Small differences, so that every Paeth branch and tie is taken,
            // and the extremes, where |a + b - 2c| passes 255.
            const auto value = [&rng]() -> std::uint8_t {
                // Of the eight kinds, two give any byte, one gives 0, one gives 255 and four give
                // 100 to 102. Left and above at 255 with 0 diagonally above make |a + b - 2c| =
                // 510, which does not fit a byte.
                const unsigned kind = rng() % 8;
                return static_cast<std::uint8_t>(kind < 2 ? rng() : kind == 2 ? 0 : kind == 3 ? 255 : 100 + rng() % 3);
            };
            for (std::size_t i = 0; i < n; ++i) row[i] = value(), prev[i] = value();
            const std::vector<FilterKernels> forms = filterKernelForms();
            // The last form in the list is not compared. The bound is written as form + 1 so that
            // an empty list cannot wrap the unsigned size around.
            for (std::size_t form = 0; form + 1 < forms.size(); ++form) {
                const FilterKernels& fast = forms[form];
                for (FilterType t : {FilterType::None, FilterType::Sub, FilterType::Up, FilterType::Average, FilterType::Paeth}) {
                    // Both forms get the same row and previous row and write to separate buffers,
                    // so neither can pass on the strength of the other's output.
                    fast.apply(t, row.data(), prev.data(), n, bpp, a.data());
                    portable.apply(t, row.data(), prev.data(), n, bpp, b.data());
                    ASSERT_EQ(a, b) << "form " << form << " type " << int(t) << " bpp " << bpp << " n " << n;
                }
                std::uint64_t cf[4], cp[4];
                fast.costs(row.data(), prev.data(), n, bpp, cf);
                portable.costs(row.data(), prev.data(), n, bpp, cp);
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(cf[k], cp[k]) << "form " << form << " cost " << k << " bpp " << bpp << " n " << n;
            }
        }
}

TEST(PngFarRepeats, AnchorsMatchThePortableLoop) {
    // Every byte value at every place, so that each lane and shuffle index counts.
    std::mt19937 rng(11);
    Bytes bytes(4096 + 40);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    const AnchorFn fast = bestAnchors();
    std::uint32_t seen = 0;
    // Steps one byte at a time, so the input takes every alignment. Each call has 40 readable
    // bytes; the last starts at 4096 in the 4136.
    for (std::size_t at = 0; at + 40 <= bytes.size(); ++at) {
        const std::uint32_t expected = anchorsPortable(bytes.data() + at);
        ASSERT_EQ(fast(bytes.data() + at), expected) << "at " << at;
        // Collects the bits set over all calls. Without this, two forms that find nothing at some
        // place would agree there and the test would still pass.
        seen |= expected;
    }
    EXPECT_EQ(seen, 0xFFFFFFFFu);  // an anchor was found at every one of the 32 places
}

TEST(PngLiterals, FastFormsMatchThePortableLoops) {
    std::mt19937 rng(13);
    // Codes of every length from 1 to 14 bits, so that groups reach 56 bits.
    LiteralTables t;
    for (unsigned s = 0; s < 256; ++s) {
        const unsigned length = 1 + s % 14;
        // Random bits cut to the length. The codes need not be free of common prefixes, since they
        // are only packed and compared here, not decoded.
        const std::uint32_t code = rng() & ((1u << length) - 1);
        t.codeLow[s] = static_cast<std::uint8_t>(code), t.codeHigh[s] = static_cast<std::uint8_t>(code >> 8);
        t.length[s] = static_cast<std::uint8_t>(length);
    }
    // The rounds that fill the buffer with nothing but the bytes 13 and 27 rely on these lengths:
    // four literals then make a group of 4 x 14 = 56 bits, the widest there is.
    t.length[13] = t.length[27] = 14;
    // The literals start at index 1, because a run is recognised by the byte before it; the bytes
    // after the last chunk let a run that begins at its end be seen.
    Bytes bytes(2 + kChunkBytes * kMostChunks + 2);
    const LiteralsBeforeRunFn before = bestLiteralsBeforeRun();
    const PackLiteralsFn pack = fastLiteralPacker();
    std::size_t runsSeen = 0;
    for (int round = 0; round < 3000; ++round) {
        // Runs of three or more land anywhere, or nowhere.
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(round % 3 == 0 ? 13 + 14 * (rng() % 2) : rng());
        if (round % 3 == 1) {
            // Writes the byte before this place another three to six times, which makes a run. The
            // range of places leaves at least four bytes to the end of the buffer.
            const std::size_t at = 1 + rng() % (bytes.size() - 4);
            const std::size_t len = std::min<std::size_t>(3 + rng() % 4, bytes.size() - at);
            std::fill_n(bytes.begin() + std::ptrdiff_t(at), len, bytes[at - 1]);
        }
        const std::size_t most = 1 + rng() % kMostChunks;
        const std::size_t expected = literalsBeforeRunPortable(bytes.data() + 1, most);
        ASSERT_EQ(before(bytes.data() + 1, most), expected) << "round " << round;
        // A count below the full span means that a run ended it. The total is checked after the
        // loop, so the test cannot pass on input without runs.
        runsSeen += expected < kChunkBytes * most;
        // With no literal before the run there is nothing to pack, so the one-pass form is tried
        // only when the count is above zero.
        if (const PackBeforeRunFn fused = fastPackBeforeRun(); fused != nullptr && expected > 0) {
            // Found and packed in one pass: the same count, the same groups.
            PackedLiterals one{}, two{};
            ASSERT_EQ(fused(t, bytes.data() + 1, most, one), expected) << "round " << round;
            packLiteralsPortable(t, bytes.data() + 1, expected, two);
            // Four literals make a group, rounded up: five literals fill two groups, the second
            // with one code.
            for (std::size_t g = 0; g < (expected + 3) / 4; ++g) {
                ASSERT_EQ(one.bits[g], two.bits[g]) << "round " << round << " group " << g;
                ASSERT_EQ(one.lengths[g], two.lengths[g]) << "round " << round << " group " << g;
            }
        }
        // Without a fast packer on this processor there is nothing more to compare; the search for
        // runs above has been checked all the same.
        if (pack == nullptr) continue;
        // Any count of literals, the last chunk partly filled or whole.
        const std::size_t count = round % 2 == 0 ? kChunkBytes * most : 1 + rng() % (kChunkBytes * most);
        PackedLiterals fast{}, portable{};
        pack(t, bytes.data() + 1, count, fast);
        packLiteralsPortable(t, bytes.data() + 1, count, portable);
        // Compares eight groups for each chunk touched, so in a partly filled last chunk the
        // groups past the last literal must agree as well, unlike in the one-pass comparison
        // above.
        for (std::size_t g = 0; g < 8 * ((count + kChunkBytes - 1) / kChunkBytes); ++g) {
            ASSERT_EQ(fast.bits[g], portable.bits[g]) << "round " << round << " group " << g;
            ASSERT_EQ(fast.lengths[g], portable.lengths[g]) << "round " << round << " group " << g;
        }
    }
    EXPECT_GT(runsSeen, 500u);
}

// The split a byte at a time: from position i, literals up to a byte that
// equals the one before it and the two after it, then the run of that byte
// (at most 258). Each symbol: {position, run length or 0 for a literal}.
std::vector<std::pair<std::size_t, unsigned>> splitByteByByte(const Bytes& d, std::size_t i) {
    std::vector<std::pair<std::size_t, unsigned>> symbols;
    while (i < d.size()) {
        // Reads the byte before i, so the caller must start at 1 or later. In the last two places
        // no run can start, as it needs two more bytes after it.
        const bool starts = i + 2 < d.size() && d[i] == d[i - 1] && d[i + 1] == d[i] && d[i + 2] == d[i];
        unsigned run = 0;
        if (starts)
            while (run < 258 && i + run < d.size() && d[i + run] == d[i - 1]) ++run;
        // A run cut off at 258 is followed by a fresh decision: 260 repeats of the byte before
        // them give one run of 258 and two literals, because two bytes are too few for another
        // run.
        symbols.push_back({i, run});
        i += run > 0 ? run : 1;
    }
    return symbols;
}

TEST(PngSymbols, FastFormsCodeAndCountTheByteByByteSplit) {
    const CodeSymbolsFn code = fastSymbolCoder();
    const CountSymbolsFn count = fastSymbolCounter();
    if (code == nullptr || count == nullptr) GTEST_SKIP() << "no fast form on this processor";
    std::mt19937 rng(29);
    // Codes of every length from 1 to 14 bits, runs' codes of up to 20 bits:
    // groups of eight literals reach 112 bits.
    SymbolTables t{};
    for (unsigned s = 0; s < 256; ++s) {
        // The first sixteen values have the longest codes because every fourth round below draws
        // from them alone, which fills groups of eight literals to 8 x 14 bits.
        const unsigned length = s < 16 ? 14 : 1 + rng() % 14;
        const std::uint32_t c = rng() & ((1u << length) - 1);
        t.literals.codeLow[s] = static_cast<std::uint8_t>(c), t.literals.codeHigh[s] = static_cast<std::uint8_t>(c >> 8);
        t.literals.length[s] = static_cast<std::uint8_t>(length);
    }
    for (unsigned len = 3; len <= 258; ++len) {
        const unsigned length = 2 + rng() % 19;
        // The code sits in the low 24 bits and its length in the top eight. Codes have at most 20
        // bits, so the two do not overlap: code 19 in 5 bits is 0x05000013.
        t.runs[len] = (rng() & ((1u << length) - 1)) | length << 24;
    }
    std::size_t runsSeen = 0, longRunsSeen = 0;
    for (int round = 0; round < 400; ++round) {
        // Noise (with codes of 14 bits only, now and then) and runs of every
        // length, some past 258, across the 64-byte steps; stretches of
        // literals of every length where runs are rare.
        Bytes d(70 + rng() % 3000);
        const unsigned values = round % 4 == 0 ? 16 : 256, runEvery = round % 2 == 0 ? 3 : 40;
        for (std::size_t k = 0; k < d.size();) {
            // One pick in three, or in forty, is a stretch of equal bytes. Most stretches have up
            // to 40 bytes, but one in eight is drawn from up to 600, past what one run symbol can
            // hold.
            const std::size_t run = rng() % runEvery == 0 ? 1 + rng() % (rng() % 8 == 0 ? 600 : 40) : 1;
            const auto v = static_cast<std::uint8_t>(rng() % values);
            for (std::size_t r = 0; r < run && k < d.size(); ++r) d[k++] = v;
        }
        // Starts at 1 or later, since the split looks at the byte before. With at least 70 bytes
        // of data and a start of at most 40, there are 30 or more to code.
        const std::size_t from = 1 + rng() % 40;
        const auto symbols = splitByteByByte(d, from);

        // Zero to seven bits are already waiting in the cursor, so the coder has to continue a
        // partly filled byte and not just begin on a byte boundary.
        const unsigned pending = rng() % 8;
        BitCursor bits{rng() & ((1u << pending) - 1), pending, nullptr};
        // Two bytes for each input byte are enough: a literal takes at most 14 bits, and a run at
        // most 20 for three bytes or more.
        Bytes out(d.size() * 2 + 64, 0xAA);
        bits.out = out.data();
        // Kept aside because the coder changes the buffer, while the expected bits must begin with
        // these.
        const std::uint64_t firstPending = bits.buffer;
        const std::size_t coded = code(t, d.data(), from, d.size(), bits);
        SymbolCounts counts{};
        // Counting and coding have to stop at the same place; otherwise the counts would describe
        // other symbols than those coded.
        ASSERT_EQ(count(d.data(), from, d.size(), counts), coded) << "round " << round;
        // As far as the 64-byte steps reach, and no farther than the data.
        ASSERT_GT(coded + 66, d.size()) << "round " << round;
        ASSERT_LE(coded, d.size()) << "round " << round;

        // The same symbols' codes, a bit at a time, and their counts.
        std::vector<bool> expected;
        // Bits are listed lowest first, the order in which deflate fills its bytes.
        for (unsigned b = 0; b < pending; ++b) expected.push_back((firstPending >> b) & 1);
        SymbolCounts expectedCounts{};
        // Records whether the place where the coder stopped is the start of a symbol or the end of
        // the data. It may stop short of the end, but inside a run the remaining bytes would be
        // split differently from the reference.
        bool boundary = coded == from;
        for (const auto& [at, run] : symbols) {
            if (at >= coded) {
                boundary = boundary || at == coded;
                break;
            }
            std::uint32_t c, length;
            if (run == 0) {
                const std::uint8_t b = d[at];
                c = t.literals.codeLow[b] | t.literals.codeHigh[b] << 8, length = t.literals.length[b];
                ++expectedCounts.literals[0][b];
            } else {
                c = t.runs[run] & 0xFFFFFF, length = t.runs[run] >> 24;
                ++expectedCounts.runs[run];
                ++runsSeen;
                longRunsSeen += run == 258;
            }
            for (unsigned b = 0; b < length; ++b) expected.push_back((c >> b) & 1);
        }
        if (coded == d.size()) boundary = true;
        ASSERT_TRUE(boundary) << "round " << round << ": stopped inside a run, at " << coded;
        // Whole bytes belong in the output and the rest in the cursor: 43 bits give five bytes
        // written and three bits pending.
        const std::size_t whole = expected.size() / 8;
        ASSERT_EQ(static_cast<std::size_t>(bits.out - out.data()), whole) << "round " << round;
        ASSERT_EQ(bits.count, expected.size() % 8) << "round " << round;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const bool got = k < 8 * whole ? (out[k / 8] >> (k % 8)) & 1 : (bits.buffer >> (k - 8 * whole)) & 1;
            ASSERT_EQ(got, expected[k]) << "round " << round << " bit " << k;
        }
        // Above the pending bits the buffer must be zero, as it was when it was handed to the
        // coder.
        ASSERT_EQ(bits.buffer >> bits.count, 0u) << "round " << round;
        // The counter may spread literals over several lanes, so only their sum is compared; the
        // reference counted everything in lane 0.
        for (unsigned s = 0; s < 256; ++s) {
            std::uint32_t sum = 0;
            for (const auto& lane : counts.literals) sum += lane[s];
            ASSERT_EQ(sum, expectedCounts.literals[0][s]) << "round " << round << " byte " << s;
        }
        for (unsigned len = 0; len <= 258; ++len)
            ASSERT_EQ(counts.runs[len], expectedCounts.runs[len]) << "round " << round << " run " << len;
    }
    // Both totals make sure that the random data did contain runs, and enough of them at the full
    // 258, for the comparison to mean something.
    EXPECT_GT(runsSeen, 5000u);
    EXPECT_GT(longRunsSeen, 50u);
}

TEST(PngFilterChoice, RunsCountForMoreThanSmallBytes) {
    // A gradient whose values wrap: Sub gives the same byte throughout, Paeth
    // (with two or four bytes per pixel) smaller ones that jump where the
    // values wrap, and packs worse.
    for (const unsigned bpp : {2u, 4u}) {
        const std::size_t n = 300 * bpp;
        Bytes above(n), row(n), out(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t x = i / bpp, c = i % bpp;
            above[i] = static_cast<std::uint8_t>(3 * x + 7 * c);
            // Modulo 256, each byte is 5 more than the one above and, from the second pixel on, 3
            // more than the same channel to its left. Sub therefore leaves 3 throughout, as in 8 -
            // 5 for the second pixel of channel 0, and Up leaves 5.
            row[i] = static_cast<std::uint8_t>(3 * x + 5 + 7 * c);
        }
        // The choice is checked with the best and the portable kernels, so that the filter picked
        // does not depend on the processor.
        for (const FilterKernels& k : {bestFilterKernels(), portableFilterKernels()})
            EXPECT_EQ(filterRow(k, FilterSet::Adaptive, row.data(), above.data(), n, bpp, out.data()), FilterType::Sub)
                << "bpp " << bpp;
    }
}

TEST(PngHuffman, LimitedLengthsFormACompleteCode) {
    // Fibonacci frequencies make the unlimited code as deep as it gets.
    std::vector<std::uint32_t> fib = {1, 1};
    while (fib.size() < 30) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    // 7 is deflate's limit for the code that describes the lengths, and 15 the limit for its other
    // codes. Without a limit, the thirty Fibonacci frequencies would reach a depth of 29, so each
    // of the three limits has to shorten codes.
    for (unsigned limit : {7u, 14u, 15u}) {
        // The other two inputs are an alphabet of one symbol, and one in which most symbols are
        // unused.
        for (const auto& freqs : {fib, std::vector<std::uint32_t>{5}, std::vector<std::uint32_t>{0, 9, 0, 0, 1}}) {
            std::vector<std::uint8_t> lengths(freqs.size());
            huffmanLengths(freqs.data(), freqs.size(), limit, lengths.data());
            double kraft = 0;
            std::size_t used = 0;
            for (std::size_t s = 0; s < freqs.size(); ++s) {
                EXPECT_LE(lengths[s], limit);
                if (freqs[s] != 0) {
                    EXPECT_GT(lengths[s], 0) << s;
                }
                // Adds up 2 to the power of minus the length. The sum is 1 exactly when the code
                // is complete, as with lengths 1, 2, 2: 0.5 + 0.25 + 0.25. Such powers add without
                // rounding in a double, so the test below can ask for equality.
                if (lengths[s] != 0) kraft += std::ldexp(1.0, -lengths[s]), ++used;
            }
            // An alphabet of one symbol cannot hold two codes and so cannot be complete; for it
            // only the limit and a length above zero are checked.
            if (freqs.size() >= 2) {
                EXPECT_GE(used, 2u);
                EXPECT_EQ(kraft, 1.0) << "limit " << limit << " symbols " << freqs.size();
            }
        }
    }
}

}  // namespace
