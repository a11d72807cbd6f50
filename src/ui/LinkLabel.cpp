/*
 * Funnels three kinds of input into the one signal activated(): a left click, a plain Space or
 * Enter, and the press action of assistive technology, which arrives through Activate(). The label
 * itself opens nothing; whatever is connected to the signal does. The first label constructed also
 * registers the factory that gives Qt the accessible interface for labels of this class.
 */
#include "ui/LinkLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Palette.h"

namespace brenvik {

namespace {

class AccessibleLinkLabel : public QAccessibleWidget {
  public:
    explicit AccessibleLinkLabel(TLinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // A name set on the widget wins; without one, the label's own text is read out.
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = Label()->text();
        }
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            Label()->Activate();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

  private:
    // The cast holds because the constructor takes nothing but a TLinkLabel.
    TLinkLabel* Label() const { return static_cast<TLinkLabel*>(widget()); }
};

QAccessibleInterface* LinkLabelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TLinkLabel::staticMetaObject.className())) {
        return new AccessibleLinkLabel(static_cast<TLinkLabel*>(object));
    }
    // Null tells Qt to go on looking for an interface elsewhere.
    return nullptr;
}

}  // namespace

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    // A static initialiser runs once, so further labels do not install the factory again.
    static const bool accessible = [] {
        QAccessible::installFactory(LinkLabelAccessible);
        return true;
    }();
    (void)accessible;
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only: a mouse click leaves the focus (and the look) where it was.
    setFocusPolicy(Qt::TabFocus);
    FollowPalette(this, [](const QPalette& inherited, QPalette& own) {
        SetEnabledColour(own, QPalette::WindowText,
                         ReadableOn(inherited.color(QPalette::Active, QPalette::Link),
                                    inherited.color(QPalette::Active, QPalette::Window)));
    });
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        painter.setPen(FocusFrameColour(palette()));
        // A one-pixel pen draws the right and bottom edges at x + width and y + height: a 100 x 20
        // label needs a 99 x 19 rectangle to keep them inside.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
    }
    QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool click = pressed_ && rect().contains(event->position().toPoint());
        // Cleared before the signal, so a slot that runs its own event loop finds no press
        // pending.
        pressed_ = false;
        if (click) {
            emit activated();
        }
    }
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad arrives with KeypadModifier, so that one counts as plain; Ctrl+Enter
    // goes to QLabel.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const int key = event->key();
    // Auto-repeat is left out so that a held key opens the link once.
    if (plain && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        emit activated();
        return;
    }
    QLabel::keyPressEvent(event);
}

}  // namespace brenvik
