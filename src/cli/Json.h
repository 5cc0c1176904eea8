#pragma once

// The --json output of every command: a document built with nlohmann-json and written in one
// piece by finish(). Numbers keep full precision (the shortest text that reads back as the same
// double, or as the same float for a float); a whole-numbered double is written as an integer;
// a non-finite number, which JSON cannot hold, is written as null. Text that is not valid UTF-8
// (a processor's identity string, a file name) has each bad byte replaced by U+FFFD, so every
// JSON reader can take the output.

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dsptuner::cli {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : m_out(out) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(double number);
    JsonWriter& value(float number);
    JsonWriter& value(int number);
    JsonWriter& value(bool flag);
    // Writes the document, then a newline.
    void finish();

private:
    // Puts `item` where the next value goes; returns where it now lives.
    nlohmann::ordered_json* add(nlohmann::ordered_json item);

    std::ostream& m_out;
    nlohmann::ordered_json m_root;
    std::vector<nlohmann::ordered_json*> m_open;  // the containers being filled, innermost last
    std::string m_key;
    bool m_haveKey = false;
};

// `document` as one line of JSON, invalid UTF-8 replaced (for tools that build a document
// themselves).
std::string DumpJson(const nlohmann::ordered_json& document);

}  // namespace dsptuner::cli
