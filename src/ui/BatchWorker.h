#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "pipeline/Batch.h"
#include "pipeline/Options.h"

namespace brenvik {

// A batch to run: its paths, the options its jobs read and how it runs.
struct BatchRequest {
    BatchKind kind = BatchKind::Dropped;
    std::vector<std::string> paths;
    PathStream* listed = nullptr;  // a list read as the batch goes, after paths
    Options options;
    JpegPixelFormat depth = JpegPixelFormat::jf24Bit;
    bool skipUpToDate = false;
    BatchSettings settings;
};

// What a batch did, once it has ended.
struct BatchEnd {
    BatchCounts counts;
    // An error that ended the batch itself; a job's error is reported as it happens.
    std::exception_ptr failure;
    // The source whose picture went onto the clipboard last (each replaces the one before);
    // "" when none did.
    std::string onClipboard;
    std::chrono::steady_clock::duration elapsed{0};
};

// Runs one batch on the thread that calls Run, and asks for what its jobs need of the
// desktop by signals: the message boxes, the clipboard, the main window's style and the error
// box of a failed file. Run waits for each of those, so they are to be connected with
// Qt::BlockingQueuedConnection to an object of the user-interface thread, in the order they
// are emitted, and that thread must not wait for this one while Run runs. The progress signal
// is not waited for.
class BatchWorker : public QObject,
                    private Prompt,
                    private Clipboard,
                    private WindowStyle,
                    private BatchObserver {
    Q_OBJECT
  public:
    // clipboardAvailable: what the clipboard the batch's pictures go to says of itself.
    BatchWorker(BatchRequest request, bool clipboardAvailable);

    void Run();
    // Stops the batch before its next job, as Cancel on a message does; from any thread.
    void RequestCancel() { cancelled_ = true; }

    // Once Run has returned.
    const BatchCounts& Counts() const { return counts_; }
    std::exception_ptr Failure() const { return failure_; }
    const std::string& OnClipboard() const { return onClipboard_; }

  signals:
    // The job of paths[index] of count starts (no count while a list is being read).
    void jobStarting(std::size_t index, std::optional<std::size_t> count, const std::string& path);
    // Sets *answer to the user's answer.
    void okCancelAsked(const std::string& text, const std::string& path, Prompt::Answer* answer);
    // Sets *error when the picture could not be placed.
    void clipboardAsked(const Bitmap* picture, std::exception_ptr* error);
    void stayOnTopAsked(bool onTop);
    void jobFailed(const Message& message);

  private:
    Answer AskOkCancel(const std::string& text, const std::string& path) override;
    void CopyToClipboard(const Bitmap& picture) override;
    bool Available() const override { return clipboardAvailable_; }
    void SetStayOnTop(bool onTop) override;
    void Starting(std::size_t index, std::optional<std::size_t> count,
                  const std::string& path) override;
    void Failed(const Message& message) override;
    bool CancelRequested() override { return cancelled_; }

    const BatchRequest request_;
    const bool clipboardAvailable_;
    std::atomic<bool> cancelled_ = false;
    bool abbruch_ = false;  // the batch's abort flag, set by its jobs
    std::string path_;      // the job at work
    BatchCounts counts_;
    std::exception_ptr failure_;
    std::string onClipboard_;
};

}  // namespace brenvik
