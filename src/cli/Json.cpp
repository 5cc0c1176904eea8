/*
 * Builds a JSON document in memory through chained calls and writes it as one line at the end.
 * Values and new containers all pass through add(), which places them at the root, under the
 * pending key of the innermost open object, or at the end of the innermost open array. Each begin
 * call must be matched by an end call, or later values land in the wrong container.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace dsptuner::cli {
namespace {

using Json = nlohmann::ordered_json;

Json Number(double number) {
    if (!std::isfinite(number)) {
        return nullptr;
    }
    // 16.0 reads "16", as before; only a double that is exactly a whole number in the int64
    // range is written that way.
    if (number == std::trunc(number) && std::fabs(number) < 9.0e15) {
        // Below 9.0e15, just under 2^53, every whole double converts exactly; -0.0 becomes 0.
        return static_cast<int64_t>(number);
    }
    return number;
}

}  // namespace

std::string DumpJson(const Json& document) {
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only the innermost open container grows, so the pointers to the outer ones in m_open stay valid.
Json* JsonWriter::add(Json item) {
    if (m_open.empty()) {
        m_root = std::move(item);
        return &m_root;
    }
    Json& container = *m_open.back();
    if (container.is_object()) {
        // A repeated key overwrites the earlier value, and a value without a key goes under the
        // empty name.
        Json& slot = container[m_haveKey ? m_key : std::string()];
        m_haveKey = false;
        slot = std::move(item);
        return &slot;
    }
    container.push_back(std::move(item));
    return &container.back();
}

JsonWriter& JsonWriter::beginObject() {
    m_open.push_back(add(Json::object()));
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    if (!m_open.empty()) {
        m_open.pop_back();
    }
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    m_open.push_back(add(Json::array()));
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    return endObject();
}

JsonWriter& JsonWriter::key(std::string_view name) {
    m_key.assign(name);
    m_haveKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    add(std::string(text));
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    add(Number(number));
    return *this;
}

JsonWriter& JsonWriter::value(float number) {
    if (!std::isfinite(number)) {
        add(nullptr);
        return *this;
    }
    // The float's own shortest text, read as a double: 0.33f is written "0.33", not
    // "0.33000001311302185".
    char text[32];
    // to_chars writes no terminator, but strtod needs one; a float's shortest text leaves room for
    // it.
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    *end = '\0';
    add(Number(std::strtod(text, nullptr)));
    return *this;
}

JsonWriter& JsonWriter::value(int number) {
    add(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    add(flag);
    return *this;
}

void JsonWriter::finish() {
    m_out << DumpJson(m_root) << '\n';
}

}  // namespace dsptuner::cli
