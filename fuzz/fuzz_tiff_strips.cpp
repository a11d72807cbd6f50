// TIFF strip reader: the first image of a file stored plainly in RGB strips, read a few rows
// at a time the way a resize streams it into the resampler; LZW strips go through the
// reader's own decoder first.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "RowReading.h"
#include "TiffClaim.h"
#include "imaging/TiffReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brenvik::SilenceTiffMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    const std::string& path = file.Hold(data, size);
    // The reader allocates a whole strip, up to the whole picture, when it opens the file.
    if (brenvik::fuzz::TiffWorthReading(path)) {
        brenvik::fuzz::ReadLikeAResize<brenvik::TiffRgbStrips>(path);
    }
    return 0;
}
