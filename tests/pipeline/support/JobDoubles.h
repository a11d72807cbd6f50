#pragma once

// Test doubles for the ways a job asks back, a temporary folder, and small source files.

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "pipeline/Host.h"
#include "pipeline/ResizeJob.h"

namespace brenvik::test {

// Answers with the scripted answers in order, then OK; records every text it was asked.
class ScriptedPrompt : public Prompt {
  public:
    std::deque<Answer> answers;
    std::vector<std::string> texts;

    Answer AskOkCancel(const std::string& text) override;
};

// Records every switch of the window style.
class RecordingWindowStyle : public WindowStyle {
  public:
    std::vector<bool> switches;
    void SetStayOnTop(bool onTop) override { switches.push_back(onTop); }
};

// Keeps copies of the pictures it was given.
class FakeClipboard : public Clipboard {
  public:
    bool available = true;
    std::vector<Bitmap> pictures;

    void CopyToClipboard(const Bitmap& picture) override;
    bool Available() const override { return available; }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // The names of the entries in the folder, sorted.
    std::vector<std::string> Names() const;

  private:
    std::filesystem::path path_;
};

// An Rgb24 picture with a different colour in every pixel.
Bitmap PatternBitmap(std::int32_t width, std::int32_t height);

// Writes PatternBitmap as a 24-bit BMP file.
void WritePatternBmp(const std::string& path, std::int32_t width, std::int32_t height);

void WriteTextFile(const std::string& path, const std::string& text);

// Everything a job needs, with the doubles above.
struct JobRig {
    ScriptedPrompt prompt;
    FakeClipboard clipboard;
    RecordingWindowStyle windowStyle;
    JobServices services{prompt, clipboard, windowStyle};
    Options options;
    bool abbruch = false;
};

}  // namespace brenvik::test
