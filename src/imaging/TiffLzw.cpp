#include "imaging/TiffLzw.h"

#include <algorithm>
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
            std::uint64_t next = 0;
            for (int i = 0; i < 7; ++i) {
                next = (next << 8) | data_[i];
            }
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

// Where the string of a table entry was written, and its length.
struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
};

// Writes the `length` bytes at out + from to out + to (from + length <= to + 1: when equal,
// the last byte is the first one written). Up to kLzwSlack bytes past the string may be
// written too.
void CopyString(std::uint8_t* out, std::size_t to, std::size_t from, std::size_t length) {
    // Eight bytes at a time: a chunk may read bytes not yet written, but only ever writes
    // them past the part of the string it is responsible for.
    for (std::size_t i = 0; i + 1 < length; i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, out + from + i, 8);
        std::memcpy(out + to + i, &chunk, 8);
    }
    out[to + length - 1] = out[from + length - 1];
}

}  // namespace

bool DecodeTiffLzw(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                   std::size_t outSize) {
    if (outSize > 0xFFFFFFFFu) {
        return false;
    }
    CodeReader reader(data, size);
    Entry table[kTableSize];
    std::uint32_t code = 0;
    if (!reader.Next(kMinBits, code) || code != kClear) {
        return false;
    }
    std::size_t written = 0;
    std::uint32_t nextFree = kFirstFree;
    int bits = kMinBits;
    bool haveOld = false;
    Entry old{};
    while (written < outSize) {
        if (!reader.Next(bits, code) || code == kEnd) {
            return false;  // the strip ends before its pixels do
        }
        if (code == kClear) {
            nextFree = kFirstFree;
            bits = kMinBits;
            haveOld = false;
            continue;
        }
        Entry current{};
        if (code < kClear) {
            current = {static_cast<std::uint32_t>(written), 1};
        } else if (!haveOld || code > nextFree) {
            return false;
        } else if (code == nextFree) {
            // The entry about to be made: the previous string and its own first byte.
            current = {old.offset, old.length + 1};
        } else {
            current = table[code];
        }
        if (haveOld) {
            if (nextFree >= kTableSize) {
                return false;
            }
            table[nextFree++] = {old.offset, old.length + 1};
            if (nextFree >= (1u << bits) - 1 && bits < kMaxBits) {
                ++bits;
            }
        }
        if (code < kClear) {
            out[written] = static_cast<std::uint8_t>(code);
        } else if (current.length <= outSize - written) {
            CopyString(out, written, current.offset, current.length);
        } else {
            // The last code runs past the end: only its start is kept.
            for (std::size_t i = 0; written + i < outSize; ++i) {
                out[written + i] = out[current.offset + i];
            }
            return true;
        }
        old = {static_cast<std::uint32_t>(written), current.length};
        written += current.length;
        haveOld = true;
    }
    return true;
}

void UndoHorizontalDifferencing8(std::uint8_t* rows, std::size_t rowCount, std::size_t width,
                                 std::size_t samples) {
    const std::size_t rowBytes = width * samples;
    for (std::size_t r = 0; r < rowCount; ++r) {
        std::uint8_t* row = rows + r * rowBytes;
        for (std::size_t i = samples; i < rowBytes; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
        }
    }
}

}  // namespace brenvik
