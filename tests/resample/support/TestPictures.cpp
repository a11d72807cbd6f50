/*
 * Builds small pictures for the resampling tests and reads their pixels back as plain vectors.
 * Writing and reading both go through RowPointer, so row 0 is the top row and pad bytes are
 * neither filled nor returned.
 */
#include "resample/support/TestPictures.h"

#include <stdexcept>

namespace brenvik::testing {

Bitmap RandomPicture(std::int32_t width, std::int32_t height, std::mt19937& random,
                     PixelFormat format) {
    Bitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(width, height);
    const int bytesPerPixel = format == PixelFormat::Rgb32 ? 4 : 3;
    // Draws int because the standard does not allow this distribution for byte types.
    std::uniform_int_distribution<int> byte(0, 255);
    // The Empty test covers a width of 0 with a positive height, where there are no rows to fill.
    for (std::int32_t y = 0; y < height && !picture.Empty(); ++y) {
        std::uint8_t* row = picture.RowPointer(y);
        for (std::int32_t i = 0; i < width * bytesPerPixel; ++i) {
            row[i] = static_cast<std::uint8_t>(byte(random));
        }
    }
    return picture;
}

Bitmap PictureFromRows(const std::vector<std::vector<std::uint8_t>>& rows) {
    Bitmap picture;
    picture.SetPixelFormat(PixelFormat::Rgb24);
    const auto width = static_cast<std::int32_t>(rows.empty() ? 0 : rows[0].size() / 3);
    picture.SetSize(width, static_cast<std::int32_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // Also refuses a first row that is not whole triples: 7 bytes give width 2, and 7 is not
        // 6.
        if (rows[y].size() != static_cast<std::size_t>(width) * 3) {
            throw std::invalid_argument("PictureFromRows: rows of different lengths");
        }
        std::uint8_t* row = picture.RowPointer(static_cast<std::int32_t>(y));
        for (std::size_t i = 0; i < rows[y].size(); ++i) {
            row[i] = rows[y][i];
        }
    }
    return picture;
}

std::vector<std::uint8_t> RowBytes(const Bitmap& picture, std::int32_t row) {
    const std::uint8_t* bytes = picture.RowPointer(row);
    return std::vector<std::uint8_t>(bytes, bytes + 3 * static_cast<std::size_t>(picture.Width()));
}

std::vector<int> ChannelOfRow(const Bitmap& picture, std::int32_t row, int channel) {
    const std::uint8_t* bytes = picture.RowPointer(row);
    std::vector<int> values;
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
        // Stored as int so that failures print numbers instead of characters.
        values.push_back(bytes[3 * x + channel]);
    }
    return values;
}

}  // namespace brenvik::testing
