#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace brenvik {

// Stands for the program's own help page where a web address is expected: opening it
// writes the help files and opens the page in the desktop's browser.
inline constexpr char kLocalHelpPage[] = "brenvik-help:index.htm";

// The maker's home page (opened by the logo) and tools page (opened by the link label).
// The project has no web site yet, so both lead to the program's own help page rather
// than to a domain the project does not control; put the site's addresses here once it
// exists.
inline constexpr const char* kHomePageAddress = kLocalHelpPage;
inline constexpr const char* kToolsPageAddress = kLocalHelpPage;
// What the link label shows.
inline constexpr char kToolsPageCaption[] = "Brenvik help page";

// Opens address in the desktop's default browser; kLocalHelpPage writes the help files
// first (and throws Error as WriteHelpFiles does). Whether a browser came up is not
// reported.
void OpenAddress(const char* address);

// The About box: name, version and date, the logo, a link, and a German freeware notice
// with a disclaimer in an editable text box. OK is the default button; Escape does not
// close the box, the close box does.
class TFormAbout : public QDialog {
    Q_OBJECT
  public:
    explicit TFormAbout(QWidget* parent = nullptr);

    QPushButton* OKButton() const { return okButton_; }
    QLabel* Image1() const { return image1_; }
    QLabel* Label2() const { return label2_; }
    QPlainTextEdit* Memo1() const { return memo1_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OKButtonClick();
    void Image1Click();
    void Label2Click();

    QPushButton* okButton_;
    QFrame* panel1_;
    QLabel* image1_;
    QLabel* label2_;
    QPlainTextEdit* memo1_;
    QObject* pressedOn_ = nullptr;  // the clickable label the left button went down on
};

}  // namespace brenvik
