#pragma once

#include <string>
#include <vector>

#include "pipeline/ResizeJob.h"

namespace brenvik {

// File attributes as the batches test them: 16 for a directory, plus 1 when the user may
// not write it and 2 when its name begins with "."; -1 when the path cannot be examined.
// Links are followed.
int FileAttributes(const std::string& path);

// A batch of files dropped on the main window. Entries that are plain directories
// (attributes exactly 16) are skipped, and once abbruch is set no further job starts.
// abbruch is cleared when the batch ends, also when an error from a job ends it; the error
// propagates to the caller.
void RunDroppedBatch(const std::vector<std::string>& paths, const Options& options,
                     JobServices& services, bool& abbruch);

// The batch of the program's arguments (argument 0 excluded). Empty arguments are skipped.
// Returns true when every argument produced its output. An error from a job ends the batch
// and propagates to the caller.
bool RunCommandLineBatch(const std::vector<std::string>& arguments, const Options& options,
                         JobServices& services, bool& abbruch);

}  // namespace brenvik
