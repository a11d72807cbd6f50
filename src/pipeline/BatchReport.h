#pragma once

#include <string>

#include "pipeline/Batch.h"
#include "pipeline/Options.h"

namespace brenvik {

// What a finished batch did, in one sentence for a desktop notification: "120 pictures
// resized to 800 × 600 in ~/Pictures", with what was skipped or failed after it. The place
// is the chosen folder, or the one folder the sources share (counts.sourcesFolder; else
// "beside their sources"); the user's home folder is written "~". home: the user's home
// folder ("" when unknown). Pictures for the clipboard replace one another there: of several,
// the sentence says that only the last one is left, and which (onClipboard: its source, ""
// when unknown).
std::string BatchDoneText(const BatchCounts& counts, const Options& options,
                          const std::string& home, const std::string& onClipboard = {});

}  // namespace brenvik
