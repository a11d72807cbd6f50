// The media types the installed menu entry and service menus list are those the readers read.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pipeline/SourceReader.h"

namespace brenvik {
namespace {

TEST(DesktopEntryTest, ListsTheTypesTheReadersRead) {
    std::ifstream entry(BRENVIK_DESKTOP_ENTRY);
    ASSERT_TRUE(entry) << BRENVIK_DESKTOP_ENTRY;
    std::string expected = "MimeType=";
    for (const std::string& type : SupportedMimeTypes()) {
        expected += type + ";";
    }
    std::string mimeLine;
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with("MimeType=")) {
            mimeLine = line;
        }
    }
    EXPECT_EQ(mimeLine, expected);
}

}  // namespace
}  // namespace brenvik
