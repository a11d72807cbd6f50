// Paints the help page's animation (quick1.gif) and the About box logo (logo.bmp).
//
//   help-animation <resources folder>
//
// writes <resources>/help/quick1.gif and <resources>/about/logo.bmp (with logo@2x.bmp at
// twice the pixels, and logo-dark.bmp and logo-dark@2x.bmp for dark themes). The animation shows a
// file manager in which three photos are selected and dragged onto the Brenvik launcher
// on the desktop; after the drop their resized copies appear beside them.

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "GifWriter.h"

namespace {

constexpr int kWidth = 384;
constexpr int kHeight = 192;
// Frames 0 to 30 at 0.2 seconds each make a loop of 6.2 seconds. SceneAt divides them into phases
// by fixed frame numbers, so a change here needs a change there. Nothing moves after frame 28,
// which leaves a short rest before the loop starts again.
constexpr int kFrameCount = 31;
constexpr int kDelayCs = 20;

const QColor kDesktop(0x2E, 0x6A, 0x8E);
const QColor kTitleBar(0x3B, 0x5B, 0x8C);
const QColor kSelection(0x33, 0x74, 0xD0);
const QColor kChrome(0xEC, 0xEC, 0xEA);
const QColor kText(0x20, 0x20, 0x20);

// Where the file manager and its parts lie.
const QRect kWindow(8, 8, 236, 176);
// Lies one pixel inside the window at the left and right. It ends at y = 168 and the window at y =
// 183, and the rows between them become the status bar.
const QRect kContent(9, 45, 234, 124);
const QPoint kLauncher(314, 64);  // centre of the launcher icon
// Three columns of 74 starting at x = 15 end at x = 236, still inside the content area, which ends
// at 242.
constexpr int kCellWidth = 74;
constexpr int kCellLeft = 15;
constexpr int kRow1Top = 52;
constexpr int kRow2Top = 106;

// Sizes are in pixels, not points, so the text fits the fixed layout whatever resolution the
// platform reports.
QFont UiFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

enum class Cursor { Arrow, Drag, Busy };

// Everything that changes from frame to frame.
struct Scene {
    // The tip of the arrow in frame pixels. The drag ghost and the badges beside the arrow are
    // placed relative to it.
    QPointF pointer;
    Cursor cursor = Cursor::Arrow;
    QRect band;             // rubber band while selecting, empty otherwise
    bool selected[3] = {};  // originals highlighted
    bool dragging = false;  // ghost of the three photos follows the pointer
    bool launcherHot = false;
    bool launching = false;
    int resizedShown = 0;  // resized copies visible, 0..3
};

// Gives a at t = 0 and b at t = 1; t is not limited, so callers keep it within that range.
QPointF Lerp(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}

// Starts and ends with zero speed: 0 gives 0, 0.25 gives about 0.16, 0.5 gives 0.5 and 1 gives 1.
double EaseInOut(double t) {
    return t * t * (3 - 2 * t);
}

// The card of a photo, centred across its cell. Row 0 holds the originals and row 1 the smaller
// copies: column 1 starts at x = 89, so its original lies at x = 103 with 46 pixels and its copy
// at x = 109 with 34.
QRect ThumbRect(int column, int row) {
    const int cellX = kCellLeft + column * kCellWidth;
    if (row == 0) {
        return QRect(cellX + (kCellWidth - 46) / 2, kRow1Top, 46, 34);
    }
    return QRect(cellX + (kCellWidth - 34) / 2, kRow2Top + 4, 34, 26);
}

// The area of a photo with its label, 4 pixels narrower than the column at each side. It decides
// what the rubber band touches and where labels are centred.
QRect CellRect(int column, int row) {
    const int cellX = kCellLeft + column * kCellWidth;
    return row == 0 ? QRect(cellX + 4, kRow1Top - 2, kCellWidth - 8, 52)
                    : QRect(cellX + 4, kRow2Top, kCellWidth - 8, 60);
}

// Works out a scene from the frame number alone, with nothing carried over from the frame before.
// Each phase therefore has to start at the point where the previous one ended, and has to set the
// selection again.
Scene SceneAt(int frame) {
    Scene s;
    const QPointF rest(206, 150);
    const QPointF bandStart(18, 48);
    const QPointF bandEnd(236, 98);
    // The middle photo's centre is (125, 68), so the pointer presses at (127, 72), slightly off
    // centre.
    const QPointF grab = ThumbRect(1, 0).center() + QPointF(2, 4);
    const QPointF drop = kLauncher + QPointF(-2, -6);

    if (frame <= 2) {  // the pointer travels to where the selection starts
        s.pointer = Lerp(rest, bandStart, EaseInOut(frame / 2.0));
    } else if (frame <= 6) {  // rubber-band selection over the three photos
        // Runs at an even speed, from a quarter of the way at frame 3 to the end at frame 6.
        const double t = (frame - 2) / 4.0;
        s.pointer = Lerp(bandStart, bandEnd, t);
        s.band = QRectF(bandStart, s.pointer).normalized().toRect();
        for (int i = 0; i < 3; ++i) {
            // Cells are narrowed by 8 pixels at each side, so a photo lights up only once the band
            // has clearly reached it. The pointer's x is 72.5 at frame 3, 127 at frame 4 and 181.5
            // at frame 5, while the narrowed cells start at 27, 101 and 175: one, two, then three
            // photos are selected.
            s.selected[i] = s.band.intersects(CellRect(i, 0).adjusted(8, 0, -8, 0));
        }
    } else if (frame <= 8) {  // band released; the pointer moves onto a photo and presses
        for (bool& sel : s.selected)
            sel = true;
        s.pointer = Lerp(bandEnd, grab, EaseInOut((frame - 6) / 2.0));
    } else if (frame <= 18) {  // dragging to the launcher along a slight arc
        for (bool& sel : s.selected)
            sel = true;
        // The drop point is reached at frame 16, and the limit of 1.0 holds the pointer there for
        // frames 17 and 18 while the launcher is lit.
        const double t = EaseInOut(std::min(1.0, (frame - 8) / 8.0));
        QPointF p = Lerp(grab, drop, t);
        // Half a sine wave lifts the path by up to 26 pixels in the middle (y grows downwards) and
        // adds nothing at its ends, so it still runs from grab to drop.
        p.ry() -= 26 * std::sin(t * M_PI);
        s.pointer = p;
        s.dragging = true;
        s.cursor = Cursor::Drag;
        s.launcherHot = frame >= 16;
    } else {  // dropped: Brenvik runs and the resized copies appear one after another
        for (bool& sel : s.selected)
            sel = true;
        s.pointer = drop;
        s.launching = frame <= 22;
        s.cursor = frame <= 23 ? Cursor::Busy : Cursor::Arrow;
        // No copies at frames 19 and 20, then one at 21, two at 22 and three from 23 on.
        s.resizedShown = std::clamp(frame - 20, 0, 3);
        if (frame >= 25) {
            // The pointer waits on the launcher through frame 25, then moves into the gap between
            // window and launcher, arriving at frame 28.
            s.pointer = Lerp(drop, QPointF(262, 104), EaseInOut(std::min(1.0, (frame - 25) / 3.0)));
        }
    }
    return s;
}

// A small landscape photo; variant picks the subject.
void PaintPhoto(QPainter& p, const QRect& r, int variant) {
    // The caller's pen, brush and clipping come back at the end. The clip is needed because the
    // mountains reach 2 pixels past the sides of the photo.
    p.save();
    p.setClipRect(r);
    const QColor skies[] = {QColor(0x7E, 0xC4, 0xF0), QColor(0xF3, 0xB0, 0x6A),
                            QColor(0x9F, 0xD3, 0xF5)};
    // variant indexes this array, so it must be 0, 1 or 2.
    p.fillRect(r, skies[variant]);
    p.setPen(Qt::NoPen);
    // Shapes are placed by fractions of the rectangle, so one drawing serves the 42 x 30 photo in
    // the file manager as well as the 13 x 10 one in the launcher icon. Only the overhang of the
    // mountains is in fixed pixels.
    const double w = r.width();
    const double h = r.height();
    const QPointF o = r.topLeft();
    if (variant == 0) {  // beach: sun, sea and sand
        p.setBrush(QColor(0xFF, 0xE0, 0x4A));
        p.drawEllipse(QPointF(o.x() + w * 0.75, o.y() + h * 0.28), h * 0.14, h * 0.14);
        p.fillRect(QRectF(o.x(), o.y() + h * 0.55, w, h * 0.2), QColor(0x1F, 0x7F, 0xC8));
        p.fillRect(QRectF(o.x(), o.y() + h * 0.75, w, h * 0.25), QColor(0xF1, 0xD6, 0x92));
    } else if (variant == 1) {  // mountains at dusk
        p.setBrush(QColor(0xFF, 0xF1, 0xB5));
        p.drawEllipse(QPointF(o.x() + w * 0.3, o.y() + h * 0.45), h * 0.12, h * 0.12);
        p.setBrush(QColor(0x6A, 0x4C, 0x7E));
        p.drawPolygon(
            QPolygonF({QPointF(o.x() - 2, o.y() + h), QPointF(o.x() + w * 0.45, o.y() + h * 0.3),
                       QPointF(o.x() + w * 0.8, o.y() + h)}));
        p.setBrush(QColor(0x4A, 0x34, 0x62));
        p.drawPolygon(QPolygonF({QPointF(o.x() + w * 0.35, o.y() + h),
                                 QPointF(o.x() + w * 0.75, o.y() + h * 0.42),
                                 QPointF(o.x() + w + 2, o.y() + h)}));
    } else {  // meadow with a tree
        p.fillRect(QRectF(o.x(), o.y() + h * 0.65, w, h * 0.35), QColor(0x5C, 0xB8, 0x4A));
        p.fillRect(QRectF(o.x() + w * 0.3, o.y() + h * 0.45, w * 0.06, h * 0.25),
                   QColor(0x7A, 0x4E, 0x2A));
        p.setBrush(QColor(0x2F, 0x8A, 0x3A));
        p.drawEllipse(QPointF(o.x() + w * 0.33, o.y() + h * 0.38), w * 0.16, h * 0.22);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF));
        p.drawEllipse(QPointF(o.x() + w * 0.72, o.y() + h * 0.25), w * 0.12, h * 0.08);
    }
    p.restore();
}

