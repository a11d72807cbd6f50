#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace brenvik::test {

// Answers the message boxes of a batch as they come, recording their texts.
class BoxAnswerer : public QObject {
  public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers) : answers_(answers) {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(10);
    }
    QStringList texts;
    QStringList titles;
    std::function<void()> whileShown;  // runs while a box is up, before it is answered

  private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (busy_ || box == nullptr || answers_.isEmpty()) {
            return;
        }
        busy_ = true;  // whileShown may wait, and the timer fire meanwhile
        texts.append(box->text());
        titles.append(box->windowTitle());
        if (whileShown) {
            whileShown();
        }
        box->button(answers_.takeFirst())->click();
        busy_ = false;
    }
    QList<QMessageBox::StandardButton> answers_;
    QTimer timer_;
    bool busy_ = false;
};

}  // namespace brenvik::test
