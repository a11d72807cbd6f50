#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QStringList>

namespace brenvik {

// How a picture travels from the program to the clipboard keeper: "BRVK", width and height
// as 32-bit little-endian numbers, then the rows top-down, 3 bytes red, green, blue per
// pixel, without padding.
QByteArray EncodeClipboardPicture(const QImage& picture);
// The picture, or a null image when the bytes are not a complete transfer.
QImage DecodeClipboardPicture(const QByteArray& bytes);

// The picture as the clipboard offers it: Qt's own image type, then "image/<format>" for
// every format Qt writes, PNG first. Qt's X11 clipboard derives these types from an image by
// itself; its Wayland clipboard offers only the types the data lists, so they are listed. On
// both, a type is encoded when another program asks for it.
class PictureMimeData : public QMimeData {
  public:
    explicit PictureMimeData(const QImage& picture);
    QStringList formats() const override;

    // Whether a window of this program had the input focus when the picture was placed.
    bool PlacedWithFocus() const { return placedWithFocus_; }
    // Whether the picture was asked for since: by another program, through the clipboard.
    bool AskedFor() const { return askedFor_; }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

  private:
    QStringList formats_;
    bool placedWithFocus_;
    mutable bool askedFor_ = false;
};

// The clipboard keeper's file name, found beside the running program.
inline constexpr char kClipboardKeeperName[] = "brenvik-clipboard";

}  // namespace brenvik
