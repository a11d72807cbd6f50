#include "ui/MainWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSlider>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <filesystem>

#include "pipeline/Batch.h"
#include "pipeline/ResizeJob.h"
#include "pipeline/SourceReader.h"
#include "settings/Registry.h"
#include "settings/Schema.h"
#include "shell/Shell.h"
#include "ui/AboutWindow.h"
#include "ui/Application.h"
#include "ui/BatchSession.h"
#include "ui/DialogStyle.h"
#include "ui/Fonts.h"
#include "ui/HelpWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/OutlookBtn.h"
#include "ui/Palette.h"
#include "ui/QtHost.h"
#include "ui/SizeEdit.h"
#include "ui/Translation.h"

namespace brenvik {

namespace {

constexpr int kClientWidth = 361;
constexpr int kClientHeight = 327;

const QColor kTeal(0, 128, 128);
// How much darker or lighter than the window a group box's inside may be painted
// (QColor::darker and QColor::lighter).
constexpr int kGroupShadePercent = 105;

// A folder button picture (name without ".png"): the 17 x 17 drawing, or from a device
// pixel ratio of 1.5 on its 34 x 34 drawing of ratio 2.
QImage FolderPicture(const char* name, qreal devicePixelRatio) {
    const bool doubled = devicePixelRatio >= 1.5;
    QImage picture = QImage(QStringLiteral(":/brenvik/") + QLatin1String(name) +
                            (doubled ? QStringLiteral("@2x.png") : QStringLiteral(".png")))
                         .convertToFormat(QImage::Format_RGB32);
    picture.setDevicePixelRatio(doubled ? 2.0 : 1.0);
    return picture;
}

// Selecting a radio button clears the others of its group; clearing one leaves the
// group with none selected, which stored settings may ask for.
void SetRadio(QRadioButton* button, bool selected) {
    if (selected) {
        button->setChecked(true);
    } else if (button->isChecked()) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

// A group box's title: the caption framed by a space on either side.
QString GroupTitle(const QString& caption) {
    return QLatin1Char(' ') + caption + QLatin1Char(' ');
}

template <typename Control>
Control* Place(Control* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* PlaceLabel(QWidget* parent, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A label that names control: Alt with its underlined letter moves the focus there, and
// screen readers say name (the caption without its colon) for the control.
QLabel* PlaceBuddy(QWidget* parent, const QString& caption, int left, int top, QWidget* control,
                   const QString& name) {
    QLabel* label = PlaceLabel(parent, caption, left, top);
    label->setBuddy(control);
    control->setAccessibleName(name);
    return label;
}

std::optional<QString> AskForFolderTitled(QWidget* parent, const QString& title,
                                          const QString& startFolder) {
    const QString folder = QFileDialog::getExistingDirectory(parent, title, startFolder);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

std::optional<QString> AskForFolder(QWidget* parent, const QString& startFolder) {
    return AskForFolderTitled(parent, QString(), startFolder);
}

std::optional<QString> AskForFolderToAdd(QWidget* parent, const QString& startFolder) {
    return AskForFolderTitled(parent, QTr("Add folder"), startFolder);
}

QStringList AskForFiles(QWidget* parent, const QString& startFolder, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, QTr("Add files"), startFolder, filter);
}

// Whether enough of a window's top edge - where it is taken to move it - lies on one of the
// screens for the user to reach it.
bool OnSomeScreen(const QRect& frame) {
    constexpr int kGrip = 24;  // height of the band of the top edge that must show
    const QRect topEdge(frame.left(), frame.top(), frame.width(), std::min(kGrip, frame.height()));
    const int needed = std::min(frame.width() / 2, 100);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = topEdge & screen->availableGeometry();
        if (shown.width() >= needed && shown.height() > 0) {
            return true;
        }
    }
    return false;
}

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    return files;
}

// Screen readers see the main window as a window of its own, named by its title.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TForm1::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

TForm1::TForm1(std::string appName, std::string programPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      AppName(std::move(appName)),
      programPath_(std::move(programPath)),
      clipboard_(std::make_unique<QtClipboard>()),
      folderPicker_(AskForFolder),
      filesPicker_(AskForFiles),
      addFolderPicker_(AskForFolderToAdd) {
    batch_ = std::make_unique<BatchSession>(this, *clipboard_, *this, AppName);
    BuildControls();
    ConnectHandlers();
    FormCreate();
    formAbout_ = new TFormAbout(this);
    formHelp_ = new TFormHelp(this);
    formMore_ = new TFormMore(this);
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
    RegisterMainResources();
    static const bool accessible = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)accessible;
    setWindowTitle(QStringLiteral("Brenvik"));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(DialogFont(11));
    setWindowIcon(ProgramIcon());

    // An ampersand in a caption underlines the letter that Alt goes with; no two controls of
    // the window share one.
    GroupBox2 = Place(new QGroupBox(GroupTitle(QTr("Resize Options")), this), 8, 4, 345, 85);
    CheckBoxRatio = Place(new QCheckBox(QTr("&Keep aspect ratio"), GroupBox2), 16, 24, 105, 17);
    RadioButtonPixel = Place(new QRadioButton(QTr("&Pixel"), GroupBox2), 144, 24, 49, 17);
    RadioButtonPixel->setChecked(true);
    RadioButtonPercent = Place(new QRadioButton(QTr("Pe&rcent"), GroupBox2), 200, 24, 57, 17);
    EditWidth = Place(new TSizeEdit(GroupBox2), 54, 52, 57, 21);
    EditWidth->setText(QStringLiteral("800"));
    Label1 = PlaceBuddy(GroupBox2, QTr("&Width:"), 18, 54, EditWidth, QTr("Width"));
    Label4 = PlaceLabel(GroupBox2, QTr("px"), 114, 54);
    EditHeight = Place(new TSizeEdit(GroupBox2), 184, 52, 57, 21);
    EditHeight->setText(QStringLiteral("600"));
    Label2 = PlaceBuddy(GroupBox2, QTr("Hei&ght:"), 147, 54, EditHeight, QTr("Height"));
    Label5 = PlaceLabel(GroupBox2, QTr("px"), 244, 54);
    EditWidth->SetDerivedDescription(QTr("Derived from the height to keep the aspect ratio"));
    EditHeight->SetDerivedDescription(QTr("Derived from the width to keep the aspect ratio"));
    for (TSizeEdit* field : {EditWidth, EditHeight}) {
        // No cut, copy or paste menu; drops belong to the window.
        field->setContextMenuPolicy(Qt::PreventContextMenu);
        field->setAcceptDrops(false);
        field->characterFilter = &TForm1::EditWidthKeyPress;
    }

    GroupBox3 = Place(new QGroupBox(GroupTitle(QTr("Output Format")), this), 8, 96, 345, 85);
    RadioButtonJPG = Place(new QRadioButton(QTr("&JPG"), GroupBox3), 16, 24, 41, 17);
    RadioButtonBMP = Place(new QRadioButton(QTr("&BMP"), GroupBox3), 64, 24, 41, 17);
    // A third button of the group for PNG, WebP or AVIF, once one is chosen in "More options"
    // (no letter: P, W and A are taken).
    RadioButtonOther = Place(new QRadioButton(GroupBox3), 112, 24, 57, 17);
    RadioButtonOther->hide();
    MoreBtn = Place(new QPushButton(QTr("&More options..."), GroupBox3), 224, 20, 105, 25);
    MoreBtn->setAutoDefault(false);
    TrackBarQuality = Place(new QSlider(Qt::Horizontal, GroupBox3), 56, 48, 249, 28);
    Label3 = PlaceBuddy(GroupBox3, QTr("&Quality:"), 18, 52, TrackBarQuality, QTr("Quality"));
    TrackBarQuality->setAccessibleDescription(QTr("JPEG quality in percent"));
    TrackBarQuality->setRange(kLowestQuality, kHighestQuality);
    TrackBarQuality->setValue(80);
    TrackBarQuality->setTickPosition(QSlider::TicksBelow);
    TrackBarQuality->setTickInterval(2);
    TrackBarQuality->setSingleStep(1);
    TrackBarQuality->setPageStep(2);
    LabelQuality = PlaceLabel(GroupBox3, QStringLiteral("80%"), 308, 50);
    LabelQuality->setFont(DialogFont(13));
    // Teal, or the nearest colour of its hue that reads on the group box, whose inside the
    // style shades a little darker (light themes) or lighter (dark ones) than the window.
    FollowPalette(LabelQuality, [](const QPalette& inherited, QPalette& own) {
        const QColor window = inherited.color(QPalette::Active, QPalette::Window);
        const QColor teal = ReadableOn(ReadableOn(kTeal, window.darker(kGroupShadePercent)),
                                       window.lighter(kGroupShadePercent));
        SetEnabledColour(own, QPalette::WindowText, teal);
    });
    // Room for "100%" in the larger font.
    LabelQuality->setFixedSize(
        LabelQuality->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2,
        LabelQuality->fontMetrics().height());

    GroupBox1 = Place(new QGroupBox(GroupTitle(QTr("Output Directory")), this), 8, 188, 345, 101);
    RadioButtonSame =
        Place(new QRadioButton(QTr("&Same as source directory"), GroupBox1), 16, 24, 169, 17);
    RadioButtonSame->setChecked(true);
    RadioButtonClipboard =
        Place(new QRadioButton(QTr("Copy to c&lipboard"), GroupBox1), 204, 24, 113, 17);
    RadioButtonTarget =
        Place(new QRadioButton(QTr("Specified &directory"), GroupBox1), 16, 48, 169, 17);
    EditTargetDir = Place(new QLineEdit(GroupBox1), 16, 72, 289, 21);
    EditTargetDir->setEnabled(false);
    EditTargetDir->setAcceptDrops(false);
    EditTargetDir->setAccessibleName(QTr("Output folder"));
    FolderBtnActive = Place(new TOutlookBtn(GroupBox1), 288, 48, 25, 21);
    FolderBtnInActive = Place(new TOutlookBtn(GroupBox1), 312, 48, 25, 21);
    FolderBtn = Place(new TOutlookBtn(GroupBox1), 312, 72, 25, 21);
    FolderBtn->setAccessibleName(QTr("Choose folder"));
    FolderBtnActive->setAccessibleName(QTr("Folder picture, active"));
    FolderBtnInActive->setAccessibleName(QTr("Folder picture, inactive"));
    FolderBtnActive->SetBitmap(FolderPicture("FolderActive", devicePixelRatioF()));
    FolderBtnInActive->SetBitmap(FolderPicture("FolderInactive", devicePixelRatioF()));
    FolderBtn->SetBitmap(FolderBtnActive->Bitmap());
    for (TOutlookBtn* button : {FolderBtn, FolderBtnActive, FolderBtnInActive}) {
        button->SetStyle(BStyle::bsNone);
    }
    FolderBtnActive->hide();
    FolderBtnInActive->hide();

    CheckBoxStayOnTop = Place(new QCheckBox(QTr("Stay on &Top"), this), 9, 300, 97, 17);
    HelpBtn = Place(new QPushButton(QTr("&Help"), this), 152, 296, 59, 25);
    CloseBtn = Place(new QPushButton(QTr("&Close"), this), 216, 296, 59, 25);
    AboutBtn = Place(new QPushButton(QTr("&About..."), this), 280, 296, 75, 25);
    // Group boxes are named by their titles without the framing spaces.
    for (QGroupBox* group : {GroupBox2, GroupBox3, GroupBox1}) {
        group->setAccessibleName(group->title().trimmed());
    }
    for (QPushButton* button : {HelpBtn, CloseBtn, AboutBtn}) {
        button->setAutoDefault(false);
    }
    auto* style = new DialogStyle(this);
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
             CheckBoxRatio, RadioButtonPixel, RadioButtonPercent, RadioButtonJPG, RadioButtonBMP,
             RadioButtonOther, RadioButtonSame, RadioButtonClipboard, RadioButtonTarget,
             CheckBoxStayOnTop}) {
        box->setStyle(style);
    }

