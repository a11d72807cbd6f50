// Desktop notifications at the end of a long command-line batch, against a notification
// service of the test's own on a private session bus (dbus-daemon): shown only where the
// service runs, and only after a batch longer than the threshold.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
    QStringList bodies;
    QStringList icons;

  public slots:
    uint Notify(const QString& /*appName*/, uint /*replacesId*/, const QString& appIcon,
                const QString& /*summary*/, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int /*timeout*/) {
        bodies.append(body);
        icons.append(appIcon);
        return static_cast<uint>(bodies.size());
    }
};

}  // namespace

class NotifierTest : public QObject {
    Q_OBJECT

    bool StartBus() {
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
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
        QDBusConnection connection =
            QDBusConnection::connectToBus(address_, QStringLiteral("notification-service"));
        return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                         &service_, QDBusConnection::ExportAllSlots) &&
               connection.registerService(kService);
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
        QVERIFY(!DesktopNotifier::Notify(QStringLiteral("nobody listens")));
        RunDisplayedBatch(Pictures(2), SmallBmpOptions(), BatchSettings{}, false,
                          std::chrono::milliseconds(0));
        QVERIFY(service_.bodies.isEmpty());
    }

    // With the service, a batch longer than the threshold says what it did; a shorter one
    // says nothing.
    void OnlyALongBatchNotifies() {
        QVERIFY(RegisterService());
        QVERIFY(DesktopNotifier::Available());
        const std::vector<std::string> files = Pictures(3);
        RunDisplayedBatch(files, SmallBmpOptions(), BatchSettings{}, false);
        QVERIFY(service_.bodies.isEmpty());
        RunDisplayedBatch(files, SmallBmpOptions(), BatchSettings{}, false,
                          std::chrono::milliseconds(0));
        QCOMPARE(service_.bodies.size(), 1);
        QCOMPARE(service_.bodies[0],
                 QStringLiteral("3 pictures resized to a width of 4 in ") + folder_.path());
        QCOMPARE(service_.icons[0], QStringLiteral("io.github.brenvik.Brenvik"));
    }

  private:
    QProcess bus_;
    QString address_;
    NotificationService service_;
    QTemporaryDir folder_;
};

QTEST_MAIN(NotifierTest)
#include "NotifierTest.moc"
