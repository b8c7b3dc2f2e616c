// The module's format analyzer: recognises TGA headers, describes the format
// and creates readers.
#pragma once

#include <cstdint>

#include "../host/QoFileAnalyzer.h"
#include "../tga/TgaHeader.h"

namespace qotgard {

class TgaReader;

class TgaAnalyzer final : public QoFileAnalyzer {
public:
    ~TgaAnalyzer() = default;
#if QO_EXPLICIT_DELETING_DESTRUCTOR
    void* scalarDeletingDestructor(unsigned flags) override;
#endif

    std::int32_t identify(QoStream* stream, const char* name) override;
    QoImageReader* newReader(QoStream* stream) override;
    const char* formatName() override;
    const char* description() override;
    const char* const* extensions() override;
    const char* copyright() override;
    std::int32_t query(std::uint32_t tag, QoOutWord* out) override;

    // The reader created last; cleared by that reader's destruction and by the
    // close of any reader of this analyzer. Not owned.
    TgaReader* currentReader = nullptr;
    // The header the last identify read, normalised as far as it got.
    TgaHeader probeHeader;
};

}  // namespace qotgard
