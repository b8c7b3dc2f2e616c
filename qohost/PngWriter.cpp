#include "PngWriter.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace qohost {

namespace {

void onError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The highest level our own encoder serves.
constexpr int kFastLevels = 2;

class FileSink final : public png::ByteSink {
public:
    FileSink(std::FILE* file, std::string& error) : file_(file), error_(error) {}
    bool write(const std::uint8_t* bytes, std::size_t size) override {
        if (std::fwrite(bytes, 1, size, file_) == size) return true;
        error_ = std::strerror(errno);
        return false;
    }

private:
    std::FILE* file_;
    std::string& error_;
};

png::ColorType colorTypeOf(Layout layout) {
    switch (layout) {
        case Layout::Grey: return png::ColorType::Grey;
        case Layout::Palette: return png::ColorType::Palette;
        case Layout::Rgb: return png::ColorType::Rgb;
        case Layout::Rgba: return png::ColorType::Rgba;
    }
    return png::ColorType::Grey;
}

}  // namespace

PngWriter::~PngWriter() {
    if (png_ != nullptr) {
        auto* png = static_cast<png_structp>(png_);
        auto* info = static_cast<png_infop>(info_);
        png_destroy_write_struct(&png, &info);
    }
    if (file_ != nullptr) std::fclose(file_);
}

bool PngWriter::begin(const ImageDescription& d) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        return false;
    }
    if (level_ <= kFastLevels) {
        sink_ = std::make_unique<FileSink>(file_, error_);
        // Blocks are compressed beside the decoding; a few workers are enough
        // to keep up with it.
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        encoder_ = std::make_unique<png::PngEncoder>(*sink_, level_, threads);
        png::ImageHeader h;
        h.width = d.width;
        h.height = d.height;
        h.color = colorTypeOf(d.layout);
        if (d.layout == Layout::Palette) h.palette = d.palette;
        return encoder_->begin(h);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, onError, onWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    png_ = png;
    info_ = info;
    if (info == nullptr) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file_);
    png_set_compression_level(png, level_);
    // Sub filtering alone keeps conversion fast at a small cost in size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, level_ <= 3 ? PNG_FILTER_SUB : PNG_ALL_FILTERS);
    int colorType = PNG_COLOR_TYPE_GRAY;
    switch (d.layout) {
        case Layout::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
        case Layout::Palette: colorType = PNG_COLOR_TYPE_PALETTE; break;
        case Layout::Rgb: colorType = PNG_COLOR_TYPE_RGB; break;
        case Layout::Rgba: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, d.width, d.height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (d.layout == Layout::Palette) {
        png_color colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = {d.palette[3 * i], d.palette[3 * i + 1], d.palette[3 * i + 2]};
        png_set_PLTE(png, info, colors, 256);
    }
    png_write_info(png, info);
    return true;
}

bool PngWriter::row(std::uint32_t, const std::uint8_t* pixels) {
    if (encoder_) return encoder_->row(pixels);
    auto* png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, pixels);
    return true;
}

bool PngWriter::finish() {
    if (encoder_) {
        if (!encoder_->finish()) return false;
    } else {
        auto* png = static_cast<png_structp>(png_);
        if (png == nullptr) return false;
        if (setjmp(png_jmpbuf(png))) return false;
        png_write_end(png, static_cast<png_infop>(info_));
    }
    if (file_ == nullptr) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) error_ = std::strerror(errno);
    return closed;
}

void PngWriter::discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

}  // namespace qohost
