/*
 * Runs a batch on a worker thread while windows and clipboard stay with the thread that owns the
 * session. Start creates worker and thread and connects their signals; questions, clipboard
 * copies, window changes and errors hold the worker until the slot returns, whereas progress is
 * just queued. The progress window appears late, if at all, and its cancel signal becomes a
 * request to the worker. Once the thread ends, WorkerFinished clears the state and emits the
 * result; the destructor does its own waiting instead.
 */
#include "ui/BatchSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "base/PathText.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/QtHost.h"
#include "ui/Translation.h"

namespace brenvik {

// ---- The progress window --------------------------------------------------------------

TFormProgress::TFormProgress(QWidget* parent, const QString& title)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      labelCount_(new QLabel(this)),
      labelFile_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      cancelBtn_(new QPushButton(QTr("&Cancel"), this)) {
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(title);
    setFont(DialogFont(11));
    // A file name that looks like markup must show as it is, not be rendered as rich text.
    labelFile_->setTextFormat(Qt::PlainText);
    // This also widens the label at once, so ShowJob has a real width to elide to before the
    // window is first laid out.
    labelFile_->setMinimumWidth(320);
    progressBar_->setAccessibleName(QTr("Progress"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labelCount_);
    layout->addWidget(labelFile_);
    layout->addWidget(progressBar_);
    layout->addWidget(cancelBtn_, 0, Qt::AlignRight);
    // A push button in a dialog is an auto-default one unless told otherwise, and Enter would then
    // cancel the batch.
    cancelBtn_->setAutoDefault(false);
    connect(cancelBtn_, &QPushButton::clicked, this,
            [this] { RunHandler([&] { CancelBtnClick(); }); });
}

// The index counts from 0: index 2 of 5 reads "Resizing 3 of 5" with the bar at 2, the files
// already behind it.
void TFormProgress::ShowJob(std::size_t index, std::optional<std::size_t> count,
                            const std::string& path) {
    labelCount_->setText(count ? QTr("Resizing %1 of %2").arg(index + 1).arg(*count)
                               : QTr("Resizing %1").arg(index + 1));
    const QString name = QString::fromStdString(FileNamePart(path));
    labelFile_->setText(
        labelFile_->fontMetrics().elidedText(name, Qt::ElideMiddle, labelFile_->width()));
    progressBar_->setRange(0, static_cast<int>(count.value_or(0)));  // 0 to 0: busy
    progressBar_->setValue(static_cast<int>(index));
}

void TFormProgress::CancelBtnClick() {
    cancelled_ = true;
    cancelBtn_->setEnabled(false);
    labelCount_->setText(QTr("Cancelling after this file..."));
    emit cancelled();
}

// Escape and the close box both end up here. The base class is not called, so the window stays
// until the session deletes it, and a repeated attempt emits nothing.
void TFormProgress::reject() {
    if (!cancelled_) {
        CancelBtnClick();
    }
}

// ---- The session ----------------------------------------------------------------------

BatchSession::BatchSession(QWidget* owner, Clipboard& clipboard, WindowStyle& windowStyle,
                           const std::string& appName)
    : owner_(owner),
      clipboard_(clipboard),
      windowStyle_(windowStyle),
      title_(ResizerTitle(appName)),
      clock_([] { return std::chrono::steady_clock::now(); }) {
    progressTimer_.setSingleShot(true);
    progressTimer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early
    connect(&progressTimer_, &QTimer::timeout, this, [this] { ShowProgressWhenDue(); });
}

BatchSession::~BatchSession() {
    if (thread_ != nullptr) {
        // The worker may be waiting for this thread: its calls are answered at once (Cancel,
        // nothing shown) until it has finished the file at work.
        closing_ = true;
        worker_->RequestCancel();
        // A plain wait would deadlock with a worker blocked in a call to this thread. Waiting in
        // 10 ms slices and delivering just this object's queued calls lets it go on without
        // handling user input.
        while (!thread_->wait(QDeadlineTimer(10))) {
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        }
        delete thread_;
    }
    delete progress_;
}

void BatchSession::Start(BatchRequest request) {
    if (Running()) {
        return;
    }
    started_ = clock_();
    index_ = 0;
    // A known count of 0, not an unknown one: ShowProgressWhenDue then sees no files left and
    // opens no window before the first job is reported.
    count_ = 0;
    path_.clear();
    worker_ = std::make_unique<BatchWorker>(std::move(request), clipboard_.Available());
    ConnectWorker();
    // The thread borrows the worker, so worker_ may be reset only after the thread has been waited
    // for.
    thread_ = QThread::create([worker = worker_.get()] { worker->Run(); });
    // Emitted on the worker's thread, received here once the worker has returned.
    connect(thread_, &QThread::finished, this, &BatchSession::WorkerFinished, Qt::QueuedConnection);
    progressTimer_.start(kProgressDelay);
    thread_->start();
}

// The blocking connections keep the worker still while a slot fills in its pointer arguments. They
// need the emitting thread to be another one than this; on the same thread they would deadlock.
void BatchSession::ConnectWorker() {
    BatchWorker* worker = worker_.get();
    // The worker waits for each of these; the queue keeps them in the order they were asked.
    constexpr auto waited = Qt::BlockingQueuedConnection;
    connect(worker, &BatchWorker::okCancelAsked, this, &BatchSession::AskOkCancel, waited);
    connect(worker, &BatchWorker::clipboardAsked, this, &BatchSession::CopyToClipboard, waited);
    connect(worker, &BatchWorker::stayOnTopAsked, this, &BatchSession::SetStayOnTop, waited);
    connect(worker, &BatchWorker::jobFailed, this, &BatchSession::ShowJobError, waited);
    // Progress is only shown: the worker goes on.
    connect(worker, &BatchWorker::jobStarting, this, &BatchSession::JobStarting,
            Qt::QueuedConnection);
}

void BatchSession::WorkerFinished() {
    if (closing_ || thread_ == nullptr) {
        return;  // the destructor waits for the worker itself
    }
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    progressTimer_.stop();
    delete progress_;
    progress_ = nullptr;
    // The results are read before the worker is destroyed, and the signal comes last, when thread,
    // window and worker are already cleared.
    const BatchEnd end{worker_->Counts(), worker_->Failure(), worker_->OnClipboard(),
                       clock_() - started_};
    worker_.reset();
    emit finished(end);
}

QWidget* BatchSession::BoxParent() const {
    return progress_ != nullptr ? static_cast<QWidget*>(progress_) : owner_;
}

// Cancel is set first, so it stands when the session is closing or when the box throws and
// RunHandler swallows the exception.
void BatchSession::AskOkCancel(const std::string& text, const std::string& path,
                               Prompt::Answer* answer) {
    *answer = Prompt::Answer::Cancel;
    if (!closing_) {
        RunHandler([&] { *answer = MessageBoxPrompt(BoxParent()).AskOkCancel(text, path); });
    }
}

// An exception is handed back through the pointer rather than shown here. Unlike the other waited
// calls, the copy is made even while closing.
void BatchSession::CopyToClipboard(const Bitmap* picture, std::exception_ptr* error) {
    try {
        clipboard_.CopyToClipboard(*picture);
    } catch (...) {
        *error = std::current_exception();
    }
}

void BatchSession::SetStayOnTop(bool onTop) {
    if (!closing_) {
        RunHandler([&] { windowStyle_.SetStayOnTop(onTop); });
    }
}

void BatchSession::ShowJobError(const Message& message) {
    if (!closing_) {
        RunHandler([&] { ShowErrorMessage(message); });
    }
}

void BatchSession::JobStarting(std::size_t index, std::optional<std::size_t> count,
                               const std::string& path) {
    index_ = index;
    count_ = count;
    path_ = path;
    if (progress_ != nullptr) {
        progress_->ShowJob(index, count, path);
    }
    // The timer fires once; if no window was allowed at that moment, a later job opens it here.
    ShowProgressWhenDue();
}

void BatchSession::ShowProgressWhenDue() {
    // The delay is counted in whole milliseconds, as the timer counts it.
    const bool due = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started_) >=
                     kProgressDelay;
    // With 3 files, index 1 still has one to follow (2 < 3) but index 2 does not, so no window
    // opens for the last file. An unknown count is taken as more to come.
    const bool filesLeft = !count_ || index_ + 1 < *count_;
    if (progress_ != nullptr || closing_ || !Running() || !due || !filesLeft) {
        return;
    }
    progress_ = new TFormProgress(owner_, title_);
    connect(progress_, &TFormProgress::cancelled, this, [this] {
        if (worker_ != nullptr) {
            worker_->RequestCancel();
        }
    });
    progress_->ShowJob(index_, count_, path_);
    progress_->show();
}

}  // namespace brenvik
