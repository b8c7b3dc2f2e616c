// What qotga info reports about a file: the module's answers, plus the
// extension area's text fields, which no tag carries and the host reads itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostError.h"
#include "host/QoFileAnalyzer.h"
#include "host/QoStream.h"

namespace qohost {

struct ExtensionText {
    std::string author;
    std::vector<std::string> comments;
    std::string dateTime;  // ISO 8601, empty when not given
    std::string job;
    std::string software;
};

struct TgaInfo {
    std::string format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPixel = 0;  // as stored in the header
    std::string kind;                // "colour-mapped", "true colour", "grey"
    std::string compression;
    bool storedTopFirst = true;
    bool deliveredBottomFirst = false;
    bool rightToLeft = false;
    std::uint32_t samples = 0;
    std::string alpha;  // "none", "straight", "premultiplied", "unspecified"
    std::uint32_t aspectNumerator = 1;
    std::uint32_t aspectDenominator = 1;
    std::optional<float> gamma;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> stamp;
    std::uint32_t paletteEntries = 0;
    bool version2 = false;
    std::optional<ExtensionText> extension;
};

// The stream must be closed; it is left closed.
bool readInfo(QoFileAnalyzer& analyzer, QoStream& stream, TgaInfo& info, HostError& error);

std::string infoText(const std::string& path, const TgaInfo& info);
std::string infoJson(const std::string& path, const TgaInfo& info);
std::string jsonString(const std::string& s);

}  // namespace qohost
