// Every kind of file qotga converts, in every row order, raw and run-length,
// main image and postage stamp, under each option: the PNG written is read
// back with libpng and compared chunk by chunk and pixel by pixel with what
// the TGA file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "CommandRunner.h"
#include "PngFile.h"

namespace {

namespace fs = std::filesystem;

// Builds TGA files from known pictures, converts them with the command-line program and checks
// each PNG against an expectation worked out from the same pictures. makeCase draws an image and a
// stamp with makePicture, puts them in file order with stored and builds the file. expectedPng
// starts from the pictures, not from the file, and gives the colour type, pixels and palette. The
// test crosses every case with every option set. A new kind needs a row in kKinds, its pixel rules
// in makePicture and its outcome in expectedPng, and the three must agree.
enum class Kind { Grey, Mapped, Rgb16, Rgb24, Straight, Premultiplied, Unspecified, ZeroAlpha, NoAlphaBits };

struct KindSpec {
    Kind kind;
    const char* name;
    std::uint8_t imageType;  // uncompressed; +8 for run-length
    std::uint8_t depth;
    std::uint8_t alphaBits;
    std::uint8_t attributes;  // extension area attributes type (0: leave the header's say)
};

// Unspecified and ZeroAlpha have the same header values; only the alpha bytes that makePicture
// gives them tell them apart. NoAlphaBits also has 32-bit pixels, but its descriptor declares no
// alpha bits.
const KindSpec kKinds[] = {
    {Kind::Grey, "grey", 3, 8, 0, 0},
    {Kind::Mapped, "mapped", 1, 8, 0, 0},
    {Kind::Rgb16, "rgb16", 2, 16, 0, 0},
    {Kind::Rgb24, "rgb24", 2, 24, 0, 0},
    {Kind::Straight, "straight", 2, 32, 8, 3},
    {Kind::Premultiplied, "premultiplied", 2, 32, 8, 4},
    {Kind::Unspecified, "unspecified", 2, 32, 8, 0},
    {Kind::ZeroAlpha, "zeroalpha", 2, 32, 8, 0},
    {Kind::NoAlphaBits, "noalphabits", 2, 32, 0, 0},
};

// Both the length of the colour map and the modulus for mapped pixels, so no index points past the
// map.
constexpr unsigned kMapEntries = 7;

// A picture in the file's pixel encoding, top row first, left to right.
struct Picture {
    unsigned width = 0, height = 0, bpp = 0;
    Bytes pixels;
    // In a picture 7 wide with 3 bytes a pixel, (2, 1) starts at byte (7 + 2) * 3 = 27. The caller
    // must keep x and y inside the picture.
    const std::uint8_t* at(unsigned x, unsigned y) const { return &pixels[(std::size_t{y} * width + x) * bpp]; }
};

Picture makePicture(const KindSpec& k, unsigned w, unsigned h, std::uint32_t seed) {
    Picture p{w, h, k.depth / 8u, {}};
    // A few distinct pixels repeated in pairs, so run-length packets of both
    // kinds occur; no row repeats its mirror image or its counterpart from
    // the bottom, so a flipped picture cannot pass for the right one.
    constexpr unsigned kPool = 11;
    const Bytes pool = patternBytes(kPool * 4, seed);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Columns 0 and 1 share an entry and each further pair moves on by 3: row 0 of a
            // picture 7 wide takes entries 0 0 3 3 6 6 9, row 1 takes 1 1 4 4 7 7 10.
            const unsigned i = ((x / 2) * 3 + y) % kPool;
            Bytes px(pool.begin() + i * 4, pool.begin() + i * 4 + p.bpp);
            switch (k.kind) {
                case Kind::Mapped: px[0] %= kMapEntries; break;
                case Kind::Premultiplied:
                    // Entry 0 keeps the alpha it drew, even a zero; the others get the lowest bit
                    // set and so are never zero.
                    px[3] = static_cast<std::uint8_t>(px[3] | (i == 0 ? 0 : 1));
                    // Premultiplied colour must not exceed its alpha: with alpha 101, a byte of
                    // 230 becomes 230 % 102 = 26.
                    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(px[c] % (px[3] + 1u));
                    break;
                case Kind::Unspecified:
                    // Pixel (0, 0) takes entry 0, so image and stamp alike hold at least one alpha
                    // that is not zero. With zeros throughout, this would be the ZeroAlpha kind.
                    if (i == 0) px[3] = 200;
                    break;
                case Kind::ZeroAlpha: px[3] = 0; break;
                default: break;
            }
            p.pixels.insert(p.pixels.end(), px.begin(), px.end());
        }
    return p;
}

