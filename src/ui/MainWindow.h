#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pipeline/Host.h"
#include "pipeline/Options.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QRadioButton;
class QSlider;

namespace brenvik {

class BatchSession;
class TFormAbout;
class TFormHelp;
class TFormMore;
class TOutlookBtn;
class TSizeEdit;
class QtClipboard;
struct BatchEnd;

// The main window: every option of the resize job, the size fields with their "ratio"
// placeholder, and the target for dropped files. Its context menu adds files, a folder or the
// files copied in a file manager as a drop of them does (Ctrl+O, Ctrl+V).
class TForm1 : public QWidget, public WindowStyle {
    Q_OBJECT
  public:
    // Builds the controls and runs FormCreate: the stored settings of appName go into the
    // controls. programPath is the running program, for the desktop launcher.
    TForm1(std::string appName, std::string programPath, QWidget* parent = nullptr);
    ~TForm1() override;

    // Always-on-top or normal, without moving, resizing or activating the window.
    void SetStayOnTop(bool onTop) override;
    bool StaysOnTop() const;

    // The options exactly as the controls show them, with ImageWidth and ImageHeight.
    Options CurrentOptions() const;

    // Writes every setting, as closing the window does.
    void FormCloseQuery();

    // Where the folder button asks for a folder, starting in startFolder; returns nothing
    // when cancelled. The default opens a folder dialog.
    using FolderPicker =
        std::function<std::optional<QString>(QWidget* parent, const QString& startFolder)>;
    void SetFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }
    // The folder the folder chooser starts in: the chosen folder when it exists, else the
    // user's home folder.
    QString FolderChooserStart() const;

    // Where "Add files..." asks for pictures, starting in startFolder and showing the files
    // filter lets through; returns the files chosen, none when cancelled. The default opens a
    // file dialog.
    using FilesPicker = std::function<QStringList(QWidget* parent, const QString& startFolder,
                                                  const QString& filter)>;
    void SetFilesPicker(FilesPicker picker) { filesPicker_ = std::move(picker); }
    // Where "Add folder..." asks for a folder (the default opens a folder dialog).
    void SetAddFolderPicker(FolderPicker picker) { addFolderPicker_ = std::move(picker); }
    // The file dialog's filter: the extensions the readers read, in lower and upper case.
    static QString PictureFilter();
    // The local files that data copied in a file manager names: its text/uri-list, else
    // GNOME's x-special/gnome-copied-files ("copy" or "cut", then one URL a line).
    static QStringList PastedFiles(const QMimeData* data);

    // Starts a batch of dropped files, as a drop on the window does, and returns; the window
    // takes no input until the batch has ended. Nothing happens while a batch runs.
    void WMDropFiles(const QStringList& paths);
    // A dropped batch is under way.
    bool BatchRunning() const { return batchRunning_; }

    // Batch state. A running batch's abort flag lives with its worker; the window's is
    // cleared when a batch ends.
    bool Abbruch = false;
    bool AutoUpdate = false;
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    const std::string AppName;

    // Controls.
    QGroupBox* GroupBox2;
    QCheckBox* CheckBoxRatio;
    QRadioButton* RadioButtonPixel;
    QRadioButton* RadioButtonPercent;
    QLabel* Label1;
    TSizeEdit* EditWidth;
    QLabel* Label4;
    QLabel* Label2;
    TSizeEdit* EditHeight;
    QLabel* Label5;
    QGroupBox* GroupBox3;
    QRadioButton* RadioButtonJPG;
    QRadioButton* RadioButtonBMP;
    // PNG, WebP or AVIF, shown once chosen in the "More options" dialog.
    QRadioButton* RadioButtonOther;
    QPushButton* MoreBtn;
    QLabel* Label3;
    QSlider* TrackBarQuality;
    QLabel* LabelQuality;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButtonSame;
    QRadioButton* RadioButtonClipboard;
    QRadioButton* RadioButtonTarget;
    QLineEdit* EditTargetDir;
    TOutlookBtn* FolderBtn;
    TOutlookBtn* FolderBtnActive;
    TOutlookBtn* FolderBtnInActive;
    QCheckBox* CheckBoxStayOnTop;
    QPushButton* HelpBtn;
    QPushButton* CloseBtn;
    QPushButton* AboutBtn;
    // The window's context menu and its items, which are the window's keys as well.
    QMenu* PopupMenuAdd;
    QAction* MenuItemAddFiles;
    QAction* MenuItemAddFolder;
    QAction* MenuItemPasteFiles;

    TFormHelp* FormHelp() const { return formHelp_; }
    TFormAbout* FormAbout() const { return formAbout_; }
    TFormMore* FormMore() const { return formMore_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void BuildControls();
    void BuildAddMenu();
    void ConnectHandlers();
    void FormCreate();
    void ApplySettings();
    void FormShow();

    // Main window handlers.
    void CheckBoxStayOnTopClick();
    void RadioButtonTargetClick();
    void RadioButtonJPGClick();
    void TrackBarQualityChange();
    void FolderBtnMouseDown();
    void FolderBtnClick();
    void HelpBtnClick();
    void AboutBtnClick();
    void CloseBtnClick();
    void MoreBtnClick();
    void SelectFormat(OutputFormat format);
    void PopupMenuAddPopup();
    void MenuItemAddFilesClick();
    void MenuItemAddFolderClick();
    void MenuItemPasteFilesClick();
    // Adds the files or folders a picker gave as a drop of them does, the window out of the
    // always-on-top band while the picker is up; the next picker starts where these are.
    void AddPicked(const std::function<QStringList()>& pick);

    // Size field handlers.
    static bool EditWidthKeyPress(QChar typed);
    void EditWidthKeyUp(TSizeEdit* field);
    void EditWidthMouseDown(TSizeEdit* field);
    void EditWidthChange(TSizeEdit* field);
    void CheckBoxRatioClick();
    void RadioButtonPixelClick();

    void UpdateFolderButton();
    void WriteSettingsAtSessionEnd();

    // Dropped batches.
    void SetBatchRunning(bool running);
    void BatchFinished(const BatchEnd& end);

    std::string programPath_;
    std::unique_ptr<QtClipboard> clipboard_;
    std::unique_ptr<BatchSession> batch_;  // uses clipboard_ and this window
    FolderPicker folderPicker_;
    FilesPicker filesPicker_;
    FolderPicker addFolderPicker_;
    QString addStart_;  // where the pickers of "Add files..." and "Add folder..." start
    TFormHelp* formHelp_ = nullptr;
    TFormAbout* formAbout_ = nullptr;
    TFormMore* formMore_ = nullptr;
    // The values the "More options" dialog sets, and all values as they were read at start:
    // those of the dialog are written back at close only where they changed.
    Options more_;
    Options asRead_;
    OutputFormat otherFormat_ = OutputFormat::Png;  // what RadioButtonOther stands for
    bool closed_ = false;                           // FormCloseQuery ran for a close
    bool sessionSaved_ = false;                     // the session manager asked for the settings
    // The settings file could not be used at start: the window showed defaults, and never
    // writes over that file, even if it has become readable meanwhile.
    bool settingsFileIgnored_ = false;
    bool batchRunning_ = false;           // a dropped batch runs
    QPointer<QWidget> focusBeforeBatch_;  // where the keyboard focus goes back after it
};

}  // namespace brenvik
