#include "ui/MoreOptionsWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <iterator>

#include "base/Error.h"
#include "imaging/FileSizeLimit.h"
#include "pipeline/NamePattern.h"
#include "ui/DialogStyle.h"
#include "ui/Fonts.h"
#include "ui/Translation.h"

namespace brenvik {

namespace {

// A field of a form, named for screen readers by its label's caption without the colon, and
// reached by the label's underlined letter.
void AddField(QFormLayout* form, const QString& caption, QWidget* field, const QString& name) {
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    field->setAccessibleName(name);
    form->addRow(label, field);
}

// A smaller line of explanation under a field.
QLabel* Hint(const QString& text) {
    auto* hint = new QLabel(text);
    hint->setWordWrap(true);
    return hint;
}

// Why the text of the largest file size cannot be used ("" when it can: empty, or a limit).
QString MaxSizeProblem(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return {};
    }
    try {
        ParseFileSizeLimit(text.trimmed().toStdString());
        return {};
    } catch (const Error& error) {
        // TRANSLATORS: %1 says what is wrong with the text, as in "a size such as 200K is
        // needed".
        return QTr("Largest file size: %1.").arg(QString::fromStdString(error.what()));
    }
}

QString PatternProblem(const QString& text) {
    const std::string problem = NamePatternProblem(text.toStdString());
    if (problem.empty()) {
        return {};
    }
    // TRANSLATORS: %1 says what is wrong with the name pattern.
    return QTr("Name: %1.").arg(QString::fromStdString(problem));
}

}  // namespace

QString FormatCaption(OutputFormat format) {
    switch (format) {
        case OutputFormat::Jpeg:
            return QStringLiteral("JPG");
        case OutputFormat::Bmp:
            return QStringLiteral("BMP");
        case OutputFormat::Png:
            return QStringLiteral("PNG");
        case OutputFormat::Webp:
            return QStringLiteral("WebP");
        case OutputFormat::Avif:
            return QStringLiteral("AVIF");
    }
    return {};
}

TFormMore::TFormMore(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QTr("More options"));
    setFont(DialogFont(11));
    auto* layout = new QVBoxLayout(this);

    // An ampersand underlines the letter Alt goes with; no two controls share one (OK and
    // Cancel take O and C).
    auto* size = new QGroupBox(QTr("Size"));
    auto* sizeLayout = new QVBoxLayout(size);
    RadioButtonSize = new QRadioButton(QTr("Width and height as &given"));
    RadioButtonFit = new QRadioButton(QTr("&Fit inside width and height"));
    RadioButtonFill = new QRadioButton(QTr("F&ill width and height, cutting the edges"));
    CheckBoxShrinkOnly = new QCheckBox(QTr("Never &enlarge"));
    for (QWidget* control : std::initializer_list<QWidget*>{RadioButtonSize, RadioButtonFit,
                                                            RadioButtonFill, CheckBoxShrinkOnly}) {
        sizeLayout->addWidget(control);
    }
    sizeLayout->addWidget(
        Hint(QTr("Fit: the largest size with the picture's aspect; a side of 0 is no "
                 "limit. Fill: exactly that size, from the largest centred part of "
                 "the picture with its aspect.")));
    layout->addWidget(size);

    auto* file = new QGroupBox(QTr("Output file"));
    auto* form = new QFormLayout(file);
    // The formats as a row of radio buttons, each named by its format: a combo box would be
    // named by its current text, not by its label, on this platform.
    auto* formats = new QWidget;
    auto* formatsLayout = new QHBoxLayout(formats);
    formatsLayout->setContentsMargins(0, 0, 0, 0);
    FormatGroup = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(std::size(kListedFormats)); ++i) {
        RadioButtonFormats[i] = new QRadioButton(FormatCaption(kListedFormats[i]));
        FormatGroup->addButton(RadioButtonFormats[i], i);
        formatsLayout->addWidget(RadioButtonFormats[i]);
    }
    formatsLayout->addStretch();
    auto* formatLabel = new QLabel(QTr("Fo&rmat:"));
    formatLabel->setBuddy(formats);  // its focus goes to the format selected (Show)
    form->addRow(formatLabel, formats);
    EditMaxSize = new QLineEdit;
    EditMaxSize->setPlaceholderText(QTr("no limit"));
    AddField(form, QTr("Largest file &size:"), EditMaxSize, QTr("Largest file size"));
    form->addRow(QString(), Hint(QTr("In bytes; K is 1,000 bytes and M 1,000,000, as "
                                     "200K. JPG, WebP and AVIF get the highest "
                                     "quality that fits, else a smaller picture.")));
    EditNamePattern = new QLineEdit;
    AddField(form, QTr("&Name:"), EditNamePattern, QTr("Name"));
    form->addRow(QString(), Hint(QTr("{name} the picture's name, {width} and "
                                     "{height} the new size, {ext} the picture's "
                                     "extension")));
    LabelProblem = new QLabel;
    LabelProblem->setWordWrap(true);
    form->addRow(LabelProblem);
    layout->addWidget(file);

    auto* picture = new QGroupBox(QTr("Picture"));
    auto* pictureLayout = new QVBoxLayout(picture);
    CheckBoxAutoRotate = new QCheckBox(QTr("&Turn upright by the EXIF orientation"));
    CheckBoxKeepMetadata = new QCheckBox(QTr("Keep EXIF and &XMP metadata"));
    CheckBoxKeepDate = new QCheckBox(QTr("Keep the picture's &date"));
    for (QWidget* control : std::initializer_list<QWidget*>{
             CheckBoxAutoRotate, CheckBoxKeepMetadata, CheckBoxKeepDate}) {
        pictureLayout->addWidget(control);
    }
    layout->addWidget(picture);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(Buttons);
    for (QGroupBox* group : {size, file, picture}) {
        group->setAccessibleName(group->title());
    }
    // The main window's indicators, which stand out from dark windows too.
    auto* style = new DialogStyle(this);
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
             RadioButtonSize, RadioButtonFit, RadioButtonFill, CheckBoxShrinkOnly,
             CheckBoxAutoRotate, CheckBoxKeepMetadata, CheckBoxKeepDate}) {
        box->setStyle(style);
    }
    for (QRadioButton* format : RadioButtonFormats) {
        format->setStyle(style);
    }

    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(EditMaxSize, &QLineEdit::textChanged, this, &TFormMore::CheckTexts);
    connect(EditNamePattern, &QLineEdit::textChanged, this, &TFormMore::CheckTexts);
}

