// The progress window's count: "Resizing 37 of 120" once the batch knows how many files it
// has, "Resizing 37" with a busy bar while its list is still being read.

#include <QLabel>
#include <QProgressBar>
#include <QtTest>
#include <optional>

#include "ui/BatchSession.h"

using namespace brenvik;

class ProgressCountTest : public QObject {
    Q_OBJECT

  private slots:
    void ShowsWhatIsKnown_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");  // -1: not known yet
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::newRow("known") << 36 << 120 << QStringLiteral("Resizing 37 of 120") << 120;
        QTest::newRow("list being read") << 36 << -1 << QStringLiteral("Resizing 37") << 0;
        QTest::newRow("last") << 119 << 120 << QStringLiteral("Resizing 120 of 120") << 120;
    }

    void ShowsWhatIsKnown() {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(int, maximum);
        TFormProgress progress;
        const std::optional<std::size_t> known =
            count < 0 ? std::nullopt : std::optional<std::size_t>(count);
        progress.ShowJob(static_cast<std::size_t>(index), known, "/p/Beach.JPG");
        QCOMPARE(progress.LabelCount()->text(), text);
        QCOMPARE(progress.LabelFile()->text(), QStringLiteral("Beach.JPG"));
        QCOMPARE(progress.ProgressBar()->maximum(), maximum);
    }
};

QTEST_MAIN(ProgressCountTest)
#include "ProgressCountTest.moc"
