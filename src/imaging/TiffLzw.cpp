#include "imaging/TiffLzw.h"

#include <cstring>

namespace brenvik {

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kFirstFree = 258;
constexpr int kMinBits = 9;
constexpr int kMaxBits = 12;
constexpr std::uint32_t kTableSize = 1u << kMaxBits;

// Codes read most significant bit first, eight bytes at a time where there are that many.
class CodeReader {
  public:
    CodeReader(const std::uint8_t* data, std::size_t size) : data_(data), end_(data + size) {}

    // False when fewer than `bits` bits are left.
    bool Next(int bits, std::uint32_t& code) {
        if (count_ < bits && !Refill(bits)) {
            return false;
        }
        count_ -= bits;
        code = static_cast<std::uint32_t>(buffer_ >> count_) & ((1u << bits) - 1);
        return true;
    }

  private:
    bool Refill(int bits) {
        // Keeps the bits not yet used in the low end of the buffer.
        buffer_ &= count_ == 0 ? 0 : (~std::uint64_t{0} >> (64 - count_));
        if (end_ - data_ >= 8 && count_ <= 8) {
            // The next seven bytes, the first of them the most significant.
            std::uint64_t word;
            std::memcpy(&word, data_, 8);
            const std::uint64_t next = __builtin_bswap64(word) >> 8;
            buffer_ = (buffer_ << 56) | next;
            data_ += 7;
            count_ += 56;
            return true;
        }
        while (count_ < bits) {
            if (data_ == end_) {
                return false;
            }
            buffer_ = (buffer_ << 8) | *data_++;
            count_ += 8;
        }
        return true;
    }

    const std::uint8_t* data_;
    const std::uint8_t* end_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// Where the string of a table entry was written, and its length. A single byte's entry
// points into kSingleBytes, so that every code is copied alike.
struct Entry {
    const std::uint8_t* string;
    std::uint32_t length;
};

// Byte k at index k, and room for an eight-byte read from the last one.
constexpr struct SingleBytes {
    std::uint8_t bytes[256 + 8];
    constexpr SingleBytes() : bytes() {
        for (int k = 0; k < 256; ++k) {
            bytes[k] = static_cast<std::uint8_t>(k);
        }
    }
} kSingleBytes;

// Writes `length` bytes from `from` to `to` (from + length <= to + 1: when equal, the last
// byte is the first one written). Up to 7 bytes past the string may be written too, and 8
// read at `from`.
void CopyString(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    // Eight bytes at a time, the first eight whatever the length (most strings are short): a
    // chunk may read bytes not yet written, but only ever writes them past the part of the
    // string it is responsible for.
    std::uint64_t chunk;
    std::memcpy(&chunk, from, 8);
    std::memcpy(to, &chunk, 8);
    for (std::size_t i = 8; i + 1 < length; i += 8) {
        std::memcpy(&chunk, from + i, 8);
        std::memcpy(to + i, &chunk, 8);
    }
    to[length - 1] = from[length - 1];
}

}  // namespace

bool DecodeTiffLzw(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                   std::size_t outSize) {
    CodeReader reader(data, size);
    Entry table[kTableSize];
    for (std::uint32_t k = 0; k < kClear; ++k) {
        table[k] = {kSingleBytes.bytes + k, 1};
    }
    std::uint32_t code = 0;
    if (!reader.Next(kMinBits, code) || code != kClear) {
        return false;
    }
    std::uint8_t* const end = out + outSize;
    std::uint8_t* written = out;
    std::uint32_t nextFree = kFirstFree;
    int bits = kMinBits;
    Entry old{};
    bool cleared = true;  // no previous string: the next code must be a single byte
    while (written < end) {
        if (!reader.Next(bits, code)) {
            return false;  // the strip ends before its pixels do
        }
        if (code > nextFree || code == kClear || code == kEnd || cleared) {
            if (code == kClear) {
                nextFree = kFirstFree;
                bits = kMinBits;
                cleared = true;
                continue;
            }
            if (code >= kClear || !cleared) {
                return false;  // an End code, or a code the table does not hold yet
            }
            *written = static_cast<std::uint8_t>(code);
            old = {written, 1};
            ++written;
            cleared = false;
            continue;
        }
        // The code just being made is the previous string and its own first byte.
        const Entry current = code == nextFree ? Entry{old.string, old.length + 1} : table[code];
        if (nextFree >= kTableSize) {
            return false;
        }
        table[nextFree++] = {old.string, old.length + 1};
        if (nextFree >= (1u << bits) - 1 && bits < kMaxBits) {
            ++bits;
        }
        if (current.length > static_cast<std::size_t>(end - written)) {
            // The last code runs past the end: only its start is kept.
            std::memmove(written, current.string, static_cast<std::size_t>(end - written));
            return true;
        }
        CopyString(written, current.string, current.length);
        old = {written, current.length};
        written += current.length;
    }
    return true;
}

void UndoHorizontalDifferencing8(std::uint8_t* rows, std::size_t rowCount, std::size_t width,
                                 std::size_t samples) {
    const std::size_t rowBytes = width * samples;
    for (std::size_t r = 0; r < rowCount; ++r) {
        std::uint8_t* row = rows + r * rowBytes;
        if (samples == 3) {
            // The three running sums stay in registers instead of being read back.
            std::uint8_t first = row[0];
            std::uint8_t second = row[1];
            std::uint8_t third = row[2];
            for (std::size_t i = 3; i < rowBytes; i += 3) {
                first = static_cast<std::uint8_t>(first + row[i]);
                second = static_cast<std::uint8_t>(second + row[i + 1]);
                third = static_cast<std::uint8_t>(third + row[i + 2]);
                row[i] = first;
                row[i + 1] = second;
                row[i + 2] = third;
            }
            continue;
        }
        for (std::size_t i = samples; i < rowBytes; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
        }
    }
}

}  // namespace brenvik