    BuildAddMenu();

    const QWidget* tabOrder[] = {EditWidth,
                                 EditHeight,
                                 CheckBoxRatio,
                                 RadioButtonPixel,
                                 RadioButtonPercent,
                                 TrackBarQuality,
                                 RadioButtonJPG,
                                 RadioButtonBMP,
                                 RadioButtonOther,
                                 MoreBtn,
                                 RadioButtonSame,
                                 RadioButtonTarget,
                                 EditTargetDir,
                                 FolderBtn,
                                 RadioButtonClipboard,
                                 CheckBoxStayOnTop,
                                 HelpBtn,
                                 CloseBtn,
                                 AboutBtn};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(const_cast<QWidget*>(tabOrder[i - 1]), const_cast<QWidget*>(tabOrder[i]));
    }
}

// The context menu of the window - a right click beside the controls, or the menu key - with
// the ways in besides a drop. Its items are the window's keys too: Ctrl+O and Ctrl+V work
// wherever the focus is, except that a text field pastes text itself.
void TForm1::BuildAddMenu() {
    PopupMenuAdd = new QMenu(this);
    PopupMenuAdd->setAccessibleName(QTr("Add pictures"));
    MenuItemAddFiles = PopupMenuAdd->addAction(QTr("Add &files..."));
    MenuItemAddFiles->setShortcut(QKeySequence::Open);
    MenuItemAddFolder = PopupMenuAdd->addAction(QTr("Add f&older..."));
    MenuItemPasteFiles = PopupMenuAdd->addAction(QTr("&Paste files"));
    MenuItemPasteFiles->setShortcut(QKeySequence::Paste);
    addActions(PopupMenuAdd->actions());
}

