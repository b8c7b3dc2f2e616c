#include "TgaInfo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "ReaderHandle.h"
#include "tga/TgaExtensionArea.h"
#include "tga/TgaFooter.h"
#include "tga/TgaHeader.h"

namespace qohost {

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// Reads the header, footer and extension area's texts with the module's own
// record accessors.
void readFileRecords(QoStream& stream, TgaInfo& info) {
    if (stream.open(0) == 0) return;
    qotgard::TgaHeader header;
    if (stream.read(header.bytes.data(), 18) == 18) {
        info.bitsPerPixel = header.bytes[16];
        info.storedTopFirst = header.topRowFirst();
        info.rightToLeft = (header.descriptor() & 0x10) != 0;
    }
    qotgard::TgaFooter footer;
    stream.seek(-26, 2);
    if (stream.read(footer.bytes.data(), 26) == 26 && footer.hasSignature()) {
        info.version2 = true;
        std::uint8_t area[qotgard::TgaExtensionArea::Size] = {};
        if (footer.extensionOffset() != 0) {
            stream.seek(static_cast<std::int32_t>(footer.extensionOffset()), 0);
            if (stream.read(area, sizeof area) == static_cast<std::int32_t>(sizeof area)) {
                const qotgard::TgaExtensionArea ext(area);
                ExtensionText t;
                t.author = trimmed(ext.authorName());
                for (int i = 0; i < 4; ++i) {
                    std::string line = trimmed(ext.authorComment(i));
                    if (!line.empty()) t.comments.push_back(line);
                }
                if (ext.dateTime(2) != 0) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", ext.dateTime(2) % 10000u,
                                  ext.dateTime(0) % 100u, ext.dateTime(1) % 100u, ext.dateTime(3) % 100u,
                                  ext.dateTime(4) % 100u, ext.dateTime(5) % 100u);
                    t.dateTime = buf;
                }
                t.job = trimmed(ext.jobName());
                t.software = trimmed(ext.softwareId());
                if (ext.softwareVersion() != 0) {
                    char buf[32];
                    const char letter = ext.softwareVersionLetter();
                    std::snprintf(buf, sizeof buf, " %u.%02u%s", ext.softwareVersion() / 100u,
                                  ext.softwareVersion() % 100u,
                                  (letter > ' ' && letter < 127) ? std::string(1, letter).c_str() : "");
                    t.software += buf;
                }
                info.extension = t;
            }
        }
    }
    stream.close();
}

}  // namespace

