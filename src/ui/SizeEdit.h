#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <optional>

namespace brenvik {

class PaletteFollower;

// The word a size field shows instead of a number while its side is derived ("ratio"), in the
// user's language; it holds no digit.
QString Placeholder();
// What a screen reader says of a size field's unit.
QString PixelsDescription();
QString PercentDescription();

// The text as a 32-bit decimal integer (an optional sign, then digits), or nothing.
std::optional<std::int32_t> IntegerOf(const QString& text);

// Line edit of a size field: typed characters go through a filter first, and key releases
// and mouse presses and releases are reported after the field has handled them.
class TSizeEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TSizeEdit(QWidget* parent = nullptr);

    // Decides whether a typed character reaches the field.
    std::function<bool(QChar)> characterFilter;

    // The text is exactly the placeholder / the placeholder occurs in it.
    bool HoldsPlaceholder() const { return text() == Placeholder(); }
    bool ContainsPlaceholder() const { return text().contains(Placeholder()); }
    // The integer value of the text; 0 when it is not a valid 32-bit integer.
    std::int32_t Value() const { return IntegerOf(text()).value_or(0); }

    // Looks of the text: italic silver (or the nearest grey readable on the field's
    // background) for the placeholder, regular text else.
    void SetPlaceholderLook();
    void SetNormalLook();
    bool HasPlaceholderLook() const { return placeholderLook_; }
    // Background: light red warns of a placeholder while the aspect is not kept.
    void SetWarningBackground();
    void SetNormalBackground();
    bool HasWarningBackground() const { return warning_; }

    // What a screen reader says of the field beside its name: the unit (say "In pixels")
    // while it shows a number, what derives it (say "Derived from the height ...") while it
    // shows the placeholder.
    void SetUnitDescription(const QString& unit);
    void SetDerivedDescription(const QString& derived);

  signals:
    void keyReleased();
    void mouseButton();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void ShowLook();

    bool placeholderLook_ = false;
    bool warning_ = false;
    QString unitDescription_;
    QString derivedDescription_;
    PaletteFollower* colours_ = nullptr;
};

}  // namespace brenvik
