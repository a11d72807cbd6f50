// Desktop notifications at the end of a long command-line batch, against a notification
// service of the test's own on a private session bus (dbus-daemon): shown only where the
// service runs, and only after a batch longer than the threshold. The private bus starts no
// service of the machine's: a notification daemon installed here (its D-Bus activation file)
// must not stand in for the test's.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "imaging/Bitmap.h"
#include "ui/DisplayedBatch.h"
#include "ui/Notifier.h"

using namespace brenvik;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Stands in for the desktop's notification daemon: records every notification.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QStringList summaries;
    QStringList bodies;
    QStringList icons;

  public slots:
    uint Notify(const QString& /*appName*/, uint /*replacesId*/, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int /*timeout*/) {
        summaries.append(summary);
        bodies.append(body);
        icons.append(appIcon);
        return static_cast<uint>(bodies.size());
    }
};

}  // namespace

class NotifierTest : public QObject {
    Q_OBJECT

    // A session bus of the test's own: it listens in the test's folder and activates no
    // service, also where one is installed where session buses look for them.
    bool StartBus() {
        const QString config = busFolder_.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        const QByteArray text =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=" +
            busFolder_.path().toUtf8() +
            "</listen>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            return false;
        }
        file.close();
        // A notification daemon installed as a session service, where a bus of the system's
        // session configuration would find it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString services = busFolder_.filePath(QStringLiteral("data/dbus-1/services"));
        QDir().mkpath(services);
        QFile daemon(services + QStringLiteral("/org.freedesktop.Notifications.service"));
        if (!daemon.open(QIODevice::WriteOnly) ||
            daemon.write("[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                         "Exec=/bin/false\n") <= 0) {
            return false;
        }
        daemon.close();
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           busFolder_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"),
                           busFolder_.filePath(QStringLiteral("data")));
        bus_.setProcessEnvironment(environment);
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        bus_.start();
        if (!bus_.waitForStarted() || !bus_.waitForReadyRead(10000)) {
            return false;
        }
        address_ = QString::fromLocal8Bit(bus_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
        return !address_.isEmpty();
    }

    // The service on a connection of its own, as the desktop's daemon would be.
    bool RegisterService() {
        if (serviceRegistered_) {
            return true;
        }
        QDBusConnection connection =
            QDBusConnection::connectToBus(address_, QStringLiteral("notification-service"));
        serviceRegistered_ =
            connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service_,
                                      QDBusConnection::ExportAllSlots) &&
            connection.registerService(kService);
        return serviceRegistered_;
    }

    std::vector<std::string> Pictures(int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            Bitmap bitmap;
            bitmap.SetSize(8, 6);
            paths.push_back(folder_.filePath(QStringLiteral("p%1.bmp").arg(i)).toStdString());
            bitmap.SaveBmpFile(paths.back());
        }
        return paths;
    }

    static Options SmallBmpOptions() {
        Options options;
        options.imageWidth = 4;
        options.imageHeight = 0;
        options.outputJpg = false;
        options.outputBmp = true;
        return options;
    }

  private slots:
    void initTestCase() {
        if (!StartBus()) {
            QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
        }
    }

    void cleanupTestCase() {
        bus_.kill();
        bus_.waitForFinished();
    }

    // No service on the bus: nothing is shown and nothing waits.
    void WithoutAServiceNothingHappens() {
        QVERIFY(!DesktopNotifier::Available());
        QVERIFY(
            !DesktopNotifier::Notify(QStringLiteral("Brenvik"), QStringLiteral("nobody listens")));
        RunDisplayedBatch("brenvik", Pictures(2), SmallBmpOptions(), BatchSettings{}, false,
                          std::chrono::milliseconds(0));
        QVERIFY(service_.bodies.isEmpty());
    }

    // With the service, a batch longer than the threshold says what it did; a shorter one
    // says nothing.
    void OnlyALongBatchNotifies() {
        QVERIFY(RegisterService());
        QVERIFY(DesktopNotifier::Available());
        const std::vector<std::string> files = Pictures(3);
        RunDisplayedBatch("brenvik", files, SmallBmpOptions(), BatchSettings{}, false);
        QVERIFY(service_.bodies.isEmpty());
        RunDisplayedBatch("brenvik", files, SmallBmpOptions(), BatchSettings{}, false,
                          std::chrono::milliseconds(0));
        QCOMPARE(service_.bodies.size(), 1);
        QCOMPARE(service_.bodies[0],
                 QStringLiteral("3 pictures resized to a width of 4 in ") + folder_.path());
        QCOMPARE(service_.icons[0], QStringLiteral("io.github.brenvik.Brenvik"));
    }

    // The notification is titled with the resizer's name and says truthfully where the
    // pictures went: of several put on the clipboard, each replaced the one before.
    void NotificationSaysWhoDidWhat_data() {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("the program, beside the sources")
            << QStringLiteral("brenvik") << false << QStringLiteral("Brenvik")
            << QStringLiteral("3 pictures resized to a width of 4 in ") + folder_.path();
        QTest::newRow("a preset") << QStringLiteral("web-small") << false
                                  << QStringLiteral("web-small")
                                  << QStringLiteral("3 pictures resized to a width of 4 in ") +
                                         folder_.path();
        QTest::newRow("onto the clipboard")
            << QStringLiteral("brenvik") << true << QStringLiteral("Brenvik")
            << QStringLiteral(
                   "3 pictures resized to a width of 4; only the last, \"p2.bmp\", is on the "
                   "clipboard");
    }

    void NotificationSaysWhoDidWhat() {
        QFETCH(QString, appName);
        QFETCH(bool, clipboard);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QVERIFY(RegisterService());
        Options options = SmallBmpOptions();
        options.sameAsSource = !clipboard;
        options.clipboard = clipboard;
        service_.summaries.clear();
        service_.bodies.clear();
        RunDisplayedBatch(appName.toStdString(), Pictures(3), options, BatchSettings{}, false,
                          std::chrono::milliseconds(0));
        QCOMPARE(service_.summaries, QStringList{summary});
        QCOMPARE(service_.bodies, QStringList{body});
    }

  private:
    QTemporaryDir busFolder_;
    QProcess bus_;
    bool serviceRegistered_ = false;
    QString address_;
    NotificationService service_;
    QTemporaryDir folder_;
};

QTEST_MAIN(NotifierTest)
#include "NotifierTest.moc"
