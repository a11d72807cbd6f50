#pragma once

// Test doubles for the ways a job asks back, and small source files.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "pipeline/Batch.h"
#include "pipeline/Host.h"
#include "pipeline/ResizeJob.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik::test {

// Answers with the scripted answers in order, then OK; records every text it was asked and
// the path of the file it concerned.
class ScriptedPrompt : public Prompt {
  public:
    std::deque<Answer> answers;
    std::vector<std::string> texts;
    std::vector<std::string> paths;

    Answer AskOkCancel(const std::string& text, const std::string& path) override;
};

// Records what a batch reports; asks the batch to stop before the job of paths[cancelAt].
class RecordingObserver : public BatchObserver {
  public:
    std::vector<std::string> started;                // paths, in order
    std::vector<std::optional<std::size_t>> counts;  // the count each start was given
    std::vector<Message> failures;
    std::size_t cancelAt = static_cast<std::size_t>(-1);

    void Starting(std::size_t index, std::optional<std::size_t> count,
                  const std::string& path) override;
    void Failed(const Message& message) override { failures.push_back(message); }
    bool CancelRequested() override { return started.size() >= cancelAt; }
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

// An Rgb24 picture with a different colour in every pixel.
Bitmap PatternBitmap(std::int32_t width, std::int32_t height);

// Writes PatternBitmap as a 24-bit BMP file.
void WritePatternBmp(const std::string& path, std::int32_t width, std::int32_t height);

// Makes the entries below root, each a path relative to it: "d/" a folder, "l->t" a symbolic
// link l to t (t as written: relative to l's folder, or absolute), anything else a file
// holding a 16 x 12 pattern BMP (whatever its extension). Missing folders on the way are made.
void MakeTree(const std::string& root, const std::vector<std::string>& entries);

// Everything a job needs, with the doubles above.
struct JobRig {
    ScriptedPrompt prompt;
    FakeClipboard clipboard;
    RecordingWindowStyle windowStyle;
    JobServices services{prompt, clipboard, windowStyle};
    Options options;
    bool abbruch = false;
    RecordingObserver observer;

    BatchCounts Run(BatchKind kind, const std::vector<std::string>& paths,
                    BatchSettings settings = {}) {
        return Run(kind, BatchPaths(paths), settings);
    }
    BatchCounts Run(BatchKind kind, const BatchPaths& paths, BatchSettings settings = {}) {
        return RunBatch(kind, paths, options, services, abbruch, settings, observer);
    }
};

// A list of paths given one at a time, as a list read as the batch goes gives them; counts
// how many were asked for, and ends with an error after the last when one is set.
class ScriptedStream : public PathStream {
  public:
    explicit ScriptedStream(std::vector<std::string> paths, std::string error = {})
        : paths_(std::move(paths)), error_(std::move(error)) {}
    std::optional<std::string> Next() override;
    std::size_t Given() const { return next_; }

  private:
    std::vector<std::string> paths_;
    std::string error_;
    std::size_t next_ = 0;
};

}  // namespace brenvik::test
