// A QoStream over bytes in memory that records every call with its arguments
// and result, and can be told to misbehave (short reads, failing seeks).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/QoStream.h"

struct StreamCall {
    std::string op;  // "open", "auxQuery", "read", "seek", "auxNotify", "close", "tell"
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t result = 0;
    bool operator==(const StreamCall&) const = default;
};

std::string describe(const std::vector<StreamCall>& calls);
// Lets test failures print a call readably.
void PrintTo(const StreamCall& call, std::ostream* out);

class RecordingStream final : public QoStream {
public:
    explicit RecordingStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

    std::int32_t open(std::int32_t mode) override;
    std::int32_t auxQuery() override;
    std::int32_t read(void* buffer, std::int32_t count) override;
    std::int32_t seek(std::int32_t offset, std::int32_t origin) override;
    void auxNotify() override;
    void close() override;
    std::int32_t tell() override;

    std::vector<std::uint8_t> data;
    std::uint32_t position = 0;
    std::vector<StreamCall> calls;
    std::int32_t openResult = 1;
    std::int32_t auxQueryResult = 7;
    bool isOpen = false;
    std::int32_t openCount = 0;
    std::int32_t closeCount = 0;

    // Faults: how many bytes a read delivers (given the count asked and the
    // bytes left), and a seek result that replaces the true one.
    std::function<std::int32_t(std::int32_t asked, std::int32_t left)> readFilter;
    std::function<std::optional<std::int32_t>(std::int32_t offset, std::int32_t origin)> seekFilter;

    std::vector<StreamCall> callsNamed(const std::string& op) const;
    void clearCalls() { calls.clear(); }
};
