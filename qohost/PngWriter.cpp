#include "PngWriter.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "PngMetadata.h"

namespace qohost {

namespace {

// The highest level our own encoder serves.
constexpr int kFastLevels = 2;

png::ColorType colorTypeOf(Layout layout) {
    switch (layout) {
        case Layout::Grey: return png::ColorType::Grey;
        case Layout::GreyAlpha: return png::ColorType::GreyAlpha;
        case Layout::Palette: return png::ColorType::Palette;
        case Layout::Rgb: return png::ColorType::Rgb;
        case Layout::Rgba: return png::ColorType::Rgba;
    }
    return png::ColorType::Grey;
}

}  // namespace

struct PngCallbacks {
    static void onError(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
        if (self != nullptr && !self->error_) self->error_ = hostError(Cause::CannotEncode, message);
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}
    static void onWrite(png_structp png, png_bytep data, png_size_t length) {
        auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
        if (!self->put(data, length)) png_error(png, "write failed");
    }
    static void onFlush(png_structp) {}
};

namespace {

void writeMetadata(png_structp png, png_infop info, const ImageMetadata& m) {
    // PNG's gamma is the exponent that encoded the samples: the inverse of the file's.
    if (const std::optional<std::uint32_t> g = pngGamma(m)) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*g));
    // Pixels per unit: a pixel twice as wide as high has half as many across.
    if (m.pixelAspect)
        png_set_pHYs(png, info, m.pixelAspect->second, m.pixelAspect->first, PNG_RESOLUTION_UNKNOWN);
    if (m.texts.empty()) return;
    std::vector<png_text> texts(m.texts.size());
    for (std::size_t i = 0; i < m.texts.size(); ++i) {
        const std::string& value = m.texts[i].second;
        png_text& t = texts[i];
        t.key = const_cast<char*>(m.texts[i].first.c_str());
        t.text = const_cast<char*>(value.c_str());
        t.text_length = value.size();
        const bool utf8 = wideUtf8(value);
        t.compression = utf8 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        if (utf8) {
            t.itxt_length = value.size();
            t.text_length = 0;
            t.lang = nullptr;
            t.lang_key = nullptr;
        }
    }
    png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
}

}  // namespace

PngWriter::~PngWriter() {
    if (png_ != nullptr) {
        auto* png = static_cast<png_structp>(png_);
        auto* info = static_cast<png_infop>(info_);
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
}

bool PngWriter::fail(Cause cause, const char* detail) {
    if (!error_) error_ = hostError(cause, detail);
    return false;
}

bool PngWriter::put(const std::uint8_t* bytes, std::size_t count) {
    if (out_.write(bytes, count)) return true;
    if (!error_) error_ = hostError(Cause::CannotWriteOutput);
    return false;
}

bool PngWriter::encoderFailed() {
    if (encoder_->error() == png::EncodeError::Output) return fail(Cause::CannotWriteOutput, "");
    return fail(Cause::CannotEncode, "the PNG encoder refused the image");
}

bool PngWriter::takeRowsBottomFirst(const ImageDescription& d) {
    if (level_ > kFastLevels || budget_ == nullptr) return false;
    png::ImageHeader h;
    h.width = d.width;
    h.height = d.height;
    h.color = colorTypeOf(d.layout);
    bottomFirst_ = held_.take(*budget_, png::bottomFirstHeldBytes(h));
    return bottomFirst_;
}

bool PngWriter::begin(const ImageDescription& d) {
    if (level_ <= kFastLevels) {
        encoder_ = std::make_unique<png::PngEncoder>(out_, level_, threads_);
        png::ImageHeader h;
        h.width = d.width;
        h.height = d.height;
        h.color = colorTypeOf(d.layout);
        h.bottomFirst = bottomFirst_;
        if (d.layout == Layout::Palette) h.palette = d.palette;
        h.extraChunks = metadataChunks(d.metadata);
        return encoder_->begin(h) || encoderFailed();
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, PngCallbacks::onError,
                                              PngCallbacks::onWarning);
    if (png == nullptr) return fail(Cause::OutOfMemory, "for the PNG encoder");
    png_ = png;
    png_infop info = png_create_info_struct(png);
    info_ = info;
    if (info == nullptr) return fail(Cause::OutOfMemory, "for the PNG encoder");
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, this, PngCallbacks::onWrite, PngCallbacks::onFlush);
    png_set_compression_level(png, level_);
    // Sub filtering alone keeps conversion fast at a small cost in size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, level_ <= 3 ? PNG_FILTER_SUB : PNG_ALL_FILTERS);
    int colorType = PNG_COLOR_TYPE_GRAY;
    switch (d.layout) {
        case Layout::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
        case Layout::GreyAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case Layout::Palette: colorType = PNG_COLOR_TYPE_PALETTE; break;
        case Layout::Rgb: colorType = PNG_COLOR_TYPE_RGB; break;
        case Layout::Rgba: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, d.width, d.height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (d.layout == Layout::Palette) {
        png_color colors[256];
        const int entries = static_cast<int>(std::min<std::size_t>(d.palette.size() / 3, 256));
        for (int i = 0; i < entries; ++i) colors[i] = {d.palette[3 * i], d.palette[3 * i + 1], d.palette[3 * i + 2]};
        png_set_PLTE(png, info, colors, entries);
    }
    writeMetadata(png, info, d.metadata);
    png_write_info(png, info);
    return true;
}

bool PngWriter::row(std::uint32_t, const std::uint8_t* pixels) {
    if (encoder_) return !error_ && (encoder_->row(pixels) || encoderFailed());
    auto* png = static_cast<png_structp>(png_);
    if (png == nullptr || error_) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, pixels);
    return true;
}

std::uint8_t* PngWriter::nextRowSpace(std::uint32_t) {
    return encoder_ && !error_ ? encoder_->nextRowSpace() : nullptr;
}

bool PngWriter::finish() {
    if (encoder_) return !error_ && (encoder_->finish() || encoderFailed());
    auto* png = static_cast<png_structp>(png_);
    if (png == nullptr || error_) return false;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, static_cast<png_infop>(info_));
    return true;
}

}  // namespace qohost
