#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ByteBuffer.h"

namespace brenvik {

// Owns a file descriptor and closes it (releasing any flock on it) when it goes out of
// scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Reads a whole file into memory. Throws "Cannot open file "<path>". <reason>" when the
// file cannot be opened or read.
ByteBuffer ReadWholeFile(const std::string& path);

// Writes a file so that it is never seen half-written: the bytes go to a temporary file in
// the same folder, which replaces the final name only when everything was written. On any
// failure the temporary is removed and an existing file of the final name is untouched.
//
// Errors: "Cannot create file "<path>". <reason>" when the file cannot be created,
// "Stream write error" when writing or replacing fails.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();  // removes the temporary unless Commit succeeded
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(const void* data, std::size_t size);
    // Flushes, closes and renames the temporary over the final name.
    void Commit();

  private:
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// Convenience: the whole content in one call.
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace brenvik
