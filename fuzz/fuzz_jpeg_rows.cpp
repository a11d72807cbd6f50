// JPEG rows decoded straight into the resampler, the way a resize to a smaller or modest
// target reads a JPEG file: the rows resampled as they come, on the decoding thread or
// beside it, and for a JPEG target encoded row by row as well.
//
// Each input is resampled to two targets chosen by its last byte: a JPEG file's first byte
// is always 0xFF, while libjpeg ignores whatever follows the end of the picture, so the
// fuzzer can vary the last byte without changing the picture. Bits 0-2 and 3-5 pick the two
// sizes; bit 6 says whether the first target is encoded as a JPEG file, bit 7 whether its
// rows are filtered on a second thread, and the second target takes the other choices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "MemoryFile.h"
#include "base/Error.h"
#include "imaging/JpegImage.h"
#include "pipeline/JobPlan.h"
#include "pipeline/Options.h"
#include "pipeline/StreamedSource.h"
#include "pipeline/TargetSize.h"

namespace {

struct Size {
    std::int32_t width;
    std::int32_t height;
    bool percent;
};

// Shrinking and enlarging, sides given and derived from the aspect, pixels and percent.
constexpr std::array<Size, 8> kSizes = {{
    {1, 1, false},
    {7, 5, false},
    {64, 0, false},
    {0, 48, false},
    {40, 120, false},
    {300, 200, false},
    {50, 50, true},
    {150, 0, true},
}};

// Sources and targets beyond a megapixel would only spend the fuzzer's time on resampling:
// the filtering paths are the same for every size, and under the sanitizers and coverage
// instrumentation a picture of the whole-file targets' largest size (SmallEnoughToProcess)
// takes about a quarter of a second an input.
constexpr std::int64_t kLargestSource = std::int64_t{1} << 20;
constexpr std::int64_t kLargestTarget = std::int64_t{1} << 20;

bool SmallTarget(std::int32_t sourceWidth, std::int32_t sourceHeight, const Size& size) {
    try {
        const brenvik::TargetSize target = brenvik::ComputeTargetSize(
            sourceWidth, sourceHeight, size.width, size.height, size.percent);
        return std::int64_t{target.width} * target.height <= kLargestTarget;
    } catch (const brenvik::Error&) {
        return true;  // the plan has no size then, and nothing is decoded
    }
}

void Resample(const std::string& path, const Size& size, bool encode, bool aside) {
    brenvik::Options options;
    options.percent = size.percent;
    options.pixel = !size.percent;
    options.outputJpg = encode;
    options.outputBmp = !encode;
    try {
        brenvik::TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        const brenvik::JobPlan plan =
            brenvik::PlanJob(path, brenvik::StoredSize(jpeg), size.width, size.height, options);
        brenvik::DecodeLoadedResampled(jpeg, brenvik::ResampleTargetFor(plan, options), aside);
    } catch (const brenvik::Error&) {
        // A refusal in the program's words is the expected outcome of a damaged file.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    if (size == 0) {
        return 0;
    }
    const std::string& path = file.Hold(data, size);
    std::int32_t width = 0;
    std::int32_t height = 0;
    try {
        brenvik::TJPEGImage probe;
        probe.LoadFromFile(path);
        width = probe.Width();
        height = probe.Height();
    } catch (const brenvik::Error&) {
        return 0;  // Resample would fail as it loads
    }
    // Row by row, a picture of any claimed size is decoded whole, however little of it the
    // file holds, and every source pixel goes through the instrumented resampler.
    if (std::int64_t{width} * height > kLargestSource) {
        return 0;
    }
    const std::uint8_t knob = data[size - 1];
    const Size& first = kSizes[knob & 7];
    const Size& second = kSizes[(knob >> 3) & 7];
    const bool encode = (knob & 0x40) != 0;
    const bool aside = (knob & 0x80) != 0;
    if (SmallTarget(width, height, first)) {
        Resample(path, first, encode, aside);
    }
    if (SmallTarget(width, height, second)) {
        Resample(path, second, !encode, !aside);
    }
    return 0;
}
