// The reader shared by the four depth variants: open and close, attributes,
// sub-image selection, and the frame that every decodeRow runs in.
#pragma once

#include <cstdint>

#include "../host/QoImageReader.h"
#include "../host/QoStream.h"
#include "TgaReaderState.h"

namespace qotgard {

class TgaAnalyzer;

class TgaReader : public QoImageReader {
public:
    // bytesPerPixel: the variant's; createdFor: the kind identify accepted, if any.
    TgaReader(QoStream* stream, TgaAnalyzer* owner, std::uint8_t bytesPerPixel, const PixelKind* createdFor);
    // Virtual in its own right: the variants are destroyed through TgaReader
    // also where the host interface's destructor is not virtual.
    virtual ~TgaReader();
#if QO_EXPLICIT_DELETING_DESTRUCTOR
    void* scalarDeletingDestructor(unsigned flags) override;
#endif

    TgaReader(const TgaReader&) = delete;
    TgaReader& operator=(const TgaReader&) = delete;

    std::int32_t open(std::int32_t mode) override;
    void close() override;
    std::int32_t auxQuery() override;
    void auxNotify() override;
    std::int32_t readScanline(std::int32_t row, std::uint8_t* destination) override;
    std::int32_t readImage(std::uintptr_t ignored, std::uint8_t* destination) override;
    std::int32_t getTag(std::uint32_t tag, QoOutWord* out) override;
    std::int32_t proposeTag(std::uint32_t tag, const std::uint32_t* value) override;

    // Delivers the next row of the selected image; row 0 starts it again.
    virtual std::int32_t decodeRow(std::int32_t row, std::uint8_t* destination) = 0;

    const TgaReaderState& state() const { return s; }

protected:
    // The frame of every decodeRow: the row contract and the restart at row
    // 0, then the kind's run-length decoder, or one uncompressed row
    // converted straight from the window when the file gives it whole.
    std::int32_t decodeNextRow(std::int32_t row, std::uint8_t* destination);

private:
    // What an open step gives: go on, or stop, with a code to record unless
    // the failure has none (as when memory runs out).
    struct Step {
        bool ok = true;
        TgaError error = ErrNone;
    };
    static Step goOn() { return {}; }
    static Step stop(TgaError error) { return {false, error}; }

    bool openSteps();
    Step readHeader();
    Step readColorMap();
    Step readColorMapEntries();
    void setKind(const PixelKind& kind);
    Step locateImageData(std::uint32_t dataStart, std::uint32_t fileSize);
    Step readFooterAndExtension();
    Step readExtensionArea();
    Step prepareWindow(std::uint32_t dataStart, std::uint32_t fileSize);

    // Refuses rows outside the calling contract; restarts at row 0.
    bool beginRow(std::int32_t row);
    bool runLengthPath() const { return s.compressed != 0 && s.stampSelected == 0; }
    void restart();
    void selectGeometry();
    std::int32_t proposeAttributeBit(bool alpha);

    TgaReaderState s;
};

}  // namespace qotgard