void TForm1::ConnectHandlers() {
    // Every handler runs guarded: an error ends it and is shown in the error box.
    auto guarded = [this](void (TForm1::*handler)()) {
        return [this, handler] { RunHandler([&] { (this->*handler)(); }); };
    };
    auto whenSelected = [this](void (TForm1::*handler)()) {
        return [this, handler](bool selected) {
            if (selected) {
                RunHandler([&] { (this->*handler)(); });
            }
        };
    };
    connect(CheckBoxStayOnTop, &QCheckBox::toggled, this, guarded(&TForm1::CheckBoxStayOnTopClick));
    for (QRadioButton* place : {RadioButtonSame, RadioButtonTarget, RadioButtonClipboard}) {
        connect(place, &QRadioButton::toggled, this, whenSelected(&TForm1::RadioButtonTargetClick));
    }
    for (QRadioButton* format : {RadioButtonJPG, RadioButtonBMP, RadioButtonOther}) {
        connect(format, &QRadioButton::toggled, this, whenSelected(&TForm1::RadioButtonJPGClick));
    }
    connect(MoreBtn, &QPushButton::clicked, this, guarded(&TForm1::MoreBtnClick));
    for (QRadioButton* unit : {RadioButtonPixel, RadioButtonPercent}) {
        connect(unit, &QRadioButton::toggled, this, whenSelected(&TForm1::RadioButtonPixelClick));
    }
    connect(TrackBarQuality, &QSlider::valueChanged, this, guarded(&TForm1::TrackBarQualityChange));
    connect(FolderBtn, &TOutlookBtn::mouseDown, this, guarded(&TForm1::FolderBtnMouseDown));
    connect(FolderBtn, &TOutlookBtn::clicked, this, guarded(&TForm1::FolderBtnClick));
    connect(HelpBtn, &QPushButton::clicked, this, guarded(&TForm1::HelpBtnClick));
    connect(AboutBtn, &QPushButton::clicked, this, guarded(&TForm1::AboutBtnClick));
    connect(CloseBtn, &QPushButton::clicked, this, guarded(&TForm1::CloseBtnClick));
    connect(PopupMenuAdd, &QMenu::aboutToShow, this, guarded(&TForm1::PopupMenuAddPopup));
    // Ctrl+V acts whenever the clipboard holds files; the menu shows whether it does.
    connect(PopupMenuAdd, &QMenu::aboutToHide, this,
            [this] { MenuItemPasteFiles->setEnabled(!batchRunning_); });
    connect(MenuItemAddFiles, &QAction::triggered, this, guarded(&TForm1::MenuItemAddFilesClick));
    connect(MenuItemAddFolder, &QAction::triggered, this, guarded(&TForm1::MenuItemAddFolderClick));
    connect(MenuItemPasteFiles, &QAction::triggered, this,
            guarded(&TForm1::MenuItemPasteFilesClick));
    // F1 opens the help as Help does; Ctrl+Q and Ctrl+W close the window as Close does.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, this, guarded(&TForm1::HelpBtnClick));
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* closeKey = new QShortcut(keys, this);
        connect(closeKey, &QShortcut::activated, this, guarded(&TForm1::CloseBtnClick));
    }
    connect(CheckBoxRatio, &QCheckBox::toggled, this, guarded(&TForm1::CheckBoxRatioClick));
    for (TSizeEdit* field : {EditWidth, EditHeight}) {
        connect(field, &TSizeEdit::textChanged, this,
                [this, field] { RunHandler([&] { EditWidthChange(field); }); });
        connect(field, &TSizeEdit::keyReleased, this,
                [this, field] { RunHandler([&] { EditWidthKeyUp(field); }); });
        connect(field, &TSizeEdit::mouseButton, this,
                [this, field] { RunHandler([&] { EditWidthMouseDown(field); }); });
    }
    connect(batch_.get(), &BatchSession::finished, this,
            [this](const BatchEnd& end) { RunHandler([&] { BatchFinished(end); }); });
    // The session manager ends the program without a close; the settings are kept all
    // the same.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this] { RunHandler([&] { WriteSettingsAtSessionEnd(); }); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!closed_ && !sessionSaved_) {
            RunHandler([&] { WriteSettingsAtSessionEnd(); });
        }
    });
}

