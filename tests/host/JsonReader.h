// A small JSON reader for the tests, enough to check that output parses and
// to pick values (as their JSON text).
#pragma once

#include <cctype>
#include <map>
#include <string>

// Walks a JSON text once from left to right by recursive descent: value() calls itself for nested
// values and string() for names and texts, and they share the position i. The text is held by
// reference, so it must outlive the reader. What follows the first value is not looked at; a
// caller that allows nothing there has to compare i with the length.
struct Json {
    const std::string& s;
    std::size_t i = 0;
    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool value(std::map<std::string, std::string>* fields = nullptr) {
        ws();
        if (i >= s.size()) return false;
        if (s[i] == '{') {
            ++i;
            ws();
            if (s[i] == '}') return ++i, true;
            for (;;) {
                std::string key;
                if (!string(&key)) return false;
                ws();
                if (s[i++] != ':') return false;
                const std::size_t start = (ws(), i);
                if (!value()) return false;
                // The start is taken after the spaces and the end before the next ones, so {"a":
                // [1, 2] } gives field a the text [1, 2]. Nested values are read without a map, so
                // only the outermost object's members are collected.
                if (fields) (*fields)[key] = s.substr(start, i - start);
                ws();
                if (s[i] == ',') { ++i; continue; }
                return s[i++] == '}';
            }
        }
        if (s[i] == '[') {
            ++i;
            ws();
            if (s[i] == ']') return ++i, true;
            for (;;) {
                if (!value()) return false;
                ws();
                if (s[i] == ',') { ++i; continue; }
                return s[i++] == ']';
            }
        }
        if (s[i] == '"') return string(nullptr);
        const std::size_t start = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.' || s[i] == '+')) ++i;
        const std::string token = s.substr(start, i - start);
        return !token.empty() && (token == "true" || token == "false" || token == "null" ||
                                  std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-');
    }
    bool string(std::string* out) {
        ws();
        if (s[i++] != '"') return false;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') ++i;
            if (out) out->push_back(s[i]);
            ++i;
        }
        return i++ < s.size();
    }
};

