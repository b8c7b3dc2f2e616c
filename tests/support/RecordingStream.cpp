/*
 * Serves reads and seeks from a byte vector through one shared position, and appends an entry to
 * calls for each stream call. Result fields and filters let a test alter what a call returns, and
 * the record holds the altered value, as the caller saw it.
 */
#include "RecordingStream.h"

#include <algorithm>
#include <cstring>
#include <sstream>

std::string describe(const std::vector<StreamCall>& calls) {
    std::ostringstream out;
    for (const StreamCall& c : calls) out << c.op << "(" << c.a << "," << c.b << ")=" << c.result << "\n";
    return out.str();
}

void PrintTo(const StreamCall& c, std::ostream* out) { *out << c.op << "(" << c.a << "," << c.b << ")=" << c.result; }

// A zero openResult leaves isOpen and position as they were, yet the attempt is still counted and
// recorded.
std::int32_t RecordingStream::open(std::int32_t mode) {
    ++openCount;
    if (openResult != 0) {
        isOpen = true;
        position = 0;
    }
    calls.push_back({"open", mode, 0, openResult});
    return openResult;
}

std::int32_t RecordingStream::auxQuery() {
    calls.push_back({"auxQuery", 0, 0, auxQueryResult});
    return auxQueryResult;
}

std::int32_t RecordingStream::read(void* buffer, std::int32_t count) {
    // A seek may have landed past the end; that counts as nothing left and keeps the subtraction
    // from wrapping.
    const std::uint64_t left64 = position < data.size() ? data.size() - position : 0;
    const auto left = static_cast<std::int32_t>(std::min<std::uint64_t>(left64, INT32_MAX));
    std::int32_t n = std::max(0, std::min(count, left));
    std::int32_t reported = n;
    if (readFilter) {
        // The filter's answer is reported as it is, but the copy stays within what was asked and
        // what is left. With 10 asked and 4 left, an answer of 20 copies 4 bytes and reports 20.
        reported = readFilter(count, left);
        n = std::clamp(reported, 0, std::max(0, std::min(count, left)));
    }
    if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
    position += static_cast<std::uint32_t>(n);
    calls.push_back({"read", count, 0, reported});
    return reported;
}

std::int32_t RecordingStream::seek(std::int32_t offset, std::int32_t origin) {
    std::int64_t target = 0;
    switch (origin) {
        // An absolute offset is taken as unsigned, so positions past 2 GiB can be reached; they
        // come back as negative results.
        case 0: target = static_cast<std::uint32_t>(offset); break;
        case 1: target = std::int64_t{position} + offset; break;
        default: target = static_cast<std::int64_t>(data.size()) + offset; break;
    }
    // At position 5, a relative offset of -8 gives -3 and lands on 0.
    target = std::clamp<std::int64_t>(target, 0, UINT32_MAX);
    position = static_cast<std::uint32_t>(target);
    std::int32_t result = static_cast<std::int32_t>(position);
    if (seekFilter) {
        // A stream that lands elsewhere: the position follows the result.
        if (auto replaced = seekFilter(offset, origin)) {
            result = *replaced;
            // A result of -1 becomes position 0xFFFFFFFF, beyond data of ordinary size, so reads
            // deliver nothing until another seek.
            position = static_cast<std::uint32_t>(result);
        }
    }
    calls.push_back({"seek", offset, origin, result});
    return result;
}

void RecordingStream::auxNotify() { calls.push_back({"auxNotify", 0, 0, 0}); }

void RecordingStream::close() {
    ++closeCount;
    isOpen = false;
    calls.push_back({"close", 0, 0, 0});
}

std::int32_t RecordingStream::tell() {
    const auto result = static_cast<std::int32_t>(position);
    calls.push_back({"tell", 0, 0, result});
    return result;
}

std::vector<StreamCall> RecordingStream::callsNamed(const std::string& op) const {
    std::vector<StreamCall> out;
    for (const StreamCall& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}
