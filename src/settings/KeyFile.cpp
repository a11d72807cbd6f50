/*
 * Parses registry export text into entries that keep their raw lines, so that lookups and edits
 * work on parsed fields while writing back copies the lines. Bytes pass through
 * DecodeKeyFileBytes, KeyFile::Parse, the setters, Serialize and EncodeKeyFileText, and the
 * encoding found at the start travels with the text to the end. Parse only splits lines into key,
 * name and raw data; the data itself is interpreted by ParseData when Find asks for it. Both
 * setters format their data and hand it to SetValue, which decides where the line goes. An entry's
 * lines and its parsed fields must therefore always describe the same thing.
 */
#include "settings/KeyFile.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/Utf8.h"

namespace brenvik {

namespace {

constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr char32_t kReplacement = 0xFFFD;

// Bytes outside A to Z pass unchanged, so the bytes of multi-byte UTF-8 characters are never
// altered and the result does not depend on the locale.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// Also drops the carriage return of a CRLF line end.
std::string_view TrimRight(std::string_view text) {
    // The line feed is not in the set because Parse has already split the text at it.
    const auto end = text.find_last_not_of(" \t\r");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view TrimLeft(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

bool IsBlank(std::string_view line) {
    return TrimRight(line).empty();
}

// Matches "hex:" as well as "hex(n):", in either letter case. Quoted strings begin with a quote
// and so never count, which keeps a backslash at the end of their line from being taken for a
// continuation.
bool IsHexData(std::string_view data) {
    return StartsWithNoCase(data, "hex");
}

// Returns -1 for anything that is not a hex digit; callers test for that before adding the digit
// to their number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Reads a quoted text starting at text[pos] == '"'; "\\" and "\"" are escapes, any other
// backslash stays as it is (hand-edited files often hold plain folder paths). On success
// pos is left after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view text, std::size_t& pos) {
    // On failure pos keeps its old value, here and when the closing quote is missing.
    if (pos >= text.size() || text[pos] != '"') {
        return std::nullopt;
    }
    std::string result;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return result;
        }
        // Skipping the backslash makes the push below take the escaped character, and keeps an
        // escaped quote from ending the text. So a\\b in the file gives a\b, while C:\Temp keeps
        // its single backslash because T is not an escape.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            ++i;
        }
        result.push_back(text[i]);
    }
    return std::nullopt;
}

// The inverse of ParseQuoted: it escapes exactly the two characters that function unescapes. Line
// breaks are not handled here, so SetString and SetValue check for them first.
std::string Quote(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    result.push_back('"');
    return result;
}

// "hex(n):" data: comma-separated bytes of one or two hex digits, possibly empty.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view list) {
    // An empty list gives an empty vector, which is a success and differs from the nothing
    // returned for malformed data.
    std::vector<std::uint8_t> bytes;
    list = TrimLeft(TrimRight(list));
    while (!list.empty()) {
        const auto comma = list.find(',');
        // Without a further comma the length is npos, and substr then takes the whole rest as the
        // last token.
        const std::string_view token = TrimLeft(TrimRight(list.substr(0, comma)));
        // An empty token, as in "01,,02", spoils the whole list. The limit of two digits also
        // keeps the number within a byte: "ff" gives 15 * 16 + 15 = 255.
        if (token.empty() || token.size() > 2) {
            return std::nullopt;
        }
        int byte = 0;
        for (const char c : token) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return std::nullopt;
            }
            byte = byte * 16 + digit;
        }
        bytes.push_back(static_cast<std::uint8_t>(byte));
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
        if (TrimLeft(list).empty()) {
            return std::nullopt;  // a trailing comma: the line was cut short
        }
    }
    return bytes;
}

std::string FormatHexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string result;
    // Two digits and the terminator need three characters. The bytes 0x41 and 0x00 come out as
    // "41,00", a form ParseHexBytes reads back.
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        if (i > 0) {
            result.push_back(',');
        }
        result += digits;
    }
    return result;
}

