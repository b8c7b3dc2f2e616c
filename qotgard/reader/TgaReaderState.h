// Everything a reader knows about its file and where decoding stands. Kept as
// one plain record so that tests and tools can inspect it read-only.
#pragma once

#include <array>
#include <cstdint>

#include "../host/QoStream.h"
#include "../tga/TgaFooter.h"
#include "../tga/TgaHeader.h"
#include "RowKernels.h"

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
    std::uint8_t* rowBuffer = nullptr;  // the read window, windowCapacity bytes
    std::uint8_t* cursor = nullptr;
    std::uint32_t available = 0;  // unread bytes of the window from cursor on
    std::int32_t moreData = 0;    // the last forward refill filled the window
    std::int32_t compressed = 0;
    std::int32_t bytesPerPixel = 0;
    std::int32_t width = 0;   // selected image (main image or stamp)
    std::int32_t height = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint8_t stampWidth = 0;
    std::uint8_t stampHeight = 0;
    std::uint32_t rowBytes = 0;  // file bytes per row of the selected image
    std::int32_t outputStride = 0;
    std::uint32_t windowSize = 0;
    std::uint32_t refillMark = 0;
    std::uint32_t rleMargin = 0;
    std::array<std::uint8_t, 4> runPixel{};
    std::int32_t rawLeft = 0;
    std::int32_t repeatLeft = 0;
    tga::TgaHeader header;
    tga::TgaFooter footer;
    std::int32_t version = 0;
    std::uint32_t aspectNumerator = 0;
    std::uint32_t aspectDenominator = 0;
    std::int32_t attributesType = 0;
    std::uint8_t* extension = nullptr;  // 495-byte copy of the extension area
    std::uint8_t* palette = nullptr;    // 256 entries of blue, green, red
    QoStream* stream = nullptr;
    std::int32_t stampSelected = 0;
    std::uint32_t imageStart = 0;
    std::uint32_t filePosition = 0;
    std::uint32_t stampStart = 0;  // 0: the file has no postage stamp
    std::uint32_t carryValue = 0;
    std::uint32_t carryLeft = 0;
    std::int32_t carryRepeat = 0;
    std::int32_t lastError = ErrNone;
    float gamma = -1.0f;
    TgaAnalyzer* owner = nullptr;

    // Guards of the row contract. nextRow is the only row number accepted
    // besides 0; -1 until row 0 has been read since open or a new selection.
    std::int32_t nextRow = -1;
    // rowBuffer's real size: the window, but never less than one stamp row.
    std::uint32_t windowCapacity = 0;
    // Whole stamp rows that fit in the buffer: the stamp's block size.
    std::uint32_t stampWindow = 0;
    // The conversion loops for this processor.
    rows::Kernels kernels;
};
