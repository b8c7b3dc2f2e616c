/*
 * Composes TGA files and their pixel data in memory. Packets and encodeRunLength produce
 * run-length data, storeRows puts rows in file order, and build() writes everything out in
 * sequence. The setters only fill fields and switch parts on; build() takes each offset from the
 * size written so far, so a part must be written before anything that points to it. Multi-byte
 * values go out low byte first.
 */
#include "TgaBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}
}  // namespace

Packets& Packets::repeat(unsigned count, const Bytes& value) {
    if (count < 1 || count > 128) throw std::invalid_argument("repeat count");
    // The top bit marks a repeat and the low seven bits hold the count less one, so 3 pixels give
    // 0x82 and 128 give 0xFF.
    out_.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
}

Packets& Packets::raw(unsigned bpp, const Bytes& values) {
    // Six bytes at bpp 3 make 2 pixels and a header byte of 1. bpp must not be 0.
    const std::size_t count = values.size() / bpp;
    if (count < 1 || count > 128 || values.size() % bpp != 0) throw std::invalid_argument("raw count");
    out_.push_back(static_cast<std::uint8_t>(count - 1));
    out_.insert(out_.end(), values.begin(), values.end());
    return *this;
}

// Adds no packet header and checks nothing, so packets that are cut short can be composed too.
Packets& Packets::bytes(const Bytes& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

// Writes one packet per turn of the loop. OnePixelRaw gives each pixel a raw packet, LongRepeats
// writes repeat packets even for single pixels, and Greedy uses repeats for two or more equal
// pixels and raw packets between them. Leftover bytes short of a whole pixel are dropped.
Bytes encodeRunLength(const Bytes& pixels, unsigned bpp, Packing packing) {
    Bytes out;
    const std::size_t n = pixels.size() / bpp;
    auto same = [&](std::size_t i, std::size_t j) {
        return std::memcmp(&pixels[i * bpp], &pixels[j * bpp], bpp) == 0;
    };
    std::size_t i = 0;
    while (i < n) {
        if (packing == Packing::OnePixelRaw) {
            out.push_back(0);
            out.insert(out.end(), pixels.begin() + i * bpp, pixels.begin() + (i + 1) * bpp);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (packing == Packing::LongRepeats || run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + i * bpp, pixels.begin() + (i + 1) * bpp);
            i += run;
            continue;
        }
        // The raw packet stops before a pixel that equals its successor, leaving the pair to a
        // repeat packet. For A B C C, count stops at 2 and the next turn writes C twice. The last
        // pixel has no successor and simply joins.
        std::size_t count = 1;
        while (i + count < n && count < 128 && !(i + count + 1 < n && same(i + count, i + count + 1))) ++count;
        out.push_back(static_cast<std::uint8_t>(count - 1));
        out.insert(out.end(), pixels.begin() + i * bpp, pixels.begin() + (i + count) * bpp);
        i += count;
    }
    return out;
}

Bytes storeRows(const Bytes& topFirst, std::size_t rowBytes, bool topRowFirst) {
    if (topRowFirst || rowBytes == 0) return topFirst;
    Bytes out;
    const std::size_t rows = topFirst.size() / rowBytes;
    // The test comes before the decrement, so the unsigned index reaches 0 in the body without
    // wrapping there.
    for (std::size_t r = rows; r-- > 0;)
        out.insert(out.end(), topFirst.begin() + r * rowBytes, topFirst.begin() + (r + 1) * rowBytes);
    return out;
}

// Offsets count from the start of the area, and offset + 1 must stay below 495. build() writes its
// own values over bytes 0, 1 and 486 to 489.
TgaBuilder& TgaBuilder::ext16(unsigned offset, std::uint16_t value) {
    withExtension = true;
    extension[offset] = static_cast<std::uint8_t>(value);
    extension[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return *this;
}

TgaBuilder& TgaBuilder::ext32(unsigned offset, std::uint32_t value) {
    ext16(offset, static_cast<std::uint16_t>(value));
    return ext16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Copies the characters without a terminating zero; offset plus length must not exceed 495.
TgaBuilder& TgaBuilder::extText(unsigned offset, const std::string& text) {
    withExtension = true;
    std::memcpy(&extension[offset], text.data(), text.size());
    return *this;
}

TgaBuilder& TgaBuilder::attributes(std::uint8_t type) {
    withExtension = true;
    extension[494] = type;
    return *this;
}

TgaBuilder& TgaBuilder::stamp(std::uint8_t w, std::uint8_t h, const Bytes& data) {
    withStamp = true;
    withExtension = true;
    stampWidth = w;
    stampHeight = h;
    stampData = data;
    return *this;
}

Bytes TgaBuilder::build() {
    Bytes f;
    // Without the override the size is cut to 8 bits, so a 256-byte ID would be entered as 0. The
    // override need not match the ID bytes that follow.
    f.push_back(idLengthOverride.value_or(static_cast<std::uint8_t>(imageId.size())));
    f.push_back(colorMapType);
    f.push_back(imageType);
    put16(f, colorMapFirstEntry);
    put16(f, colorMapLength);
    f.push_back(colorMapEntrySize);
    put16(f, 0);
    put16(f, 0);
    put16(f, width);
    put16(f, height);
    f.push_back(pixelDepth);
    f.push_back(descriptor);
    f.insert(f.end(), imageId.begin(), imageId.end());
    f.insert(f.end(), colorMap.begin(), colorMap.end());
    dataStart = static_cast<std::uint32_t>(f.size());
    f.insert(f.end(), imageData.begin(), imageData.end());
    f.insert(f.end(), trailing.begin(), trailing.end());
    if (withStamp) {
        stampOffset = static_cast<std::uint32_t>(f.size());
        f.push_back(stampWidth);
        f.push_back(stampHeight);
        f.insert(f.end(), stampData.begin(), stampData.end());
    }
    if (withExtension) {
        // Works on a copy, so the extension bytes set by the caller stay as they were.
        std::array<std::uint8_t, 495> area = extension;
        area[0] = 495 & 0xFF;
        area[1] = 495 >> 8;
        const std::uint32_t so = stampOffsetOverride.value_or(withStamp ? stampOffset : 0);
        for (int i = 0; i < 4; ++i) area[486 + i] = static_cast<std::uint8_t>(so >> (8 * i));
        extensionOffset = static_cast<std::uint32_t>(f.size());
        f.insert(f.end(), area.begin(), area.end());
    }
    // An extension area brings a footer with it, because readers find the area through the
    // footer's offset.
    if (withFooter || withExtension) {
        put32(f, extensionOffsetOverride.value_or(withExtension ? extensionOffset : 0));
        put32(f, 0);
        Bytes sig(16, 0);
        // A short signature is padded with zeros and a long one cut, so the footer is 26 bytes for
        // any text.
        std::memcpy(sig.data(), signature.data(), std::min<std::size_t>(16, signature.size()));
        f.insert(f.end(), sig.begin(), sig.end());
        f.push_back('.');
        f.push_back(0);
    }
    return f;
}

Bytes patternBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    // An xorshift generator in unsigned 32-bit arithmetic, so a seed gives the same bytes on each
    // platform. The added constant keeps seed 0 from starting at zero, a state the shifts could
    // not leave.
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<std::uint8_t>(x >> 7);
    }
    return out;
}
