// Tag numbers by which a host asks the module for attributes, and the out
// word through which answers come back.
//
// Numbers 256 to 338 are TIFF 6.0 tags and keep their TIFF names; the larger
// ones are private to the host framework.
#pragma once

#include <cstdint>

// One pointer-wide unsigned word owned by the caller. An answered query writes
// the whole word once (an integer, a pointer, or the bits of a 32-bit float)
// and returns 1; an unanswered query returns 0 and leaves the word untouched.
using QoOutWord = std::uintptr_t;

enum QoTag : std::uint32_t {
    ImageWidth = 256,                 // integer: pixels per row
    ImageLength = 257,                // integer: rows
    BitsPerSample = 258,              // integer
    Compression = 259,                // pointer to a constant text
    PhotometricInterpretation = 262,  // integer: 1 grey, 2 RGB, 3 palette
    Orientation = 274,                // integer: row order code
    SamplesPerPixel = 277,            // integer
    ColorMap = 320,                   // pointer to a 768-byte palette, or null
    ExtraSamples = 338,               // integer: 0 unspecified, 1 associated, 2 unassociated alpha
    PrivateTag16650 = 16650,          // integer
    BottomFirstStride = 16888,        // integer: bytes per output row of rows delivered bottom first
    AspectNumerator = 16891,          // integer
    AspectDenominator = 16892,        // integer
    PrivateTag16893 = 16893,          // no value: the answer is the result 1 alone
    Gamma = 16901,                    // bits of an IEEE 754 single-precision float
    // Proposed, not asked: 1 has 16-bit true-colour pixels come with their top
    // (attribute) bit as alpha, 0 or 0xFF; 0 has them opaque again, as they
    // open. Answered 1 by a reader of such pixels only; this module's own.
    AttributeBitAlpha = 0x51540001,
};
