// Our PNG encoder against libpng's decoder: rows made from the input are
// encoded, decoded back with libpng, and must come back byte for byte.
// The first 8 bytes choose the colour type, row order, level, threads,
// size, palette length and whether rows are written into the encoder's space; the rest are the pixels, repeated (with a drift, so that repeats
// are not all runs) to fill the image, which may span several blocks.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "png/MemorySink.h"
#include "png/PngEncoder.h"

namespace {

using namespace qohost::png;
using Bytes = std::vector<std::uint8_t>;

struct Reader {
    const Bytes* data;
    std::size_t at = 0;
};

// The decoded rows, or empty when libpng refused the file.
Bytes decode(const Bytes& file, std::uint32_t& width, std::uint32_t& height, int& colorType) {
    Bytes pixels;
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&file};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + n > r->data->size()) png_error(p, "past the end");
        std::memcpy(out, r->data->data() + r->at, n);
        r->at += n;
    });
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    colorType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * height);
    for (std::uint32_t y = 0; y < height; ++y) rows.push_back(pixels.data() + y * rowBytes);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    static constexpr ColorType kColors[] = {ColorType::Grey, ColorType::GreyAlpha, ColorType::Palette, ColorType::Rgb,
                                            ColorType::Rgba};
    ImageHeader h;
    h.color = kColors[data[0] % 5];
    h.bottomFirst = data[0] / 5 % 2 == 1;
    const int level = data[1] % 4;  // 3 brings in the zlib tries of every higher level
    const unsigned threads = 1 + data[1] / 4 % 3;
    h.width = 1 + ((data[2] | data[3] << 8) % 1024);
    h.height = 1 + ((data[4] | data[5] << 8) % 256);
    const unsigned entries = 1 + data[6];
    const std::uint8_t drift = data[7];
    const std::uint8_t* seed = data + 8;
    const std::size_t seedSize = size - 8;
    if (h.color == ColorType::Palette)
        for (unsigned i = 0; i < entries; ++i)
            h.palette.insert(h.palette.end(), {std::uint8_t(i), std::uint8_t(i * 7), std::uint8_t(255 - i)});
    const std::size_t rowBytes = std::size_t{h.width} * channelsOf(h.color);
    Bytes pixels(rowBytes * h.height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::uint8_t v = static_cast<std::uint8_t>(seed[i % seedSize] + drift * (i / seedSize));
        if (h.color == ColorType::Palette) v = static_cast<std::uint8_t>(v % entries);
        pixels[i] = v;
    }

    MemorySink sink;
    PngEncoder encoder(sink, level, threads);
    bool ok = encoder.begin(h);
    // Rows given from the caller's memory, or written where the encoder says the next one goes.
    const bool intoEncoder = (drift & 1) != 0;
    for (std::uint32_t k = 0; ok && k < h.height; ++k) {
        const std::uint8_t* row = pixels.data() + (h.bottomFirst ? h.height - 1 - k : k) * rowBytes;
        std::uint8_t* space = intoEncoder ? encoder.nextRowSpace() : nullptr;
        if (space != nullptr) std::memcpy(space, row, rowBytes);
        ok = encoder.row(space != nullptr ? space : row);
    }
    if (!ok || !encoder.finish()) std::abort();  // every header made here is valid

    std::uint32_t width = 0, height = 0;
    int colorType = -1;
    const Bytes back = decode(sink.data, width, height, colorType);
    if (width != h.width || height != h.height || colorType != int(h.color) || back != pixels) std::abort();
    // Stored blocks bound the output whatever the pixels.
    if (sink.data.size() > pixels.size() + h.height + pixels.size() / 1000 + 4096) std::abort();
    return 0;
}
