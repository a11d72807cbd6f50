#pragma once

#include <QByteArray>
#include <QImage>

namespace brenvik {

// How a picture travels from the program to the clipboard keeper: "BRVK", width and height
// as 32-bit little-endian numbers, then the rows top-down, 3 bytes red, green, blue per
// pixel, without padding.
QByteArray EncodeClipboardPicture(const QImage& picture);
// The picture, or a null image when the bytes are not a complete transfer.
QImage DecodeClipboardPicture(const QByteArray& bytes);

// The clipboard keeper's file name, found beside the running program.
inline constexpr char kClipboardKeeperName[] = "brenvik-clipboard";

}  // namespace brenvik
