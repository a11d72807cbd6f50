#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "pipeline/Batch.h"
#include "pipeline/Options.h"

namespace brenvik {

// A command-line batch that ran longer than this, with no window showing it at work, ends with
// a desktop notification of what was done.
inline constexpr std::chrono::milliseconds kNotifyAfter{3000};

// The command-line batch of a run with a display (a drop on the desktop launcher or the menu
// entry): message boxes and the progress window, but no main window. The batch's worker
// reports to the application's event loop, which runs until the batch has ended; after a
// batch longer than notifyAfter, a desktop notification (where a notification service runs).
// appName names the resizer in the progress window and the notification.
BatchCounts RunDisplayedBatch(const std::string& appName, const BatchPaths& files,
                              const Options& options, const BatchSettings& settings,
                              bool skipUpToDate,
                              std::chrono::milliseconds notifyAfter = kNotifyAfter);

}  // namespace brenvik
