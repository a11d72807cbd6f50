/*
 * Runs a command-line batch to its end behind a call that looks synchronous. The session works
 * while a local event loop spins here, and its finished signal both stores the result and ends
 * that loop. An error that ended the batch is rethrown to the caller; otherwise a long run is
 * announced and the counts are returned.
 */
#include "ui/DisplayedBatch.h"

#include <QApplication>
#include <cstdlib>

#include "pipeline/BatchReport.h"
#include "ui/Application.h"
#include "ui/BatchSession.h"
#include "ui/Notifier.h"
#include "ui/QtHost.h"

namespace brenvik {

BatchCounts RunDisplayedBatch(const std::string& appName, const BatchPaths& files,
                              const Options& options, const BatchSettings& settings,
                              bool skipUpToDate, std::chrono::milliseconds notifyAfter) {
    QtClipboard clipboard;
    NoWindowStyle windowStyle;
    BatchSession session(nullptr, clipboard, windowStyle, appName);
    BatchEnd end;
    // Connected before Start, so the end cannot be missed; end outlives the session's use of it
    // within this function.
    QObject::connect(&session, &BatchSession::finished, [&end](const BatchEnd& ended) {
        end = ended;
        QCoreApplication::quit();
    });
    // The batch's boxes and progress window are the only windows: closing one must not end
    // the event loop before the batch has.
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    BatchRequest request;
    request.kind = BatchKind::CommandLine;
    request.paths = files.given;
    request.listed = files.stream;
    request.options = options;
    request.depth = DecodeDepthForScreen();
    request.skipUpToDate = skipUpToDate;
    request.settings = settings;
    session.Start(std::move(request));
    QCoreApplication::exec();
    // Restored before the rethrow below, so a failed batch leaves the application's setting as it
    // was too.
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    if (end.failure) {
        std::rethrow_exception(end.failure);
    }
    // Strictly longer: at a limit of 3000 ms, a batch of exactly 3000 ms stays silent.
    if (end.elapsed > notifyAfter) {
        const char* home = std::getenv("HOME");
        DesktopNotifier::Notify(
            ResizerTitle(appName),
            QString::fromStdString(
                BatchDoneText(end.counts, options, home != nullptr ? home : "", end.onClipboard)));
    }
    return end.counts;
}

}  // namespace brenvik
