/*
 * Turns bytes of unknown encoding into text fit for JSON or a terminal. utf8Length() is the one
 * decoder: the other functions step through a string by the length it returns, and treat 0 as one
 * bad byte to replace, escape or reject.
 */
#include "TextEscape.h"

#include <cstdio>

namespace qohost {

std::size_t utf8Length(const std::string& s, std::size_t i, char32_t* codePoint) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    std::size_t n = 0;
    // least is the smallest code point that needs n bytes; a smaller one is an overlong form, so
    // C0 80 gives 0 and is refused.
    char32_t cp = 0, least = 0;
    if (c < 0x80) n = 1, cp = c;
    else if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, least = 0x10000;
    else return 0;
    // A sequence cut off by the end of the string is invalid, as is i at the end itself.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (codePoint != nullptr) *codePoint = cp;
    return n;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8Length(s, i, &cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
            // Just one byte is skipped, so a valid character right after a broken sequence is
            // kept.
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(s, i, n);
                }
        }
        i += n;
    }
    return out + "\"";
}

namespace {

// 0: not UTF-8; 1: ASCII; 2: UTF-8 beyond ASCII.
int utf8Kind(const std::string& s) {
    // An empty string stays at 1: valid, but not wide.
    int kind = 1;
    for (std::size_t k = 0; k < s.size();) {
        const std::size_t n = utf8Length(s, k);
        if (n == 0) return 0;
        if (n > 1) kind = 2;
        k += n;
    }
    return kind;
}

}  // namespace

bool validUtf8(const std::string& s) { return utf8Kind(s) != 0; }
bool wideUtf8(const std::string& s) { return utf8Kind(s) == 2; }

std::string visibleText(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8Length(s, i, &cp);
        // U+0080 to U+009F are control characters too, and some terminals act on them; U+009B
        // comes out as \xc2\x9b.
        const bool control = n != 0 && (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0));
        if (n == 0 || control) {
            // Every byte of it, so that nothing the terminal acts on gets through.
            for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i + k]));
                out += buf;
            }
            i += n == 0 ? 1 : n;
            continue;
        }
        // A backslash is doubled so that a literal \x1b in the text cannot be mistaken for an
        // escaped byte.
        if (cp == '\\') out += "\\\\";
        else out.append(s, i, n);
        i += n;
    }
    return out;
}

}  // namespace qohost
