#include "ui/DisplayedBatch.h"

#include <cstdlib>

#include "pipeline/BatchReport.h"
#include "ui/BatchSession.h"
#include "ui/Notifier.h"
#include "ui/QtHost.h"

namespace brenvik {

BatchCounts RunDisplayedBatch(const BatchPaths& files, const Options& options,
                              const BatchSettings& settings, bool skipUpToDate,
                              std::chrono::milliseconds notifyAfter) {
    QtClipboard clipboard;
    NoWindowStyle windowStyle;
    BatchSession session(nullptr, clipboard, windowStyle);
    bool abbruch = false;
    const BatchCounts counts = session.Run(BatchKind::CommandLine, files, options,
                                           DecodeDepthForScreen(), skipUpToDate, abbruch, settings);
    if (session.Elapsed() > notifyAfter) {
        const char* home = std::getenv("HOME");
        DesktopNotifier::Notify(
            QString::fromStdString(BatchDoneText(counts, options, home != nullptr ? home : "")));
    }
    return counts;
}

}  // namespace brenvik
