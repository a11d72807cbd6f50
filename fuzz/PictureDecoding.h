#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "MemoryFile.h"
#include "imaging/Exif.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"

namespace brenvik::fuzz {

// What a resize does with an opened picture: its metadata made ready for an output, and its
// rows decoded into one reused buffer of exactly the promised size (so AddressSanitizer
// catches a row written past it) or, for a small picture, turned upright by its orientation.
inline void DecodeLikeAResize(PictureReader& reader) {
    const ImageMetadata& metadata = reader.Metadata();
    ExifForOutput(metadata.exif, reader.Width(), reader.Height(), true);
    if (!SmallEnoughToProcess(reader.Width(), reader.Height())) {
        return;
    }
    if (metadata.orientation != 1) {
        OrientedRowSink sink(reader.Width(), reader.Height(), metadata.orientation);
        reader.DecodeRows([&](std::size_t) { return sink.NextRow(); }, [&] { sink.RowDone(); });
        sink.TakeUpright();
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
