#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik {

// The first line of a registry export (REGEDIT4, the older form, is read as well).
inline constexpr std::string_view kExportHeader = "Windows Registry Editor Version 5.00";

// The data of one stored value as far as this program understands it.
struct KeyFileValue {
    enum class Type {
        Dword,   // REG_DWORD: dword:xxxxxxxx, or hex(4): with four bytes
        String,  // REG_SZ or REG_EXPAND_SZ: quoted, hex(1): or hex(2): (UTF-16LE)
        Other,   // any other type, or data this program cannot parse
    };
    Type type = Type::Other;
    std::uint32_t dword = 0;
    std::string text;  // UTF-8, up to the first null character
};

// A key file in the registry export format, held as its lines so that rewriting it keeps
// everything this program does not change: other keys, other values, comments and lines it
// cannot parse, byte for byte.
//
//     Windows Registry Editor Version 5.00
//
//     [HKEY_CURRENT_USER\Software\Brenvik]
//     "Brenvik-Width"=dword:00000320
//
// Key paths and value names are compared case-insensitively (ASCII letters), as the
// registry compares them. When a value appears more than once, the last one counts (as an
// import would leave it) and a write leaves a single line for it.
class KeyFile {
  public:
    // Parses file text; never fails. Empty text gives an empty key file.
    static KeyFile Parse(std::string_view text);

    // False for non-empty text that does not begin with a registry export header: such a
    // file is not ours to rewrite.
    bool IsKeyFile() const { return isKeyFile_; }

    // The value's data, or nothing when the key or the value does not exist.
    std::optional<KeyFileValue> Find(std::string_view keyPath, std::string_view valueName) const;

    // Replaces or adds a value. Returns false (and changes nothing) for a value name that
    // cannot be written on one line (it holds a line break or a null character).
    bool SetDword(std::string_view keyPath, std::string_view valueName, std::uint32_t value);
    bool SetString(std::string_view keyPath, std::string_view valueName, std::string_view text);

    std::string Serialize() const;

  private:
    enum class EntryKind { Other, Key, Value };
    // One logical line: a key header, a value (possibly continued over several physical
    // lines with a trailing backslash) or anything else.
    struct Entry {
        EntryKind kind = EntryKind::Other;
        std::vector<std::string> lines;  // raw physical lines without "\n" (a CR stays)
        std::string key;                 // Key: its path; Value: path of the key it is in
        std::string name;                // Value: its name ("" for the default value "@")
        std::string data;                // Value: the text after "=", continuations joined
    };

    bool SetValue(std::string_view keyPath, std::string_view valueName, std::string data);
    // A line this program adds, with the line end the file began with.
    std::string NewLine(std::string line) const;
    // Long hex data goes on over the next line after a trailing backslash.
    static bool ContinuesOnNextLine(const Entry& entry);
    static Entry ParseEntry(const std::vector<std::string>& lines, std::size_t& index,
                            const std::string& currentKey);

    std::vector<Entry> entries_;
    bool isKeyFile_ = true;
    bool crlf_ = false;  // the first line ends in CRLF
};

// UTF-16LE bytes to UTF-8, stopping at the first null character; unpaired surrogates
// become U+FFFD.
std::string Utf16LeToUtf8(const std::vector<std::uint8_t>& bytes);

// UTF-8 to UTF-16LE bytes, without a terminator; invalid bytes become U+FFFD.
std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view text);

// How a key file's bytes hold its text: UTF-8 (with or without a byte order mark, which then
// stays part of the text), or UTF-16 after its byte order mark, as regedit exports by
// default (little-endian).
enum class KeyFileEncoding { Utf8, Utf16Le, Utf16Be };

struct KeyFileText {
    KeyFileEncoding encoding = KeyFileEncoding::Utf8;
    std::string text;  // UTF-8; for UTF-16 files without the byte order mark
};

// The text of a key file's bytes: UTF-16 when they begin with its byte order mark, else the
// bytes as they are. Nothing when UTF-16 text is damaged (an odd number of bytes, an unpaired
// surrogate): it could not be written back unchanged.
std::optional<KeyFileText> DecodeKeyFileBytes(std::string_view bytes);

// The bytes of a key file holding text in encoding (UTF-16 with its byte order mark first).
// Nothing when text is not valid UTF-8 and so has no UTF-16 form.
std::optional<std::string> EncodeKeyFileText(const KeyFileText& text);

}  // namespace brenvik
