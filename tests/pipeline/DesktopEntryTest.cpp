// The media types the installed menu entry lists are those the readers read (the service menus
// list folders besides).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "pipeline/SourceReader.h"

namespace brenvik {
namespace {

TEST(DesktopEntryTest, ListsTheTypesTheReadersRead) {
    if (std::string_view(BRENVIK_DESKTOP_ENTRY).empty()) {
        GTEST_SKIP() << "this build makes no menu entry (the command-line program alone)";
    }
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
