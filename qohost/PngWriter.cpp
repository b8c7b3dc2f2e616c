#include "PngWriter.h"

#include <cerrno>
#include <cstring>

#include "PngMetadata.h"
#include "SpillFile.h"

namespace qohost {

namespace {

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

png::ImageHeader headerOf(const ImageDescription& d) {
    png::ImageHeader h;
    h.width = d.width;
    h.height = d.height;
    h.color = colorTypeOf(d.layout);
    return h;
}

}  // namespace

bool PngWriter::fail(Cause cause, const std::string& detail) {
    if (!error_) error_ = hostError(cause, detail);
    return false;
}

bool PngWriter::encoderFailed() {
    if (encoder_->error() == png::EncodeError::Output) return fail(Cause::CannotWriteOutput, "");
    if (encoder_->error() == png::EncodeError::Spill)
        return fail(Cause::SpillFailed, SpillFile::failure(encoder_->spillErrno()));
    if (encoder_->error() == png::EncodeError::OutOfMemory) return fail(Cause::OutOfMemory, "while compressing");
    return fail(Cause::CannotEncode, "the PNG encoder refused the image");
}

bool PngWriter::compressorsOutOfMemory() const {
    return encoder_ && encoder_->error() == png::EncodeError::OutOfMemory;
}

bool PngWriter::takeRowsBottomFirst(const ImageDescription& d) {
    if (budget_ == nullptr) return false;
    bottomFirst_ = held_.take(*budget_, png::bottomFirstHeldBytes(headerOf(d)));
    // Pieces that might not fit the budget wait in a temporary file, which
    // costs their compressed size, where the rows would cost theirs.
    if (!bottomFirst_) {
        spill_ = SpillFile::make();
        bottomFirst_ = spill_ != nullptr;
    }
    return bottomFirst_;
}

bool PngWriter::begin(const ImageDescription& d) {
    encoder_ = std::make_unique<png::PngEncoder>(out_, level_, threads_);
    encoder_->setSpill(spill_.get());
    png::ImageHeader h = headerOf(d);
    h.bottomFirst = bottomFirst_;
    if (d.layout == Layout::Palette) h.palette = d.palette;
    h.extraChunks = metadataChunks(d.metadata);
    return encoder_->begin(h) || encoderFailed();
}

bool PngWriter::row(std::uint32_t, const std::uint8_t* pixels) {
    return encoder_ && !error_ && (encoder_->row(pixels) || encoderFailed());
}

std::uint8_t* PngWriter::nextRowSpace(std::uint32_t) {
    return encoder_ && !error_ ? encoder_->nextRowSpace() : nullptr;
}

bool PngWriter::finish() {
    return encoder_ && !error_ && (encoder_->finish() || encoderFailed());
}

}  // namespace qohost