// The picture as the descriptor stores it: rows bottom first unless bit 5,
// pixels right to left when bit 4.
Bytes stored(const Picture& p, std::uint8_t descriptor) {
    Bytes out;
    for (unsigned sr = 0; sr < p.height; ++sr) {
        // With 5 rows and bit 5 clear, stored row 0 is picture row 4; with 7 columns and bit 4
        // set, stored column 0 is picture column 6.
        const unsigned y = (descriptor & 0x20) ? sr : p.height - 1 - sr;
        for (unsigned sx = 0; sx < p.width; ++sx) {
            const unsigned x = (descriptor & 0x10) ? p.width - 1 - sx : sx;
            out.insert(out.end(), p.at(x, y), p.at(x, y) + p.bpp);
        }
    }
    return out;
}

struct Case {
    std::string name;
    // Points into kKinds, which outlives the cases.
    const KindSpec* kind;
    Picture image, stamp;
    Bytes map;  // B, G, R per entry
    Bytes file;
};

Case makeCase(const KindSpec& k, std::uint8_t descriptor, bool rle, unsigned w, unsigned h) {
    Case c;
    // Also the stem of the .tga and .png names, so it must differ between cases. The width keeps
    // the 301-pixel case apart from the small one with the same descriptor and packing.
    c.name = std::string(k.name) + "_d" + std::to_string(descriptor) + (rle ? "_rle" : "_raw") + "_" + std::to_string(w);
    c.kind = &k;
    // A right-to-left run-length case 7 wide gets seed 7 * 31 + 16 + 7 = 240, so the small files
    // of one kind do not all hold the same picture. The stamp's seed is fixed.
    c.image = makePicture(k, w, h, w * 31 + descriptor + (rle ? 7 : 0));
    c.stamp = makePicture(k, 3, 2, 99);
    TgaBuilder b;
    b.imageType = static_cast<std::uint8_t>(k.imageType + (rle ? 8 : 0));
    b.pixelDepth = k.depth;
    // Pixel order and alpha bit count share this byte: 0x20 | 8 gives 0x28.
    b.descriptor = static_cast<std::uint8_t>(descriptor | k.alphaBits);
    b.width = static_cast<std::uint16_t>(w);
    b.height = static_cast<std::uint16_t>(h);
    if (k.kind == Kind::Mapped) {
        c.map = patternBytes(kMapEntries * 3, 5);
        b.colorMapType = 1;
        b.colorMapLength = kMapEntries;
        b.colorMapEntrySize = 24;
        b.colorMap = c.map;
    }
    b.imageData = stored(c.image, descriptor);
    // Encoded after stored has run, since packets follow the order of the pixels in the file. The
    // stamp is stored unencoded even in a run-length file.
    if (rle) b.imageData = encodeRunLength(b.imageData, c.image.bpp, Packing::Greedy);
    b.stamp(3, 2, stored(c.stamp, descriptor));
    if (k.attributes != 0) b.attributes(k.attributes);
    c.file = b.build();
    return c;
}

// The test fills this by position, so the order of the members matters. The flags must say the
// same as args: the program sees only args, expectedPng only the flags.
struct Options {
    std::vector<std::string> args;
    bool stamp = false, rgbPalette = false, keepZeroAlpha = false;
    enum { Auto, Keep, Opaque } alpha = Auto;
};

