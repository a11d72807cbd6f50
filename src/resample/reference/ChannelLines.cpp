#include "resample/reference/ChannelLines.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace brenvik {

namespace {

thread_local std::vector<std::int32_t> RedLine;
thread_local std::vector<std::int32_t> GreenLine;
thread_local std::vector<std::int32_t> BlueLine;

// The weighted sum of one channel line. Weights are in units of 1/256 and at most a few
// hundred in size, channel values 0..255, so sums stay far inside 32 bits for every list
// BuildContributors produces; they are kept as unsigned numbers only so that a sum that
// did overflow would wrap (as signed 32-bit arithmetic on the hardware does) instead of
// being undefined.
struct ChannelSums {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t weight = 0;
};

}  // namespace

void SetChannelLineLength(std::int32_t length) {
    const auto size = static_cast<std::size_t>(length > 0 ? length : 0);
    RedLine.assign(size, 0);
    GreenLine.assign(size, 0);
    BlueLine.assign(size, 0);
}

void ReleaseChannelLines() {
    RedLine = {};
    GreenLine = {};
    BlueLine = {};
}

void GatherChannels(std::int32_t count, std::ptrdiff_t step, const std::uint8_t* first) {
    if (count <= 0) {
        return;
    }
    if (RedLine.size() < static_cast<std::size_t>(count)) {
        SetChannelLineLength(count);
    }
    const std::uint8_t* p = first;
    for (std::int32_t t = 0; t < count; ++t) {
        RedLine[t] = p[2];
        GreenLine[t] = p[1];
        BlueLine[t] = p[0];
        // Not advanced past the last pixel: with a negative step that address would lie
        // before the pixel block.
        if (t + 1 < count) {
            p += step;
        }
    }
}

std::array<std::uint8_t, 3> ApplyContributors(const TContributorEntry& entry) {
    ChannelSums sums;
    for (std::int32_t n = 0; n < entry.N; ++n) {
        const TContributor& contributor = entry.Contributors[n];
        const auto pixel = static_cast<std::size_t>(contributor.Pixel);
        assert(pixel < RedLine.size());
        const auto weight = static_cast<std::uint32_t>(contributor.Weight);
        sums.weight += weight;
        sums.red += weight * static_cast<std::uint32_t>(RedLine[pixel]);
        sums.green += weight * static_cast<std::uint32_t>(GreenLine[pixel]);
        sums.blue += weight * static_cast<std::uint32_t>(BlueLine[pixel]);
    }
    const auto weightSum = static_cast<std::int32_t>(sums.weight);
    return {ChannelValue(sums.blue, weightSum), ChannelValue(sums.green, weightSum),
            ChannelValue(sums.red, weightSum)};
}

}  // namespace brenvik