void PaintThumb(QPainter& p, const QRect& r, int variant, bool selected) {
    // From back to front: a shadow one pixel off, the white card, then the photo inset by 2 pixels
    // so that the card shows as a border.
    p.fillRect(r.translated(1, 1), QColor(0, 0, 0, 60));
    p.fillRect(r, Qt::white);
    PaintPhoto(p, r.adjusted(2, 2, -2, -2), variant);
    if (selected) {
        // Partly transparent, so the photo stays visible under the selection colour.
        p.fillRect(r, QColor(kSelection.red(), kSelection.green(), kSelection.blue(), 90));
        p.setPen(kSelection);
        p.setBrush(Qt::NoBrush);
        // drawRect puts its right and bottom lines at left + width and top + height, one past the
        // rectangle's last pixel, hence 1 on those sides against 2 on the others.
        p.drawRect(r.adjusted(-2, -2, 1, 1));
    }
}

// Draws the lines below one another from top, each centred on the cell in a box as wide as its own
// text, so the highlight of a selected label follows the text and not the cell.
void PaintLabel(QPainter& p, const QRect& cell, int top, const QStringList& lines, bool selected) {
    p.setFont(UiFont(9));
    const QFontMetrics metrics(p.font());
    int y = top;
    for (const QString& line : lines) {
        const int w = metrics.horizontalAdvance(line) + 4;
        const QRect box(cell.center().x() - w / 2, y, w, metrics.height());
        if (selected) {
            p.fillRect(box, kSelection);
        }
        p.setPen(selected ? Qt::white : kText);
        p.drawText(box, Qt::AlignCenter, line);
        y += metrics.height();
    }
}

