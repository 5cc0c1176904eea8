/*
 * Turns the bytes of an INI-like text into a map from key to text and answers lookups from it.
 * parse() walks the text once, line by line, and refills m_values; value() reads that map, and
 * title() and controlText() go through it with keys built by titleKey() and controlKey(). Those
 * keys must match the table's spelling exactly, since only the section name is compared without
 * case.
 */
#include "gui/app/LanguageTable.h"

#include <algorithm>
#include <cctype>

namespace dsptuner {

namespace {

std::string_view trim(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes go first because std::equal takes no end for b and would read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string_view cutUtf8(std::string_view s, size_t limit) {
    if (s.size() <= limit) {
        return s;
    }
    size_t end = limit;
    // s[end] is the first byte dropped; a continuation byte there means the cut falls inside a
    // character. With limit 999 and a three-byte character at 997 to 999, end steps back to 997.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
    }
    return s.substr(0, end);
}

}  // namespace

size_t LanguageTable::parse(std::string_view text) {
    m_values.clear();
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        text.remove_prefix(3);
    }
    bool inStringSection = false;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack a newline; npos + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view trimmed = trim(line);
        if (trimmed.empty() || trimmed.substr(0, 2) == "//" || trimmed.front() == ';') {
            continue;
        }
        if (trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
            // For "[String]" close is 7, so six characters are compared. A header without ']' also
            // ends the section.
            inStringSection = close != std::string_view::npos &&
                              equalsNoCase(trimmed.substr(1, close - 1), "String");
            continue;
        }
        // The first '=' splits the line, so later ones stay in the value.
        const size_t eq = line.find('=');
        if (!inStringSection || eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) {
            continue;
        }
        // The value keeps its inner and trailing spaces: some captions end in a space on purpose.
        std::string_view value = line.substr(eq + 1);
        value = cutUtf8(value, kLanguageValueLimit);
        m_values[std::string(key)] = std::string(value);
    }
    return m_values.size();
}

std::optional<std::string> LanguageTable::value(std::string_view key) const {
    const auto it = m_values.find(std::string(key));
    // Keys with empty values are still stored and counted by parse().
    if (it == m_values.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> LanguageTable::title(int dialogId) const {
    return value(titleKey(dialogId));
}

std::optional<std::string> LanguageTable::controlText(int dialogId, int controlId) const {
    return value(controlKey(dialogId, controlId));
}

std::string LanguageTable::titleKey(int dialogId) {
    return "IDD" + std::to_string(dialogId) + "_title";
}

std::string LanguageTable::controlKey(int dialogId, int controlId) {
    return "IDD" + std::to_string(dialogId) + "_" + std::to_string(controlId);
}

}  // namespace dsptuner
