#include "ui/HelpWindow.h"

#include <QFile>
#include <QMouseEvent>
#include <QMovie>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QWindow>

#include <algorithm>

#include "base/Error.h"
#include "shell/HelpFiles.h"
#include "ui/Fonts.h"
#include "ui/OutlookBtn.h"
#include "ui/Palette.h"
#include "ui/QtHost.h"
#include "ui/Translation.h"

// The resources live in the static ui library; registering them by hand keeps the linker
// from dropping them from programs that use the library. Qt's macro must be used outside
// any namespace.
static void RegisterHelpResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    (void)registered;
}

namespace brenvik {

namespace {

constexpr int kClientWidth = 566;
constexpr int kClientHeight = 522;
const QRect kBrowserRect(7, 8, 552, 489);
const QRect kCloseRect(506, 498, 52, 22);
const QColor kSilver(192, 192, 192);
// How far a dark theme's margin moves from the window colour toward the text colour: about
// as far as silver lies from a light theme's window grey.
constexpr int kDarkMarginPercent = 20;

// The colour the page gave a piece of text, kept while it is shown in another.
constexpr int kPageColourProperty = QTextFormat::UserProperty + 1;

// Margins that keep the browser anchored to all four sides when the window is resized.
constexpr int kBrowserRightMargin = kClientWidth - 7 - 552;
constexpr int kBrowserBottomMargin = kClientHeight - 8 - 489;

// The names of all pictures the document shows, in document order, each once.
QStringList ImageNames(const QTextDocument& document) {
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() && !names.contains(format.toImageFormat().name())) {
                names << format.toImageFormat().name();
            }
        }
    }
    return names;
}

// What the help animation shows, for those who cannot see it: the text the page gives its
// picture (the alt attribute), which a desktop browser reads out too.
QString AnimationText() {
    const QString page = QString::fromUtf8(ResourceBytes(HelpPageResource()));
    const QRegularExpressionMatch alt =
        QRegularExpression(QStringLiteral("<img[^>]*\\salt=\"([^\"]*)\"")).match(page);
    return alt.captured(1).simplified();
}

QColor MarginColour(const QPalette& palette) {
    if (!IsDarkPalette(palette)) {
        return kSilver;
    }
    const QColor window = palette.color(QPalette::Active, QPalette::Window).toRgb();
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText).toRgb();
    const auto toward = [](int from, int to) {
        return from + (to - from) * kDarkMarginPercent / 100;
    };
    return QColor(toward(window.red(), text.red()), toward(window.green(), text.green()),
                  toward(window.blue(), text.blue()));
}

}  // namespace

QByteArray ResourceBytes(const QString& path) {
    RegisterHelpResources();
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly)) {
        throw Error(Fill(Tr("Resource %1 not found"), {path.toStdString()}));
    }
    return resource.readAll();
}

QString HelpPageResource() {
    RegisterHelpResources();
    const QString language = QString::fromStdString(TranslationLanguage());
    const QString translated = QStringLiteral(":/help/hilfe.") + language;
    return !language.isEmpty() && QFile::exists(translated) ? translated
                                                            : QStringLiteral(":/help/hilfe");
}

void WriteHelpFiles() {
    const QByteArray page = ResourceBytes(HelpPageResource());
    const QByteArray picture = ResourceBytes(QStringLiteral(":/help/gif1"));
    WriteHelpFiles(std::string_view(page.constData(), static_cast<std::size_t>(page.size())),
                   std::string_view(picture.constData(), static_cast<std::size_t>(picture.size())));
}

void ShowHelp(TFormHelp& form) {
    WriteHelpFiles();
    form.exec();
}

TFormHelp::TFormHelp(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      webBrowser1_(new QTextBrowser(this)),
      outlookBtn1_(new TOutlookBtn(this)) {
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(QTr("Brenvik Help"));
    setFont(DialogFont(11));
    // Silver on a light theme; on a dark one a grey as far from the window colour.
    FollowPalette(this, [](const QPalette& inherited, QPalette& own) {
        own.setColor(QPalette::Window, MarginColour(inherited));
    });
    setAutoFillBackground(true);
    resize(kClientWidth, kClientHeight);

    webBrowser1_->setObjectName(QStringLiteral("WebBrowser1"));
    webBrowser1_->setGeometry(kBrowserRect);
    webBrowser1_->setOpenExternalLinks(true);
    // The page has no context menu: neither a menu nor the right button's press and
    // release reach it. Right-clicks elsewhere are left alone.
    webBrowser1_->setContextMenuPolicy(Qt::NoContextMenu);
    webBrowser1_->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    webBrowser1_->viewport()->installEventFilter(this);
    webBrowser1_->installEventFilter(this);
    webBrowser1_->setAccessibleName(QTr("Help page"));
    webBrowser1_->setAccessibleDescription(AnimationText());

    outlookBtn1_->setObjectName(QStringLiteral("OutlookBtn1"));
    outlookBtn1_->setGeometry(kCloseRect);
    outlookBtn1_->setCursor(Qt::PointingHandCursor);
    outlookBtn1_->SetStyle(BStyle::bsNone);
    outlookBtn1_->SetCaption(QTr("[x] &Close"));
    outlookBtn1_->SetChecked(false);
    outlookBtn1_->setAccessibleName(QTr("Close"));
    QFont bold = DialogFont(11);
    bold.setBold(true);
    outlookBtn1_->setFont(bold);
    connect(outlookBtn1_, &TOutlookBtn::clicked, this, &TFormHelp::OutlookBtn1Click);
}

TFormHelp::~TFormHelp() {
    StopAnimations();
}

void TFormHelp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnMainWindow();
    FormShow();
}

