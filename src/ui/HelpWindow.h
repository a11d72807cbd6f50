#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>
#include "shell/HelpFiles.h"

class QMovie;
class QTextBrowser;

namespace brenvik {

class TOutlookBtn;

// The bytes of one of the program's own resources (":/help/hilfe", ":/about/logo", ...).
// Throws Error "Resource <path> not found" when the program carries no such resource.
QByteArray ResourceBytes(const QString& path);

// The resource of the help page in the language of the program's texts (":/help/hilfe.de")
// where the program carries one, else the English page (":/help/hilfe").
QString HelpPageResource();

// Writes the help page (HelpPageResource) and its picture from the program's resources into
// the help folder (shell/HelpFiles.h, whose errors it throws).
void WriteHelpFiles();

// The help window: a borderless silver window with the help page in a browser pane and a
// flat "[x] Close" button below it. It is dragged by its silver margin. The browser pane
// has no context menu; the page's animated pictures run while the window is shown. Escape,
// Alt+C and the Close button (Tab, then Space or Enter) close it.
class TFormHelp : public QDialog {
    Q_OBJECT
  public:
    explicit TFormHelp(QWidget* parent = nullptr);
    ~TFormHelp() override;

    QTextBrowser* WebBrowser1() const { return webBrowser1_; }
    TOutlookBtn* OutlookBtn1() const { return outlookBtn1_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CentreOnMainWindow();
    void FormShow();
    void FormMouseDown(QMouseEvent* event);
    void OutlookBtn1Click();
    void KeepPageReadable();
    void StartAnimations();
    void StopAnimations();

    QTextBrowser* webBrowser1_;
    TOutlookBtn* outlookBtn1_;
    std::vector<QMovie*> movies_;
    bool dragging_ = false;
    QPoint dragOffset_;  // pointer position relative to the window's top-left corner
};

// The main window's Help button: writes the help files, then shows the help window
// modally. A write failure throws before the window is shown.
void ShowHelp(TFormHelp& form);

}  // namespace brenvik