// ---- Start-up and shutdown ----

void TForm1::FormCreate() {
    Abbruch = false;
    AutoUpdate = false;
    try {
        ApplySettings();
    } catch (...) {
        // Start-up goes on with what was applied; nothing is reported.
    }
    AutoUpdate = true;
    setAcceptDrops(true);
}

void TForm1::ApplySettings() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect display = screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
    const QSize outer = frameGeometry().size();
    // Rounded to nearest, ties to even.
    const auto defaultTop =
        static_cast<std::int32_t>(std::nearbyint(display.height() / 2.0 - outer.height() / 2.0));
    const auto defaultLeft =
        static_cast<std::int32_t>(std::nearbyint(display.width() / 2.0 - outer.width() / 2.0));
    settingsFileIgnored_ = !KeyFileProblem(kSettingsKey).empty();
    const Options stored = ReadOptions(AppName, defaultTop, defaultLeft);
    asRead_ = stored;
    more_ = stored;

    // A stored place off every screen (a monitor unplugged, another scale) is given up for
    // the place the window takes without one. Where the desktop places windows itself, it
    // is left to do so.
    if (WindowPlacesKnown()) {
        move(stored.left, stored.top);
        if (!OnSomeScreen(frameGeometry())) {
            move(defaultLeft, defaultTop);
        }
    }
    CheckBoxRatio->setChecked(stored.ratio);
    auto applySize = [this](TSizeEdit* field, std::int32_t size, std::int32_t& value) {
        field->setText(QString::number(size));
        if (field->text() == QStringLiteral("0")) {
            field->setText(Placeholder());
            field->SetPlaceholderLook();
        }
        if (!CheckBoxRatio->isChecked() && field->HoldsPlaceholder()) {
            field->SetWarningBackground();
        }
        value = field->Value();
    };
    applySize(EditWidth, stored.imageWidth, ImageWidth);
    applySize(EditHeight, stored.imageHeight, ImageHeight);
    SetRadio(RadioButtonSame, stored.sameAsSource);
    SetRadio(RadioButtonTarget, stored.targetFolder);
    SetRadio(RadioButtonClipboard, stored.clipboard);
    EditTargetDir->setText(QString::fromStdString(stored.targetDir));
    TrackBarQuality->setValue(stored.jpgQuality);
    CheckBoxStayOnTop->setChecked(stored.stayOnTop);
    SetRadio(RadioButtonJPG, stored.outputJpg);
    SetRadio(RadioButtonBMP, stored.outputBmp);
    if (stored.format) {
        SelectFormat(*stored.format);
    }
    SetRadio(RadioButtonPixel, stored.pixel);
    SetRadio(RadioButtonPercent, stored.percent);

    FolderBtn->setEnabled(RadioButtonTarget->isChecked());
    if (!FolderBtn->isEnabled()) {
        FolderBtn->SetBitmap(FolderBtnInActive->Bitmap());
    }
    EditTargetDir->setEnabled(RadioButtonTarget->isChecked());
    SetStayOnTop(CheckBoxStayOnTop->isChecked());
    RadioButtonJPGClick();
    RadioButtonPixelClick();
    // The percent limit may have changed a field while its handler was inert; the values
    // always follow what the fields show.
    ImageWidth = EditWidth->Value();
    ImageHeight = EditHeight->Value();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        RunHandler([&] { FormShow(); });
    }
}