// The value starts as Other and gets its type only once the data has been parsed in full, so each
// early return below reports data that is present but not understood.
KeyFileValue ParseData(std::string_view data) {
    KeyFileValue value;
    data = TrimRight(data);
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 0;
        auto text = ParseQuoted(data, pos);
        // Anything left after the closing quote makes the data Other; trailing blanks were trimmed
        // above and do no harm.
        if (text && pos == data.size()) {
            value.type = KeyFileValue::Type::String;
            value.text = text->substr(0, text->find('\0'));
        }
        return value;
    }
    if (StartsWithNoCase(data, "dword:")) {
        const std::string_view digits = data.substr(6);
        // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are
        // accepted: "dword:1f" is 31, and "dword:00000320" is 3 * 256 + 2 * 16 = 800.
        if (digits.empty() || digits.size() > 8) {
            return value;
        }
        std::uint32_t number = 0;
        for (const char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return value;
            }
            number = number * 16 + static_cast<std::uint32_t>(digit);
        }
        value.type = KeyFileValue::Type::Dword;
        value.dword = number;
        return value;
    }
    // Other hex types, and plain "hex:", stay Other. Each prefix tested here is seven characters
    // long, which is the offset passed to ParseHexBytes below.
    const bool isString = StartsWithNoCase(data, "hex(1):") || StartsWithNoCase(data, "hex(2):");
    const bool isDword = StartsWithNoCase(data, "hex(4):");
    if (!isString && !isDword) {
        return value;
    }
    const auto bytes = ParseHexBytes(data.substr(7));
    if (!bytes) {
        return value;
    }
    if (isString) {
        value.type = KeyFileValue::Type::String;
        value.text = Utf16LeToUtf8(*bytes);
    } else if (bytes->size() == 4) {
        value.type = KeyFileValue::Type::Dword;
        // The bytes are stored lowest first: 20,03,00,00 gives 0x20 + 0x300 = 800. With any count
        // other than four the value stays Other.
        value.dword = static_cast<std::uint32_t>((*bytes)[0]) |
                      static_cast<std::uint32_t>((*bytes)[1]) << 8 |
                      static_cast<std::uint32_t>((*bytes)[2]) << 16 |
                      static_cast<std::uint32_t>((*bytes)[3]) << 24;
    }
    return value;
}

// Picks the shortest UTF-8 form: U+00E9 becomes C3 A9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is
// 0x29. Surrogates are not checked here; both callers reject or replace them beforehand.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Appends two bytes, or four for a surrogate pair, so the output length stays even. U+1F600 less
// 0x10000 is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, giving the units D83D
// DE00 and the bytes 3D D8 00 DE.
void AppendUtf16Le(std::vector<std::uint8_t>& out, char32_t code) {
    auto unit = [&out](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    if (code < 0x10000) {
        unit(code);
    } else {
        code -= 0x10000;
        unit(0xD800 + (code >> 10));
        unit(0xDC00 + (code & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[pos]; an invalid byte yields U+FFFD and advances by
// one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    if (const std::optional<char32_t> code = DecodeUtf8(text, pos)) {
        return *code;
    }
    // This step gets past an invalid byte; the loop in Utf8ToUtf16Le ends only when pos reaches
    // the end of the text.
    ++pos;
    return kReplacement;
}

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The code unit at index of UTF-16 bytes in the given byte order.
char32_t Utf16Unit(std::string_view bytes, std::size_t index, bool bigEndian) {
    // Where plain char is signed, a byte such as 0xFF would widen to -1 and fill the upper bits,
    // hence the casts. The caller must keep index below half the byte count.
    const auto first = static_cast<unsigned char>(bytes[2 * index]);
    const auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
}

// UTF-16 bytes to UTF-8; nothing for an odd number of bytes or an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    // Stricter than Utf16LeToUtf8, because a whole file must survive being written back: damage is
    // refused instead of replaced, and null characters are kept instead of ending the text.
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t code = Utf16Unit(bytes, i, bigEndian);
        // A low surrogate is valid only after a high one, and that case consumes both units below,
        // so one met here stands alone.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate in the last unit gets 0 as its partner, which fails the range test
            // below without reading past the end.
            const char32_t low = i + 1 < units ? Utf16Unit(bytes, i + 1, bigEndian) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Undoes the split made in AppendUtf16Le: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        AppendUtf8(out, code);
    }
    return out;
}

}  // namespace