// Paints from back to front: shadow, frame, content, photos, rubber band, status bar and outline.
// The order matters, since the content area covers what lies under it and the band has to tint the
// photos. Apart from the photos, labels, band and status text, the picture is the same in each
// frame.
void PaintFileManager(QPainter& p, const Scene& s) {
    // frame, title bar
    p.fillRect(kWindow.translated(3, 3), QColor(0, 0, 0, 70));
    p.fillRect(kWindow, kChrome);
    QLinearGradient title(0, kWindow.top(), 0, kWindow.top() + 18);
    title.setColorAt(0, kTitleBar.lighter(125));
    title.setColorAt(1, kTitleBar);
    p.fillRect(QRect(kWindow.left(), kWindow.top(), kWindow.width(), 18), title);
    p.setPen(Qt::white);
    p.setFont(UiFont(10, true));
    p.drawText(QRect(kWindow.left() + 22, kWindow.top(), 120, 18), Qt::AlignVCenter, "Pictures");
    // folder glyph in the title
    p.fillRect(QRect(kWindow.left() + 6, kWindow.top() + 5, 12, 9), QColor(0xF5, 0xC5, 0x42));
    p.fillRect(QRect(kWindow.left() + 6, kWindow.top() + 4, 5, 2), QColor(0xF5, 0xC5, 0x42));
    // window buttons
    const int bx = kWindow.right() - 44;
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(bx + 2, kWindow.top() + 12, bx + 9, kWindow.top() + 12);
    p.drawRect(QRectF(bx + 16, kWindow.top() + 5.5, 7, 7));
    p.drawLine(QPointF(bx + 30, kWindow.top() + 5.5), QPointF(bx + 37, kWindow.top() + 12.5));
    p.drawLine(QPointF(bx + 37, kWindow.top() + 5.5), QPointF(bx + 30, kWindow.top() + 12.5));
    // address bar
    const QRect address(kWindow.left() + 6, kWindow.top() + 21, kWindow.width() - 12, 14);
    p.setPen(QColor(0xA8, 0xA8, 0xA8));
    p.setBrush(Qt::white);
    p.drawRect(address.adjusted(0, 0, -1, -1));
    p.setPen(kText);
    p.setFont(UiFont(9));
    p.drawText(address.adjusted(5, 0, 0, 0), Qt::AlignVCenter, "/home/ana/Pictures");
    // content
    p.fillRect(kContent, Qt::white);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    // The line sits one pixel above the content area, so filling that area does not cover it.
    p.drawLine(kContent.topLeft() - QPoint(0, 1), kContent.topRight() - QPoint(0, 1));

    static const char* originals[] = {"Img_001.JPG", "Img_002.JPG", "Img_003.JPG"};
    for (int i = 0; i < 3; ++i) {
        PaintThumb(p, ThumbRect(i, 0), i, s.selected[i]);
        PaintLabel(p, CellRect(i, 0), kRow1Top + 38, {originals[i]}, s.selected[i]);
    }
    // Copies appear from left to right and are not highlighted, as the selection stays on the
    // originals.
    for (int i = 0; i < s.resizedShown; ++i) {
        PaintThumb(p, ThumbRect(i, 1), i, false);
        PaintLabel(p, CellRect(i, 1), kRow2Top + 33,
                   {QString("Img_00%1_").arg(i + 1), "640x480.jpg"}, false);
    }
    // Outside the selecting phase the band keeps its default value, an empty rectangle, and
    // nothing is drawn.
    if (!s.band.isEmpty()) {
        p.setPen(kSelection);
        p.setBrush(QColor(kSelection.red(), kSelection.green(), kSelection.blue(), 50));
        p.drawRect(s.band);
    }
    // status bar
    const QRect status(kWindow.left() + 1, kContent.bottom() + 1, kWindow.width() - 2,
                       kWindow.bottom() - kContent.bottom() - 1);
    p.fillRect(status, kChrome);
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.setFont(UiFont(9));
    // Each flag counts as 0 or 1, so the sum is the number of selected photos.
    const int selectedCount = s.selected[0] + s.selected[1] + s.selected[2];
    // The three originals plus the copies shown so far: the text goes from "3 items, 3 selected"
    // to "6 items, 3 selected" after the drop.
    QString text = QString("%1 items").arg(3 + s.resizedShown);
    if (selectedCount > 0) {
        text += QString(", %1 selected").arg(selectedCount);
    }
    p.drawText(status.adjusted(6, 0, 0, 0), Qt::AlignVCenter, text);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(Qt::NoBrush);
    // Drawn last, so the fills before it cannot cover the window's outline.
    p.drawRect(kWindow.adjusted(0, 0, -1, -1));
}

