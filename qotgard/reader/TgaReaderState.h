// What a reader knows about its file and where decoding stands. Kept as one
// plain record so that tests and tools can inspect it read-only; the window
// and the run-length state are things of their own inside it.
#pragma once

#include <cstdint>

#include "../host/QoStream.h"
#include "../tga/TgaFooter.h"
#include "../tga/TgaHeader.h"
#include "PixelKinds.h"
#include "ReadWindow.h"
#include "RunLength.h"
#include "RunState.h"

namespace qotgard {

class TgaAnalyzer;

// Why the last open failed; readImage records ErrImageData when a row fails.
enum TgaError : std::int32_t {
    ErrNone = 0,
    ErrHeaderShort = 1,
    ErrIdSkip = 2,
    ErrHeaderInvalid = 3,
    ErrColorMapUnsupported = 4,
    ErrColorMapShort = 5,
    ErrImageData = 6,
};

struct TgaReaderState {
    std::int32_t opened = 0;    // stream open result; nonzero until close
    std::int32_t rowOrder = 0;  // 0 top row first, 2 bottom row first
    std::int32_t compressed = 0;
    std::int32_t bytesPerPixel = 0;
    std::int32_t width = 0;  // selected image (main image or stamp)
    std::int32_t height = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint8_t stampWidth = 0;
    std::uint8_t stampHeight = 0;
    std::uint32_t rowBytes = 0;  // file bytes per row of the selected image
    std::int32_t outputStride = 0;
    TgaHeader header;
    TgaFooter footer;
    std::int32_t version = 0;
    std::uint32_t aspectNumerator = 0;
    std::uint32_t aspectDenominator = 0;
    std::int32_t attributesType = 0;
    std::uint8_t* extension = nullptr;  // 495-byte copy of the extension area
    std::uint8_t* palette = nullptr;    // 256 entries of blue, green, red
    // 256 output pixels (R, G, B, A words in memory order) for colour maps
    // whose alpha varies; such images have no palette.
    std::uint32_t* paletteRgba = nullptr;
    QoStream* stream = nullptr;
    std::int32_t stampSelected = 0;
    std::uint32_t imageStart = 0;
    std::uint32_t stampStart = 0;  // 0: the file has no postage stamp
    std::int32_t lastError = ErrNone;
    float gamma = -1.0f;
    TgaAnalyzer* owner = nullptr;

    // The bytes per pixel the reader was created for, and the kind when the
    // header identify accepted named one: open reads no other.
    std::uint8_t createdBytesPerPixel = 0;
    const PixelKind* createdKind = nullptr;
    // The kind open found, and the row being decoded with its conversion.
    const PixelKind* kind = nullptr;
    RowTarget rowTarget;

    ReadWindow window;
    RunState run;

    // Guard of the row contract: the only row number accepted besides 0; -1
    // until row 0 has been read since open, a new selection or a failed row.
    std::int32_t nextRow = -1;
};

}  // namespace qotgard
