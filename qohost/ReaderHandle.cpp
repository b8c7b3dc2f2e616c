#include "ReaderHandle.h"

#include "Refusal.h"
#include "TgaRecords.h"

namespace qohost {

ReaderHandle openReader(QoFileAnalyzer& analyzer, QoStream& stream, HostError& error) {
    if (stream.open(0) == 0) {
        error = hostError(Cause::CannotReadInput);
        return nullptr;
    }
    const std::int32_t accepted = analyzer.identify(&stream, analyzer.formatName());
    stream.close();
    if (accepted != 1) {
        error = refusal(readTgaRecords(stream), Cause::NotTga);
        return nullptr;
    }
    ReaderHandle reader(analyzer.newReader(&stream));
    if (!reader) {
        error = hostError(Cause::ReaderNotCreated);
        return nullptr;
    }
    if (reader->open(0) != 1) {
        reader.reset();
        error = refusal(readTgaRecords(stream), Cause::ReaderNotOpened);
        return nullptr;
    }
    return reader;
}

}  // namespace qohost