// The Brenvik launcher: a photo card with a "make smaller" arrow.
void PaintLauncherIcon(QPainter& p, const QRect& r) {
    // The parts are placed by fixed offsets made for a 40 x 40 rectangle, which is what both
    // callers pass. A larger icon comes from scaling the painter, as PaintLogo does, not from a
    // larger rectangle.
    QPainterPath tile;
    tile.addRoundedRect(r, 7, 7);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(0xFF, 0xA7, 0x3D));
    fill.setColorAt(1, QColor(0xE0, 0x6A, 0x1B));
    p.fillPath(tile, fill);
    const QRect big = QRect(r.left() + 6, r.top() + 7, 26, 20);
    p.fillRect(big, Qt::white);
    PaintPhoto(p, big.adjusted(2, 2, -2, -2), 0);
    // The small card overlaps the lower right of the big one and shows the same photo, so it reads
    // as a shrunken copy.
    const QRect small = QRect(r.left() + 20, r.top() + 22, 15, 12);
    p.fillRect(small.translated(1, 1), QColor(0, 0, 0, 70));
    p.fillRect(small, Qt::white);
    PaintPhoto(p, small.adjusted(1, 1, -1, -1), 0);
}

void PaintDesktop(QPainter& p, const Scene& s) {
    const QRect icon(kLauncher.x() - 20, kLauncher.y() - 20, 40, 40);
    if (s.launcherHot || s.launching) {
        QPainterPath hot;
        // Reaches 12 pixels past the icon at the sides, 6 above it and 26 below, which takes in
        // the label.
        hot.addRoundedRect(QRect(icon.left() - 12, icon.top() - 6, 64, 72), 5, 5);
        p.fillPath(hot, QColor(255, 255, 255, s.launching ? 110 : 70));
        p.setPen(QColor(255, 255, 255, 160));
        p.drawPath(hot);
    }
    PaintLauncherIcon(p, icon);
    p.setFont(UiFont(10, true));
    const QRect label(icon.center().x() - 40, icon.bottom() + 5, 80, 14);
    // Each label is drawn twice, first dark and one pixel off, so the white text stays readable on
    // the desktop colour.
    p.setPen(QColor(0, 0, 0, 140));
    p.drawText(label.translated(1, 1), Qt::AlignHCenter | Qt::AlignTop, "Brenvik");
    p.setPen(Qt::white);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, "Brenvik");

    // a second, ordinary launcher so the desktop looks like one
    const QRect home(kLauncher.x() - 16, 128, 32, 26);
    p.fillRect(QRect(home.left(), home.top() - 3, 12, 4), QColor(0xE8, 0xB6, 0x3A));
    p.fillRect(home, QColor(0xF5, 0xC5, 0x42));
    p.fillRect(QRect(home.left(), home.top() + 5, home.width(), home.height() - 5),
               QColor(0xF8, 0xD2, 0x5E));
    const QRect homeLabel(home.center().x() - 40, home.bottom() + 5, 80, 14);
    p.setPen(QColor(0, 0, 0, 140));
    p.drawText(homeLabel.translated(1, 1), Qt::AlignHCenter | Qt::AlignTop, "Home");
    p.setPen(Qt::white);
    p.drawText(homeLabel, Qt::AlignHCenter | Qt::AlignTop, "Home");
}