struct Expected {
    int colorType = 0;
    Bytes pixels;
    Bytes palette;  // PLTE contents; empty: no PLTE chunk
};

// Takes 0 to 31 and rounds down: 16 gives 4080 / 31 = 131, and 31 gives 255.
std::uint8_t widen5(unsigned c) { return static_cast<std::uint8_t>(c * 255 / 31); }

Expected expectedPng(const Case& c, const Options& o) {
    const Picture& p = o.stamp ? c.stamp : c.image;
    const Kind kind = c.kind->kind;
    Expected e;
    e.colorType = 2;  // RGB unless said otherwise
    if (kind == Kind::Grey) e.colorType = 0;
    if (kind == Kind::Mapped && !o.rgbPalette) e.colorType = 3;
    const bool fourBytes = c.kind->depth == 32;
    // --alpha keep takes the top bit of 16-bit pixels as alpha too.
    const bool keptBit = kind == Kind::Rgb16 && o.alpha == Options::Keep;
    // The first three kinds carry alpha by default. ZeroAlpha does so with --keep-zero-alpha or
    // --alpha keep, NoAlphaBits only with --alpha keep.
    if (kind == Kind::Straight || kind == Kind::Premultiplied || kind == Kind::Unspecified ||
        (kind == Kind::ZeroAlpha && o.keepZeroAlpha) || (fourBytes && o.alpha == Options::Keep) || keptBit)
        e.colorType = 6;
    // Must follow the choice above, which it overrides for 32-bit pixels. Rgb16 needs no such
    // step, as it becomes RGBA only under keep.
    if (fourBytes && o.alpha == Options::Opaque) e.colorType = 2;
    if (e.colorType == 3) {
        e.palette.assign(kMapEntries * 3, 0);  // as many entries as the colour map has
        // The map holds B, G, R and PLTE holds R, G, B, so entry 1 takes map bytes 5, 4, 3 in that
        // order.
        for (unsigned i = 0; i < kMapEntries; ++i)
            for (unsigned ch = 0; ch < 3; ++ch) e.palette[3 * i + ch] = c.map[3 * i + 2 - ch];
    }
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const std::uint8_t* s = p.at(x, y);
            Bytes px;
            switch (kind) {
                case Kind::Grey: px = {s[0]}; break;
                case Kind::Mapped:
                    if (e.colorType == 3) px = {s[0]};
                    else px = {c.map[3 * s[0] + 2], c.map[3 * s[0] + 1], c.map[3 * s[0]]};
                    break;
                case Kind::Rgb16: {
                    // Low byte first, then five bits each for red, green and blue from bit 14
                    // down: 0x7C00 gives 255, 0, 0.
                    const unsigned v = s[0] | (s[1] << 8);
                    px = {widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31)};
                    if (keptBit) px.push_back((v & 0x8000) != 0 ? 255 : 0);
                    break;
                }
                case Kind::Premultiplied: {
                    if (e.colorType == 2) {  // alpha dropped: the colour as stored
                        px = {s[2], s[1], s[0]};
                        break;
                    }
                    const unsigned a = s[3];
                    // Undoes the multiplication, rounding to nearest: 26 at alpha 101 gives (6630
                    // + 50) / 101 = 66. Alpha 0 leaves no colour to recover and gives 0, which
                    // also avoids dividing by zero.
                    auto un = [a](unsigned v) { return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a)); };
                    px = {un(s[2]), un(s[1]), un(s[0]), s[3]};
                    break;
                }
                // The other kinds keep their colour as stored, even where the alpha is 0; only the
                // fourth byte comes or goes.
                default:
                    px = {s[2], s[1], s[0]};
                    if (e.colorType == 6) px.push_back(s[3]);
            }
            e.pixels.insert(e.pixels.end(), px.begin(), px.end());
        }
    return e;
}

class WrittenPng : public ScratchFolder {};

