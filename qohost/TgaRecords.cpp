/*
 * Reads a TGA file's own records through a QoStream, without decoding pixels: the 18-byte header
 * and image ID at the front, then the 26-byte footer at the end, which leads to the extension
 * area. Each part is optional, and one that cannot be read whole is left unset while the others
 * are still tried. The stream is opened and closed within readTgaRecords(). The remaining
 * functions format the extension's fields for display.
 */
#include "TgaRecords.h"

#include <cstdio>
#include <cstring>

namespace qohost {

namespace {

// Low byte first: 40 01 is 0x0140, or 320.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened before the shift, since shifting a promoted int by 24 could reach its
    // sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A fixed-size text field: up to the first NUL, trailing blanks dropped.
std::string text(const std::uint8_t* p, std::size_t size) {
    // A field with no NUL is taken up to its full size, never beyond.
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool readAt(QoStream& s, std::uint64_t offset, std::uint8_t* out, std::uint32_t n) {
    // seek() takes a signed 32-bit offset. Those from 2 GiB up go through as negative numbers, and
    // the position returned is turned back to unsigned before it is compared.
    if (offset > UINT32_MAX) return false;
    if (static_cast<std::uint32_t>(s.seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)), 0)) != offset)
        return false;
    return s.read(out, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
}

std::optional<TgaDate> date(const std::uint8_t* p) {
    TgaDate d;
    d.month = le16(p);
    d.day = le16(p + 2);
    d.year = le16(p + 4);
    d.hour = le16(p + 6);
    d.minute = le16(p + 8);
    d.second = le16(p + 10);
    // A field left all zero fails on month 0 and so gives no date. The day is checked against 31
    // whatever the month.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.year == 0 || d.hour > 23 || d.minute > 59 ||
        d.second > 59)
        return std::nullopt;
    return d;
}

}  // namespace

TgaRecords readTgaRecords(QoStream& s) {
    TgaRecords r;
    if (s.open(0) == 0) return r;
    // Seeking to the end returns the position there, which is the file's size.
    r.fileSize = static_cast<std::uint32_t>(s.seek(0, 2));
    std::uint8_t h[18];
    if (readAt(s, 0, h, 18)) {
        r.hasHeader = true;
        TgaHeaderRecord& t = r.header;
        t.idLength = h[0];
        t.colorMapType = h[1];
        t.imageType = h[2];
        t.colorMapFirst = le16(h + 3);
        t.colorMapLength = le16(h + 5);
        t.colorMapEntrySize = h[7];
        t.xOrigin = le16(h + 8);
        t.yOrigin = le16(h + 10);
        t.width = le16(h + 12);
        t.height = le16(h + 14);
        t.pixelDepth = h[16];
        t.descriptor = h[17];
        // idLength is a single byte, so 255 holds the longest ID.
        std::uint8_t id[255];
        const std::uint32_t idBytes = t.idLength;
        if (idBytes != 0 && readAt(s, 18, id, idBytes)) r.imageId.assign(reinterpret_cast<const char*>(id), idBytes);
    }
    std::uint8_t footer[26];
    // The size check keeps the subtraction from wrapping. The 18 bytes compared are the 17
    // characters of the signature and its closing NUL.
    if (r.fileSize >= 26 && readAt(s, r.fileSize - 26, footer, 26) && std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) == 0) {
        r.hasFooter = true;
        r.extensionOffset = le32(footer);
        r.developerOffset = le32(footer + 4);
        std::uint8_t a[495];
        // All 495 bytes must be there; a truncated area gives no extension at all, though its
        // offset stays recorded.
        if (r.extensionOffset != 0 && readAt(s, r.extensionOffset, a, sizeof a)) {
            TgaExtensionRecord e;
            e.author = text(a + 2, 41);
            // Four fields of 81 bytes, at 43, 124, 205 and 286; the last ends at 367, where the
            // date begins.
            for (int i = 0; i < 4; ++i) e.comments[static_cast<std::size_t>(i)] = text(a + 43 + 81 * i, 81);
            e.date = date(a + 367);
            e.job = text(a + 379, 41);
            e.software = text(a + 426, 41);
            e.softwareVersion = le16(a + 467);
            e.softwareLetter = static_cast<char>(a[469]);
            // Ratios are kept as stored, so a denominator may be 0 and must be checked before
            // dividing.
            e.aspectNumerator = le16(a + 474);
            e.aspectDenominator = le16(a + 476);
            e.gammaNumerator = le16(a + 478);
            e.gammaDenominator = le16(a + 480);
            e.stampOffset = le32(a + 486);
            e.attributesType = a[494];
            r.extension = e;
        }
    }
    s.close();
    return r;
}

std::string dateText(const TgaDate& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day},
                  unsigned{d.hour}, unsigned{d.minute}, unsigned{d.second});
    return buf;
}

std::string softwareText(const TgaExtensionRecord& e) {
    std::string s = e.software;
    // The version is held times 100: 205 with letter b gives "2.05b", after a space when there is
    // a name. Version 0 counts as not given, and the letter is then dropped too.
    if (e.softwareVersion != 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%u.%02u", s.empty() ? "" : " ", e.softwareVersion / 100u, e.softwareVersion % 100u);
        s += buf;
        // Just printable ASCII is added; a blank or a byte beyond ASCII is not, whether char is
        // signed or unsigned.
        if (e.softwareLetter > ' ' && e.softwareLetter < 127) s += e.softwareLetter;
    }
    return s;
}

std::vector<std::string> commentLines(const TgaExtensionRecord& e) {
    std::vector<std::string> lines;
    // Order is kept, but empty lines are dropped, so an index here need not match the one in
    // e.comments.
    for (const std::string& c : e.comments)
        if (!c.empty()) lines.push_back(c);
    return lines;
}

}  // namespace qohost
