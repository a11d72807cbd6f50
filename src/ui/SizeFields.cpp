// The size fields of the main window: digits only, the "ratio" placeholder that marks the
// side derived from the other, its colours, and the percent limit.

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include "ui/MainWindow.h"
#include "ui/SizeEdit.h"
#include "ui/Translation.h"

namespace brenvik {

namespace {

// Placeholder mixed with typed digits: "ratio" is taken out again and the caret goes
// after the second character.
void RemoveMixedPlaceholder(TSizeEdit* field) {
    const QString placeholder = Placeholder();
    if (field->text().size() > placeholder.size() && field->ContainsPlaceholder()) {
        QString text = field->text();
        text.remove(text.indexOf(placeholder), placeholder.size());
        field->setText(text);
        field->setCursorPosition(std::min<int>(2, static_cast<int>(field->text().size())));
    }
}

}  // namespace

bool TForm1::EditWidthKeyPress(QChar typed) {
    return typed == QChar(8) || (typed >= u'0' && typed <= u'9');
}

void TForm1::EditWidthKeyUp(TSizeEdit* field) {
    if (field->HoldsPlaceholder()) {
        field->selectAll();
    }
}

void TForm1::EditWidthMouseDown(TSizeEdit* field) {
    if (field->HoldsPlaceholder()) {
        field->selectAll();
    }
}

void TForm1::EditWidthChange(TSizeEdit* field) {
    if (!AutoUpdate) {
        return;
    }
    if (!field->HoldsPlaceholder()) {
        field->SetNormalBackground();
    }
    if (CheckBoxRatio->isChecked() && !field->HoldsPlaceholder()) {
        TSizeEdit* other = field == EditWidth ? EditHeight : EditWidth;
        other->setText(Placeholder());
        other->SetPlaceholderLook();
    }
    RemoveMixedPlaceholder(EditWidth);
    RemoveMixedPlaceholder(EditHeight);
    ImageWidth = EditWidth->Value();
    ImageHeight = EditHeight->Value();
    if (!EditHeight->ContainsPlaceholder()) {
        EditHeight->SetNormalLook();
    }
    if (!EditWidth->ContainsPlaceholder()) {
        EditWidth->SetNormalLook();
    }
}

void TForm1::CheckBoxRatioClick() {
    if (!AutoUpdate) {
        return;
    }
    if (CheckBoxRatio->isChecked()) {
        if (EditWidth->HoldsPlaceholder() && EditHeight->HoldsPlaceholder()) {
            EditHeight->setText(QString());
        }
        if (!EditWidth->HoldsPlaceholder() && !EditHeight->HoldsPlaceholder()) {
            EditHeight->setText(Placeholder());
            EditHeight->SetPlaceholderLook();
        }
        if (EditHeight->HoldsPlaceholder()) {
            EditHeight->SetNormalBackground();
        }
        if (EditWidth->HoldsPlaceholder()) {
            EditWidth->SetNormalBackground();
        }
    } else {
        for (TSizeEdit* field : {EditHeight, EditWidth}) {
            if (field->HoldsPlaceholder()) {
                field->SetWarningBackground();
            }
        }
    }
}

void TForm1::RadioButtonPixelClick() {
    const bool pixel = RadioButtonPixel->isChecked();
    for (TSizeEdit* field : {EditWidth, EditHeight}) {
        field->SetUnitDescription(pixel ? PixelsDescription() : PercentDescription());
    }
    if (pixel) {
        Label4->setText(QTr("px"));
        Label5->setText(QTr("px"));
        return;
    }
    Label4->setText(QStringLiteral("%"));
    Label5->setText(QStringLiteral("%"));
    // A field that holds no number (empty, or other text) counts as 0 and is left as it
    // is, so the other field is still limited.
    for (TSizeEdit* field : {EditWidth, EditHeight}) {
        if (!field->HoldsPlaceholder() && field->Value() > kHighestPercent) {
            field->setText(QString::number(kHighestPercent));
        }
    }
}

}  // namespace brenvik
