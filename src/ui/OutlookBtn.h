#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace brenvik {

// Frame style of the flat button.
enum class BStyle : unsigned char { bsNone = 0, bsNormal = 1, bsMSOffice = 2, bsOutlook = 3 };

// A flat push button without a background of its own: a picture with one see-through
// colour (its bottom-left pixel; white for a monochrome picture), an optional caption
// below it, an optional one-pixel 3-D frame, and a one-pixel shift while pressed. It takes
// the focus from the keyboard (Tab), shows it with a frame in the palette's highlight, and
// acts on Space (pushed while held) and Enter; screen readers see a button named after its
// accessible name or caption, with a press action. A picture may carry a device pixel
// ratio (a 34 x 34 picture of ratio 2 for a 17 x 17 one): it is placed by its size in
// device-independent pixels.
class TOutlookBtn : public QWidget {
    Q_OBJECT
  public:
    explicit TOutlookBtn(QWidget* parent = nullptr);

    const QImage& Bitmap() const { return fBitmap_; }
    void SetBitmap(const QImage& picture);  // always repaints
    bool Checked() const { return fChecked_; }
    void SetChecked(bool checked);  // repaints only on a change
    BStyle Style() const { return fStyle_; }
    void SetStyle(BStyle style);  // repaints only on a change
    QString Caption() const { return fCaption_; }
    void SetCaption(const QString& caption);  // repaints only on a change

    // Draws image with its top-left corner at (x, y), leaving every pixel of the colour
    // transparent unpainted.
    static void DrawTransparentBitmap(QPainter& painter, const QImage& image, int x, int y,
                                      QRgb transparent);
    // The see-through colour of a picture: its bottom-left pixel, white when monochrome.
    static QRgb TransparentColor(const QImage& picture);

    // Acts as a click does, from the keyboard or a screen reader: mouseDown, then clicked.
    void Press();

    // The picture's size in device-independent pixels.
    QSize BitmapSize() const;

    // True between a left-button press on the button and its release.
    bool Pushed() const { return pushed_; }
    // How often the button asked to be repainted; lets callers check the repaint rules.
    int RepaintRequests() const { return repaintRequests_; }

  signals:
    void clicked();
    // Every left-button press, the second press of a double-click included.
    void mouseDown();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QImage fBitmap_;
    bool fMouseOver_ = false;
    bool pushed_ = false;
    BStyle fStyle_ = BStyle::bsNormal;
    QRect bRect_;
    bool fChecked_ = false;
    QString fCaption_;
    bool pressRecorded_ = false;  // a press that may still become a click
    bool spaceHeld_ = false;      // Space went down on the button and has not come up
    int mnemonicId_ = 0;          // the caption's Alt+letter shortcut, 0 when none
    int repaintRequests_ = 0;

    void Repaint();
    bool HoverStyle() const {
        return fStyle_ == BStyle::bsMSOffice || fStyle_ == BStyle::bsOutlook;
    }
};

}  // namespace brenvik
