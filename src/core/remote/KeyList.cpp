/*
 * Keeps one XML file of named key slots per node and turns it into a `KeyList` and back. Loading
 * decodes the bytes to UTF-8, drops a malformed declaration, parses the XML and lays the slots
 * found over the defaults; saving serialises all slots and replaces the file in one step. The
 * setters go through `change`, which loads, edits one slot and saves, while name look-ups use
 * `read`, which writes nothing. No list is cached between calls: the store holds just the folder
 * and the decoder, so each operation works from what is on disk.
 */
#include "core/remote/KeyList.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/common/SafeWrite.h"
#include "core/common/Trace.h"
#include "core/home/ZwaveImage.h"
#include "core/model/WholeFile.h"

namespace dsptuner {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsValidUtf8(std::string_view text) {
    return Utf8ToUtf16(text).has_value();
}

// Each Latin-1 byte value is also its Unicode code point, so widening is the whole conversion:
// byte 0xE9 becomes U+00E9, in UTF-8 C3 A9. The step through `unsigned char` matters where `char`
// is signed, as 0xE9 would otherwise widen to 0xFFE9.
std::string Latin1ToUtf8(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return Utf16ToUtf8(wide);
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Takes two bytes per unit: 41 00 is 0x0041 in little-endian order, 00 41 the same in
    // big-endian. The `i + 1` bound drops an odd last byte instead of reading past the end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        wide.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return Utf16ToUtf8(wide);
}

// The document as UTF-8 text, whatever the file was written in.
std::string DecodeText(std::string_view bytes, const LegacyTextDecoder& decoder) {
    // The byte-order marks are tested before the UTF-8 check. FF and FE never occur in valid
    // UTF-8, so these two tests cannot catch a UTF-8 file. A UTF-8 mark is only stripped: the rest
    // must still prove valid, or it goes to the fallbacks below.
    if (bytes.starts_with(kUtf8Bom)) {
        bytes.remove_prefix(kUtf8Bom.size());
    } else if (bytes.starts_with("\xFF\xFE")) {
        return Utf16BytesToUtf8(bytes.substr(2), false);
    } else if (bytes.starts_with("\xFE\xFF")) {
        return Utf16BytesToUtf8(bytes.substr(2), true);
    }
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    // The caller's decoder gets the first try at bytes that are not UTF-8. Latin-1 comes last
    // because it gives every byte a meaning and so would hide a better reading.
    if (decoder) {
        if (std::optional<std::string> text = decoder(bytes)) {
            return *text;
        }
    }
    return Latin1ToUtf8(bytes);
}

// Older writers handed the declaration to their XML component without its "<?", so the file
// starts with `xml version="1.0" encoding="UTF-8"?>`. That line is dropped before parsing; a
// real declaration is left to the parser.
std::string_view SkipLegacyDeclaration(std::string_view text) {
    // A proper declaration starts with "<", so it fails the "xml" test and the text is returned
    // whole.
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || !text.substr(start).starts_with("xml")) {
        return text;
    }
    // A "<" ahead of the "?>" means that the "?>" belongs to some later construct; cutting there
    // would throw away elements, so the text is left for the parser to judge.
    const size_t end = text.find("?>", start);
    if (end == std::string_view::npos ||
        text.substr(start, end - start).find('<') != std::string_view::npos) {
        return text;
    }
    return text.substr(end + 2);
}

// `from_chars` skips no white space and stops quietly at the first foreign character, hence the
// trimming and the test that all the text was used. " 12 " gives 12; "12a", an empty text and a
// number too large for an int give nullopt. "-1" parses, so callers must still check the range.
std::optional<int> ParseDecimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool IsKeySlot(int slot) {
    return slot >= 0 && slot < kKeySlotCount;
}