void TForm1::FormShow() {
    const std::string desktop = GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
    if (desktop.empty()) {
        return;
    }
    const std::filesystem::path launcher = desktop + "/" + AppName + ".desktop";
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(launcher, error))) {
        CreateShortcut(programPath_, desktop, AppName);
    }
}

Options TForm1::CurrentOptions() const {
    Options options;
    options.top = pos().y();
    options.left = pos().x();
    options.ratio = CheckBoxRatio->isChecked();
    options.imageWidth = ImageWidth;
    options.imageHeight = ImageHeight;
    options.sameAsSource = RadioButtonSame->isChecked();
    options.targetFolder = RadioButtonTarget->isChecked();
    options.clipboard = RadioButtonClipboard->isChecked();
    options.targetDir = EditTargetDir->text().toStdString();
    options.jpgQuality = TrackBarQuality->value();
    options.stayOnTop = CheckBoxStayOnTop->isChecked();
    options.outputJpg = RadioButtonJPG->isChecked();
    options.outputBmp = RadioButtonBMP->isChecked();
    options.pixel = RadioButtonPixel->isChecked();
    options.percent = RadioButtonPercent->isChecked();
    options.autoRotate = more_.autoRotate;
    options.keepMetadata = more_.keepMetadata;
    options.keepDate = more_.keepDate;
    options.resizeMode = more_.resizeMode;
    options.shrinkOnly = more_.shrinkOnly;
    options.maxFileSize = more_.maxFileSize;
    if (RadioButtonOther->isChecked()) {
        options.format = otherFormat_;
    }
    options.namePattern = more_.namePattern;
    return options;
}

