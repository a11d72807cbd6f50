/*
 * Reads and writes whole files in binary mode, so that bytes and line ends pass through unchanged,
 * and reports no failure to the caller.
 */
#include "support/Files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace brenvik::test {

namespace {

void MakeParentFolders(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "a.txt" has an empty parent, so there is no folder to create.
    if (!parent.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    MakeParentFolders(path);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
    MakeParentFolders(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace brenvik::test