bool readInfo(QoFileAnalyzer& analyzer, QoStream& stream, TgaInfo& info, HostError& error) {
    ReaderHandle reader = openReader(analyzer, stream, error);
    if (!reader) return false;
    info.format = analyzer.formatName();
    info.width = askInt(*reader, ImageWidth, 0);
    info.height = askInt(*reader, ImageLength, 0);
    const std::uint32_t photometric = askInt(*reader, PhotometricInterpretation, 1);
    info.kind = photometric == 3 ? "colour-mapped" : photometric == 2 ? "true colour" : "grey";
    QoOutWord word = 0;
    if (reader->getTag(Compression, &word) == 1) info.compression = reinterpret_cast<const char*>(word);
    info.samples = askInt(*reader, SamplesPerPixel, 1);
    QoOutWord extra = 0;
    if (info.samples == 4) {
        info.alpha = "unspecified";
        if (reader->getTag(ExtraSamples, &extra) == 1) info.alpha = extra == 2 ? "straight" : extra == 1 ? "premultiplied" : "unspecified";
    } else {
        info.alpha = "none";
    }
    info.aspectNumerator = askInt(*reader, AspectNumerator, 1);
    info.aspectDenominator = askInt(*reader, AspectDenominator, 1);
    if (reader->getTag(Gamma, &word) == 1) {
        const auto bits = static_cast<std::uint32_t>(word);
        float g;
        std::memcpy(&g, &bits, 4);
        info.gamma = g;
    }
    QoOutWord order = 0, stride = 0;
    info.deliveredBottomFirst = analyzer.query(Orientation, &order) == 1 && order == 2 &&
                                reader->getTag(BottomFirstStride, &stride) == 1;
    QoOutWord map = 0;
    reader->getTag(ColorMap, &map);
    const std::uint32_t zero = 0;
    if (reader->proposeTag(ImageWidth, &zero) == 1) {
        info.stamp = std::make_pair(askInt(*reader, ImageWidth, 0), askInt(*reader, ImageLength, 0));
        const std::uint32_t back = info.width;
        reader->proposeTag(ImageWidth, &back);
    }
    reader.reset();
    readFileRecords(stream, info);
    if (map != 0 && stream.open(0) != 0) {
        std::uint8_t header[18];
        if (stream.read(header, 18) == 18) info.paletteEntries = header[5] | (header[6] << 8);
        stream.close();
    }
    return true;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string infoText(const std::string& path, const TgaInfo& i) {
    std::ostringstream o;
    o << path << ":\n";
    o << "  format:       " << i.format << (i.version2 ? " 2.0" : " (no TGA 2.0 footer)") << "\n";
    o << "  size:         " << i.width << " x " << i.height << "\n";
    o << "  depth:        " << i.bitsPerPixel << " bits per pixel\n";
    o << "  kind:         " << i.kind << "\n";
    o << "  compression:  " << i.compression << "\n";
    o << "  row order:    stored " << (i.storedTopFirst ? "top row first" : "bottom row first") << ", delivered "
      << (i.deliveredBottomFirst ? "bottom row first" : "top row first") << (i.rightToLeft ? ", right to left" : "")
      << "\n";
    o << "  samples:      " << i.samples << "\n";
    o << "  alpha:        " << i.alpha << "\n";
    o << "  aspect ratio: " << i.aspectNumerator << ":" << i.aspectDenominator << "\n";
    o << "  gamma:        ";
    if (i.gamma) o << *i.gamma << "\n";
    else o << "unknown\n";
    o << "  stamp:        ";
    if (i.stamp) o << i.stamp->first << " x " << i.stamp->second << "\n";
    else o << "none\n";
    o << "  palette:      " << i.paletteEntries << " entries\n";
    if (i.extension) {
        const ExtensionText& t = *i.extension;
        if (!t.author.empty()) o << "  author:       " << t.author << "\n";
        for (const std::string& c : t.comments) o << "  comment:      " << c << "\n";
        if (!t.dateTime.empty()) o << "  date:         " << t.dateTime << "\n";
        if (!t.job.empty()) o << "  job:          " << t.job << "\n";
        if (!t.software.empty()) o << "  software:     " << t.software << "\n";
    }
    return o.str();
}

std::string infoJson(const std::string& path, const TgaInfo& i) {
    std::ostringstream o;
    o << "{\"file\":" << jsonString(path) << ",\"format\":" << jsonString(i.format)
      << ",\"version2\":" << (i.version2 ? "true" : "false") << ",\"width\":" << i.width << ",\"height\":" << i.height
      << ",\"bitsPerPixel\":" << i.bitsPerPixel << ",\"kind\":" << jsonString(i.kind)
      << ",\"compression\":" << jsonString(i.compression)
      << ",\"storedTopFirst\":" << (i.storedTopFirst ? "true" : "false")
      << ",\"deliveredBottomFirst\":" << (i.deliveredBottomFirst ? "true" : "false")
      << ",\"rightToLeft\":" << (i.rightToLeft ? "true" : "false") << ",\"samples\":" << i.samples
      << ",\"alpha\":" << jsonString(i.alpha) << ",\"aspect\":[" << i.aspectNumerator << "," << i.aspectDenominator
      << "],\"gamma\":";
    if (i.gamma) o << *i.gamma;
    else o << "null";
    o << ",\"stamp\":";
    if (i.stamp) o << "[" << i.stamp->first << "," << i.stamp->second << "]";
    else o << "null";
    o << ",\"paletteEntries\":" << i.paletteEntries << ",\"extension\":";
    if (i.extension) {
        const ExtensionText& t = *i.extension;
        o << "{\"author\":" << jsonString(t.author) << ",\"comments\":[";
        for (std::size_t k = 0; k < t.comments.size(); ++k) o << (k ? "," : "") << jsonString(t.comments[k]);
        o << "],\"date\":" << jsonString(t.dateTime) << ",\"job\":" << jsonString(t.job)
          << ",\"software\":" << jsonString(t.software) << "}";
    } else {
        o << "null";
    }
    o << "}";
    return o.str();
}

}  // namespace qohost
