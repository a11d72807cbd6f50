/*
 * Stands in for the user, the clipboard and a live path list when a batch is tested, and builds
 * small pictures and folder trees for it to work on. The doubles fill public containers that a
 * test reads afterwards. MakeTree writes its files through WritePatternBmp, which saves what
 * PatternBitmap draws.
 */
#include "pipeline/support/JobDoubles.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/Error.h"

namespace brenvik::test {

Prompt::Answer ScriptedPrompt::AskOkCancel(const std::string& text, const std::string& path) {
    texts.push_back(text);
    paths.push_back(path);
    if (answers.empty()) {
        return Answer::Ok;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingObserver::Starting(std::size_t index, std::optional<std::size_t> count,
                                 const std::string& path) {
    // Without a count there is no bound to hold the index to. EXPECT_LT does not return, so the
    // start is recorded even when it fails.
    if (count) {
        EXPECT_LT(index, *count);
    }
    started.push_back(path);
    counts.push_back(count);
}

std::optional<std::string> ScriptedStream::Next() {
    if (next_ < paths_.size()) {
        return paths_[next_++];
    }
    // Reached only after the last path; next_ stays put, so each further call throws again.
    if (!error_.empty()) {
        throw Error(error_);
    }
    return std::nullopt;
}

void FakeClipboard::CopyToClipboard(const Bitmap& picture) {
    Bitmap copy;
    copy.Assign(picture);
    pictures.push_back(std::move(copy));
}

Bitmap PatternBitmap(std::int32_t width, std::int32_t height) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap.SetSize(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.RowPointer(y);
        for (std::int32_t x = 0; x < width; ++x) {
            // The casts keep the low eight bits: at x = 40, y = 0 the value 280 is stored as 24.
            row[3 * x] = static_cast<std::uint8_t>(x * 7 + y * 3);
            row[3 * x + 1] = static_cast<std::uint8_t>(x * y);
            row[3 * x + 2] = static_cast<std::uint8_t>(255 - y * 5);
        }
    }
    return bitmap;
}

void WritePatternBmp(const std::string& path, std::int32_t width, std::int32_t height) {
    PatternBitmap(width, height).SaveBmpFile(path);
}

void MakeTree(const std::string& root, const std::vector<std::string>& entries) {
    namespace fs = std::filesystem;
    for (const std::string& entry : entries) {
        // Without an arrow link is npos, and substr(0, npos) is the whole entry.
        const auto link = entry.find("->");
        const fs::path path = fs::path(root) / entry.substr(0, link);
        fs::create_directories(entry.ends_with('/') ? path : path.parent_path());
        if (link != std::string::npos) {
            fs::create_symlink(entry.substr(link + 2), path);
        } else if (!entry.ends_with('/')) {
            WritePatternBmp(path.string(), 16, 12);
        }
    }
}

}  // namespace brenvik::test
