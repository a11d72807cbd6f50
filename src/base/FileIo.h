#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/ByteBuffer.h"
#include "base/Error.h"

namespace brenvik {

// Owns a file descriptor and closes it (releasing any flock on it) when it goes out of
// scope. -1 holds nothing.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    // Closes the descriptor held and holds fd instead.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Writes all size bytes to fd, going on after partial writes and interruptions. False when
// the system refuses, with errno saying why.
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads up to size bytes at offset; fewer only at the end of the file. -1 on an error.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// The error OpenRegularFile throws for a path that is neither a regular file nor a folder.
Error NotARegularFile(const std::string& path);

// Opens an existing regular file for reading. Opening never blocks (a FIFO in the place of a
// file would wait for a writer for ever), and anything but a regular file (a FIFO, a device,
// a socket) is refused without being read. Throws "Cannot open file "<path>". <reason>".
FileDescriptor OpenRegularFile(const std::string& path);

// Reads a whole regular file (OpenRegularFile) into memory; a file of more than maxBytes is
// refused unread. Throws "Cannot open file "<path>". <reason>" when the file cannot be
// opened or read.
ByteBuffer ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Writes a file so that it is never seen half-written: the bytes go to a temporary file in
// the same folder, which replaces the final name only when everything was written. On any
// failure the temporary is removed and an existing file of the final name is untouched.
// The temporary is named ".<final name>.brenvik-partial-XXXXXX" and gets the permissions a
// new file of the final name would get (the umask applied by the system).
//
// Errors: "Cannot create file "<path>". <reason>" when the file cannot be created or cannot
// replace the final name; "Stream write error" when writing fails, its detail naming the
// final name and the system's reason ("Cannot write file "<path>". No space left on
// device").
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();  // removes the temporary unless Commit succeeded
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(const void* data, std::size_t size);
    // Flushes, closes and renames the temporary over the final name.
    void Commit();

    const std::string& TemporaryPath() const { return tempPath_; }

  private:
    std::string path_;
    std::string tempPath_;
    FileDescriptor file_;
    int signalSlot_ = -1;  // where the temporary is listed for RemoveTemporaryFilesOnSignals
    bool committed_ = false;
};

// Convenience: the whole content in one call.
void WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

// From now on an interrupt, hang-up or termination signal (Ctrl-C, a closed terminal,
// SIGTERM) removes the temporary files of the writers still at work before the program ends
// as that signal ends it. Signals the program was started ignoring stay ignored. Call once,
// at start-up.
void RemoveTemporaryFilesOnSignals();

}  // namespace brenvik
