#pragma once

// The pictures of a folder and of its subfolders, found one at a time as a batch asks for
// them. Each folder is listed whole when the walk enters it (its entries are taken in the
// byte order of their names, whatever the locale), and only the folders on the way down to
// the picture at hand are held, so a folder of any size starts at once and the walk's memory
// is that of the few listings on its path.
//
// What the walk takes:
// - a picture is an entry whose extension is one a reader reads (SourceReader), and that is
//   not a folder; a symbolic link to a file is a file;
// - entries whose names begin with "." are passed over, and so are symbolic links to
//   folders (the folder given to the walk is entered even when it is a link);
// - a folder whose device and inode are those of a folder above it (a bind mount of a
//   folder into itself, a loop) is passed over: its pictures are walked already;
// - the outputs of earlier runs are passed over: a picture named
//   <stem>_<width>x<height>.<extension> beside a picture <stem>.<extension> (any extensions
//   the readers read) is the output of that picture, and the folder the walk's outputs go
//   into, when it lies inside the walked folder, is not entered.
// A folder that cannot be read is reported, naming it, and the walk goes on after it.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/Host.h"

namespace brenvik {

// What a batch takes from a walk: a picture, or a folder that could not be read.
struct FoundEntry {
    std::string path;
    // Where the picture's output goes under a chosen output folder: the walked folder's own
    // name, then the subfolders down to the picture ("Trip/Day1"), so the tree is mirrored.
    std::string outputFolder;
    // Why the folder at path could not be read; none for a picture.
    std::optional<Message> error;
};

class FolderWalk {
  public:
    // Walks the folder at root (a link to a folder is followed). outputsFolder is the folder
    // the walk's outputs go into ("" when they go beside their sources): when the walk meets
    // it below root, it passes over it.
    FolderWalk(std::string root, std::string outputsFolder);
    ~FolderWalk();
    FolderWalk(FolderWalk&&) noexcept;
    FolderWalk& operator=(FolderWalk&&) noexcept;

    // The next picture or unreadable folder; nothing once the whole tree has been walked.
    std::optional<FoundEntry> Next();

    // The name under which a chosen output folder mirrors the folder at path: the folder's
    // own name ("Trip" for "Pictures/Trip/" or "."-relative forms of it), "" for "/".
    static std::string MirroredName(const std::string& path);

    // The name of the output of a picture <stem>.<extension> that name is, when it is one:
    // <stem>_<width>x<height>.<extension>, each side one or more digits, the extension one
    // a reader reads; else nothing. Gives the stem.
    static std::optional<std::string> OutputStem(const std::string& name);

  private:
    struct Level;
    struct FolderId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FolderId&) const = default;
    };

    // Lists the folder at path and goes down into it; the error when it cannot be read.
    // Nothing is entered for a folder of the path above (a loop) or the outputs folder.
    std::optional<FoundEntry> Enter(const std::string& path, const std::string& outputFolder,
                                    bool isRoot);
    bool IsOutputsFolder(const FolderId& id) const;
    bool IsEarlierOutput(const Level& level, const std::string& name) const;

    std::string root_;
    std::string outputsFolder_;
    bool started_ = false;
    std::vector<Level> levels_;  // the folders from root down to the one being walked
};

}  // namespace brenvik
