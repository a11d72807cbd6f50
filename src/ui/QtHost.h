#pragma once

#include <QImage>

#include "imaging/JpegImage.h"
#include "pipeline/Batch.h"
#include "pipeline/Host.h"

class QWidget;

namespace brenvik {

// Information box titled "Brenvik" with OK and Cancel; Escape and the close box answer
// Cancel.
class MessageBoxPrompt : public Prompt {
  public:
    explicit MessageBoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    Answer AskOkCancel(const std::string& text, const std::string& path) override;

  private:
    QWidget* parent_;
};

// Shows a batch's errors in the error box, each naming its file.
class ErrorBoxObserver : public BatchObserver {
  public:
    void Failed(const Message& message) override;
};

// Whether the program places its windows and reads their places: not on Wayland, where the
// compositor places every window and tells no program where (Qt reports a window at 0, 0).
bool WindowPlacesKnown();

// The JPEG decode depth for the primary screen: 8 bits on a screen of 8 bits or fewer.
JpegPixelFormat DecodeDepthForScreen();

// The picture of a Bitmap in any pixel format as an RGB image; a null image when the
// Bitmap holds no pixels.
QImage ToQImage(const Bitmap& picture);

// The system clipboard through Qt; the picture is placed as an image other programs can
// paste, in the types of PictureMimeData. When this object goes away while its picture is
// still on an X11 clipboard (which the owning program must keep serving), the picture is
// handed to the clipboard keeper, a small program that serves it until another program
// takes the clipboard over. A Wayland compositor gives the clipboard only to a program with
// input of its own, which the keeper lacks: there, the program that placed the picture
// serves it to the end (OwnsWaylandClipboard).
class QtClipboard : public Clipboard {
  public:
    QtClipboard() = default;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;
    ~QtClipboard() override;

    void CopyToClipboard(const Bitmap& picture) override;

  private:
    QImage placed_;  // the picture this object put on the clipboard
};

// Whether this program's picture is on a Wayland clipboard as far as the program can tell:
// the program must then stay to serve it (ServeClipboardUntilTakenOver), its windows
// closed, once its work is done.
bool OwnsWaylandClipboard();
// Runs the event loop until another program takes the clipboard over; returns at once when
// this program does not own it.
void ServeClipboardUntilTakenOver();

// Starts the clipboard keeper with picture and waits until it owns the clipboard. Returns
// false when the keeper cannot be started or does not take the clipboard.
bool HandClipboardToKeeper(const QImage& picture);

}  // namespace brenvik
