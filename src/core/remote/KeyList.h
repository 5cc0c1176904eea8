#pragma once

// The infrared key lists of the home-automation sockets: one small XML file per infrared node,
// "<folder>/<node>.xml", holding 32 key slots with a user-given name and a learned flag.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Keys>
//     <Key Index="0" Name="Key1" Status="0"/>
//     ... one element per slot 0..31; Status "1" once the node has learned the key
//   </Keys>
//
// Reading is lenient about what older writers left: a file without a declaration, or whose
// first line is the declaration without its leading "<?", a UTF-8 byte-order mark, UTF-16 with
// its byte-order mark, and bytes that are not UTF-8 (taken in the system code page through the
// caller's decoder). Slots are found by their "Index"; only 0..31 count, missing ones keep their
// defaults. Writing is strict: UTF-8 with the declaration, always the 32 slots, through a
// temporary file and a rename.
//
// The core knows no user folders: the caller passes the key folder in. Not thread-safe: one
// thread (the user-interface thread) uses a store.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dsptuner {

inline constexpr int kKeySlotCount = 32;
// Larger files are no key lists of ours; they are never read whole.
inline constexpr size_t kMaxKeyFileBytes = 1 << 20;

struct KeySlot {
    std::string name;  // UTF-8
    bool learned = false;
    bool operator==(const KeySlot&) const = default;
};
using KeyList = std::array<KeySlot, kKeySlotCount>;

// The 32 slots of a new file: "Key1" .. "Key32", none learned.
KeyList DefaultKeyList();

// Turns text in the system code page into UTF-8; nullopt when it cannot.
using LegacyTextDecoder = std::function<std::optional<std::string>(std::string_view)>;

// The slots of a key file's bytes; nullopt when the bytes are no XML document whose root element
// is "Keys". Without a decoder, bytes that are not UTF-8 are read as Latin-1.
std::optional<KeyList> ParseKeyList(std::span<const uint8_t> bytes,
                                    const LegacyTextDecoder& decoder = {});
// The file's bytes: declaration, root and the 32 slots; names escaped as XML requires.
std::string SerializeKeyList(const KeyList& keys);

// A name a slot may be given: valid UTF-8 without control characters (a tab or a line break
// would not survive the list, and a NUL would cut the name short in the file).
bool IsValidKeyName(std::string_view name);

enum class KeyFileStatus {
    Ok,
    Created,       // the file did not exist and was written with the defaults
    Recreated,     // the file did not parse: it was kept as ".bak" and written with defaults
    BadNode,       // not a socket id 2..232
    BadSlot,       // not a slot 0..31
    BadName,       // refused by IsValidKeyName
    FolderFailed,  // the key folder could not be created
    ReadFailed,    // the file exists but could not be read
    WriteFailed,   // the new content could not be written; the old file is intact
    BackupFailed,  // a damaged file could not be set aside: nothing was overwritten
};
const char* DescribeKeyFileStatus(KeyFileStatus status);

struct KeyListLoad {
    KeyFileStatus status = KeyFileStatus::Ok;
    KeyList keys{};
    std::string backupPath;  // Recreated: where the damaged file went
    int systemError = 0;     // errno-style code of a failed step
    bool ok() const {
        return status == KeyFileStatus::Ok || status == KeyFileStatus::Created ||
               status == KeyFileStatus::Recreated;
    }
};

class KeyListStore {
public:
    explicit KeyListStore(std::filesystem::path folder, LegacyTextDecoder decoder = {});

    const std::filesystem::path& folder() const { return m_folder; }
    void setFolder(std::filesystem::path folder) { m_folder = std::move(folder); }
    // "<folder>/<node>.xml".
    std::filesystem::path filePath(int node) const;
    // Creates the folder and its missing parents; false with the error code when it cannot.
    bool ensureFolder(int* systemError = nullptr) const;

    // The node's list, creating the file with the defaults when it does not exist and setting a
    // damaged one aside as "<node>.xml.bak" before writing the defaults.
    KeyListLoad load(int node);
    // The node's list without touching any file; nullopt when it cannot be read or parsed.
    std::optional<KeyList> read(int node) const;
    KeyFileStatus save(int node, const KeyList& keys);

    // The name of `slot`, empty when the file cannot be read or there is no such slot.
    std::string GetKeyName(int node, int slot) const;
    // Load (creating the file if need be), change the slot, save.
    KeyFileStatus SetKeyStatus(int node, int slot, int status);
    KeyFileStatus SetKeyName(int node, int slot, std::string_view name);

    // Removes the node's file when it is a regular file (never what a link points to).
    bool DeleteKeyFile(int node);
    // Removes every regular file named "<digits>.xml" directly in the folder; it does not enter
    // sub-folders and does not follow links. Returns how many went.
    int DeleteAllKeyFiles();

private:
    KeyFileStatus change(int node, int slot, const std::function<void(KeySlot&)>& edit);

    std::filesystem::path m_folder;
    LegacyTextDecoder m_decoder;
};

}  // namespace dsptuner
