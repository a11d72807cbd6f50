#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

#include "base/Translate.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace brenvik {

class TLinkLabel;

// Stands for the program's own help page where a web address is expected: opening it
// writes the help files and opens the page in the desktop's browser.
inline constexpr char kLocalHelpPage[] = "brenvik-help:index.htm";

// The maker's home page (opened by the logo) and tools page (opened by the link label).
// The project has no web site yet, so both lead to the program's own help page rather
// than to a domain the project does not control; put the site's addresses here once it
// exists.
inline constexpr const char* kHomePageAddress = kLocalHelpPage;
inline constexpr const char* kToolsPageAddress = kLocalHelpPage;
// What the link label shows (translated where it is shown).
inline constexpr const char* kToolsPageCaption = TrLater("Brenvik help page");

// Opens address in the desktop's default browser; kLocalHelpPage writes the help files
// first (and throws Error as WriteHelpFiles does). Whether a browser came up is not
// reported.
void OpenAddress(const char* address);

// The About box logo with its bottom-left colour see-through: drawn for a dark or a light
// palette, with twice the pixels from a device pixel ratio of 1.5 on.
QPixmap TransparentLogo(bool dark, qreal devicePixelRatio);

// The About box: name, version and date, the logo, a link, and a German freeware notice
// with a disclaimer in an editable text box. OK is the default button; Escape does not
// close the box, the close box does. The logo and the link are links for the keyboard and
// screen readers too: Tab reaches them after the text box, Space or Enter opens them.
class TFormAbout : public QDialog {
    Q_OBJECT
  public:
    explicit TFormAbout(QWidget* parent = nullptr);

    QPushButton* OKButton() const { return okButton_; }
    TLinkLabel* Image1() const { return image1_; }
    TLinkLabel* Label2() const { return label2_; }
    QPlainTextEdit* Memo1() const { return memo1_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void ShowLogo();
    void OKButtonClick();
    void Image1Click();
    void Label2Click();

    QPushButton* okButton_;
    QFrame* panel1_;
    TLinkLabel* image1_ = nullptr;
    TLinkLabel* label2_ = nullptr;
    QPlainTextEdit* memo1_;
};

}  // namespace brenvik
