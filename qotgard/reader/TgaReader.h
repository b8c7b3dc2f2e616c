// The reader shared by the four depth variants: open and close, attributes,
// sub-image selection, and the frame that every decodeRow runs in.
#pragma once

#include <cstdint>

#include "../host/QoImageReader.h"
#include "../host/QoStream.h"
#include "TgaReaderState.h"

class TgaAnalyzer;

class TgaReader : public QoImageReader {
public:
    TgaReader(QoStream* stream, TgaAnalyzer* owner);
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
    // The frame of every decodeRow: the row contract and the restart at row 0,
    // then the run-length decoder, or one uncompressed row converted straight
    // from the window.
    template <typename RunLength, typename Convert>
    std::int32_t decodeWith(std::int32_t row, std::uint8_t* destination, RunLength runLength, Convert convert) {
        if (!beginRow(row)) return 0;
        if (runLengthPath()) {
            refillForward();
            return runLength(s, destination) ? 1 : 0;
        }
        windowForRow(row);
        convert(s.cursor, destination, static_cast<std::uint32_t>(s.width));
        stepRow();
        return 1;
    }

    TgaReaderState s;

private:
    // Refuses rows outside the calling contract; restarts at row 0.
    bool beginRow(std::int32_t row);
    bool runLengthPath() const { return s.compressed != 0 && s.stampSelected == 0; }
    // Positions cursor on the next uncompressed row, whole and filled.
    void windowForRow(std::int32_t row);
    void stepRow();
    // Tops the window up at the start of a run-length row.
    void refillForward();
    std::int32_t openSteps();
    void readExtensionArea();
    void sizeWindow(std::uint32_t dataStart, std::uint32_t fileSize);
    void restartAt();
    void refillRows();
    void refillBackward(std::int32_t row);
    std::uint32_t readStream(std::uint8_t* into, std::uint32_t count);
    void selectGeometry();
};
