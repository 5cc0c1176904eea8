#pragma once

// A language table: the fixed window texts of one language, as "key=value" lines of an INI text
// with one section "[String]". Keys are "IDD<dialog>_title" for a window caption and
// "IDD<dialog>_<control>" for a control's text.
//
// The tables are shipped with the program in UTF-8 (the parser also accepts a UTF-8 byte-order
// mark and CR LF or LF line ends). The parser is deliberately plain C++ so it can be fuzzed and
// tested without Qt: any byte sequence is accepted, bad lines are skipped, nothing is thrown.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dsptuner {

// Values longer than this are cut; the delivered tables stay far below it.
inline constexpr size_t kLanguageValueLimit = 999;

class LanguageTable {
public:
    // Parses the text of a table. Lines without '=' (remarks such as "//IDD_DIALOG_COMP"), empty
    // lines, keys outside "[String]" and keys that are empty are ignored; a later duplicate key
    // replaces an earlier one. Returns the number of keys read.
    size_t parse(std::string_view text);

    // The non-empty value of a key, or nothing: an empty value leaves a text as built.
    std::optional<std::string> value(std::string_view key) const;
    std::optional<std::string> title(int dialogId) const;
    std::optional<std::string> controlText(int dialogId, int controlId) const;

    size_t size() const { return m_values.size(); }
    bool contains(std::string_view key) const { return m_values.count(std::string(key)) != 0; }
    const std::map<std::string, std::string>& entries() const { return m_values; }

    static std::string titleKey(int dialogId);
    static std::string controlKey(int dialogId, int controlId);

private:
    std::map<std::string, std::string> m_values;
};

}  // namespace dsptuner
