#pragma once

#include <QLabel>

namespace brenvik {

// A label (text or picture) that opens something when clicked: a press and a release of the
// left button on it. It takes the focus from the keyboard (Tab), shows it with a frame in
// the palette's highlight and opens on Space or Enter; screen readers see a link with a
// press action. A text label is drawn in the palette's link colour, moved toward black or
// white where the theme's link colour does not read on the window.
class TLinkLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    // Opens it, as a click does.
    void Activate() { emit activated(); }

  signals:
    void activated();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool pressed_ = false;  // the left button went down on the label
};

}  // namespace brenvik
