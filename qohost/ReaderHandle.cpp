#include "ReaderHandle.h"

namespace qohost {

ReaderHandle openReader(QoFileAnalyzer& analyzer, QoStream& stream, std::string& error) {
    if (stream.open(0) == 0) {
        error = "cannot read it";
        return nullptr;
    }
    const std::int32_t accepted = analyzer.identify(&stream, analyzer.formatName());
    stream.close();
    if (accepted != 1) {
        error = "not a TGA file this module reads";
        return nullptr;
    }
    ReaderHandle reader(analyzer.newReader(&stream));
    if (!reader) {
        error = "the module could not create a reader";
        return nullptr;
    }
    if (reader->open(0) != 1) {
        error = "the module could not open it";
        return nullptr;
    }
    return reader;
}

}  // namespace qohost
