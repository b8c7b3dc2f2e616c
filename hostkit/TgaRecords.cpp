#include <qotgard/host/kit/TgaRecords.h>

#include <cstring>

namespace qohost {

namespace {

// Untrusted bytes: little-endian fields at fixed offsets.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t{le16(p)} | (std::uint32_t{le16(p + 2)} << 16); }

// A fixed field holding text up to its first zero; never reads past the field.
std::string text(const std::uint8_t* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

TgaHeaderRecord parseHeader(const std::uint8_t* b) {
    TgaHeaderRecord h;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.colorMapFirstEntry = le16(b + 3);
    h.colorMapLength = le16(b + 5);
    h.colorMapEntrySize = b[7];
    h.xOrigin = le16(b + 8);
    h.yOrigin = le16(b + 10);
    h.width = le16(b + 12);
    h.height = le16(b + 14);
    h.pixelDepth = b[16];
    h.descriptor = b[17];
    return h;
}

TgaExtensionRecord parseExtension(const std::uint8_t* b) {
    TgaExtensionRecord e;
    e.extensionSize = le16(b);
    e.authorName = text(b + 2, 41);
    for (std::size_t line = 0; line < e.authorComments.size(); ++line)
        e.authorComments[line] = text(b + 43 + 81 * line, 81);
    for (std::size_t i = 0; i < e.dateTime.size(); ++i) e.dateTime[i] = le16(b + 367 + 2 * i);
    e.jobName = text(b + 379, 41);
    for (std::size_t i = 0; i < e.jobTime.size(); ++i) e.jobTime[i] = le16(b + 420 + 2 * i);
    e.softwareId = text(b + 426, 41);
    e.softwareVersion = le16(b + 467);
    e.softwareVersionLetter = static_cast<char>(b[469]);
    e.keyColor = le32(b + 470);
    e.pixelAspectNumerator = le16(b + 474);
    e.pixelAspectDenominator = le16(b + 476);
    e.gammaNumerator = le16(b + 478);
    e.gammaDenominator = le16(b + 480);
    e.colorCorrectionOffset = le32(b + 482);
    e.postageStampOffset = le32(b + 486);
    e.scanLineTableOffset = le32(b + 490);
    e.attributesType = b[494];
    return e;
}

bool readAt(QoStream& stream, std::uint32_t offset, std::uint8_t* into, std::uint32_t count) {
    if (static_cast<std::uint32_t>(stream.seek(static_cast<std::int32_t>(offset), 0)) != offset) return false;
    return stream.read(into, static_cast<std::int32_t>(count)) == static_cast<std::int32_t>(count);
}

void readTail(QoStream& stream, TgaRecords& records) {
    const std::uint64_t size = static_cast<std::uint32_t>(stream.seek(0, 2));
    if (size < TgaFooterRecord::Size) return;
    std::uint8_t footer[TgaFooterRecord::Size];
    if (!readAt(stream, static_cast<std::uint32_t>(size - sizeof footer), footer, sizeof footer)) return;
    if (std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) != 0) return;  // the period and the zero after it do not count
    records.footer = TgaFooterRecord{le32(footer), le32(footer + 4)};
    const std::uint64_t offset = records.footer->extensionOffset;
    if (offset == 0 || offset + TgaExtensionRecord::Size > size) return;
    std::uint8_t area[TgaExtensionRecord::Size];
    if (readAt(stream, static_cast<std::uint32_t>(offset), area, sizeof area)) records.extension = parseExtension(area);
}

}  // namespace

std::optional<TgaRecords> readTgaRecords(QoStream& stream) {
    if (stream.open(0) == 0) return std::nullopt;
    std::uint8_t header[TgaHeaderRecord::Size];
    std::optional<TgaRecords> records;
    if (stream.read(header, sizeof header) == static_cast<std::int32_t>(sizeof header)) {
        records.emplace();
        records->header = parseHeader(header);
        readTail(stream, *records);
    }
    stream.close();
    return records;
}

}  // namespace qohost
