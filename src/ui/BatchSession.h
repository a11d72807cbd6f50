#pragma once

#include <QDialog>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "imaging/JpegImage.h"
#include "pipeline/Batch.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace brenvik {

// The small window a long batch shows: "Resizing 37 of 120" ("Resizing 37" while a list is
// still being read), the file at work, a progress bar and Cancel.
class TFormProgress : public QDialog {
    Q_OBJECT
  public:
    explicit TFormProgress(QWidget* parent = nullptr);

    // The job of paths[index] of count started; without a count the bar shows only that the
    // batch is at work.
    void ShowJob(std::size_t index, std::optional<std::size_t> count, const std::string& path);

    QLabel* LabelCount() const { return labelCount_; }
    QLabel* LabelFile() const { return labelFile_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QPushButton* CancelBtn() const { return cancelBtn_; }

  signals:
    // Cancel was clicked (or Escape pressed, or the window closed).
    void cancelled();

  protected:
    void reject() override;  // Escape and the close box act as Cancel

  private:
    void CancelBtnClick();

    QLabel* labelCount_;
    QLabel* labelFile_;
    QProgressBar* progressBar_;
    QPushButton* cancelBtn_;
    bool cancelled_ = false;
};

// A batch run on a thread of its own while the user-interface thread goes on: the windows
// keep repainting, and what the jobs ask of the desktop - message boxes (modal, one at a time,
// in order, while the batch waits), the clipboard, the main window's style, the error box for
// a failed file - is done on the user-interface thread. A batch still at work after
// kProgressDelay with files left shows the progress window until it ends; its Cancel stops
// the batch as Cancel on a message does (the file at work is finished first).
class BatchSession : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kProgressDelay{500};

    // owner: the main window for a dropped batch (the progress window and the message boxes
    // appear over it), or nullptr for a command-line batch. clipboard and windowStyle are used
    // on this (the user-interface) thread only.
    BatchSession(QWidget* owner, Clipboard& clipboard, WindowStyle& windowStyle);
    ~BatchSession() override;

    // Runs the batch and returns when it has ended, this thread handling its events meanwhile.
    BatchCounts Run(BatchKind kind, const BatchPaths& paths, const Options& options,
                    JpegPixelFormat depth, bool skipUpToDate, bool& abbruch,
                    const BatchSettings& settings);

    // How long the last Run took.
    std::chrono::milliseconds Elapsed() const { return elapsed_; }
    // The progress window while it is shown, else nullptr.
    TFormProgress* Progress() const { return progress_; }

  private:
    class Relay;
    friend class Relay;

    // Runs call on this object's (the user-interface) thread and waits for it; an exception
    // it throws is thrown here.
    template <typename Call>
    void OnUserInterfaceThread(Call&& call);

    void JobStarting(std::size_t index, std::optional<std::size_t> count, const std::string& path);
    void ShowProgressWhenDue();
    QWidget* BoxParent() const;

    QWidget* owner_;
    Clipboard& clipboard_;
    WindowStyle& windowStyle_;
    TFormProgress* progress_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds elapsed_{0};
    std::size_t index_ = 0;  // the job at work, on the user-interface thread
    std::optional<std::size_t> count_;
    std::string path_;
    std::atomic<bool> cancelled_ = false;  // set by the progress window, read by the batch
};

}  // namespace brenvik
