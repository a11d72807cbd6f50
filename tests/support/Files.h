#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brenvik::test {

// A file's whole content; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

// Replaces a file's content, creating its missing folders first.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);

}  // namespace brenvik::test
