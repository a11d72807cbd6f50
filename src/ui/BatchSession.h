#pragma once

#include <QDialog>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/BatchWorker.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace brenvik {

// The small window a long batch shows: "Resizing 37 of 120" ("Resizing 37" while a list is
// still being read), the file at work, a progress bar and Cancel.
class TFormProgress : public QDialog {
    Q_OBJECT
  public:
    explicit TFormProgress(QWidget* parent = nullptr,
                           const QString& title = QStringLiteral("Brenvik"));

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

// A batch run by a worker on a thread of its own while the user-interface thread goes on with
// its event loop: the windows keep repainting, and what the jobs ask of the desktop - message
// boxes (modal, one at a time, in order, while the worker waits), the clipboard, the main
// window's style, the error box for a failed file - is done here, on the user-interface
// thread. A batch still at work after kProgressDelay with files left shows the progress window
// until it ends; its Cancel stops the batch as Cancel on a message does (the file at work is
// finished first). finished reports the end.
class BatchSession : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kProgressDelay{500};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // owner: the main window for a dropped batch (the progress window and the message boxes
    // appear over it), or nullptr for a command-line batch. clipboard and windowStyle are used
    // on this (the user-interface) thread only. appName names the resizer in the progress
    // window's title.
    BatchSession(QWidget* owner, Clipboard& clipboard, WindowStyle& windowStyle,
                 const std::string& appName);
    // A batch still running is cancelled and waited for; its questions are answered Cancel
    // without a box.
    ~BatchSession() override;

    // Starts the batch and returns at once; finished is emitted when it has ended. Nothing
    // happens while a batch runs.
    void Start(BatchRequest request);
    bool Running() const { return thread_ != nullptr; }

    // Where the session reads the time for the progress window's delay and the batch's
    // length (the steady clock unless set).
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    // The progress window while it is shown, else nullptr.
    TFormProgress* Progress() const { return progress_; }

  signals:
    void finished(const brenvik::BatchEnd& end);

  private:
    void ConnectWorker();
    void WorkerFinished();

    // What the worker asks for, on this thread.
    void JobStarting(std::size_t index, std::optional<std::size_t> count, const std::string& path);
    void AskOkCancel(const std::string& text, const std::string& path, Prompt::Answer* answer);
    void CopyToClipboard(const Bitmap* picture, std::exception_ptr* error);
    void SetStayOnTop(bool onTop);
    void ShowJobError(const Message& message);

    void ShowProgressWhenDue();
    QWidget* BoxParent() const;

    QWidget* owner_;
    Clipboard& clipboard_;
    WindowStyle& windowStyle_;
    QString title_;
    Clock clock_;
    std::unique_ptr<BatchWorker> worker_;
    QThread* thread_ = nullptr;  // while a batch runs
    bool closing_ = false;       // the session is going away with its batch
    QTimer progressTimer_;
    TFormProgress* progress_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    std::size_t index_ = 0;  // the job at work
    std::optional<std::size_t> count_;
    std::string path_;
};

}  // namespace brenvik
