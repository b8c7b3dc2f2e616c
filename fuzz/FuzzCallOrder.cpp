// Calls in an order the input chooses: the first bytes are a script, the rest
// is the file.
#include <memory>
#include <vector>

#include <qotgard/host/kit/MemoryStream.h>
#include "reader/TgaReader.h"
#include "analyzer/TgaAnalyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    const std::uint8_t* script = data;
    qohost::MemoryStream stream(data + 16, size - 16);
    qotgard::TgaAnalyzer analyzer;
    analyzer.identify(&stream, nullptr);
    // Whatever identify left, a reader of some depth is made.
    if (analyzer.probeHeader.bytesPerPixel() < 1 || analyzer.probeHeader.bytesPerPixel() > 4)
        analyzer.probeHeader.bytes[16] = static_cast<std::uint8_t>(1 + script[15] % 4);
    std::unique_ptr<QoImageReader> reader(analyzer.newReader(&stream));
    if (!reader) return 0;
    QoOutWord w = 0;
    // A row destination of exactly the size the reader's tags give now (the
    // selection changes it), so that any write past the row is seen.
    std::vector<std::uint8_t> row;
    auto sizedRow = [&]() -> std::uint8_t* {
        QoOutWord width = 0, samples = 0;
        reader->getTag(ImageWidth, &width);
        reader->getTag(SamplesPerPixel, &samples);
        row.assign(static_cast<std::size_t>(std::min<QoOutWord>(width, 65535)) * (samples == 1 ? 1 : 4), 0);
        return row.data();
    };
    for (int i = 0; i < 15; ++i) {
        const std::uint8_t op = script[i];
        switch (op % 8) {
            case 0: reader->open(op >> 7); break;
            case 1: reader->close(); break;
            case 2: {
                // A run of rows starting at a chosen number, in or out of step.
                const auto start = static_cast<std::int32_t>(static_cast<std::int8_t>(op)) >> 3;
                std::uint8_t* destination = sizedRow();
                for (std::int32_t r = start; r < start + 40; ++r) reader->readScanline(r, destination);
                break;
            }
            case 3: reader->readScanline(op >> 3, sizedRow()); break;
            case 4: {
                // Now and then the top bit of 16-bit pixels as alpha, on or off.
                if ((op & 0x78) == 0x78) {
                    const std::uint32_t on = op >> 7;
                    reader->proposeTag(AttributeBitAlpha, &on);
                    break;
                }
                const std::uint32_t v = (op & 0x80) ? 0 : (op >> 3) * 64u;
                reader->proposeTag(op & 0x40 ? ImageLength : ImageWidth, &v);
                break;
            }
            case 5: analyzer.query(op >> 3 & 1 ? Orientation : PrivateTag16893, &w); break;
            case 6: reader->getTag(256u + (op >> 3), &w); break;
            case 7: {
                const auto& st = static_cast<qotgard::TgaReader&>(*reader).state();
                QoOutWord samples = 0;
                reader->getTag(SamplesPerPixel, &samples);
                const std::uint64_t p = samples == 1 ? 1 : 4;
                if (st.height > 0 && st.height <= 512) {
                    std::vector<std::uint8_t> image(static_cast<std::size_t>(
                        std::uint64_t(st.height - 1) * std::uint64_t(st.outputStride) + std::uint64_t(st.width) * p));
                    reader->readImage(0, image.data());
                }
                break;
            }
        }
        analyzer.query(Orientation, &w);
    }
    return 0;
}
