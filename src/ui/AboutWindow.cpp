#include "ui/AboutWindow.h"

#include <QDesktopServices>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include <cstring>

#include "base/Version.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/HelpWindow.h"
#include "ui/LinkLabel.h"
#include "ui/Palette.h"
#include "ui/Translation.h"

namespace brenvik {

namespace {

// The notice, line by line: the licence in German and in English (the text of the
// licence is the file LICENSE, installed with the program), then the disclaimer of warranty
// and liability.
const char* const kNoticeLines[] = {
    "Diese Software ist freie Software unter",
    "der MIT-Lizenz: Sie darf benutzt, kopiert,",
    "verändert und weitergegeben werden, auch",
    "auf Datenträgern jeder Art, wenn der",
    "Lizenztext beiliegt.",
    "",
    "This software is free software under the",
    "MIT licence: it may be used, copied,",
    "changed and passed on, on media of any",
    "kind as well, with the licence text.",
    "",
    "",
    "AUSSCHLUSS VON GEWÄHR UND HAFTUNG",
    "",
    "Der Autor übernimmt keine Gewähr dafür,",
    "dass die Software für eine bestimmte",
    "Konfiguration geeignet ist. Er übernimmt",
    "keinerlei Haftung oder Gewährleistung für",
    "Fehler in der Software sowie für Fehler",
    "und Schäden, die aus ihrer Verwendung",
    "entstehen. Dies umfasst entgangene",
    "Geschäftsgewinne, die Unterbrechung des",
    "Geschäftsbetriebs, den Verlust von Daten",
    "und jeden anderen materiellen oder",
    "immateriellen Verlust samt den daraus",
    "entstehenden Folgeschäden, auch wenn der",
    "Autor zuvor auf die Möglichkeit solcher",
    "Schäden hingewiesen worden ist. Mit der",
    "Verwendung der Software erklärt sich der",
    "Benutzer mit diesen Nutzungsbedingungen",
    "und dem Gewährleistungs- und Haftungs-",
    "ausschluss einverstanden. Sind oder werden",
    "einzelne Bestimmungen nichtig, unwirksam",
    "oder anfechtbar, so bleiben alle übrigen",
    "Bestimmungen und Vereinbarungen gültig.",
};

QString NoticeText() {
    QStringList lines;
    for (const char* line : kNoticeLines) {
        lines << QString::fromUtf8(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// The logo drawn for the palette (dark letters for light windows, light ones for dark
// windows) and the screen (twice the pixels from a device pixel ratio of 1.5 on).
QImage Logo(bool dark, qreal devicePixelRatio) {
    const bool doubled = devicePixelRatio >= 1.5;
    QString name = QStringLiteral(":/about/logo");
    name += dark ? QStringLiteral("-dark") : QString();
    name += doubled ? QStringLiteral("@2x") : QString();
    QImage logo = QImage::fromData(ResourceBytes(name));
    logo.setDevicePixelRatio(doubled ? 2.0 : 1.0);
    return logo;
}

}  // namespace

// The logo with every pixel of its bottom-left colour made see-through. Only an exact
// colour match is left out, so colours one step away from it still show.
QPixmap TransparentLogo(bool dark, qreal devicePixelRatio) {
    const QImage logo = Logo(dark, devicePixelRatio);
    if (logo.isNull()) {
        return QPixmap();
    }
    const QRgb key = logo.pixel(0, logo.height() - 1) & RGB_MASK;
    QImage masked = logo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            if ((line[x] & RGB_MASK) == key) {
                line[x] = 0;
            }
        }
    }
    masked.setDevicePixelRatio(logo.devicePixelRatio());
    return QPixmap::fromImage(masked);
}

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(at);
    label->adjustSize();
    return label;
}

}  // namespace

void OpenAddress(const char* address) {
    QUrl url;
    if (std::strcmp(address, kLocalHelpPage) == 0) {
        WriteHelpFiles();
        url = QUrl::fromLocalFile(QString::fromStdString(HelpPagePath()));
    } else {
        url = QUrl(QString::fromUtf8(address));
    }
    QDesktopServices::openUrl(url);
}

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QTr("About..."));
    setFont(DialogFont(11));
    setFixedSize(576, 288);

    // Created first, so it leads the tab order and has the focus when the box opens.
    okButton_ = new QPushButton(QTr("&OK"), this);
    okButton_->setObjectName(QStringLiteral("OKButton"));
    okButton_->setGeometry(240, 255, 75, 25);
    okButton_->setDefault(true);
    okButton_->setFocus();
    connect(okButton_, &QPushButton::clicked, this, &TFormAbout::OKButtonClick);

    // Lowered outer and raised inner bevel: an etched frame.
    panel1_ = new QFrame(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setGeometry(8, 8, 561, 241);
    panel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    panel1_->setLineWidth(1);
    panel1_->setMidLineWidth(0);

    auto* productName = new QLabel(QStringLiteral("Brenvik"), panel1_);
    productName->setObjectName(QStringLiteral("ProductName"));
    productName->setGeometry(16, 16, 120, 16);
    QFont nameFont = DialogFont(13);
    nameFont.setBold(true);
    productName->setFont(nameFont);
    MakeLabel(panel1_, "Label1", QTr("Version:"), {16, 48});
    MakeLabel(panel1_, "Version", QStringLiteral("v") + QString::fromLatin1(kBrenvikVersion),
              {61, 48});
    // TRANSLATORS: the month and year of the version.
    MakeLabel(panel1_, "Date", QTr("Feb  2019"), {217, 48});

    image1_ = new TLinkLabel(panel1_);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setGeometry(16, 104, 250, 46);
    image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShowLogo();
    image1_->setAccessibleName(QTr("Brenvik logo"));
    image1_->setAccessibleDescription(QTr("Opens the home page"));
    connect(image1_, &TLinkLabel::activated, this, [this] { RunHandler([&] { Image1Click(); }); });

    // The link colour is the palette's (blue on a light theme), kept readable.
    label2_ = new TLinkLabel(panel1_);
    label2_->setText(QTr(kToolsPageCaption));
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setGeometry(118, 182, 155, 13);
    QFont linkFont = DialogFont(11);
    linkFont.setUnderline(true);
    label2_->setFont(linkFont);
    label2_->setAccessibleDescription(QTr("Opens the tools page"));
    connect(label2_, &TLinkLabel::activated, this, [this] { RunHandler([&] { Label2Click(); }); });

    memo1_ = new QPlainTextEdit(panel1_);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setGeometry(280, 15, 273, 209);
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setTabChangesFocus(true);
    memo1_->setPlainText(NoticeText());
    memo1_->setAccessibleName(QTr("Licence and disclaimer"));

    setTabOrder(okButton_, memo1_);
    setTabOrder(memo1_, image1_);
    setTabOrder(image1_, label2_);
}

void TFormAbout::ShowLogo() {
    image1_->setPixmap(TransparentLogo(IsDarkPalette(palette()), devicePixelRatioF()));
}

void TFormAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowLogo();                      // for the screen the box opens on
    adjustPosition(parentWidget());  // centred on the main window every time
}

void TFormAbout::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && image1_ != nullptr) {
        ShowLogo();
    }
}

// There is no cancel button, so Escape does not close the box.
void TFormAbout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormAbout::OKButtonClick() {
    accept();
}

void TFormAbout::Image1Click() {
    OpenAddress(kHomePageAddress);
}

void TFormAbout::Label2Click() {
    OpenAddress(kToolsPageAddress);
}

}  // namespace brenvik