std::string Utf16LeToUtf8(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // The division drops an odd last byte, so unitAt never reads beyond the vector.
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&bytes](std::size_t i) -> char32_t {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t code = unitAt(i);
        if (code == 0) {
            break;
        }
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
            unitAt(i + 1) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // Only the unpaired unit is replaced; the unit after it is decoded on its own in the
            // next round.
            code = kReplacement;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        AppendUtf16Le(out, NextCodePoint(text, pos));
    }
    return out;
}

KeyFile KeyFile::Parse(std::string_view text) {
    KeyFile file;
    // Blank text counts as a key file without entries, so a missing or empty file can be filled;
    // SetValue then writes the export header first. The check also ensures that there is a first
    // line to look at below.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return file;
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Each line keeps its own carriage return, so that rewriting the file leaves even
        // mixed line ends alone; lines added later follow the first line's ending.
        const std::string_view line = text.substr(start, end - start);
        if (lines.empty()) {
            file.crlf_ = !line.empty() && line.back() == '\r';
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    // This is only a view for the header test. The stored line keeps its byte order mark and
    // trailing blanks, and Serialize writes them back.
    std::string_view first = lines.front();
    if (first.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        first.remove_prefix(kUtf8Bom.size());
    }
    first = TrimRight(first);
    // The header must match exactly, letter case included. Parsing goes on either way, and the
    // caller has to ask IsKeyFile before using the result.
    file.isKeyFile_ = first == kExportHeader || first == kOldHeader;

    std::string currentKey;
    // ParseEntry advances index, by more than one line for continued hex data. currentKey stays
    // empty until the first key header, so a value line before it is kept as Other.
    for (std::size_t index = 0; index < lines.size();) {
        Entry entry = ParseEntry(lines, index, currentKey);
        if (entry.kind == EntryKind::Key) {
            currentKey = entry.key;
        }
        file.entries_.push_back(std::move(entry));
    }
    return file;
}

bool KeyFile::ContinuesOnNextLine(const Entry& entry) {
    // IsHexData must be tested before back(): it guarantees at least three characters, while the
    // data of a line such as "name"= is empty.
    return entry.kind == EntryKind::Value && IsHexData(entry.data) && entry.data.back() == '\\';
}

// Consumes at least one line and stores it raw before anything is recognised, so a line that fits
// no form is returned as Other with its text intact. Comments end up there too, as they begin with
// neither a bracket, an at sign nor a quote.
KeyFile::Entry KeyFile::ParseEntry(const std::vector<std::string>& lines, std::size_t& index,
                                   const std::string& currentKey) {
    Entry entry;
    const std::string& line = lines[index++];
    entry.lines.push_back(line);
    const std::string_view trimmed = TrimRight(line);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
        entry.kind = EntryKind::Key;
        entry.key = trimmed.substr(1, trimmed.size() - 2);
        return entry;
    }
    if (currentKey.empty() || trimmed.empty()) {
        return entry;
    }
    std::size_t pos = 0;
    std::string name;
    if (trimmed.front() == '@') {
        pos = 1;
    } else if (auto quoted = ParseQuoted(trimmed, pos)) {
        name = std::move(*quoted);
    } else {
        return entry;
    }
    // The equals sign must follow the name directly; with a blank between them the line is kept as
    // Other.
    if (pos >= trimmed.size() || trimmed[pos] != '=') {
        return entry;
    }
    entry.kind = EntryKind::Value;
    entry.key = currentKey;
    entry.name = std::move(name);
    entry.data = trimmed.substr(pos + 1);
    // Long hex data is continued on the next lines after a trailing backslash.
    while (index < lines.size() && ContinuesOnNextLine(entry)) {
        // Drops the backslash and joins the next line without its blanks: "hex(1):41,00,\" and "
        // 42,00" become "hex(1):41,00,42,00". Trimming the right end lets the loop condition see a
        // further backslash. The raw line is stored as well, so the original layout is written
        // back.
        entry.data.pop_back();
        entry.data += TrimLeft(TrimRight(lines[index]));
        entry.lines.push_back(lines[index++]);
    }
    return entry;
}

