#include "ui/BatchSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "base/PathText.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/QtHost.h"

namespace brenvik {

// ---- The progress window --------------------------------------------------------------

TFormProgress::TFormProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      labelCount_(new QLabel(this)),
      labelFile_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      cancelBtn_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QStringLiteral("Brenvik"));
    setFont(DialogFont(11));
    labelFile_->setTextFormat(Qt::PlainText);
    labelFile_->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labelCount_);
    layout->addWidget(labelFile_);
    layout->addWidget(progressBar_);
    layout->addWidget(cancelBtn_, 0, Qt::AlignRight);
    cancelBtn_->setAutoDefault(false);
    connect(cancelBtn_, &QPushButton::clicked, this,
            [this] { RunHandler([&] { CancelBtnClick(); }); });
}

void TFormProgress::ShowJob(std::size_t index, std::optional<std::size_t> count,
                            const std::string& path) {
    labelCount_->setText(count ? QStringLiteral("Resizing %1 of %2").arg(index + 1).arg(*count)
                               : QStringLiteral("Resizing %1").arg(index + 1));
    const QString name = QString::fromStdString(FileNamePart(path));
    labelFile_->setText(
        labelFile_->fontMetrics().elidedText(name, Qt::ElideMiddle, labelFile_->width()));
    progressBar_->setRange(0, static_cast<int>(count.value_or(0)));  // 0 to 0: busy
    progressBar_->setValue(static_cast<int>(index));
}

void TFormProgress::CancelBtnClick() {
    cancelled_ = true;
    cancelBtn_->setEnabled(false);
    labelCount_->setText(QStringLiteral("Cancelling after this file..."));
    emit cancelled();
}

void TFormProgress::reject() {
    if (!cancelled_) {
        CancelBtnClick();
    }
}

// ---- What the batch's thread hands to the user-interface thread ------------------------

// The services and the observer the batch's thread sees: each call is made on the
// user-interface thread, the batch waiting for it.
class BatchSession::Relay : public Prompt,
                            public Clipboard,
                            public WindowStyle,
                            public BatchObserver {
  public:
    explicit Relay(BatchSession& session) : session_(session) {}

    Answer AskOkCancel(const std::string& text, const std::string& path) override {
        Answer answer = Answer::Ok;
        session_.OnUserInterfaceThread(
            [&] { answer = MessageBoxPrompt(session_.BoxParent()).AskOkCancel(text, path); });
        return answer;
    }
    void CopyToClipboard(const Bitmap& picture) override {
        session_.OnUserInterfaceThread([&] { session_.clipboard_.CopyToClipboard(picture); });
    }
    bool Available() const override { return session_.clipboard_.Available(); }
    void SetStayOnTop(bool onTop) override {
        session_.OnUserInterfaceThread([&] { session_.windowStyle_.SetStayOnTop(onTop); });
    }
    void Starting(std::size_t index, std::optional<std::size_t> count,
                  const std::string& path) override {
        // Progress is only shown: the batch does not wait for it.
        QMetaObject::invokeMethod(
            &session_, [this, index, count, path] { session_.JobStarting(index, count, path); },
            Qt::QueuedConnection);
    }
    void Failed(const Message& message) override {
        session_.OnUserInterfaceThread([&] { ShowErrorMessage(message); });
    }
    bool CancelRequested() override { return session_.cancelled_; }

  private:
    BatchSession& session_;
};

// ---- The session ----------------------------------------------------------------------

BatchSession::BatchSession(QWidget* owner, Clipboard& clipboard, WindowStyle& windowStyle)
    : owner_(owner), clipboard_(clipboard), windowStyle_(windowStyle) {}

BatchSession::~BatchSession() {
    delete progress_;
}

template <typename Call>
void BatchSession::OnUserInterfaceThread(Call&& call) {
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) {
        std::rethrow_exception(error);
    }
}

QWidget* BatchSession::BoxParent() const {
    return progress_ != nullptr ? static_cast<QWidget*>(progress_) : owner_;
}

void BatchSession::JobStarting(std::size_t index, std::optional<std::size_t> count,
                               const std::string& path) {
    index_ = index;
    count_ = count;
    path_ = path;
    if (progress_ != nullptr) {
        progress_->ShowJob(index, count, path);
    }
    ShowProgressWhenDue();
}

void BatchSession::ShowProgressWhenDue() {
    // The delay is counted in whole milliseconds, as the timer counts it.
    const bool due = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started_) >= kProgressDelay;
    const bool filesLeft = !count_ || index_ + 1 < *count_;
    if (progress_ != nullptr || !due || !filesLeft) {
        return;
    }
    progress_ = new TFormProgress(owner_);
    connect(progress_, &TFormProgress::cancelled, this, [this] { cancelled_ = true; });
    progress_->ShowJob(index_, count_, path_);
    progress_->show();
}

BatchCounts BatchSession::Run(BatchKind kind, const BatchPaths& paths, const Options& options,
                              JpegPixelFormat depth, bool skipUpToDate, bool& abbruch,
                              const BatchSettings& settings) {
    started_ = std::chrono::steady_clock::now();
    index_ = 0;
    count_ = 0;
    cancelled_ = false;
    Relay relay(*this);
    JobServices services{relay, relay, relay, depth};
    services.skipUpToDate = skipUpToDate;
    QTimer progressTimer;
    progressTimer.setSingleShot(true);
    progressTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early
    connect(&progressTimer, &QTimer::timeout, this, [this] { ShowProgressWhenDue(); });
    progressTimer.start(kProgressDelay);

    QEventLoop loop;
    BatchCounts counts;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            counts = RunBatch(kind, paths, options, services, abbruch, settings, relay);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    delete progress_;
    progress_ = nullptr;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return counts;
}

}  // namespace brenvik
