#include "cli/Json.h"

#include <cmath>
#include <cstdio>

#include "cli/Cli.h"

namespace dsptuner::cli {

void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasItems.empty()) {
        if (m_hasItems.back()) {
            m_out << ',';
        }
        m_hasItems.back() = true;
    }
}

void JsonWriter::writeString(std::string_view text) {
    m_out << '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            m_out << '\\' << ch;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            m_out << escaped;
        } else {
            m_out << ch;
        }
    }
    m_out << '"';
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    m_out << '{';
    m_hasItems.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_hasItems.pop_back();
    m_out << '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    m_out << '[';
    m_hasItems.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_hasItems.pop_back();
    m_out << ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    writeString(name);
    m_out << ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    writeString(text);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    separate();
    m_out << (std::isfinite(number) ? FormatDouble(number) : "null");
    return *this;
}

JsonWriter& JsonWriter::value(float number) {
    separate();
    m_out << (std::isfinite(number) ? FormatFloat(number) : "null");
    return *this;
}

JsonWriter& JsonWriter::value(int number) {
    separate();
    m_out << number;
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    m_out << (flag ? "true" : "false");
    return *this;
}

void JsonWriter::finish() {
    m_out << '\n';
}

}  // namespace dsptuner::cli