// Draws the dragged photos to the left of the pointer, so that the arrow and its badge do not
// cover them.
void PaintDragGhost(QPainter& p, const Scene& s) {
    const QPointF at = s.pointer + QPointF(-50, -4);
    p.setOpacity(0.75);
    // Counts down so that the first photo is painted last and ends on top, with the others showing
    // 4 and 8 pixels further down and to the right.
    for (int i = 2; i >= 0; --i) {
        const QRect r(QPoint(int(at.x()) + i * 4, int(at.y()) + i * 4), QSize(38, 28));
        p.fillRect(r, Qt::white);
        PaintPhoto(p, r.adjusted(2, 2, -2, -2), i);
    }
    // The painter is shared with PaintPointer, so the opacity has to be put back before the badge
    // and the pointer are drawn.
    p.setOpacity(1.0);
    // item count badge
    const QPointF badge = at + QPointF(44, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD9, 0x30, 0x25));
    p.drawEllipse(badge, 7, 7);
    p.setPen(Qt::white);
    p.setFont(UiFont(10, true));
    p.drawText(QRectF(badge.x() - 7, badge.y() - 7, 14, 14), Qt::AlignCenter, "3");
}

void PaintPointer(QPainter& p, const Scene& s) {
    const QPointF o = s.pointer;
    // The first point is the tip at (0, 0), so after the shift the arrow points exactly at
    // s.pointer.
    QPolygonF arrow({{0, 0}, {0, 15}, {3.5, 11.5}, {6, 17}, {8.5, 16}, {6, 10.5}, {11, 10.5}});
    arrow.translate(o);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    if (s.cursor == Cursor::Drag) {  // "copy" badge
        const QRectF plus(o.x() + 10, o.y() + 14, 9, 9);
        p.setBrush(QColor(0x2E, 0x9E, 0x3E));
        p.setPen(Qt::white);
        p.drawRect(plus);
        p.drawLine(QPointF(plus.center().x(), plus.top() + 2),
                   QPointF(plus.center().x(), plus.bottom() - 2));
        p.drawLine(QPointF(plus.left() + 2, plus.center().y()),
                   QPointF(plus.right() - 2, plus.center().y()));
    } else if (s.cursor == Cursor::Busy) {  // small spinner beside the arrow
        const QPointF c(o.x() + 17, o.y() + 17);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 4.5, 4.5);
        p.setPen(QPen(QColor(0xFF, 0xA7, 0x3D), 2.2));
        // Qt counts arc angles in sixteenths of a degree, so 120 * 16 is a third of the ring.
        p.drawArc(QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9), int(s.pointer.x() * 97) % 360 * 16,
                  120 * 16);
    }
}