std::optional<KeyFileValue> KeyFile::Find(std::string_view keyPath,
                                          std::string_view valueName) const {
    // Searching from the end makes the last duplicate win. A value whose data is not understood is
    // still returned, with type Other, so existence and type are separate questions for the
    // caller.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->kind == EntryKind::Value && SameName(entry->key, keyPath) &&
            SameName(entry->name, valueName)) {
            return ParseData(entry->data);
        }
    }
    return std::nullopt;
}

bool KeyFile::SetDword(std::string_view keyPath, std::string_view valueName, std::uint32_t value) {
    // Six characters of prefix, eight digits and the terminator take 15 bytes. 800 is written as
    // dword:00000320.
    char data[16];
    std::snprintf(data, sizeof data, "dword:%08x", static_cast<unsigned>(value));
    return SetValue(keyPath, valueName, data);
}

bool KeyFile::SetString(std::string_view keyPath, std::string_view valueName,
                        std::string_view text) {
    // A registry string ends at its first null character.
    text = text.substr(0, text.find('\0'));
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        return SetValue(keyPath, valueName, Quote(text));
    }
    // A line break cannot be written inside a quoted string of this format; the same
    // REG_SZ value is written in its hexadecimal form instead.
    auto bytes = Utf8ToUtf16Le(text);
    // The two zero bytes form the terminating UTF-16 null. The letter a and a line feed are stored
    // as 61,00,0a,00,00,00, and Find reads them back as the same two characters.
    bytes.push_back(0);
    bytes.push_back(0);
    return SetValue(keyPath, valueName, "hex(1):" + FormatHexBytes(bytes));
}

bool KeyFile::SetValue(std::string_view keyPath, std::string_view valueName, std::string data) {
    // Checked before anything is touched, so a refusal leaves the entries as they were. The
    // explicit lengths are needed because a null character inside a plain literal would end the
    // set early. A key path may not hold a closing bracket either.
    if (valueName.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
        keyPath.find_first_of(std::string_view("\r\n\0]", 4)) != std::string_view::npos) {
        return false;
    }
    Entry value;
    value.kind = EntryKind::Value;
    value.key = keyPath;
    value.name = valueName;
    // The line must be built before data is moved into the entry below.
    value.lines.push_back(
        NewLine((valueName.empty() ? std::string("@") : Quote(valueName)) + "=" + data));
    value.data = std::move(data);

    auto matches = [&](const Entry& entry) {
        return entry.kind == EntryKind::Value && SameName(entry.key, keyPath) &&
               SameName(entry.name, valueName);
    };
    const auto last = std::find_if(entries_.rbegin(), entries_.rend(), matches);
    if (last != entries_.rend()) {
        *last = std::move(value);
        // Turns the reverse iterator into a forward index: with five entries and a match in the
        // last one, 5 - 0 - 1 = 4. The new entry takes the place of the old one, including its
        // continuation lines.
        const auto lastIndex = static_cast<std::size_t>(entries_.rend() - last - 1);
        // Earlier copies of the same value would only confuse a reader of the file.
        for (std::size_t i = lastIndex; i-- > 0;) {
            if (matches(entries_[i])) {
                // Walking downwards keeps this correct: an erase shifts only the entries after i,
                // which have already been visited.
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        return true;
    }

    const auto key = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& entry) {
        return entry.kind == EntryKind::Key && SameName(entry.key, keyPath);
    });
    if (key != entries_.rend()) {
        // After the key's last line that is not blank, before the next key.
        const auto keyIndex = static_cast<std::size_t>(entries_.rend() - key - 1);
        std::size_t insertAt = keyIndex + 1;
        // Runs to the next key header or to the end of the entries. With the key at 2, its value
        // at 3, a blank line at 4 and another key at 5, insertAt goes from 3 to 5 and the loop
        // below takes it back to 4, so the blank line still separates the keys.
        while (insertAt < entries_.size() && entries_[insertAt].kind != EntryKind::Key) {
            ++insertAt;
        }
        // The lower bound keeps the new line behind the key's own header, even when nothing but
        // blank lines follows it.
        while (insertAt > keyIndex + 1 && entries_[insertAt - 1].kind == EntryKind::Other &&
               entries_[insertAt - 1].lines.size() == 1 &&
               IsBlank(entries_[insertAt - 1].lines[0])) {
            --insertAt;
        }
        // A file cut off after a continuation backslash would take a line added after it as
        // part of that value.
        if (insertAt > keyIndex + 1 && ContinuesOnNextLine(entries_[insertAt - 1])) {
            // ParseEntry leaves such an entry only where the text ran out, so the new value goes
            // in front of it and the cut-off one stays last.
            --insertAt;
        }
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(value));
        return true;
    }

    auto addLine = [this](std::string line) {
        Entry entry;
        entry.lines.push_back(NewLine(std::move(line)));
        entries_.push_back(std::move(entry));
    };
    // Must come before the test below, which needs a last entry to look at.
    if (entries_.empty()) {
        addLine(std::string(kExportHeader));
    }
    // Sets the new key apart from what precedes it. If the last value was cut off after a
    // continuation backslash, the empty line is also what a later parse joins to it, in place of
    // the key header.
    if (!IsBlank(entries_.back().lines.back())) {
        addLine("");
    }
    Entry header;
    header.kind = EntryKind::Key;
    // Setting the path here, and not just the text line, lets the next SetValue on the same object
    // find this key instead of adding it again.
    header.key = keyPath;
    header.lines.push_back(NewLine("[" + std::string(keyPath) + "]"));
    entries_.push_back(std::move(header));
    entries_.push_back(std::move(value));
    return true;
}

