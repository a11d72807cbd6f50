#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brenvik::fuzz {

// An anonymous in-memory file whose /proc path the readers open like any other path.
// One file is reused for every input, so a run does not pay for a file system per input.
class MemoryFile {
  public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's contents and returns the path that reads them.
    const std::string& Hold(const std::uint8_t* data, std::size_t size);

  private:
    int fd_ = -1;
    std::string path_;
};

// Whether a picture is small enough to be decoded further, converted or encoded within the
// fuzzer's time limit. A header may honestly claim hundreds of megapixels in a few bytes;
// taking seconds over such a picture is correct, not a hang.
inline bool SmallEnoughToProcess(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t kMaxPixels = std::int64_t{1} << 22;
    return width * height <= kMaxPixels;
}

// Whether a picture of this many bytes is refused by the readers' memory ceiling
// (kMaxPixelBlockBytes) before anything is allocated. Those must be fuzzed; pictures
// between the quick sizes and the ceiling would only spend the time limit on allocating
// and clearing their memory.
inline bool BeyondCeiling(std::uint64_t bytes) {
    return bytes > (std::uint64_t{1} << 30);
}

}  // namespace brenvik::fuzz
