#pragma once

// A minimal JSON writer for --json output: objects, arrays, strings, numbers. Numbers keep full
// precision; a non-finite number, which JSON cannot hold, is written as null.

#include <ostream>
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
    // Ends the document with a newline.
    void finish();

private:
    void separate();
    void writeString(std::string_view text);

    std::ostream& m_out;
    std::vector<bool> m_hasItems;  // per open container: whether a comma is due
    bool m_afterKey = false;
};

}  // namespace dsptuner::cli
