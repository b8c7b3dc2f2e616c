// Writes rows as a PNG file, one row at a time: levels 0 to 2 through our
// own encoder, the higher ones (smaller files, slower) through libpng.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "ImageAssembly.h"
#include "png/PngEncoder.h"

namespace qohost {

class PngWriter final : public RowSink {
public:
    PngWriter(std::string path, int compressionLevel) : path_(std::move(path)), level_(compressionLevel) {}
    ~PngWriter() override;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool begin(const ImageDescription& d) override;
    bool row(std::uint32_t y, const std::uint8_t* pixels) override;
    // Completes the file; false when anything failed on the way.
    bool finish();
    // Removes a file left incomplete by a failure.
    void discard();
    const std::string& error() const { return error_; }

private:
    std::string path_;
    int level_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<png::ByteSink> sink_;
    std::unique_ptr<png::PngEncoder> encoder_;
    void* png_ = nullptr;
    void* info_ = nullptr;
    std::string error_;
};

}  // namespace qohost
