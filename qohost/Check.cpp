/*
 * Decodes an image and throws the pixels away, so that a file can be tested or timed. checkFile
 * opens the input and hands its stream to walkRows, which runs assemble into a sink that reuses
 * one row buffer. The image's description comes back the same way, to fill in the result's width
 * and height.
 */
#include "Check.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "InputFile.h"

namespace qohost {

namespace {

// Takes every row in place into one row buffer: rows arrive in the order
// the file stores them, converted to the output's layout, and none is held.
class DiscardingSink final : public RowSink {
public:
    bool begin(const ImageDescription& d) override {
        description = d;
        // Multiplied as size_t, so a wide row cannot wrap at 32 bits. At least one byte is kept,
        // so rowPointer has a real address even for width 0.
        row_.assign(std::max<std::size_t>(std::size_t{d.width} * channelsOf(d.layout), 1), 0);
        return true;
    }
    bool row(std::uint32_t, const std::uint8_t*) override { return true; }
    bool holdsWholeImage() const override { return true; }
    std::uint8_t* rowPointer(std::uint32_t) override { return row_.data(); }
    ImageDescription description;

private:
    std::vector<std::uint8_t> row_;
};

}  // namespace

HostError walkRows(QoFileAnalyzer& analyzer, QoStream& stream, const AssemblyOptions& options, ImageDescription* described) {
    DiscardingSink sink;
    HostError error;
    if (assemble(analyzer, stream, options, sink, error) && described != nullptr) *described = sink.description;
    return error;
}

CheckResult checkFile(QoFileAnalyzer& analyzer, const std::string& path, const AssemblyOptions& options,
                      MemoryBudget& budget) {
    CheckResult result;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<InputFile> input = InputFile::open(path, budget, result.error);
    if (!input) return result;
    AssemblyOptions o = options;
    o.budget = &budget;
    ImageDescription described;
    result.error = walkRows(analyzer, input->stream(), o, &described);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed read outranks the decoder's error, which may be only its consequence. Width and
    // height stay 0 on either.
    if (HostError e = input->readError()) {
        result.error = e;
        return result;
    }
    if (result.error) return result;
    result.width = described.width;
    result.height = described.height;
    return result;
}

}  // namespace qohost
