// Text from files, made safe to show: for JSON (valid UTF-8 kept, invalid
// bytes as U+FFFD, control characters escaped) and for a terminal (control
// characters and invalid bytes shown as \xHH, so no escape sequence reaches it).
#pragma once

#include <string>

namespace qohost {

std::string jsonString(const std::string& bytes);
std::string visibleText(const std::string& bytes);

// The length of the UTF-8 sequence at s[i], or 0 when it is not valid UTF-8.
std::size_t utf8Length(const std::string& s, std::size_t i, char32_t* codePoint = nullptr);
// Whether s is valid UTF-8; wide: with at least one character beyond ASCII
// (such text goes in a PNG's iTXt).
bool validUtf8(const std::string& s);
bool wideUtf8(const std::string& s);

}  // namespace qohost