TEST_F(WrittenPng, ReadsBackAsTheFileHolds) {
    std::vector<Case> cases;
    for (const KindSpec& k : kKinds) {
        for (std::uint8_t descriptor : {0x00, 0x10, 0x20, 0x30})
            for (bool rle : {false, true}) cases.push_back(makeCase(k, descriptor, rle, 7, 5));
        // Large enough that a tiny memory budget sends its held rows to a file.
        cases.push_back(makeCase(k, 0x00, true, 301, 67));
    }
    const fs::path in = dir / "in";
    fs::create_directories(in);
    std::vector<std::string> files;
    for (const Case& c : cases) {
        writeBytes(in / (c.name + ".tga"), c.file);
        files.push_back((in / (c.name + ".tga")).string());
    }
    std::vector<Options> optionSets;
    for (bool stamp : {false, true}) {
        const std::vector<std::string> s = stamp ? std::vector<std::string>{"--stamp"} : std::vector<std::string>{};
        auto with = [&](std::vector<std::string> extra) {
            extra.insert(extra.end(), s.begin(), s.end());
            return extra;
        };
        optionSets.push_back({with({}), stamp});
        optionSets.push_back({with({"--rgb-palette"}), stamp, true});
        optionSets.push_back({with({"--keep-zero-alpha"}), stamp, false, true});
        optionSets.push_back({with({"--level", "0"}), stamp});
        optionSets.push_back({with({"--level", "9"}), stamp});
        // The 301 by 67 images hold at least 301 * 67 = 20167 bytes of pixels, far more than 1K;
        // the 7 by 5 ones hold at most 140.
        optionSets.push_back({with({"--memory", "1K"}), stamp});
        optionSets.push_back({with({"--alpha", "keep"}), stamp, false, false, Options::Keep});
        optionSets.push_back({with({"--alpha=opaque"}), stamp, false, false, Options::Opaque});
        optionSets.push_back({with({"--strip", "--alpha", "auto"}), stamp});
    }
    int compared = 0;
    for (std::size_t o = 0; o < optionSets.size(); ++o) {
        const Options& opt = optionSets[o];
        std::string label;
        for (const std::string& a : opt.args) label += a + " ";
        SCOPED_TRACE(label);
        // One folder for each option set: the file names repeat, and a PNG left by an earlier set
        // could otherwise pass for a new one.
        const fs::path out = dir / ("out" + std::to_string(o));
        std::vector<std::string> args = {"convert", "-j", "3", "-o", out.string()};
        args.insert(args.end(), opt.args.begin(), opt.args.end());
        args.insert(args.end(), files.begin(), files.end());
        const CommandResult r = runQotga(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const PngFile png = readPngFile(out / (c.name + ".png"));
            ASSERT_TRUE(png.read) << png.error;
            const Expected e = expectedPng(c, opt);
            for (const PngChunk& chunk : png.chunks) EXPECT_TRUE(chunk.crcMatches) << chunk.type;
            // The whole sequence is compared, so an extra chunk fails as well as a missing one.
            EXPECT_EQ(png.chunkSequence(), e.palette.empty() ? "IHDR IDAT IEND" : "IHDR PLTE IDAT IEND");
            const Picture& p = opt.stamp ? c.stamp : c.image;
            EXPECT_EQ(png.width, p.width);
            EXPECT_EQ(png.height, p.height);
            EXPECT_EQ(png.bitDepth, 8);
            EXPECT_EQ(png.interlace, 0);
            // Stops at a mismatch, because pixels of another colour type have another size and
            // comparing them would add nothing.
            ASSERT_EQ(png.colorType, e.colorType);
            EXPECT_EQ(png.pixels, e.pixels);
            if (!e.palette.empty()) {
                ASSERT_NE(png.find("PLTE"), nullptr);
                EXPECT_EQ(png.find("PLTE")->data, e.palette);
            }
            ++compared;
        }
    }
    // 9 kinds with 9 files each, under 18 option sets, make 1458 comparisons.
    EXPECT_EQ(compared, static_cast<int>(cases.size() * optionSets.size()));
}

}  // namespace
