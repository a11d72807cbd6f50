#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <optional>

namespace brenvik {

// The word a size field shows instead of a number while its side is derived.
inline const QString kPlaceholder = QStringLiteral("ratio");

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
    bool HoldsPlaceholder() const { return text() == kPlaceholder; }
    bool ContainsPlaceholder() const { return text().contains(kPlaceholder); }
    // The integer value of the text; 0 when it is not a valid 32-bit integer.
    std::int32_t Value() const { return IntegerOf(text()).value_or(0); }

    // Looks of the text: italic silver for the placeholder, regular window text else.
    void SetPlaceholderLook();
    void SetNormalLook();
    bool HasPlaceholderLook() const;
    // Background: light red warns of a placeholder that no longer derives a side.
    void SetWarningBackground();
    void SetNormalBackground();
    bool HasWarningBackground() const;

  signals:
    void keyReleased();
    void mouseButton();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace brenvik