std::string KeyFile::NewLine(std::string line) const {
    if (crlf_) {
        line.push_back('\r');
    }
    return line;
}

std::string KeyFile::Serialize() const {
    std::string text;
    // Writes the raw lines and ignores the parsed fields, so an edit that changed only an entry's
    // data would be lost. Each line gets a line feed, including a last line that had none when
    // parsed.
    for (const Entry& entry : entries_) {
        for (const std::string& line : entry.lines) {
            text += line;
            text += '\n';
        }
    }
    return text;
}

std::optional<KeyFileText> DecodeKeyFileBytes(std::string_view bytes) {
    for (const auto& [bom, encoding] : {std::pair{kUtf16LeBom, KeyFileEncoding::Utf16Le},
                                        std::pair{kUtf16BeBom, KeyFileEncoding::Utf16Be}}) {
        // Input shorter than the mark yields a shorter piece that does not match, so it falls
        // through to UTF-8. That branch does not check that the bytes are valid.
        if (bytes.substr(0, bom.size()) == bom) {
            std::optional<std::string> text =
                Utf16ToUtf8(bytes.substr(bom.size()), encoding == KeyFileEncoding::Utf16Be);
            if (!text) {
                return std::nullopt;
            }
            return KeyFileText{encoding, std::move(*text)};
        }
    }
    return KeyFileText{KeyFileEncoding::Utf8, std::string(bytes)};
}

std::optional<std::string> EncodeKeyFileText(const KeyFileText& text) {
    if (text.encoding == KeyFileEncoding::Utf8) {
        return text.text;
    }
    const bool bigEndian = text.encoding == KeyFileEncoding::Utf16Be;
    std::vector<std::uint8_t> units;
    for (std::size_t pos = 0; pos < text.text.size();) {
        const std::optional<char32_t> code = DecodeUtf8(text.text, pos);
        // Unlike Utf8ToUtf16Le, this refuses invalid bytes: putting U+FFFD in their place would
        // silently change parts of the file that nobody edited.
        if (!code) {
            return std::nullopt;
        }
        AppendUtf16Le(units, *code);
    }
    std::string bytes(bigEndian ? kUtf16BeBom : kUtf16LeBom);
    // AppendUtf16Le adds whole units, so i + 1 is always in range. Its bytes come low first and
    // are swapped for big-endian files: the letter A, 41 00, is written as 00 41.
    for (std::size_t i = 0; i < units.size(); i += 2) {
        const auto low = static_cast<char>(units[i]);
        const auto high = static_cast<char>(units[i + 1]);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

}  // namespace brenvik