void TFormHelp::hideEvent(QHideEvent* event) {
    StopAnimations();
    dragging_ = false;
    QDialog::hideEvent(event);
}

void TFormHelp::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    webBrowser1_->setGeometry(kBrowserRect.left(), kBrowserRect.top(),
                              width() - kBrowserRect.left() - kBrowserRightMargin,
                              height() - kBrowserRect.top() - kBrowserBottomMargin);
    // The Close button keeps its place; in a window made smaller than designed (to fit the
    // screen) it moves in with the bottom right corner, so that it can still be reached.
    outlookBtn1_->move(std::min(kCloseRect.left(), width() - (kClientWidth - kCloseRect.left())),
                       std::min(kCloseRect.top(), height() - (kClientHeight - kCloseRect.top())));
}

// Every showing places the window over the middle of the main window, inside the screen.
void TFormHelp::CentreOnMainWindow() {
    if (parentWidget() == nullptr) {
        adjustPosition(nullptr);
        return;
    }
    const QRect owner = parentWidget()->window()->frameGeometry();
    QRect placed(QPoint(), size());
    placed.moveCenter(owner.center());
    if (const QScreen* screen = parentWidget()->window()->screen()) {
        const QRect area = screen->availableGeometry();
        // On a small (or much enlarged) screen the window is made to fit, so that its Close
        // button can be reached.
        if (!area.isEmpty() && (width() > area.width() || height() > area.height())) {
            resize(size().boundedTo(area.size()));
            placed.setSize(size());
            placed.moveCenter(owner.center());
        }
        placed.moveRight(std::min(placed.right(), area.right()));
        placed.moveBottom(std::min(placed.bottom(), area.bottom()));
        placed.moveLeft(std::max(placed.left(), area.left()));
        placed.moveTop(std::max(placed.top(), area.top()));
    }
    // Where the desktop places windows itself (Wayland), it is left to place this one too.
    if (WindowPlacesKnown()) {
        move(placed.topLeft());
    }
}

// Shows the page freshly written by Help, with its animations running.
void TFormHelp::FormShow() {
    StopAnimations();
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString(HelpPagePath()));
    if (webBrowser1_->source() == page) {
        webBrowser1_->reload();
    } else {
        webBrowser1_->setSource(page);
    }
    KeepPageReadable();
    StartAnimations();
}

// The page's own text colours (its green headings) stay where they read on the page's
// background; on a dark theme they are moved toward white.
void TFormHelp::KeepPageReadable() {
    const QColor background = webBrowser1_->palette().color(QPalette::Active, QPalette::Base);
    QTextDocument* document = webBrowser1_->document();
    struct Recolour {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Recolour> changes;  // applied after the walk, which they would disturb
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
                continue;
            }
            if (!format.hasProperty(kPageColourProperty)) {
                format.setProperty(kPageColourProperty, format.foreground().color());
            }
            const QColor shown =
                ReadableOn(format.property(kPageColourProperty).value<QColor>(), background);
            if (format.foreground().color() != shown) {
                format.setForeground(shown);
                changes.push_back({fragment.position(), fragment.length(), format});
            }
        }
    }
    for (const Recolour& change : changes) {
        QTextCursor cursor(document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

// The browser shows a GIF's first frame only; a movie per animated picture feeds each
// new frame to the document in its place.
void TFormHelp::StartAnimations() {
    QTextDocument* document = webBrowser1_->document();
    for (const QString& name : ImageNames(*document)) {
        const QUrl file = webBrowser1_->source().resolved(QUrl(name));
        if (!file.isLocalFile()) {
            continue;
        }
        auto* movie = new QMovie(file.toLocalFile(), QByteArray(), this);
        if (!movie->isValid() || movie->frameCount() == 1) {
            delete movie;
            continue;
        }
        // The document looks its resources up by the name resolved against its base.
        const QUrl key = document->baseUrl().resolved(QUrl::fromEncoded(name.toUtf8()));
        connect(movie, &QMovie::frameChanged, this, [this, movie, document, key] {
            document->addResource(QTextDocument::ImageResource, key, movie->currentPixmap());
            webBrowser1_->viewport()->update();
        });
        movies_.push_back(movie);
        movie->start();
    }
}

void TFormHelp::StopAnimations() {
    for (QMovie* movie : movies_) {
        movie->stop();
        delete movie;
    }
    movies_.clear();
}

// Any mouse button on the silver margin drags the window: the window manager moves it
// where it can; elsewhere the window follows the pointer until the button is released.
void TFormHelp::FormMouseDown(QMouseEvent* event) {
    dragOffset_ = event->globalPosition().toPoint() - pos();
    dragging_ = !(windowHandle() != nullptr && windowHandle()->startSystemMove());
}

void TFormHelp::mousePressEvent(QMouseEvent* event) {
    FormMouseDown(event);
    event->accept();
}

void TFormHelp::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && event->buttons() != Qt::NoButton) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
    event->accept();
}

void TFormHelp::mouseReleaseEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        dragging_ = false;
    }
    event->accept();
}

// Swallows the right button's press, release and double-click inside the page.
bool TFormHelp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == webBrowser1_ && event->type() == QEvent::PaletteChange) {
        KeepPageReadable();
    }
    if (watched == webBrowser1_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormHelp::OutlookBtn1Click() {
    close();
}

}  // namespace brenvik