bool IsKeyFileName(const std::string& name) {
    constexpr std::string_view kSuffix = ".xml";
    // The length test refuses a bare ".xml", which would otherwise pass because `all_of` is true
    // for an empty range. "12.xml" matches, while "12.xml.bak" does not, so set-aside files
    // outlive `DeleteAllKeyFiles`.
    if (name.size() <= kSuffix.size() || !std::string_view(name).ends_with(kSuffix)) {
        return false;
    }
    return std::all_of(name.begin(), name.end() - static_cast<long>(kSuffix.size()),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// `symlink_status` looks at the directory entry itself, so a link is reported as a link whatever
// it points to. If the look-up fails, the type is not `regular` and the answer is false.
bool IsRegularFileNotLink(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

}  // namespace

KeyList DefaultKeyList() {
    KeyList keys;
    for (int i = 0; i < kKeySlotCount; ++i) {
        // Default names count from 1 while slots count from 0: slot 0 is "Key1" and slot 31 is
        // "Key32".
        keys[static_cast<size_t>(i)] = {"Key" + std::to_string(i + 1), false};
    }
    return keys;
}

std::optional<KeyList> ParseKeyList(std::span<const uint8_t> bytes,
                                    const LegacyTextDecoder& decoder) {
    // Kept in a named string because `body` is only a view into it and must not outlive it.
    const std::string text =
        DecodeText({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, decoder);
    const std::string_view body = SkipLegacyDeclaration(text);
    pugi::xml_document document;
    // The text is UTF-8 by now, whatever its declaration claims.
    const pugi::xml_parse_result parsed =
        document.load_buffer(body.data(), body.size(),
                             pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!parsed) {
        return std::nullopt;
    }
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "Keys") {
        return std::nullopt;
    }
    KeyList keys = DefaultKeyList();
    // Marks the slots already filled, so that of two elements with Index="5" the first wins and
    // the second is ignored.
    std::array<bool, kKeySlotCount> seen{};
    for (const pugi::xml_node key : root.children("Key")) {
        const std::optional<int> index = ParseDecimal(key.attribute("Index").value());
        if (!index || !IsKeySlot(*index) || seen[static_cast<size_t>(*index)]) {
            continue;  // only slots 0..31, the first element of each
        }
        seen[static_cast<size_t>(*index)] = true;
        KeySlot& slot = keys[static_cast<size_t>(*index)];
        // A missing attribute reads as an empty string in pugixml, so an element without "Name"
        // gives its slot an empty name; the default name survives only where no element claims the
        // slot.
        slot.name = key.attribute("Name").value();
        // A character reference may stand for a lone surrogate, which is no text.
        if (!IsValidUtf8(slot.name)) {
            slot.name = Latin1ToUtf8(slot.name);
        }
        // Any number other than 0 counts as learned; a missing or malformed status counts as not
        // learned.
        const std::optional<int> status = ParseDecimal(key.attribute("Status").value());
        slot.learned = status.value_or(0) != 0;
    }
    return keys;
}

std::string SerializeKeyList(const KeyList& keys) {
    pugi::xml_document document;
    // Appended before the root because nodes are written in document order. With a declaration
    // node present, pugixml does not add its own, which would lack the encoding.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = document.append_child("Keys");
    for (int i = 0; i < kKeySlotCount; ++i) {
        const KeySlot& slot = keys[static_cast<size_t>(i)];
        pugi::xml_node key = root.append_child("Key");
        key.append_attribute("Index") = std::to_string(i).c_str();
        // Set with its length: pugixml copies the whole name, whatever bytes it holds.
        key.append_attribute("Name").set_value(slot.name.c_str(), slot.name.size());
        key.append_attribute("Status") = slot.learned ? "1" : "0";
    }
    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

bool IsValidKeyName(std::string_view name) {
    if (!IsValidUtf8(name)) {
        return false;
    }
    // Works on bytes, which is enough: in UTF-8 each byte of a multi-byte character is 0x80 or
    // above, so it cannot look like a control character. The unsigned comparison keeps such bytes
    // from turning negative and falling below 0x20.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

const char* DescribeKeyFileStatus(KeyFileStatus status) {
    switch (status) {
        case KeyFileStatus::Ok:
            return "ok";
        case KeyFileStatus::Created:
            return "created with the default keys";
        case KeyFileStatus::Recreated:
            return "the file was damaged; it was kept as .bak and recreated";
        case KeyFileStatus::BadNode:
            return "not a socket";
        case KeyFileStatus::BadSlot:
            return "no such key";
        case KeyFileStatus::BadName:
            return "the name holds control characters or is not text";
        case KeyFileStatus::FolderFailed:
            return "the key folder could not be created";
        case KeyFileStatus::ReadFailed:
            return "the key file could not be read";
        case KeyFileStatus::WriteFailed:
            return "the key file could not be written";
        case KeyFileStatus::BackupFailed:
            return "the damaged key file could not be set aside";
    }
    return "unknown";
}

KeyListStore::KeyListStore(fs::path folder, LegacyTextDecoder decoder)
    : m_folder(std::move(folder)), m_decoder(std::move(decoder)) {}

// Does not check `node`; the methods here that read, write or remove a node's file test it with
// `IsSocketId` first.
fs::path KeyListStore::filePath(int node) const {
    return m_folder / (std::to_string(node) + ".xml");
}

bool KeyListStore::ensureFolder(int* systemError) const {
    std::error_code error;
    fs::create_directories(m_folder, error);
    // The second test asks for a real directory at the end of the path. If it says no without an
    // error code, ENOTDIR is reported, so the caller still gets a reason.
    if (!error && fs::is_directory(m_folder, error)) {
        return true;
    }
    if (systemError != nullptr) {
        *systemError = error ? error.value() : ENOTDIR;
    }
    Trace("创建Key目录失败! %s\n", m_folder.string().c_str());
    return false;
}

// Bad node, unreadable file and damaged content all end as nullopt. Callers that must tell them
// apart use `load`, which may write to the folder.
std::optional<KeyList> KeyListStore::read(int node) const {
    if (!IsSocketId(node)) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(filePath(node).string(), kMaxKeyFileBytes, bytes).ok()) {
        return std::nullopt;
    }
    return ParseKeyList(bytes, m_decoder);
}

KeyListLoad KeyListStore::load(int node) {
    KeyListLoad result;
    if (!IsSocketId(node)) {
        result.status = KeyFileStatus::BadNode;
        return result;
    }
    if (!ensureFolder(&result.systemError)) {
        result.status = KeyFileStatus::FolderFailed;
        return result;
    }
    const fs::path path = filePath(node);
    std::error_code error;
    // The entry itself is examined, not its target, so a link whose target is gone counts as
    // existing. It then fails in the read below instead of being replaced by a default list.
    if (!fs::exists(fs::symlink_status(path, error))) {
        result.keys = DefaultKeyList();
        result.status = save(node, result.keys);
        if (result.status == KeyFileStatus::Ok) {
            result.status = KeyFileStatus::Created;
        }
        return result;
    }
    std::vector<uint8_t> bytes;
    const WholeFileResult readResult = ReadWholeFile(path.string(), kMaxKeyFileBytes, bytes);
    if (!readResult.ok()) {
        // A file we cannot read, or one far too large to be ours: left exactly as it is.
        result.status = KeyFileStatus::ReadFailed;
        result.systemError = readResult.systemError;
        return result;
    }
    if (std::optional<KeyList> keys = ParseKeyList(bytes, m_decoder)) {
        result.keys = *keys;
        return result;
    }
    // A damaged list is set aside, never overwritten: what the user had learned may still be
    // read out of it by hand.
    const fs::path backup = fs::path(path).concat(".bak");
    // The rename must succeed before the defaults are saved: `save` writes to this same path and
    // would otherwise replace the damaged content. On failure the method stops with the file still
    // in place.
    fs::rename(path, backup, error);
    if (error) {
        result.status = KeyFileStatus::BackupFailed;
        result.systemError = error.value();
        return result;
    }
    result.backupPath = backup.string();
    result.keys = DefaultKeyList();
    result.status = save(node, result.keys);
    if (result.status == KeyFileStatus::Ok) {
        result.status = KeyFileStatus::Recreated;
    }
    return result;
}

// Replaces the node's whole list, so callers must pass all 32 slots, not just the changed one. The
// folder is ensured here as well as in `load`, because `save` can be called on its own.
KeyFileStatus KeyListStore::save(int node, const KeyList& keys) {
    if (!IsSocketId(node)) {
        return KeyFileStatus::BadNode;
    }
    if (!ensureFolder()) {
        return KeyFileStatus::FolderFailed;
    }
    const std::string text = SerializeKeyList(keys);
    const WriteFileResult written = WriteFileAtomically(
        filePath(node).string(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return written ? KeyFileStatus::Ok : KeyFileStatus::WriteFailed;
}

std::string KeyListStore::GetKeyName(int node, int slot) const {
    if (!IsKeySlot(slot)) {
        return {};
    }
    const std::optional<KeyList> keys = read(node);
    return keys ? (*keys)[static_cast<size_t>(slot)].name : std::string();
}

// Both numbers are checked before `load`, so a bad slot does not create a file as a side effect. A
// failed load ends the change: its `keys` may be blank, and saving them would wipe a list that
// merely could not be read. For a node without a file, the defaults are written first and the
// edited list second.
KeyFileStatus KeyListStore::change(int node, int slot, const std::function<void(KeySlot&)>& edit) {
    if (!IsSocketId(node)) {
        return KeyFileStatus::BadNode;
    }
    if (!IsKeySlot(slot)) {
        return KeyFileStatus::BadSlot;
    }
    KeyListLoad loaded = load(node);
    if (!loaded.ok()) {
        return loaded.status;
    }
    edit(loaded.keys[static_cast<size_t>(slot)]);
    return save(node, loaded.keys);
}

KeyFileStatus KeyListStore::SetKeyStatus(int node, int slot, int status) {
    return change(node, slot, [status](KeySlot& key) { key.learned = status != 0; });
}

KeyFileStatus KeyListStore::SetKeyName(int node, int slot, std::string_view name) {
    // Checked before anything is loaded, so a refused name leaves the disk as it was.
    if (!IsValidKeyName(name)) {
        return KeyFileStatus::BadName;
    }
    return change(node, slot, [name](KeySlot& key) { key.name = std::string(name); });
}

bool KeyListStore::DeleteKeyFile(int node) {
    if (!IsSocketId(node)) {
        return false;
    }
    const fs::path path = filePath(node);
    // Also turns away a directory of that name, which `fs::remove` would delete if it were empty.
    // False therefore covers a missing file, an entry of another kind and a failed removal.
    if (!IsRegularFileNotLink(path)) {
        return false;
    }
    std::error_code error;
    return fs::remove(path, error);
}

int KeyListStore::DeleteAllKeyFiles() {
    std::error_code error;
    // Names first, removals after: removing while iterating is unspecified.
    std::vector<fs::path> doomed;
    // A folder that cannot be opened sets `error` and ends the loop at once, giving 0. An error
    // midway ends the listing, but the names gathered so far are still removed.
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& path = it->path();
        if (IsKeyFileName(path.filename().string()) && IsRegularFileNotLink(path)) {
            doomed.push_back(path);
        }
    }
    int removed = 0;
    for (const fs::path& path : doomed) {
        // One failed removal does not stop the others; it is just left out of the count.
        if (fs::remove(path, error)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace dsptuner