// Paints one complete frame from the back to the front: the ghost crosses both window and desktop,
// and the pointer lies over everything.
QImage PaintFrame(int frame) {
    const Scene s = SceneAt(frame);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill must come before any drawing.
    image.fill(kDesktop);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    PaintDesktop(p, s);
    PaintFileManager(p, s);
    if (s.dragging) {
        PaintDragGhost(p, s);
    }
    PaintPointer(p, s);
    return image;
}

// The About box logo: 250 x 46 (scale 1) or 500 x 92 (scale 2), 24 bits per pixel. Its
// bottom-left colour is left out when the box paints it, so the background uses exactly
// that colour and the drawing keeps clear of the bottom-left corner. The dark version, for
// dark themes, has light letters on a dark grey, so that the edges of the letters blend
// into a colour near the window's.
QImage PaintLogo(int scale, bool dark) {
    const QColor key = dark ? QColor(0x31, 0x36, 0x3B) : QColor(0xEF, 0xEF, 0xEF);
    QImage image(250 * scale, 46 * scale, QImage::Format_RGB32);
    image.fill(key);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Drawing goes on in the coordinates of the 250 x 46 logo. At scale 2 shapes and letters are
    // drawn with twice the detail, not enlarged from the small picture.
    p.scale(scale, scale);
    PaintLauncherIcon(p, QRect(4, 3, 40, 40));

    QFont word(QStringLiteral("URW Gothic"));
    word.setPixelSize(33);
    word.setWeight(QFont::DemiBold);
    p.setFont(word);
    const QFontMetrics metrics(word);
    const int baseline = 31;
    const int left = 54;
    p.setPen(dark ? QColor(0x9C, 0xC2, 0xF2) : QColor(0x1C, 0x3D, 0x6E));
    p.drawText(left, baseline, "Bren");
    p.setPen(dark ? QColor(0xFF, 0x9A, 0x52) : QColor(0xE0, 0x6A, 0x1B));
    // Starts where "Bren" ends according to the font, so the two colours join into one word.
    p.drawText(left + metrics.horizontalAdvance("Bren"), baseline, "vik");

    QFont tag(QStringLiteral("Liberation Sans"));
    tag.setPixelSize(10);
    tag.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    p.setFont(tag);
    p.setPen(dark ? QColor(0xC3, 0xCB, 0xD6) : QColor(0x5A, 0x66, 0x78));
    p.drawText(left + 2, 43, "BATCH IMAGE RESIZER");
    // The painter has to let go of the image before its pixels are set and converted directly.
    p.end();
    // Sets the corner to the exact key colour, whatever the drawing left there, because the box
    // reads the colour to leave out from this pixel.
    image.setPixelColor(0, image.height() - 1, key);
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QGuiApplication is built, which chooses its platform then. It lets the
    // program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed for painting text. Qt takes its own options out of argc and argv, so the count is
    // checked after this.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: help-animation <resources folder>\n");
        return 2;
    }
    const QString resources = QString::fromLocal8Bit(argv[1]);
    try {
        // All frames are kept in memory, since the colours are reduced over all of them at once.
        std::vector<QImage> frames;
        for (int i = 0; i < kFrameCount; ++i) {
            frames.push_back(PaintFrame(i));
        }
        // The help and about folders must exist already, as opening a file for writing does not
        // create them.
        WriteAnimatedGif(resources + "/help/quick1.gif", frames, kDelayCs);
        for (const bool dark : {false, true}) {
            for (const int scale : {1, 2}) {
                const QString name =
                    QStringLiteral("/about/logo") + (dark ? QStringLiteral("-dark") : QString()) +
                    (scale == 2 ? QStringLiteral("@2x") : QString()) + QStringLiteral(".bmp");
                // save reports failure by its result, which is turned into an exception so that
                // one handler covers everything written here.
                if (!PaintLogo(scale, dark).save(resources + name, "BMP")) {
                    throw std::runtime_error("cannot write the logo");
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "help-animation: %s\n", e.what());
        return 1;
    }
    return 0;
}
