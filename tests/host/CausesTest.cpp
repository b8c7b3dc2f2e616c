// Why a file is not read, named exactly, the same way by convert, info and
// info --json; what info shows; the PNG's metadata; the command line's habits.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CommandRunner.h"
#include "JsonReader.h"
#include "PixelConvert.h"
#include "PngFile.h"
#include "ScratchPath.h"

namespace {

namespace fs = std::filesystem;

// Leaves type, depth and descriptor at the builder's defaults, which the cases below rely on:
// setting only the type to 3 is expected to give a 24-bit grey image. The builder is returned
// unbuilt so that a test can spoil one field of an otherwise readable file.
TgaBuilder rgb(std::uint16_t w, std::uint16_t h) {
    TgaBuilder b;
    b.width = w;
    b.height = h;
    b.imageData = patternBytes(std::size_t{w} * h * 3, w + h);
    return b;
}

// Parses one line of info --json into its fields, keeping each value as its JSON text: strings
// keep their quotes and a nested object can be passed to this function again, as is done for the
// error and the extension. A line that does not parse is reported, and the fields found so far are
// returned.
std::map<std::string, std::string> jsonObject(const std::string& line) {
    std::map<std::string, std::string> fields;
    Json j{line};
    EXPECT_TRUE(j.value(&fields)) << line;
    return fields;
}

// Adds the quotes and escapes nothing, so it suits only text without quotes, backslashes or
// control characters.
std::string jsonText(const std::string& s) {
    std::string quoted(1, '"');
    quoted.append(s).push_back('"');
    return quoted;
}

// 64 bytes that start as a file of another format does.
Bytes startingWith(const std::string& signature) {
    // The length is well over the 18 bytes of a TGA header, so the file is judged by its signature
    // and not for being too short. The signature must fit in the 64 bytes.
    Bytes b(64, 0);
    std::copy(signature.begin(), signature.end(), b.begin());
    return b;
}

// One unreadable file and how it is to be named: the code appears in the JSON alone, while the
// message is shared by convert, info and info --json.
struct CauseCase {
    std::string name;
    std::function<Bytes()> file;  // empty result: no file at all
    std::string code, message;
};

class Causes : public ScratchFolder {};

// Each case is run through all three commands with the same file and compared with the same
// message, so wording that drifts apart in one of them fails here. After the table come failures
// that need particular options or a particular layout of the file.
TEST_F(Causes, EachIsNamedTheSameWayEverywhere) {
    // Starts from a readable 5 x 4 image and applies one change, so that the change is the only
    // cause to report. The change is captured by value because the returned function runs later,
    // in the loop, when this call's parameter is gone.
    auto with = [](std::function<void(TgaBuilder&)> change) {
        return [change] {
            TgaBuilder b = rgb(5, 4);
            change(b);
            return b.build();
        };
    };
    // The rows named in the messages follow from the sizes. Uncompressed rows take 15 bytes, so 34
    // bytes hold 2 whole rows and 4 bytes of row 2. Run-length data of 12 pixels fills 2 rows of 5
    // and leaves 2 pixels over, which also ends at row 2. No data at all ends at row 0.
    const std::vector<CauseCase> cases = {
        {"too short", [] { return Bytes(10, 0); }, "not-tga", "not a TGA file: shorter than the 18-byte TGA header"},
        // Other formats named .tga are said by name.
        {"PNG", [] { return startingWith("\x89PNG\r\n\x1A\n"); }, "not-tga", "not a TGA file: it is a PNG image"},
        {"JPEG", [] { return startingWith("\xFF\xD8\xFF\xE0"); }, "not-tga", "not a TGA file: it is a JPEG image"},
        {"TIFF", [] { return startingWith(std::string("MM\0*", 4)); }, "not-tga", "not a TGA file: it is a TIFF image"},
        {"colour-map type", with([](TgaBuilder& b) { b.colorMapType = 5; }), "not-tga",
         "not a TGA file: colour-map type 5 (TGA has 0 and 1)"},
        {"image type", with([](TgaBuilder& b) { b.imageType = 7; }), "not-tga",
         "not a TGA file: image type 7 is not a TGA image type"},
        {"depth 0", with([](TgaBuilder& b) { b.pixelDepth = 0; }), "not-tga", "not a TGA file: a pixel depth of 0 bits"},
        {"no image", with([](TgaBuilder& b) { b.imageType = 0; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: image type 0, which holds no image"},
        {"huffman", with([](TgaBuilder& b) { b.imageType = 32; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: Huffman and delta compressed image (type 32)"},
        {"interleaved", with([](TgaBuilder& b) { b.descriptor = 0x60; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: interleaved rows"},
        {"1-bit run-length", with([](TgaBuilder& b) { b.imageType = 11; b.pixelDepth = 1; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: 1-bit grey image, run-length"},
        {"1-bit true colour", with([](TgaBuilder& b) { b.pixelDepth = 1; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: 1-bit true-colour image"},
        // Bilevel rows are whole bytes of 8 pixels: 5 pixels take 1.
        {"bilevel data cut short", with([](TgaBuilder& b) { b.imageType = 3; b.pixelDepth = 1; b.imageData = Bytes(3, 0xF0); }),
         "data-ends", "the file is cut short: image data ends at row 3 of 4"},
        {"40-bit", with([](TgaBuilder& b) { b.pixelDepth = 40; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: 40 bits per pixel (more than 39)"},
        {"16-bit indices",
         with([](TgaBuilder& b) {
             // The map is complete, 2 entries of 3 bytes, so that the 16-bit indices are what gets
             // reported and not the colour map.
             b.imageType = 1; b.pixelDepth = 16; b.colorMapType = 1; b.colorMapLength = 2; b.colorMapEntrySize = 24;
             b.colorMap = Bytes(6, 9);
         }),
         "unsupported-kind", "a TGA file of a kind the module does not read: colour-mapped image with 16-bit indices (more than 14)"},
        {"24-bit grey", with([](TgaBuilder& b) { b.imageType = 3; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: 24-bit grey image"},
        {"8-bit true colour, run-length", with([](TgaBuilder& b) { b.imageType = 10; b.pixelDepth = 8; }), "unsupported-kind",
         "a TGA file of a kind the module does not read: 8-bit true-colour image, run-length"},
        {"12-bit entries",
         with([](TgaBuilder& b) {
             // Two entries of 12 bits are given 2 bytes each, so the map's data is there and only
             // the entry size is at fault.
             b.imageType = 1; b.pixelDepth = 8; b.colorMapType = 1; b.colorMapLength = 2; b.colorMapEntrySize = 12;
             b.colorMap = Bytes(4, 9);
         }),
         "bad-colour-map", "a colour map that cannot be read: entries of 12 bits"},
        {"colour map past the end",
         [] {
             // The map claims 200 entries of 3 bytes, 600 in all, and 30 are stored. It starts
             // from an empty builder because the image data that rgb() adds would lengthen the
             // file behind the map.
             TgaBuilder b;
             b.imageType = 1; b.pixelDepth = 8; b.colorMapType = 1; b.colorMapLength = 200; b.colorMapEntrySize = 24;
             b.width = 2; b.height = 2;
             b.colorMap = Bytes(30, 9);
             return b.build();
         },
         "bad-colour-map", "a colour map that cannot be read: it runs past the end of the file"},
        {"colour map of no entries", with([](TgaBuilder& b) { b.colorMapType = 1; b.colorMapLength = 0; b.colorMapEntrySize = 24; }),
         "bad-colour-map", "a colour map that cannot be read: it has no entries"},
        {"width 0", with([](TgaBuilder& b) { b.width = 0; b.imageData.clear(); }), "no-pixels", "an image with no pixels: 0 x 4"},
        {"height 0", with([](TgaBuilder& b) { b.height = 0; b.imageData.clear(); }), "no-pixels", "an image with no pixels: 5 x 0"},
        {"raw data cut short", with([](TgaBuilder& b) { b.imageData.resize(5 * 3 * 2 + 4); }), "data-ends",
         "the file is cut short: image data ends at row 2 of 4"},
        {"header only", with([](TgaBuilder& b) { b.imageType = 10; b.imageData.clear(); }), "data-ends",
         "the file is cut short: image data ends at row 0 of 4"},
        // Run-length data has no length to check: info decodes it to say.
        {"run-length data cut short", with([](TgaBuilder& b) { b.imageType = 10; b.imageData = Packets().repeat(12, {1, 2, 3}).data(); }),
         "data-ends", "the file is cut short: image data ends at row 2 of 4"},
        {"missing", [] { return Bytes{}; }, "cannot-open", "cannot read it: No such file or directory"},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "case.tga";
        // Both files are left over from the case before. An old input would make the missing file
        // readable, and an old PNG would fail the check that a failed conversion leaves no output.
        fs::remove(file);
        fs::remove(dir / "out.png");
        const Bytes bytes = c.file();
        if (!bytes.empty()) writeBytes(file, bytes);
        // Convert and info must print exactly this one line: the path as it was given, then the
        // message. Comparing the whole text also catches extra output on the error stream.
        const std::string expectedLine = file.string() + ": " + c.message + "\n";
        const CommandResult converted = runQotga({"convert", file.string(), "-o", (dir / "out.png").string()}, dir);
        EXPECT_EQ(converted.status, 1);
        EXPECT_EQ(converted.err, expectedLine);
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        const CommandResult text = runQotga({"info", file.string()}, dir);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.err, expectedLine);
        // An unreadable file does not stop info from printing its description on standard output;
        // the reason is repeated there in the readable line, besides the line on the error stream.
        EXPECT_NE(text.out.find("  readable:     no (" + c.message + ")\n"), std::string::npos) << text.out;
        const CommandResult json = runQotga({"info", "--json", file.string()}, dir);
        EXPECT_EQ(json.status, 1);
        auto fields = jsonObject(json.out);
        EXPECT_EQ(fields["readable"], "false");
        // The error field is an object of its own, held as text in the outer map, and is parsed in
        // a second step.
        auto error = jsonObject(fields["error"]);
        EXPECT_EQ(error["code"], jsonText(c.code));
        EXPECT_EQ(error["message"], jsonText(c.message));
        // With a whole header present, the image type is still reported as the header has it,
        // although the file is not readable. The file that is too short and the missing one have
        // no such byte to compare.
        if (bytes.size() >= 18) {
            EXPECT_EQ(fields["imageType"], std::to_string(bytes[2]));
        }
    }
    // Failures found while converting.
    TgaBuilder cut;
    cut.imageType = 10;
    cut.width = 4;
    cut.height = 50;
    // The packets hold 128 + 20 = 148 pixels, which is 37 rows of 4, so the first missing row of
    // the 50 is row 37. The data ends on a row boundary, and that must still count as cut short.
    cut.imageData = Packets().repeat(128, {1, 2, 3}).repeat(20, {4, 5, 6}).data();
    writeBytes(dir / "cut.tga", cut.build());
    CommandResult r = runQotga({"convert", (dir / "cut.tga").string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (dir / "cut.tga").string() + ": the file is cut short: image data ends at row 37 of 50\n");
    writeBytes(dir / "plain.tga", rgb(3, 3).build());
    r = runQotga({"convert", "--stamp", (dir / "plain.tga").string()}, dir);
    EXPECT_EQ(r.err, (dir / "plain.tga").string() + ": the file has no postage stamp\n");
    TgaBuilder flat = rgb(4, 4);
    // This stamp exists but has no rows, so the message gives its size; the plain file before it
    // has no stamp at all and gets another message.
    flat.stamp(64, 0, {});
    writeBytes(dir / "flat.tga", flat.build());
    r = runQotga({"convert", "--stamp", (dir / "flat.tga").string()}, dir);
    EXPECT_EQ(r.err, (dir / "flat.tga").string() + ": an image with no pixels: a postage stamp of 64 x 0\n");
    // A stamp placed past the end: the file is cut short, whether the module
    // reads the missing size bytes as 0 x 0 or the offset wraps to none.
    for (const std::uint32_t at : {5000u, 0xFFFFFFFFu}) {
        TgaBuilder far = rgb(4, 4);
        far.stamp(2, 2, Bytes(12, 7));
        far.stampOffsetOverride = at;
        // The bytes are kept because their number is part of the expected message.
        const Bytes bytes = far.build();
        writeBytes(dir / "far.tga", bytes);
        r = runQotga({"convert", "--stamp", (dir / "far.tga").string()}, dir);
        EXPECT_EQ(r.err, (dir / "far.tga").string() + ": the file is cut short: the postage stamp at offset " + std::to_string(at) +
                             " lies past its end (" + std::to_string(bytes.size()) + " bytes)\n");
        EXPECT_NE(runQotga({"info", (dir / "far.tga").string()}, dir).out.find("  stamp:        past the end of the file (at offset " +
                                                                              std::to_string(at) + ")\n"),
                  std::string::npos);
        // The JSON gives no stamp but says where the file claims one to be, so this case can be
        // told from a file without a stamp, where stampPastEnd is null as well.
        auto fields = jsonObject(runQotga({"info", "--json", (dir / "far.tga").string()}, dir).out);
        EXPECT_EQ(fields["stamp"], "null");
        EXPECT_EQ(fields["stampPastEnd"], std::to_string(at));
    }
    // A stamp whose rows run out says it is the stamp's data that ends: 5 of
    // its 100-pixel rows are in the file, with the extension area and footer.
    TgaBuilder shortStamp = rgb(4, 4);
    // A row of the stamp takes 300 bytes, so only 4 of the 40 rows are real stamp data; the bytes
    // that follow in the file are enough for one more row and not for two. The reader stops at the
    // end of the file and not at the end of the stamp's own bytes, hence row 5.
    shortStamp.stamp(100, 40, Bytes(4 * 300, 7));
    writeBytes(dir / "short-stamp.tga", shortStamp.build());
    r = runQotga({"convert", "--stamp", (dir / "short-stamp.tga").string(), "-o", (dir / "s.png").string()}, dir);
    EXPECT_EQ(r.err, (dir / "short-stamp.tga").string() + ": the file is cut short: stamp data ends at row 5 of 40\n");
    EXPECT_EQ(jsonObject(runQotga({"info", "--json", (dir / "plain.tga").string()}, dir).out)["stampPastEnd"], "null");
    // So is a developer area there (its offset is the footer's bytes 4 to 7).
    TgaBuilder dev = rgb(2, 2);
    // The footer is the last 26 bytes of a TGA file. Its byte 4 is therefore at size - 22, where
    // the loop below writes the offset, low byte first. Without the footer those bytes would be
    // image data.
    dev.withFooter = true;
    Bytes devBytes = dev.build();
    const auto past = static_cast<std::uint32_t>(devBytes.size() + 10);
    for (unsigned i = 0; i < 4; ++i) devBytes[devBytes.size() - 22 + i] = static_cast<std::uint8_t>(past >> (8 * i));
    writeBytes(dir / "dev.tga", devBytes);
    EXPECT_NE(runQotga({"info", (dir / "dev.tga").string()}, dir).out.find("  developer area: at offset " + std::to_string(past) +
                                                                         ", past the end of the file\n"),
              std::string::npos);
    // An empty path means there is no such device to write to, and the checks that depend on it
    // are left out.
    const std::string full = fullDevice(dir);
    if (!full.empty()) {
        r = runQotga({"convert", (dir / "plain.tga").string(), "-o", full}, dir);
        EXPECT_EQ(r.err, (dir / "plain.tga").string() + ": cannot write the output: No space left on device\n");
        // A PNG larger than the output's buffer fails while it is encoded, by
        // either encoder, and still says why.
        writeBytes(dir / "large.tga", rgb(400, 400).build());
        for (const char* level : {"0", "9"}) {
            r = runQotga({"convert", (dir / "large.tga").string(), "--level", level, "-o", full}, dir);
            EXPECT_EQ(r.err, (dir / "large.tga").string() + ": cannot write the output: No space left on device\n") << level;
        }
    }
}

// Pillow's bilevel images (uncompressed grey of 1 bit per pixel, rows of
// whole bytes) become grey PNGs of 0 and 255, in the file's row order.
TEST_F(Causes, BilevelImagesBecomeGreyPngs) {
    // A set bit is white and the highest bit of a byte is the leftmost pixel. A row of 10 pixels
    // takes 2 bytes, and only the top 2 bits of the second one count.
    TgaBuilder b;
    b.imageType = 3;
    b.pixelDepth = 1;
    b.descriptor = 0x00;  // bottom row first, as Pillow writes them
    b.width = 10;
    b.height = 3;
    b.imageData = {0xC0, 0x7F, 0x80, 0x40, 0x55, 0x80};  // bottom row first; the last 6 bits of each row pad it
    const fs::path file = dir / "bilevel.tga";
    writeBytes(file, b.build());
    const CommandResult info = runQotga({"info", file.string()}, dir);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  depth:        1 bit per pixel, 0 alpha bits\n"), std::string::npos) << info.out;
    ASSERT_EQ(runQotga({"convert", file.string(), "-o", (dir / "bilevel.png").string()}, dir).status, 0);
    const PngFile png = readPngFile(dir / "bilevel.png");
    ASSERT_TRUE(png.read) << png.error;
    EXPECT_EQ(png.colorType, 0);
    EXPECT_EQ(png.bitDepth, 8);
    // The row stored last comes first, since the PNG starts at the top. 0x55 is 01010101 and gives
    // 0, 255 four times over; the top two bits of 0x80 then add 255, 0.
    const std::vector<std::uint8_t> expected = {0, 255, 0, 255, 0, 255, 0, 255, 255, 0,  // 0x55, 0x80
                                                255, 0, 0, 0, 0, 0, 0, 0, 0, 255,        // 0x80, 0x40
                                                255, 255, 0, 0, 0, 0, 0, 0, 0, 255};     // 0xC0, 0x7F
    EXPECT_EQ(png.pixels, expected);
}

// Depths between the usual ones are read in whole bytes (9 to 14 bits as one,
// 15 to 23 as two, and so on); info must call readable what convert converts,
// and the PNG is of the kind the bytes per pixel make (grey stays grey).
TEST_F(Causes, InfoCallsEveryDepthTheModuleReadsReadable) {
    // bytesPerPixel is what the module takes from the file at that depth, and the test builds its
    // data by it: a wrong figure would make the data too short or too long.
    struct DepthCase {
        std::uint8_t imageType, depth, bytesPerPixel;
        int pngColorType, keptAlphaColorType;  // the second with --alpha keep
    };
    // PNG colour types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. Keeping alpha
    // changes the kind only where a whole byte is there for it: 15-bit and 23-bit grey go from 0
    // to 4 and 39-bit colour from 2 to 6, while 20-bit colour, read as two bytes, stays RGB.
    for (const DepthCase& c : std::vector<DepthCase>{{1, 9, 1, 3, 3}, {9, 14, 1, 3, 3}, {3, 12, 1, 0, 0},
                                                     {3, 15, 2, 0, 4}, {11, 23, 2, 0, 4}, {2, 20, 2, 2, 2},
                                                     {2, 28, 3, 2, 2}, {10, 39, 4, 2, 6}}) {
        SCOPED_TRACE("type " + std::to_string(c.imageType) + ", " + std::to_string(c.depth) + " bits");
        TgaBuilder b;
        b.imageType = c.imageType;
        b.pixelDepth = c.depth;
        b.width = 3;
        b.height = 2;
        // Run-length types are the plain ones plus 8, so the remainder is 1 for both colour-mapped
        // types, 1 and 9.
        if (c.imageType % 8 == 1) {
            b.colorMapType = 1;
            b.colorMapLength = 2;
            b.colorMapEntrySize = 24;
            b.colorMap = Bytes(6, 9);
        }
        // Bytes of 1 serve for each kind: 1 is a valid index into the map of 2 entries, and an
        // alpha of 1 is not zero, so --alpha keep does not drop it as an all-zero channel.
        const Bytes pixel(c.bytesPerPixel, 1);
        b.imageData = c.imageType > 8 ? Packets().repeat(6, pixel).data() : Bytes(6u * c.bytesPerPixel, 1);
        const fs::path file = dir / "depth.tga";
        writeBytes(file, b.build());
        EXPECT_EQ(runQotga({"convert", file.string(), "-o", (dir / "depth.png").string()}, dir).status, 0);
        EXPECT_EQ(readPngFile(dir / "depth.png").colorType, c.pngColorType);
        EXPECT_EQ(runQotga({"convert", file.string(), "--alpha", "keep", "-o", (dir / "depth.png").string()}, dir).status, 0);
        EXPECT_EQ(readPngFile(dir / "depth.png").colorType, c.keptAlphaColorType);
        const CommandResult text = runQotga({"info", file.string()}, dir);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("  readable:     yes\n"), std::string::npos) << text.out;
        const CommandResult json = runQotga({"info", "--json", file.string()}, dir);
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(jsonObject(json.out)["readable"], "true");
    }
}

// Text taken from a file must not reach the terminal as control codes, yet valid UTF-8 should stay
// legible. The fields hold an escape sequence, a bell, valid UTF-8 and a stray Latin-1 byte, and
// the two file names are one valid and one invalid as UTF-8.
TEST_F(Causes, InfoShowsTheFileAsItIsAndSafely) {
    TgaBuilder b = rgb(6, 2);
    b.imageId = {'I', 'D', 0x1b, '[', '2', 'J'};
    b.extText(2, "Zo\xc3\xab \x1b]0;pwned\x07").extText(43, "caf\xe9");
    writeBytes(dir / "named-\xe7\x94\xbb\xe5\x83\x8f.tga", b.build());
    writeBytes(dir / "bad-\xff.tga", b.build());
    const std::string good = (dir / "named-\xe7\x94\xbb\xe5\x83\x8f.tga").string();
    const std::string bad = (dir / "bad-\xff.tga").string();
    const CommandResult text = runQotga({"info", good}, dir);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find('\x07'), std::string::npos);
    // In the text form a control byte is written out as a backslash escape, so the ID still shows
    // what the file holds. The stray byte 0xE9 in the comment is treated the same way, while the
    // valid two-byte character in the author's name passes through.
    EXPECT_NE(text.out.find("image ID:     ID\\x1b[2J\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("author:       Zo\xc3\xab \\x1b]0;pwned\\x07\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("comment:      caf\\xe9\n"), std::string::npos) << text.out;
    // The missing file makes the status 1, but the two readable files before it are still
    // described, and it gets a line of its own. The lines come in the order of the arguments.
    const CommandResult json = runQotga({"info", "--json", good, bad, "--", (dir / "missing.tga").string()}, dir);
    EXPECT_EQ(json.status, 1);
    std::istringstream lines(json.out);
    std::vector<std::map<std::string, std::string>> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(jsonObject(line));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["file"], jsonText(good));  // UTF-8 passes unchanged
    EXPECT_EQ(objects[1]["file"], jsonText((dir / "bad-\xef\xbf\xbd.tga").string()));  // the stray byte is U+FFFD
    EXPECT_EQ(objects[0]["imageId"], "\"ID\\u001b[2J\"");
    const auto ext = jsonObject(objects[0]["extension"]);
    EXPECT_EQ(ext.at("author"), "\"Zo\xc3\xab \\u001b]0;pwned\\u0007\"");
    // JSON must be valid UTF-8, so the stray byte becomes the replacement character here, whereas
    // the text form shows its value. Comments are an array, and fields the file leaves unset, such
    // as the date and the job, are null.
    EXPECT_EQ(ext.at("comments"), "[\"caf\xef\xbf\xbd\"]");
    EXPECT_EQ(ext.at("date"), "null");
    EXPECT_EQ(ext.at("job"), "null");
    EXPECT_EQ(objects[2]["readable"], "false");
    // The keys must be the same for a readable file, a file with a bad name and a missing one, so
    // that a program reading the lines need not check whether a field exists: what is unknown is
    // null and not left out.
    for (const auto& o : objects) {
        std::set<std::string> keys, first;
        for (const auto& [k, v] : o) keys.insert(k);
        for (const auto& [k, v] : objects[0]) first.insert(k);
        EXPECT_EQ(keys, first);
        EXPECT_EQ(o.at("schema"), "1");
    }
}

// What a test needs from a PNG's optional chunks. The defaults mean absent: read stays false if
// the file cannot be opened or parsed, and -1 is no unit that libpng reports.
struct PngMetadata {
    bool read = false, hasGamma = false, hasPhys = false;
    double gamma = 0;
    png_uint_32 x = 0, y = 0;
    int unit = -1;
    std::map<std::string, std::pair<std::string, bool>> texts;  // text, whether iTXt
};

// Read back with libpng's own accessors.
PngMetadata readPngMetadata(const fs::path& path) {
    PngMetadata m;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return m;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // With no error handler given, libpng reports an error by jumping back here, so the cleanup
    // happens in this branch. A fresh result is returned because a local changed after setjmp has
    // no dependable value once the jump has been made.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        std::fclose(f);
        return PngMetadata{};
    }
    png_init_io(p, f);
    // Reads the chunks up to the first image data and decodes no pixels. Text placed after the
    // image data would not be seen here.
    png_read_info(p, info);
    m.hasGamma = png_get_gAMA(p, info, &m.gamma) == PNG_INFO_gAMA;
    m.hasPhys = png_get_pHYs(p, info, &m.x, &m.y, &m.unit) == PNG_INFO_pHYs;
    png_textp texts = nullptr;
    const int n = png_get_text(p, info, &texts, nullptr);
    for (int i = 0; i < n; ++i) {
        // libpng numbers the compression of tEXt and zTXt chunks -1 and 0, and that of iTXt chunks
        // 1 and 2, so a positive value means iTXt. For those the length is in itxt_length, and
        // text_length is 0.
        const bool itxt = texts[i].compression > 0;
        m.texts[texts[i].key] = {std::string(texts[i].text, itxt ? texts[i].itxt_length : texts[i].text_length), itxt};
    }
    // Comes after the texts are copied into strings, because the array and its text belong to the
    // info structure and go with it.
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    m.read = true;
    return m;
}

// A file with every field the PNG can carry.
TEST_F(Causes, ThePngCarriesTheFilesMetadata) {
    TgaBuilder b = rgb(4, 3);
    b.imageId = {'S', 'a', 'm', 'p', 'l', 'e'};
    // The numbers are offsets into the extension area. Comment lines lie 81 bytes apart from
    // offset 43, so the third is at 205; the second is left empty and must come out as a blank
    // line.
    b.extText(2, "Zo\xc3\xab").extText(43, "first line").extText(43 + 81 * 2, "third line").extText(426, "Painter");
    // The version is stored in hundredths with a letter after it: 210 and b give 2.10b, which is
    // joined to the program's name.
    b.ext16(467, 210).extText(469, "b");
    // Stored as month, day, year, hour, minute and second. The expected text puts the year first
    // and pads 5 and 9 to two digits.
    b.ext16(367, 12).ext16(369, 24).ext16(371, 2026).ext16(373, 17).ext16(375, 5).ext16(377, 9);
    b.aspect(3, 2).gamma(22, 10);
    writeBytes(dir / "full.tga", b.build());
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip);
        std::vector<std::string> args = {"convert", (dir / "full.tga").string(), "-o", (dir / "full.png").string()};
        if (strip) args.push_back("--strip");
        const CommandResult r = runQotga(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const PngFile png = readPngFile(dir / "full.png");
        ASSERT_TRUE(png.read) << png.error;
        if (strip) {
            // With --strip only the chunks a PNG needs are left, and there is no metadata to read
            // back, so the rest of the loop is skipped.
            EXPECT_EQ(png.chunkSequence(), "IHDR IDAT IEND");
            continue;
        }
        const PngMetadata m = readPngMetadata(dir / "full.png");
        ASSERT_TRUE(m.read);
        EXPECT_TRUE(m.hasGamma);
        // A PNG stores the inverse of the file's 22 / 10, in steps of 1/100000: 1 / 2.2 is kept as
        // 0.45455, which the tolerance allows for.
        EXPECT_NEAR(m.gamma, 1 / 2.2, 1e-5);
        EXPECT_TRUE(m.hasPhys);
        EXPECT_EQ(m.x, 2u);  // a pixel 3 wide for 2 high: 2 across for every 3 down
        EXPECT_EQ(m.y, 3u);
        EXPECT_EQ(m.unit, PNG_RESOLUTION_UNKNOWN);
        const auto& byKey = m.texts;
        // Text that is not plain ASCII and is valid UTF-8 goes into an iTXt chunk, marked true;
        // the ASCII texts do not need one. The whole map is compared, so an unexpected extra text
        // fails too.
        const std::map<std::string, std::pair<std::string, bool>> expected = {
            {"Title", {"Sample", false}},
            {"Author", {"Zo\xc3\xab", true}},
            {"Comment", {"first line\n\nthird line", false}},  // the blank line between stays
            {"Software", {"Painter 2.10b", false}},
            {"Creation Time", {"2026-12-24T17:05:09", false}},
        };
        EXPECT_EQ(byKey, expected);
    }
    // Control characters become spaces: DEL and 0x80 to 0x9F too, as bytes
    // of Latin-1 text and as characters of UTF-8 text (U+0085 here).
    TgaBuilder c = rgb(4, 3);
    // The lone byte 0xE9 at the end is not valid UTF-8, so the ID is read as Latin-1: 0x7F and
    // 0x85 each become a space and 0xE9 stays as one byte, in a chunk that is not iTXt.
    c.imageId = {'T', 'i', 0x7F, 't', 'l', 'e', 0x85, 'x', 0xE9};
    // The literal is split because a hexadecimal escape takes in all the hex digits that follow,
    // and the B would become part of it. The two bytes C2 85 are one character and must become one
    // space, not two.
    c.extText(2, "A\xc2\x85" "B\xc3\xab");
    writeBytes(dir / "controls.tga", c.build());
    ASSERT_EQ(runQotga({"convert", (dir / "controls.tga").string(), "-o", (dir / "controls.png").string()}, dir).status, 0);
    const PngMetadata m = readPngMetadata(dir / "controls.png");
    ASSERT_TRUE(m.read);
    const std::map<std::string, std::pair<std::string, bool>> cleaned = {{"Title", {"Ti tle x\xe9", false}},
                                                                         {"Author", {"A B\xc3\xab", true}}};
    EXPECT_EQ(m.texts, cleaned);
    // An Image ID ends at its first NUL: what follows is a C string's padding.
    c.imageId = {'n', 'a', 'm', 'e', 0, 0, 0x17, 0xFE, 'j', 'u', 'n', 'k'};
    writeBytes(dir / "padded.tga", c.build());
    ASSERT_EQ(runQotga({"convert", (dir / "padded.tga").string(), "-o", (dir / "padded.png").string()}, dir).status, 0);
    EXPECT_EQ(readPngMetadata(dir / "padded.png").texts.at("Title").first, "name");
    // Latin-1 "RenÃ©" and a control byte: blanked, the rest would pass for
    // UTF-8 "René"; the same characters come out, in UTF-8.
    c.imageId = {'R', 'e', 'n', 0xC3, 0xA9, 0x85};
    writeBytes(dir / "latin1.tga", c.build());
    ASSERT_EQ(runQotga({"convert", (dir / "latin1.tga").string(), "-o", (dir / "latin1.png").string()}, dir).status, 0);
    // The last byte, 0x85, makes the ID invalid as UTF-8, so C3 and A9 are two Latin-1 characters
    // and become four bytes. The encoding is settled on the original bytes, before the control
    // byte is blanked, and the blank it leaves at the end is dropped.
    EXPECT_EQ(readPngMetadata(dir / "latin1.png").texts.at("Title"), std::make_pair(std::string("Ren\xc3\x83\xc2\xa9"), true));
}

// netpbm writes RGBA as 32-bit pixels of 0 alpha bits: info says when such a
// fourth byte varies, which --alpha keep then keeps.
TEST_F(Causes, InfoSaysWhenAFourthByteTheFileCallsNoAlphaVaries) {
    // The expected JSON has three values: true or false where there is a fourth byte that the file
    // does not call alpha, and null where the question does not arise, because the pixels have no
    // such byte or the file already says it is alpha.
    struct FourthByteCase {
        const char* name;
        std::uint8_t imageType, depth, descriptor;
        bool varies;
        const char* json;
    };
    for (const FourthByteCase& c : std::vector<FourthByteCase>{{"varies", 2, 32, 0x20, true, "true"},
                                                               {"varies, run-length", 10, 32, 0x00, true, "true"},
                                                               {"constant", 2, 32, 0x20, false, "false"},
                                                               {"8 alpha bits", 2, 32, 0x28, true, "null"},
                                                               // convert keeps these already: alpha bits, no extension area
                                                               {"4 alpha bits", 2, 32, 0x24, true, "null"},
                                                               {"24-bit", 2, 24, 0x20, false, "null"}}) {
        SCOPED_TRACE(c.name);
        const unsigned bpp = c.depth / 8;
        Bytes pixels(std::size_t{5} * 3 * bpp, 40);
        // Changes the fourth byte of pixel 7 alone, in the middle of the second row, so that a
        // check of only the first pixels or the first row would miss it. This index needs 4-byte
        // pixels, which is why the 24-bit case does not vary.
        if (c.varies) pixels[bpp * 7 + 3] = 41;
        TgaBuilder b;
        b.imageType = c.imageType;
        b.pixelDepth = c.depth;
        b.descriptor = c.descriptor;
        b.width = 5;
        b.height = 3;
        b.imageData = c.imageType > 8 ? encodeRunLength(pixels, bpp, Packing::Greedy) : pixels;
        const fs::path file = dir / "fourth.tga";
        writeBytes(file, b.build());
        const CommandResult text = runQotga({"info", file.string()}, dir);
        EXPECT_EQ(text.status, 0) << text.err;
        // The text form has only two states: the hint appears when the byte varies, and false and
        // null both go without it.
        const bool hinted = text.out.find("--alpha keep keeps it as alpha") != std::string::npos;
        EXPECT_EQ(hinted, std::string(c.json) == "true") << text.out;
        EXPECT_EQ(jsonObject(runQotga({"info", "--json", file.string()}, dir).out)["fourthByteVaries"], c.json);
    }
}

// info says the ratio the PNG carries: a part 0 is no ratio, in either form.
TEST_F(Causes, InfoShowsTheAspectRatioThePngCarries) {
    // One ratio as set in the file, with how each form of info must show it. The JSON value also
    // decides below whether the PNG should have a pHYs chunk.
    struct AspectCase {
        const char* name;
        std::function<void(TgaBuilder&)> set;
        const char* text;
        const char* json;
    };
    const std::vector<AspectCase> cases = {
        {"no extension area", [](TgaBuilder&) {}, "none given", "null"},
        {"an extension area without one", [](TgaBuilder& b) { b.extText(2, "Painter"); }, "none given", "null"},
        {"3:2", [](TgaBuilder& b) { b.aspect(3, 2); }, "3:2", "[3,2]"},
        {"0:5", [](TgaBuilder& b) { b.aspect(0, 5); }, "none given", "null"},
        {"5:0", [](TgaBuilder& b) { b.aspect(5, 0); }, "none given", "null"},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TgaBuilder b = rgb(4, 3);
        c.set(b);
        writeBytes(dir / "aspect.tga", b.build());
        const std::string file = (dir / "aspect.tga").string();
        const CommandResult text = runQotga({"info", file}, dir);
        EXPECT_NE(text.out.find(std::string("  aspect ratio: ") + c.text + "\n"), std::string::npos) << text.out;
        EXPECT_EQ(jsonObject(runQotga({"info", "--json", file}, dir).out)["aspect"], c.json);
        // Without this, a PNG from the case before could be read in place of this one's.
        fs::remove(dir / "aspect.png");
        ASSERT_EQ(runQotga({"convert", file, "-o", (dir / "aspect.png").string()}, dir).status, 0);
        const PngMetadata m = readPngMetadata(dir / "aspect.png");
        ASSERT_TRUE(m.read);
        // The PNG must carry a ratio exactly when info shows one. For 0:5 and 5:0 the extension
        // area has the field filled in, but no chunk may be written.
        EXPECT_EQ(m.hasPhys, std::string(c.json) != "null");
    }
}

// Status 2 stands for a command line that cannot be used, status 1 for a file that failed and 0
// for success; the checks rely on that difference.
TEST_F(Causes, CommandLineHabits) {
    writeBytes(dir / "-x.tga", rgb(3, 2).build());
    CommandResult r = runQotga({"convert", "--level=9", "--", (dir / "-x.tga").string()}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Without -o the PNG goes next to the input under the same name, with the extension replaced.
    EXPECT_TRUE(readPngFile(dir / "-x.png").read);
    // From inside the folder the file can be named by -x.tga alone, which begins like an option;
    // only the -- before it makes it a file name. With the full path used above, that would not be
    // tested.
    fs::current_path(dir);
    r = runQotga({"convert", "-o=x.png", "--", "-x.tga"}, dir);  // short options take no '='
    EXPECT_EQ(r.status, 2);
    r = runQotga({"convert", "-o", "y.png", "--", "-x.tga"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Options that belong to the other command, a bad value, a value given to a switch and an
    // unknown option. x.tga is not created by the test, and the status must still be 2 and not the
    // 1 of a missing file: the arguments are judged first.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "--stamp", "x.tga"}, {"info", "-o", "x.png", "x.tga"}, {"convert", "--json", "x.tga"},
             {"convert", "--level=x", "x.tga"}, {"convert", "--stamp=1", "x.tga"}, {"info", "--bogus", "x.tga"}}) {
        r = runQotga(args, dir);
        EXPECT_EQ(r.status, 2) << args[1];
        // One line saying what is wrong, one pointing at the help.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.err.find("\ntry 'qotga --help'\n"), std::string::npos) << r.err;
    }
    EXPECT_NE(runQotga({"info", "--stamp", "x.tga"}, dir).err.find("--stamp does not apply to info"), std::string::npos);
    // With several inputs, -o names a folder, which the test leaves to the program to create; each
    // PNG takes its input's name there.
    std::vector<std::string> batch = {"convert", "-j", "0", "--quiet", "-o", (dir / "out").string()};
    const std::vector<std::string> names = {"b0", "b1", "b2", "b3"};
    for (const std::string& name : names) {
        const fs::path file = (dir / name).replace_extension(".tga");
        writeBytes(file, rgb(3, 2).build());
        batch.push_back(file.string());
    }
    r = runQotga(batch, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // --quiet: no summary
    for (const std::string& name : names) EXPECT_TRUE(readPngFile((dir / "out" / name).replace_extension(".png")).read) << name;
    r = runQotga({"--version"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("module: ") + QOTGA_MODULE_FILE + "\n  QO Image File Service\n  QO Image File Reader\n"),
              std::string::npos)
        << r.out;
    r = runQotga({"--help"}, dir);
    for (const char* words : {"QOTGA_MODULE", "next to qotga", "DIR/NAME.png", "--tree", "replaced only once", "-n",
                              "--alpha MODE", "--strip", "--quiet", "--option=VALUE"})
        EXPECT_NE(r.out.find(words), std::string::npos) << words;
}

// Grey with alpha, delivered as R = G = B with alpha: grey or grey+alpha rows.
TEST(GreyAlphaRows, TakeGreyAndAlphaFromRgbaRows) {
    qohost::RowConverter c;
    c.input = qohost::InputKind::Rgba;
    c.width = 3;
    const Bytes in = {10, 10, 10, 255, 60, 60, 60, 120, 0, 0, 0, 0};
    Bytes out(6);
    c.output = qohost::Layout::GreyAlpha;
    c.run(in.data(), out.data());
    // A pixel of R = G = B is reduced to one grey value followed by its alpha, so 12 bytes become
    // 6.
    EXPECT_EQ(out, (Bytes{10, 255, 60, 120, 0, 0}));
    c.premultiplied = true;
    c.run(in.data(), out.data());
    // Grey is divided by alpha: 60 * 255 / 120 is 127.5 and rounds to 128. Full alpha leaves 10 as
    // it is, and alpha 0 gives 0 without a division.
    EXPECT_EQ(out, (Bytes{10, 255, 128, 120, 0, 0}));
    c.output = qohost::Layout::Grey;
    c.premultiplied = false;
    c.mirrored = true;
    c.run(in.data(), out.data());
    // Grey output takes one byte a pixel, so only the first 3 of the 6 bytes belong to this row
    // and the others are left from the run before. Mirroring reverses the pixels, and with
    // premultiplied off again the middle one is back to 60.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0, 60, 10}));
}

}  // namespace

namespace {

// info --json over every file of the shared TGA suite: each line parses, has
// the same keys, and says what the header bytes say.
TEST(SuiteInfo, JsonForEveryFileMatchesItsHeader) {
    const fs::path suite = QOTGA_SUITE_DIR;
    // The suite is optional: without its manifest the test is skipped and does not fail.
    if (!fs::exists(suite / "MANIFEST.tsv")) GTEST_SKIP() << "no TGA suite at " << suite;
    std::ifstream manifest(suite / "MANIFEST.tsv");
    std::vector<std::string> files;
    std::string line;
    std::getline(manifest, line);  // the column names
    while (std::getline(manifest, line)) files.push_back((suite / line.substr(0, line.find('\t'))).string());
    ASSERT_FALSE(files.empty());
    const fs::path scratch = scratchPath("suite_info");
    fs::create_directories(scratch);
    // All files go to one run of the program, so line n of the output is matched with files[n] and
    // the order must hold.
    std::vector<std::string> args = {"info", "--json", "--"};
    args.insert(args.end(), files.begin(), files.end());
    const CommandResult r = runQotga(args, scratch);
    // The suite contains files that cannot be read, so status 1 is as good as 0 here. Another
    // status, such as 2 for a rejected command line, would make the output meaningless.
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    std::istringstream lines(r.out);
    std::set<std::string> firstKeys;
    std::size_t n = 0, readable = 0;
    for (std::string json; std::getline(lines, json); ++n) {
        // Stops before files[n] would be read past its end, should there be more lines than files.
        ASSERT_LT(n, files.size());
        SCOPED_TRACE(files[n]);
        const auto o = jsonObject(json);
        std::set<std::string> keys;
        for (const auto& [k, v] : o) keys.insert(k);
        if (n == 0) firstKeys = keys;
        EXPECT_EQ(keys, firstKeys);
        EXPECT_EQ(o.at("file"), jsonText(files[n]));
        const Bytes bytes = readBytes(files[n]);
        EXPECT_EQ(o.at("fileSize"), std::to_string(bytes.size()));
        // Without a whole header there are no bytes to compare with. The continue still counts the
        // line, as n is raised in the loop's header.
        if (bytes.size() < 18) continue;
        // Reads a 16-bit header field, low byte first, and returns it as decimal text, since the
        // parsed fields are text too.
        auto le16 = [&](std::size_t at) { return std::to_string(bytes[at] | (bytes[at + 1] << 8)); };
        EXPECT_EQ(o.at("imageType"), std::to_string(bytes[2]));
        EXPECT_EQ(o.at("width"), le16(12));
        EXPECT_EQ(o.at("height"), le16(14));
        EXPECT_EQ(o.at("bitsPerPixel"), std::to_string(bytes[16]));
        // The low four bits of the descriptor count the alpha bits; the bits above them hold the
        // row and pixel order and the interleaving.
        EXPECT_EQ(o.at("alphaBits"), std::to_string(bytes[17] & 15));
        std::ostringstream origin, map;
        origin << '[' << le16(8) << ',' << le16(10) << ']';
        EXPECT_EQ(o.at("origin"), origin.str());
        EXPECT_EQ(o.at("storedTopFirst"), (bytes[17] & 0x20) ? "true" : "false");
        // A map is expected only where byte 1 says there is one. Its numbers come straight from
        // the header, so they are reported even if the map itself cannot be read.
        if (bytes[1] == 1) {
            map << "{\"firstEntry\":" << le16(3) << ",\"length\":" << le16(5) << ",\"entrySize\":" << unsigned{bytes[7]} << '}';
            EXPECT_EQ(o.at("colorMap"), map.str());
        } else {
            EXPECT_EQ(o.at("colorMap"), "null");
        }
        EXPECT_EQ(o.at("imageId") == "null", bytes[0] == 0 || 18u + bytes[0] > bytes.size());  // absent, or not all in the file
        readable += o.at("readable") == "true";
    }
    // The loop ends quietly if lines are missing, so the count is checked here. The next check
    // guards against a program that answers in the right form but calls most files unreadable.
    EXPECT_EQ(n, files.size());
    EXPECT_GT(readable, files.size() / 2);
    fs::remove_all(scratch);
}

}  // namespace
