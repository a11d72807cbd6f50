#include "ui/QtHost.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>

#include "imaging/Bitmap.h"
#include "imaging/Error.h"

namespace brenvik {

Prompt::Answer MessageBoxPrompt::AskOkCancel(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Brenvik"),
                    QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtClipboard::CopyToClipboard(const Bitmap& picture) {
    // Refined by the window work: conversion of every pixel format and a clipboard that
    // outlives a command-line run.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        throw Error("Cannot open clipboard: no clipboard is available");
    }
    QImage image;
    if (!picture.Empty() && picture.Format() == PixelFormat::Rgb24) {
        image = QImage(picture.Width(), picture.Height(), QImage::Format_RGB888);
        for (int y = 0; y < picture.Height(); ++y) {
            const std::uint8_t* from = picture.RowPointer(y);
            uchar* to = image.scanLine(y);
            for (int x = 0; x < picture.Width(); ++x) {
                to[3 * x] = from[3 * x + 2];
                to[3 * x + 1] = from[3 * x + 1];
                to[3 * x + 2] = from[3 * x];
            }
        }
    }
    clipboard->clear();
    if (!image.isNull()) {
        clipboard->setImage(image);
    }
}

}  // namespace brenvik
