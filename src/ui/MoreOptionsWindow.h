#pragma once

#include <QDialog>
#include <iterator>
#include <optional>

#include "pipeline/Options.h"

class QCheckBox;
class QButtonGroup;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace brenvik {

// The formats the dialog offers, in its order.
inline constexpr OutputFormat kListedFormats[] = {OutputFormat::Jpeg, OutputFormat::Bmp,
                                                  OutputFormat::Png, OutputFormat::Webp,
                                                  OutputFormat::Avif};

// The "More options" dialog of the main window: the values the main window has no controls
// for - how the two sizes make the target (as given, fit, fill), never enlarging, the output
// format (JPG and BMP as the main window's buttons choose them, or PNG, WebP or AVIF), the
// largest file size, the name pattern, and turning, metadata and date. It edits a copy: OK
// keeps what it shows (Take), Cancel and Escape drop it. OK waits while the size or the
// pattern cannot be used, and the dialog says why.
class TFormMore : public QDialog {
    Q_OBJECT
  public:
    explicit TFormMore(QWidget* parent = nullptr);

    // Shows the values of options; format is the one the main window shows (nothing when
    // neither of its buttons is selected).
    void Show(const Options& options, std::optional<OutputFormat> format);
    // Sets what the dialog shows in options, but for the format.
    void Take(Options& options) const;
    // The format chosen, when the user chose another than the one shown at first.
    std::optional<OutputFormat> ChosenFormat() const;

    QRadioButton* RadioButtonSize;
    QRadioButton* RadioButtonFit;
    QRadioButton* RadioButtonFill;
    QCheckBox* CheckBoxShrinkOnly;
    // JPG, BMP, PNG, WebP, AVIF (kListedFormats), one selected at most.
    QRadioButton* RadioButtonFormats[std::size(kListedFormats)];
    QButtonGroup* FormatGroup;
    QLineEdit* EditMaxSize;
    QLineEdit* EditNamePattern;
    QLabel* LabelProblem;
    QCheckBox* CheckBoxAutoRotate;
    QCheckBox* CheckBoxKeepMetadata;
    QCheckBox* CheckBoxKeepDate;
    QDialogButtonBox* Buttons;

  private:
    void CheckTexts();

    int shownFormat_ = -1;  // the format's place in kListedFormats when shown, -1: none
};

// A format's name for people: "JPG", "BMP", "PNG", "WebP", "AVIF".
QString FormatCaption(OutputFormat format);

}  // namespace brenvik
