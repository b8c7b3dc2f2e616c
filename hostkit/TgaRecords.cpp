/*
 * Reads a TGA file's fixed-layout records into plain structs, leaving absent what the file doesn't
 * wholly hold. readTgaRecords takes the file size first, then reads the head from offset 0 and the
 * tail from the end, where the footer leads to the extension area. Both go through readAt, which
 * accepts nothing less than the full count, so the parse functions can index their buffers without
 * further checks. The remaining public functions work on the finished records and need no stream.
 */
#include <qotgard/host/kit/TgaRecords.h>

#include <cstdio>
#include <cstring>

namespace qohost {

namespace {

// Untrusted bytes: little-endian fields at fixed offsets.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t{le16(p)} | (std::uint32_t{le16(p + 2)} << 16); }

// A fixed field holding text up to its first zero, without its padding;
// never reads past the field.
std::string text(const std::uint8_t* field, std::size_t size) {
    // The cut at the zero comes before the trim, so blanks just ahead of the zero go too: "Ann",
    // two blanks, a zero and leftovers give "Ann".
    std::size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\t')) --n;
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

// month must be 1 to 12, as it indexes the table. 1900 has a 28-day February, 2000 a 29-day one.
unsigned daysInMonth(unsigned month, unsigned year) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Stored as month, day, year, hour, minute, second.
std::optional<TgaDate> parseDate(const std::uint8_t* p) {
    TgaDate d;
    d.month = le16(p);
    d.day = le16(p + 2);
    d.year = le16(p + 4);
    d.hour = le16(p + 6);
    d.minute = le16(p + 8);
    d.second = le16(p + 10);
    // The month is tested before daysInMonth is called, which relies on it. A date of all zeros
    // fails at the month.
    if (d.month < 1 || d.month > 12 || d.year == 0 || d.day < 1 || d.day > daysInMonth(d.month, d.year) ||
        d.hour > 23 || d.minute > 59 || d.second > 59)
        return std::nullopt;
    return d;
}

TgaExtensionRecord parseExtension(const std::uint8_t* b) {
    // Offsets are spelled out because the fields are packed without alignment: four comment lines
    // of 81 bytes from 43 end at 367, where the date starts.
    TgaExtensionRecord e;
    e.extensionSize = le16(b);
    e.authorName = text(b + 2, 41);
    for (std::size_t line = 0; line < e.authorComments.size(); ++line)
        e.authorComments[line] = text(b + 43 + 81 * line, 81);
    e.date = parseDate(b + 367);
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

// The stream addresses 32 bits of file; count bytes from offset, all of them.
bool readAt(QoStream& stream, std::uint64_t offset, std::uint8_t* into, std::uint32_t count) {
    if (offset > UINT32_MAX) return false;
    const auto at = static_cast<std::uint32_t>(offset);
    // Offsets from 2 GiB up turn negative in the signed argument and result; the casts back to
    // unsigned let them compare equal.
    if (static_cast<std::uint32_t>(stream.seek(static_cast<std::int32_t>(at), 0)) != at) return false;
    return stream.read(into, static_cast<std::int32_t>(count)) == static_cast<std::int32_t>(count);
}

void readHead(QoStream& stream, TgaRecords& records) {
    std::uint8_t header[TgaHeaderRecord::Size];
    if (!readAt(stream, 0, header, sizeof header)) return;
    records.header = parseHeader(header);
    // 255 is the most the one-byte idLength can ask for.
    std::uint8_t id[255];
    const std::uint32_t idBytes = records.header->idLength;
    if (idBytes != 0 && readAt(stream, TgaHeaderRecord::Size, id, idBytes))
        records.imageId.assign(reinterpret_cast<const char*>(id), idBytes);
}

void readTail(QoStream& stream, TgaRecords& records) {
    const std::uint64_t size = records.fileSize;
    if (size < TgaFooterRecord::Size) return;
    std::uint8_t footer[TgaFooterRecord::Size];
    if (!readAt(stream, size - sizeof footer, footer, sizeof footer)) return;
    // As the module decides: the period and the zero after the signature do not count.
    if (std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) != 0) return;
    records.footer = TgaFooterRecord{le32(footer), le32(footer + 4)};
    const std::uint64_t offset = records.footer->extensionOffset;
    // The sum is made in 64 bits, so an offset near 4 GiB can't wrap and pass. In a file of 1000
    // bytes the last offset accepted is 505. The footer stays recorded even when the area is
    // refused.
    if (offset == 0 || offset + TgaExtensionRecord::Size > size) return;
    std::uint8_t area[TgaExtensionRecord::Size];
    if (readAt(stream, offset, area, sizeof area)) records.extension = parseExtension(area);
}

}  // namespace

std::optional<TgaRecords> readTgaRecords(QoStream& stream) {
    if (stream.open(0) == 0) return std::nullopt;
    TgaRecords records;
    // Seeking to the end yields the size, which readTail needs to place the footer. The unsigned
    // cast keeps sizes from 2 GiB up positive.
    records.fileSize = static_cast<std::uint32_t>(stream.seek(0, 2));
    readHead(stream, records);
    readTail(stream, records);
    stream.close();
    return records;
}

std::string dateText(const TgaDate& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day},
                  unsigned{d.hour}, unsigned{d.minute}, unsigned{d.second});
    return buf;
}

std::string softwareText(const TgaExtensionRecord& e) {
    std::string s = e.softwareId;
    if (e.softwareVersion != 0) {
        char buf[32];
        // The version is stored times 100: 205 gives "2.05", the two-digit padding keeping it
        // apart from "2.5".
        std::snprintf(buf, sizeof buf, "%s%u.%02u", s.empty() ? "" : " ", e.softwareVersion / 100u,
                      e.softwareVersion % 100u);
        s += buf;
        const char letter = e.softwareVersionLetter;
        // Blanks, control characters and bytes from 127 up are left out, whether char is signed or
        // not.
        if (letter > ' ' && letter < 127) s += letter;
    }
    return s;
}

std::optional<std::uint32_t> stampPastEnd(const TgaRecords& records) {
    if (!records.extension || records.extension->postageStampOffset == 0) return std::nullopt;
    const std::uint32_t at = records.extension->postageStampOffset;
    // In a file of 1000 bytes a stamp at 998 still has room for its size bytes; one at 999 is
    // reported.
    if (std::uint64_t{at} + 2 <= records.fileSize) return std::nullopt;
    return at;
}

std::vector<std::string> commentLines(const TgaExtensionRecord& e) {
    // The copy is trimmed from the back only: "a", "", "b", "" gives three lines, and four empty
    // ones give none.
    std::vector<std::string> lines(e.authorComments.begin(), e.authorComments.end());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> pixelAspect(const TgaRecords& records) {
    if (!records.extension) return std::nullopt;
    const TgaExtensionRecord& e = *records.extension;
    if (e.pixelAspectNumerator == 0 || e.pixelAspectDenominator == 0) return std::nullopt;
    return std::make_pair(e.pixelAspectNumerator, e.pixelAspectDenominator);
}

}  // namespace qohost
