// What qotga info reports about an input: what the file's own records say,
// and, when the module reads it, the module's answers. A file the module does
// not read still shows its header, with the cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "HostError.h"
#include <qotgard/host/QoFileAnalyzer.h>
#include <qotgard/host/QoStream.h>
#include <qotgard/host/kit/TgaRecords.h>

namespace qohost {

// The module's answers for a file it reads.
struct ModuleAnswers {
    std::string format;
    std::string compression;
    std::uint32_t samples = 0;
    std::string alpha;  // "none", "straight", "premultiplied", "unspecified"
    // For 32-bit pixels the file says have no alpha: whether their fourth
    // byte varies (most likely alpha all the same); unknown for other kinds.
    std::optional<bool> fourthByteVaries;
    std::optional<float> gamma;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> stamp;
    bool deliveredBottomFirst = false;  // how the module hands rows to a host
};

struct FileInfo {
    std::string path;
    std::optional<TgaRecords> records;   // absent when the input could not be opened
    std::optional<ModuleAnswers> module;  // absent when the module does not read it
    HostError error;                      // why it is not readable
    bool readable() const { return !error; }
};

// Fills records and module answers from the stream (closed; left closed).
void inspect(QoFileAnalyzer& analyzer, QoStream& stream, FileInfo& info);

constexpr int kInfoSchemaVersion = 1;

std::string infoText(const FileInfo& info);
// One line, every key always present, null where the file gives no value.
std::string infoJson(const FileInfo& info);

}  // namespace qohost