void TForm1::FormCloseQuery() {
    if (!settingsFileIgnored_) {
        WriteOptions(AppName, CurrentOptions(), asRead_,
                     WindowPlacesKnown() ? WindowPlace::Known : WindowPlace::Unknown);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (batchRunning_) {
        event->ignore();  // not while a batch runs: its files would be left half done
        return;
    }
    RunHandler([&] { FormCloseQuery(); });
    closed_ = true;
    event->accept();
}

void TForm1::WriteSettingsAtSessionEnd() {
    FormCloseQuery();
    sessionSaved_ = true;
}

// ---- Window style ----

bool TForm1::StaysOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TForm1::SetStayOnTop(bool onTop) {
    if (StaysOnTop() == onTop) {
        return;
    }
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // setWindowFlags would recreate and hide the window; telling the existing native
    // window keeps its place, size and activation.
    overrideWindowFlags(flags);
    if (QWindow* native = windowHandle()) {
        native->setFlags(flags);
    }
}

// ---- Dropped files ----

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // While a batch waits on one of its message boxes, the window takes no new batch.
    if (!batchRunning_ && !LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!batchRunning_ && !LocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (batchRunning_ || files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    RunHandler([&] { WMDropFiles(files); });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (!batchRunning_) {
        PopupMenuAdd->popup(event->globalPos());
    }
}

void TForm1::WMDropFiles(const QStringList& paths) {
    if (batchRunning_) {
        return;
    }
    BatchRequest request;
    request.kind = BatchKind::Dropped;
    request.paths.reserve(paths.size());
    for (const QString& path : paths) {
        request.paths.push_back(QFile::encodeName(path).toStdString());
    }
    request.options = CurrentOptions();
    request.depth = DecodeDepthForScreen();
    SetBatchRunning(true);
    try {
        batch_->Start(std::move(request));
    } catch (...) {
        SetBatchRunning(false);
        throw;
    }
}

void TForm1::BatchFinished(const BatchEnd& end) {
    Abbruch = false;
    SetBatchRunning(false);
    if (end.failure) {
        std::rethrow_exception(end.failure);
    }
}

void TForm1::SetBatchRunning(bool running) {
    // While a batch runs, the window shows it but takes no input: the options it read must
    // not change under it. Disabled controls say so to the eye and to a screen reader; each
    // keeps its own enabled state for when its group comes back. The batch's message boxes
    // and the progress window are windows of their own and stay usable.
    if (running) {
        focusBeforeBatch_ = focusWidget();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    batchRunning_ = running;
    // The window's own keys (F1, Ctrl+Q, Ctrl+W, and those of the context menu) wait too.
    for (QShortcut* key : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        key->setEnabled(!running);
    }
    for (QAction* item : PopupMenuAdd->actions()) {
        item->setEnabled(!running);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             GroupBox2, GroupBox3, GroupBox1, CheckBoxStayOnTop, HelpBtn, CloseBtn, AboutBtn}) {
        control->setEnabled(!running);
    }
    if (!running) {
        QGuiApplication::restoreOverrideCursor();
        if (focusBeforeBatch_ != nullptr && focusBeforeBatch_->isEnabled()) {
            focusBeforeBatch_->setFocus();
        }
    }
}

// ---- Option handlers ----

void TForm1::CheckBoxStayOnTopClick() {
    SetStayOnTop(CheckBoxStayOnTop->isChecked());
}

void TForm1::RadioButtonTargetClick() {
    const bool target = RadioButtonTarget->isChecked();
    FolderBtn->setEnabled(target);
    EditTargetDir->setEnabled(target);
    UpdateFolderButton();
}

void TForm1::UpdateFolderButton() {
    FolderBtn->SetBitmap(FolderBtn->isEnabled() ? FolderBtnActive->Bitmap()
                                                : FolderBtnInActive->Bitmap());
}

void TForm1::RadioButtonJPGClick() {
    const bool quality = !RadioButtonBMP->isChecked() &&
                         !(RadioButtonOther->isChecked() && !HasQuality(otherFormat_));
    LabelQuality->setEnabled(quality);
    Label3->setEnabled(quality);
    TrackBarQuality->setEnabled(quality);
}

void TForm1::TrackBarQualityChange() {
    LabelQuality->setText(QString::number(TrackBarQuality->value()) + QLatin1Char('%'));
}

void TForm1::FolderBtnMouseDown() {
    SetStayOnTop(false);
}

QString TForm1::FolderChooserStart() const {
    const QString chosen = EditTargetDir->text();
    return !chosen.isEmpty() && QFileInfo(chosen).isDir() ? chosen : QDir::homePath();
}

void TForm1::FolderBtnClick() {
    if (const std::optional<QString> folder = folderPicker_(this, FolderChooserStart())) {
        EditTargetDir->setText(*folder);
    }
    if (CheckBoxStayOnTop->isChecked()) {
        SetStayOnTop(true);
    }
}

// ---- Adding files without a drop ----

QString TForm1::PictureFilter() {
    QStringList patterns;
    for (const SourceFormat& format : SourceFormats()) {
        for (const std::string& extension : format.extensions) {
            const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
            patterns << pattern << pattern.toUpper();
        }
    }
    return QTr("Pictures (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QStringList TForm1::PastedFiles(const QMimeData* data) {
    QStringList files = LocalFiles(data);
    const QString gnomeFiles = QStringLiteral("x-special/gnome-copied-files");
    if (files.isEmpty() && data != nullptr && data->hasFormat(gnomeFiles)) {
        // The first line says "copy" or "cut"; the sources are only read either way.
        const QList<QByteArray> lines = data->data(gnomeFiles).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QUrl url = QUrl::fromEncoded(lines[i].trimmed());
            if (url.isLocalFile()) {
                files.append(url.toLocalFile());
            }
        }
    }
    return files;
}

void TForm1::PopupMenuAddPopup() {
    MenuItemPasteFiles->setEnabled(
        !PastedFiles(QGuiApplication::clipboard()->mimeData()).isEmpty());
}

void TForm1::AddPicked(const std::function<QStringList()>& pick) {
    SetStayOnTop(false);
    const QStringList picked = pick();
    if (CheckBoxStayOnTop->isChecked()) {
        SetStayOnTop(true);
    }
    if (!picked.isEmpty()) {
        addStart_ = QFileInfo(picked.front()).absolutePath();
        WMDropFiles(picked);
    }
}

void TForm1::MenuItemAddFilesClick() {
    const QString start = addStart_.isEmpty() ? QDir::homePath() : addStart_;
    AddPicked([&] { return filesPicker_(this, start, PictureFilter()); });
}

void TForm1::MenuItemAddFolderClick() {
    const QString start = addStart_.isEmpty() ? QDir::homePath() : addStart_;
    AddPicked([&] {
        const std::optional<QString> folder = addFolderPicker_(this, start);
        return folder ? QStringList{*folder} : QStringList();
    });
}

void TForm1::MenuItemPasteFilesClick() {
    const QStringList files = PastedFiles(QGuiApplication::clipboard()->mimeData());
    if (!files.isEmpty()) {
        WMDropFiles(files);
    }
}

void TForm1::HelpBtnClick() {
    ShowHelp(*formHelp_);
}

void TForm1::AboutBtnClick() {
    formAbout_->exec();
}

void TForm1::CloseBtnClick() {
    close();
}

// The dialog shows the values the window keeps for it and the format the window shows; OK
// keeps what it then shows.
void TForm1::MoreBtnClick() {
    std::optional<OutputFormat> shown;
    if (RadioButtonOther->isChecked()) {
        shown = otherFormat_;
    } else if (RadioButtonJPG->isChecked()) {
        shown = OutputFormat::Jpeg;
    } else if (RadioButtonBMP->isChecked()) {
        shown = OutputFormat::Bmp;
    }
    formMore_->Show(CurrentOptions(), shown);
    if (formMore_->exec() != QDialog::Accepted) {
        return;
    }
    formMore_->Take(more_);
    if (const std::optional<OutputFormat> chosen = formMore_->ChosenFormat()) {
        SelectFormat(*chosen);
    }
}

// JPG and BMP select their buttons; PNG, WebP and AVIF the third button, which then shows
// that format.
void TForm1::SelectFormat(OutputFormat format) {
    if (format == OutputFormat::Jpeg || format == OutputFormat::Bmp) {
        SetRadio(format == OutputFormat::Jpeg ? RadioButtonJPG : RadioButtonBMP, true);
        return;
    }
    otherFormat_ = format;
    RadioButtonOther->setText(FormatCaption(format));
    RadioButtonOther->show();
    SetRadio(RadioButtonOther, true);
    RadioButtonJPGClick();  // also when the button was selected already, for another format
}

}  // namespace brenvik
