#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "MemoryFile.h"
#include "imaging/Exif.h"
#include "imaging/PictureReader.h"
#include "resample/OrientedStreamResampler.h"

namespace brenvik::fuzz {

// What a resize does with an opened picture: its metadata made ready for an output, and its
// rows decoded into one reused buffer of exactly the promised size (so AddressSanitizer
// catches a row written past it) or, for a picture stored turned, into the resampler that
// turns it upright (to a quarter of its size).
inline void DecodeLikeAResize(PictureReader& reader) {
    const ImageMetadata& metadata = reader.Metadata();
    ExifForOutput(metadata.exif, reader.Width(), reader.Height(), true);
    if (!SmallEnoughToProcess(reader.Width(), reader.Height())) {
        return;
    }
    if (metadata.orientation != 1) {
        const StoredRowLayout layout = RowLayoutOf(metadata.orientation);
        const std::int32_t width = layout.columns ? reader.Height() : reader.Width();
        const std::int32_t height = layout.columns ? reader.Width() : reader.Height();
        OrientedStreamResampler resampler(reader.Width(), reader.Height(), layout,
                                          std::max(width / 4, 1), std::max(height / 4, 1));
        reader.DecodeRows([&](std::size_t) { return resampler.NextRowBuffer(); },
                          [&] { resampler.PushRowBuffer(); });
        resampler.TakeTarget();
        return;
    }
    std::vector<std::uint8_t> row;
    reader.DecodeRows(
        [&](std::size_t rowBytes) {
            row.resize(rowBytes);
            return row.data();
        },
        [] {});
}

}  // namespace brenvik::fuzz