void TFormMore::Show(const Options& options, std::optional<OutputFormat> format) {
    RadioButtonSize->setChecked(options.resizeMode == ResizeMode::Size);
    RadioButtonFit->setChecked(options.resizeMode == ResizeMode::Fit);
    RadioButtonFill->setChecked(options.resizeMode == ResizeMode::Fill);
    CheckBoxShrinkOnly->setChecked(options.shrinkOnly);
    shownFormat_ = -1;
    for (int i = 0; i < static_cast<int>(std::size(kListedFormats)); ++i) {
        if (format == kListedFormats[i]) {
            shownFormat_ = i;
        }
    }
    // None is selected when the main window shows none: the group lets go of its selection
    // only while it is not exclusive.
    FormatGroup->setExclusive(false);
    for (int i = 0; i < static_cast<int>(std::size(kListedFormats)); ++i) {
        RadioButtonFormats[i]->setChecked(i == shownFormat_);
    }
    FormatGroup->setExclusive(true);
    RadioButtonFormats[0]->parentWidget()->setFocusProxy(
        RadioButtonFormats[shownFormat_ < 0 ? 0 : shownFormat_]);
    EditMaxSize->setText(QString::fromStdString(FileSizeLimitText(options.maxFileSize)));
    EditNamePattern->setText(QString::fromStdString(options.namePattern));
    CheckBoxAutoRotate->setChecked(options.autoRotate);
    CheckBoxKeepMetadata->setChecked(options.keepMetadata);
    CheckBoxKeepDate->setChecked(options.keepDate);
    CheckTexts();
}

void TFormMore::Take(Options& options) const {
    options.resizeMode = RadioButtonFit->isChecked()    ? ResizeMode::Fit
                         : RadioButtonFill->isChecked() ? ResizeMode::Fill
                                                        : ResizeMode::Size;
    options.shrinkOnly = CheckBoxShrinkOnly->isChecked();
    const std::string limit = EditMaxSize->text().trimmed().toStdString();
    options.maxFileSize = limit.empty() ? 0 : ParseFileSizeLimit(limit);
    options.namePattern = EditNamePattern->text().toStdString();
    options.autoRotate = CheckBoxAutoRotate->isChecked();
    options.keepMetadata = CheckBoxKeepMetadata->isChecked();
    options.keepDate = CheckBoxKeepDate->isChecked();
}

std::optional<OutputFormat> TFormMore::ChosenFormat() const {
    const int chosen = FormatGroup->checkedId();
    if (chosen < 0 || chosen == shownFormat_) {
        return std::nullopt;
    }
    return kListedFormats[chosen];
}

// OK waits while a text cannot be used; the dialog says why, and so do the fields to a screen
// reader.
void TFormMore::CheckTexts() {
    const QString size = MaxSizeProblem(EditMaxSize->text());
    const QString pattern = PatternProblem(EditNamePattern->text());
    EditMaxSize->setAccessibleDescription(size);
    EditNamePattern->setAccessibleDescription(pattern);
    LabelProblem->setText((size + QLatin1Char(' ') + pattern).trimmed());
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(size.isEmpty() && pattern.isEmpty());
}

}  // namespace brenvik
