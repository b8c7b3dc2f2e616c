// Why a file is not read, from what its own records say: the host names the
// rule instead of guessing from the module's yes or no.
#pragma once

#include <optional>
#include <string>

#include <qotgard/host/kit/TgaRecords.h>

#include "HostError.h"

namespace qohost {

// The first rule the file breaks, or no error when its records give no
// reason. The rules are those of the module's readable set: image types 1-3
// and 9-11; pixels read in whole bytes (15 bits as 16, then bits / 8): 1-byte
// indices with 8, 15, 16, 24 or 32-bit colour-map entries; 1 or 2-byte grey;
// 2, 3 or 4-byte true colour; no interleaving; at
// least one pixel; the data within the file. No records: the input does not
// open.
HostError refusalFromRecords(const std::optional<TgaRecords>& records);

// What kind of image the header describes, e.g. "16-bit grey image, run-length".
std::string kindWords(const TgaHeaderRecord& header);

// The cause to report when the module refused a file: the rule it breaks, or
// else the kind the module does not read.
HostError refusal(const std::optional<TgaRecords>& records, Cause moduleSaid);

}  // namespace qohost
