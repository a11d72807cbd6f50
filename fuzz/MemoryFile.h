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

}  // namespace brenvik::fuzz
