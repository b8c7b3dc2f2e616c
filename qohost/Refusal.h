// Why a file is not read, from what its own records say: the host names the
// rule instead of guessing from the module's yes or no.
#pragma once

#include <string>

#include "HostError.h"
#include "TgaRecords.h"

namespace qohost {

// The first rule the file breaks, or no error when its records give no
// reason. The rules are those of the module's readable set: image types 1-3
// and 9-11; 8-bit indices with 8, 15, 16, 24 or 32-bit colour-map entries;
// 8 or 16-bit grey; 15, 16, 24 or 32-bit true colour; no interleaving; at
// least one pixel; the data within the file.
HostError refusalFromRecords(const TgaRecords& records);

// What kind of image the header describes, e.g. "16-bit grey image, run-length".
std::string kindWords(const TgaHeaderRecord& header);

// The cause to report when the module refused a file: the rule it breaks, or
// else the kind the module does not read.
HostError refusal(const TgaRecords& records, Cause moduleSaid);

}  // namespace qohost
