// A reader the host owns: closed and deleted when the handle goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HostError.h"
#include "host/QoFileAnalyzer.h"
#include "host/QoImageReader.h"
#include "host/QoStream.h"

namespace qohost {

struct CloseAndDelete {
    void operator()(QoImageReader* r) const {
        r->close();
        delete r;
    }
};

using ReaderHandle = std::unique_ptr<QoImageReader, CloseAndDelete>;

// identify, newReader and open(0), as a host does them, on a closed stream;
// null with the cause when one of them fails, named from the file's own
// records where they say why.
ReaderHandle openReader(QoFileAnalyzer& analyzer, QoStream& stream, HostError& error);

// An integer attribute, or fallback when the reader does not answer it.
inline std::uint32_t askInt(QoImageReader& r, std::uint32_t tag, std::uint32_t fallback) {
    QoOutWord out = 0;
    return r.getTag(tag, &out) == 1 ? static_cast<std::uint32_t>(out) : fallback;
}

}  // namespace qohost
