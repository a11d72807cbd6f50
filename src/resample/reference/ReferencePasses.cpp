#include "resample/reference/ReferencePasses.h"

#include <array>
#include <stdexcept>

#include "resample/Contributors.h"
#include "resample/reference/ChannelLines.h"

namespace brenvik {

namespace {

// The channel lines belong to the thread, not to the call; they are emptied when a
// resample ends, also when an error leaves it.
struct ChannelLinesReleaser {
    ChannelLinesReleaser() = default;
    ChannelLinesReleaser(const ChannelLinesReleaser&) = delete;
    ChannelLinesReleaser& operator=(const ChannelLinesReleaser&) = delete;
    ~ChannelLinesReleaser() { ReleaseChannelLines(); }
};

void StorePixel(std::uint8_t* to, const std::array<std::uint8_t, 3>& bgr) {
    to[0] = bgr[0];
    to[1] = bgr[1];
    to[2] = bgr[2];
}

// Every row of source filtered to the width of intermediate; the rows keep their order.
void HorizontalPass(const Bitmap& source, const TContributorList& list, Bitmap& intermediate) {
    const std::int32_t sourceWidth = source.Width();
    const std::int32_t targetWidth = intermediate.Width();
    for (std::int32_t k = 0; k < source.Height(); ++k) {
        GatherChannels(sourceWidth, 3, source.RowPointer(k));
        std::uint8_t* row = intermediate.RowPointer(k);
        for (std::int32_t i = 0; i < targetWidth; ++i) {
            StorePixel(row + 3 * static_cast<std::ptrdiff_t>(i), ApplyContributors(list[i]));
        }
    }
}

// Every column of intermediate filtered to the height of target. A column is collected
// from the top row down by stepping through the row layout, which also serves pictures of
// a single row.
void VerticalPass(const Bitmap& intermediate, const TContributorList& list, Bitmap& target) {
    const std::int32_t sourceHeight = intermediate.Height();
    const std::int32_t targetHeight = target.Height();
    const std::uint8_t* topRow = intermediate.RowPointer(0);
    for (std::int32_t x = 0; x < intermediate.Width(); ++x) {
        const std::ptrdiff_t offset = 3 * static_cast<std::ptrdiff_t>(x);
        GatherChannels(sourceHeight, intermediate.RowStride(), topRow + offset);
        for (std::int32_t y = 0; y < targetHeight; ++y) {
            StorePixel(target.RowPointer(y) + offset, ApplyContributors(list[y]));
        }
    }
}

}  // namespace

void ReferenceResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target,
                              float radius) {
    const std::int32_t sourceWidth = source.Width();
    const std::int32_t sourceHeight = source.Height();
    const std::int32_t targetWidth = target.Width();
    const std::int32_t targetHeight = target.Height();
    if (sourceWidth == 0 || sourceHeight == 0 || targetWidth == 0 || targetHeight == 0) {
        return;
    }
    if (source.Format() != PixelFormat::Rgb24 || target.Format() != PixelFormat::Rgb24) {
        throw std::invalid_argument("ReferenceResampleTwoPass: source and target must be Rgb24");
    }
    ChannelLinesReleaser releaseLines;

    Bitmap intermediate;
    intermediate.SetPixelFormat(PixelFormat::Rgb24);
    intermediate.SetSize(targetWidth, sourceHeight);

    {
        const TContributorList horizontal = BuildContributors(
            sourceWidth, targetWidth, AxisScale(sourceWidth, targetWidth), kernel, radius);
        SetChannelLineLength(sourceWidth);
        HorizontalPass(source, horizontal, intermediate);
    }
    const TContributorList vertical = BuildContributors(
        sourceHeight, targetHeight, AxisScale(sourceHeight, targetHeight), kernel, radius);
    SetChannelLineLength(sourceHeight);
    VerticalPass(intermediate, vertical, target);
}

}  // namespace brenvik
