#pragma once

#include <optional>
#include <string>

namespace brenvik {

// Paths that come one at a time, read as a batch asks for them (a list of files of any
// length, which is never held whole).
class PathStream {
  public:
    virtual ~PathStream() = default;
    // The next path, or nothing at the end; waits for its source as long as it takes. Throws
    // brenvik::Error when no further path can be read; the stream then ends.
    virtual std::optional<std::string> Next() = 0;
    // Whether Next would answer at once, without waiting for the source (a pipe whose writer
    // has not written the next path yet): a batch reads ahead only what is there.
    virtual bool Ready() { return true; }
};

}  // namespace brenvik
