// Every file of the shared TGA suite through the module and the host's
// assembly, against its reference decoding. Skips when the suite is absent.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ImageAssembly.h"
#include <qotgard/host/kit/MemoryStream.h>
#include "analyzer/TgaAnalyzer.h"

using namespace qotgard;

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = QOTGA_SUITE_DIR;

// Files the module refuses, with the rule that refuses them.
const std::map<std::string, std::string> kRefused = {
    {"image-rs/regression/bad-color-map.tga", "interleaved rows (descriptor bits 6-7)"},
    {"image-rs/regression/flip-zero-height.tga", "pixel data past the end of the file"},
    {"image-rs/regression/flip-zero-height2.tga", "pixel data past the end of the file"},
    {"image-rs/regression/orientation-zero-width.tga", "image width 0"},
    {"image-rs/regression/overfull-image.tga", "pixel data past the end of the file"},
    {"image-rs/regression/sixteen-bit-gray-colormap.tga", "interleaved rows (descriptor bits 6-7)"},
    {"image-rs/regression/sixteen-bit-gray-colormap2.tga", "interleaved rows (descriptor bits 6-7)"},
    {"image-rs/regression/slice-copy-length.tga", "run-length data ends early"},
    {"pillow/images/cross_scan_line_truncated.tga", "run-length data ends early"},
    {"pillow/images/p_8.tga", "colour map past the end of the file"},
};

// Files whose reference keeps an alpha channel that the module's rules do not
// give: no alpha bits declared (the fourth byte, of a pixel or of a colour-map
// entry, is not alpha), or unspecified alpha that is zero everywhere (written
// opaque). Their colour must match.
const std::map<std::string, std::string> kOpaqueByRule = {
    {"image-rs/testsuite/utc32.tga", "unspecified alpha, all zero"},
    {"oiio-images/targa/round_grill.tga", "no attribute bits"},
    {"pillow/images/rgb32rle.tga", "no attribute bits"},
    {"pillow/images/rgb32rle_bottom_right.tga", "no attribute bits"},
    {"pillow/images/rgb32rle_top_right.tga", "no attribute bits"},
    {"tombexcavator/rgb32.tga", "no attribute bits"},
    {"ftrvxmtrx-tga/rgb32_top_left_rle_colormap.tga", "32-bit colour map, no attribute bits"},
    {"kimageformats/read/colormapped.tga", "32-bit colour map, no attribute bits"},
};

// Files whose reference widens alpha by its own rule where other readers
// (Pillow, ImageMagick) and qotga take the fourth byte as stored: their
// alpha must be there, their colour must match.
const std::map<std::string, std::string> kAlphaAsStored = {
    {"kimageformats/read/rgba.tga", "4 alpha bits: the reference widens 0..240 to 0..252"},
};

struct Rgba {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Plain 8-bit RGBA, with no gamma or colour-space conversion.
bool readPng(const fs::path& path, Rgba& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    std::vector<png_bytep> rows(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.pixels.data() + std::size_t{y} * out.width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

std::vector<std::map<std::string, std::string>> manifest() {
    std::ifstream in(kSuite / "MANIFEST.tsv");
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) row[columns[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Conformance, SuiteFilesMatchTheirReferences) {
    if (!fs::exists(kSuite / "MANIFEST.tsv")) GTEST_SKIP() << "no TGA suite at " << kSuite;
    const auto rows = manifest();
    ASSERT_FALSE(rows.empty());
    int compared = 0;
    for (const auto& row : rows) {
        const std::string file = row.at("path");
        SCOPED_TRACE(file);
        [&] {
        const std::vector<std::uint8_t> bytes = slurp(kSuite / file);
        qohost::MemoryStream stream(bytes.data(), bytes.size());
        TgaAnalyzer analyzer;
        qohost::ImageBuffer image;
        qohost::HostError error;
        qohost::AssemblyOptions options;
        options.forceRgba = true;
        const bool decoded = qohost::assemble(analyzer, stream, options, image, error);
        const auto refused = kRefused.find(file);
        if (refused != kRefused.end()) {
            EXPECT_FALSE(decoded) << "listed as refused: " << refused->second;
            return;
        }
        ASSERT_TRUE(decoded) << describe(error);
        std::string refName = row.at("reference_png");
        if (refName == "-" || refName.empty()) refName = row.at("expected_png");
        if (refName == "-" || refName.empty()) return;
        Rgba ref;
        ASSERT_TRUE(readPng(kSuite / refName, ref)) << refName;
        ASSERT_EQ(image.description.width, ref.width);
        ASSERT_EQ(image.description.height, ref.height);
        // 5-bit channels, of pixels or of colour-map entries, within 1 where
        // the reference widens them by another rule.
        const int depth = std::stoi(row.at("pixel_depth"));
        const int entryBits = std::stoi(row.at("cmap_entry_size"));
        const bool fiveBit = (std::stoi(row.at("image_type")) % 8 == 2 && (depth == 15 || depth == 16)) ||
                             (std::stoi(row.at("image_type")) % 8 == 1 && (entryBits == 15 || entryBits == 16));
        const int tolerance = fiveBit ? 1 : 0;
        int worst = 0;
        std::size_t alphaMismatch = 0;
        for (std::size_t i = 0; i < ref.pixels.size(); i += 4) {
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(image.pixels[i + c]) - int(ref.pixels[i + c])));
            alphaMismatch += image.pixels[i + 3] != ref.pixels[i + 3];
        }
        EXPECT_LE(worst, tolerance) << "colour differs from " << refName;
        if (kOpaqueByRule.count(file) != 0) {
            for (std::size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 0xFF);
        } else if (kAlphaAsStored.count(file) != 0) {
            bool seeThrough = false;
            for (std::size_t i = 3; i < image.pixels.size(); i += 4) seeThrough = seeThrough || image.pixels[i] != 0xFF;
            EXPECT_TRUE(seeThrough) << "no alpha";
        } else {
            EXPECT_EQ(alphaMismatch, 0u) << "alpha differs from " << refName;
        }
        ++compared;
        }();
    }
    EXPECT_GT(compared, 50);
}

}  // namespace
