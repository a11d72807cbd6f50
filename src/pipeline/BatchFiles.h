#pragma once

// The files one batch is about: every source it has read so far, and every output its jobs
// have taken for themselves (written, or found up to date). A job asks here before it
// writes, so that within a batch an output never replaces a source, two sources never write
// one output, and an output is never read back as a source. Files are compared by name (made
// absolute, "." and ".." taken lexically) and, where they exist, by device and inode, so that
// another name of one file - "./a.jpg", a hard link, a symbolic link - is the same file.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace brenvik {

class BatchFiles {
  public:
    BatchFiles();

    // A source of the batch: from now on no output of the batch may replace it. Empty paths
    // are no files.
    void AddSource(const std::string& path);

    // The source whose output the file at path is, when a job of this batch took it as its
    // output.
    std::optional<std::string> OutputOf(const std::string& path) const;

    // Why source may not write output.
    struct Obstacle {
        bool isSource = false;  // output is a source of the batch (or source itself)
        std::string owner;      // else the earlier source whose output it is
    };
    // Takes output for source unless a source of the batch is there, or another source took
    // it first; a source given again (by any name) takes its own output again.
    std::optional<Obstacle> TakeOutput(const std::string& output, const std::string& source);

    // The output taken was written: renamed into place, it is a new file.
    void Written(const std::string& output);

    // The folder every source is in, "" once they are in several (or none was added).
    const std::string& SharedFolder() const { return folder_; }

  private:
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId&) const = default;
    };
    struct FileIdHash {
        std::size_t operator()(const FileId& id) const;
    };
    struct Output {
        std::string source;  // as the batch was given it
        std::string sourceName;
        std::optional<FileId> sourceId;
        std::optional<FileId> id;  // of the file there, when there is one
    };

    static std::optional<FileId> IdOf(const std::string& path);
    std::string NameOf(const std::string& path) const;
    const Output* Find(const std::string& name, const std::optional<FileId>& id) const;

    std::string currentFolder_;
    std::unordered_set<std::string> sourceNames_;
    std::unordered_set<FileId, FileIdHash> sourceIds_;
    std::unordered_map<std::string, Output> outputs_;                // by name
    std::unordered_map<FileId, std::string, FileIdHash> outputIds_;  // names in outputs_
    std::string folder_;
    bool anySource_ = false;
    bool severalFolders_ = false;
};

}  // namespace brenvik
