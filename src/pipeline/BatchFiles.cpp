/*
 * Keeps the outputs of a batch from landing on its sources or on each other. A file is known by
 * its absolute name and, if it exists, by its device and inode, so another link to it is
 * recognised too. AddSource records sources, TakeOutput checks an output against them and claims
 * it, and Written renews the claim's id once the file is there. TakeOutput sees only the sources
 * added before it.
 */
#include "pipeline/BatchFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "base/PathText.h"

namespace brenvik {

std::size_t BatchFiles::FileIdHash::operator()(const FileId& id) const {
    return std::hash<ino_t>()(id.inode) * 31 + std::hash<dev_t>()(id.device);
}

BatchFiles::BatchFiles() {
    // With an error code this does not throw; on failure the folder is empty and relative names
    // stay relative.
    std::error_code error;
    currentFolder_ = std::filesystem::current_path(error).string();
}

std::optional<BatchFiles::FileId> BatchFiles::IdOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileId{info.st_dev, info.st_ino};
}

// The absolute form of path, its "." and ".." taken lexically: the name the user sees.
std::string BatchFiles::NameOf(const std::string& path) const {
    std::filesystem::path name(path);
    if (name.is_relative()) {
        name = std::filesystem::path(currentFolder_) / name;
    }
    // From /a/b, "../c/x.png" becomes "/a/c/x.png".
    return name.lexically_normal().string();
}

void BatchFiles::AddSource(const std::string& path) {
    if (path.empty()) {
        return;
    }
    const std::string name = NameOf(path);
    sourceNames_.insert(name);
    if (const std::optional<FileId> id = IdOf(path)) {
        sourceIds_.insert(*id);
    }
    const std::string folder = FolderPart(name);
    if (!anySource_) {
        folder_ = folder;
        anySource_ = true;
    } else if (!severalFolders_ && folder != folder_) {
        // Final once set: folders /a, /b, /a still give "".
        folder_.clear();
        severalFolders_ = true;
    }
}

const BatchFiles::Output* BatchFiles::Find(const std::string& name,
                                           const std::optional<FileId>& id) const {
    if (const auto byName = outputs_.find(name); byName != outputs_.end()) {
        return &byName->second;
    }
    if (id) {
        if (const auto byId = outputIds_.find(*id); byId != outputIds_.end()) {
            // Relies on each id in outputIds_ naming a key of outputs_; at() would throw
            // otherwise.
            return &outputs_.at(byId->second);
        }
    }
    return nullptr;
}

std::optional<std::string> BatchFiles::OutputOf(const std::string& path) const {
    // Spares the stat call while nothing is claimed.
    if (outputs_.empty()) {
        return std::nullopt;
    }
    const Output* output = Find(NameOf(path), IdOf(path));
    return output != nullptr ? std::optional(output->source) : std::nullopt;
}

std::optional<BatchFiles::Obstacle> BatchFiles::TakeOutput(const std::string& output,
                                                           const std::string& source) {
    const std::string name = NameOf(output);
    const std::optional<FileId> id = IdOf(output);
    if (sourceNames_.contains(name) || (id && sourceIds_.contains(*id))) {
        return Obstacle{true, {}};
    }
    const std::string sourceName = NameOf(source);
    const std::optional<FileId> sourceId = IdOf(source);
    if (const Output* taken = Find(name, id)) {
        // A source given twice may claim its output again. Without the test of sourceId, two
        // sources that both lack an id would compare equal.
        const bool sameSource =
            taken->sourceName == sourceName || (sourceId && taken->sourceId == sourceId);
        if (!sameSource) {
            return Obstacle{false, taken->source};
        }
    }
    outputs_[name] = Output{source, sourceName, sourceId, id};
    if (id) {
        outputIds_[*id] = name;
    }
    return std::nullopt;
}

void BatchFiles::Written(const std::string& output) {
    const auto taken = outputs_.find(NameOf(output));
    if (taken == outputs_.end()) {
        return;
    }
    // Writing may replace the file under a new inode: claimed as 10 and now 12, 10 is dropped, so
    // that a later file reusing it is not mistaken for this output.
    if (taken->second.id) {
        outputIds_.erase(*taken->second.id);
    }
    taken->second.id = IdOf(output);
    if (taken->second.id) {
        outputIds_[*taken->second.id] = taken->first;
    }
}

}  // namespace brenvik
