/*
 * Packs a picture into a self-describing byte block, unpacks and checks such a block, and offers a
 * picture under a list of MIME types. Encoding and decoding must agree on header size, byte order
 * and row layout. The MIME object also records whether its data has been requested.
 */
#include "ui/ClipboardTransfer.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <cstdint>
#include <cstring>

namespace brenvik {

namespace {

constexpr char kMagic[4] = {'B', 'R', 'V', 'K'};
constexpr qsizetype kHeaderBytes = 12;
// The same bound the program's own pixel blocks have.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

// Lowest byte first: 300 (0x12C) is appended as 2C 01 00 00.
void PutUint32(QByteArray& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Starts at the highest byte, so 2C 01 00 00 gives 300 again; the caller makes sure four bytes
// exist at the offset.
std::uint32_t GetUint32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

}  // namespace

PictureMimeData::PictureMimeData(const QImage& picture)
    : placedWithFocus_(QGuiApplication::focusWindow() != nullptr) {
    setImageData(picture);
    formats_ = {QStringLiteral("application/x-qt-image"), QStringLiteral("image/png")};
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString type = QLatin1String("image/") + QString::fromLatin1(format.toLower());
        // PNG is already listed, and Qt names it among its writable formats too.
        if (!formats_.contains(type)) {
            formats_.append(type);
        }
    }
}

QStringList PictureMimeData::formats() const {
    return formats_;
}

QVariant PictureMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    askedFor_ = true;
    return QMimeData::retrieveData(mimeType, type);
}

QByteArray EncodeClipboardPicture(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes(kMagic, sizeof kMagic);
    PutUint32(bytes, static_cast<std::uint32_t>(rgb.width()));
    PutUint32(bytes, static_cast<std::uint32_t>(rgb.height()));
    const qsizetype rowBytes = static_cast<qsizetype>(rgb.width()) * 3;
    bytes.reserve(kHeaderBytes + rowBytes * rgb.height());
    // Rows are copied singly because QImage pads each scan line to a multiple of 4 bytes: a row 2
    // pixels wide holds 6 bytes of picture in 8.
    for (int y = 0; y < rgb.height(); ++y) {
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rowBytes);
    }
    return bytes;
}

QImage DecodeClipboardPicture(const QByteArray& bytes) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.constData(), kMagic, 4) != 0) {
        return {};
    }
    const std::uint32_t width = GetUint32(bytes, 4);
    const std::uint32_t height = GetUint32(bytes, 8);
    const std::uint64_t pixelBytes = std::uint64_t{width} * height * 3;
    // A 2 x 2 picture needs exactly 12 bytes after the header; a shorter or longer block is
    // refused. With both sides within int range the 64-bit product cannot wrap.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        pixelBytes > kMaxPixelBytes ||
        static_cast<std::uint64_t>(bytes.size() - kHeaderBytes) != pixelBytes) {
        return {};
    }
    QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
    // QImage is null when its memory could not be allocated.
    if (picture.isNull()) {
        return {};
    }
    const qsizetype rowBytes = static_cast<qsizetype>(width) * 3;
    for (int y = 0; y < picture.height(); ++y) {
        std::memcpy(picture.scanLine(y), bytes.constData() + kHeaderBytes + rowBytes * y,
                    static_cast<std::size_t>(rowBytes));
    }
    return picture;
}

}  // namespace brenvik
