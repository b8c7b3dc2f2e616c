/*
 * Goes over the same bytes twice: a hand-written walk records the chunks and their CRC results,
 * then libpng decodes the rows. The walk runs first, so its chunks are still returned when
 * decoding fails. Failures are reported through the error string with read left false; read
 * becomes true only after libpng has reached the end of the image.
 */
#include "PngFile.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

namespace {

// Big-endian: bytes 0, 0, 1, 2 give 258. Widening before the shift keeps a high first byte from
// overflowing int.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Cursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

void readFromCursor(png_structp png, png_bytep out, png_size_t n) {
    auto* c = static_cast<Cursor*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below never runs out of bounds.
    if (c->at + n > c->bytes->size()) png_error(png, "read past the end");
    std::memcpy(out, c->bytes->data() + c->at, n);
    c->at += n;
}

void onError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // libpng requires an error handler not to return; this lands at the setjmp in readPngBytes.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

}  // namespace

std::string PngFile::chunkSequence() const {
    std::string s;
    for (const PngChunk& c : chunks) {
        if (c.type == "IDAT" && s.size() >= 4 && s.compare(s.size() - 4, 4, "IDAT") == 0) continue;
        s += (s.empty() ? "" : " ") + c.type;
    }
    return s;
}

// Returns the first match or null; the pointer is invalidated when chunks changes.
const PngChunk* PngFile::find(const std::string& type) const {
    for (const PngChunk& c : chunks)
        if (c.type == type) return &c;
    return nullptr;
}

PngFile readPngBytes(const std::vector<std::uint8_t>& bytes) {
    PngFile f;
    static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        f.error = "no PNG signature";
        return f;
    }
    // 12 is the length, type and CRC fields, 4 bytes each: 13 data bytes at offset 8 put the next
    // chunk at 33.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(&bytes[at]);
        if (at + 12 + length > bytes.size()) {
            f.error = "a chunk runs past the end";
            return f;
        }
        PngChunk c;
        c.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        c.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // The CRC covers type and data but not the length field, hence the 4 extra bytes.
        const uLong crc = crc32(0, &bytes[at + 4], static_cast<uInt>(length + 4));
        c.crcMatches = crc == be32(&bytes[at + 8 + length]);
        f.chunks.push_back(std::move(c));
        at += 12 + length;
    }

    Cursor cursor{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &f.error, onError, onWarning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return f;
    }
    png_set_read_fn(png, &cursor, readFromCursor);
    png_read_info(png, info);
    f.width = png_get_image_width(png, info);
    f.height = png_get_image_height(png, info);
    f.bitDepth = png_get_bit_depth(png, info);
    f.colorType = png_get_color_type(png, info);
    f.interlace = png_get_interlace_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    f.pixels.resize(rowBytes * f.height);
    std::vector<png_bytep> rows(f.height);
    // Rows point into pixels, so it must already have its final size. With 9-byte rows, row 2
    // starts at 18.
    for (std::uint32_t y = 0; y < f.height; ++y) rows[y] = f.pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    f.read = true;
    return f;
}

PngFile readPngFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PngFile f;
        f.error = "cannot open " + path.string();
        return f;
    }
    // An empty file yields no bytes and fails the signature check.
    return readPngBytes({std::istreambuf_iterator<char>(in), {}});
}
