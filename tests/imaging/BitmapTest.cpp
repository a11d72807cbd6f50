#include "imaging/Bitmap.h"

#include <gtest/gtest.h>

#include "imaging/Error.h"

namespace brenvik {
namespace {

TEST(Bitmap, RowsArePaddedToFourBytes) {
    for (auto [width, stride] : {std::pair{1, 4}, {2, 8}, {3, 12}, {4, 12}}) {
        Bitmap bitmap;
        bitmap.SetSize(width, 2);
        EXPECT_EQ(bitmap.BytesPerRow(), stride) << width;
        EXPECT_EQ(bitmap.RowStride(), -stride);
    }
}

TEST(Bitmap, RowsAreStoredBottomUp) {
    Bitmap bitmap;
    bitmap.SetSize(3, 4);
    EXPECT_EQ(bitmap.RowPointer(3), bitmap.PixelBlock());
    EXPECT_EQ(bitmap.RowPointer(0), bitmap.PixelBlock() + 3 * bitmap.BytesPerRow());
    EXPECT_THROW(bitmap.RowPointer(4), Error);
    EXPECT_THROW(bitmap.RowPointer(-1), Error);
}

}  // namespace
}  // namespace brenvik
