#include "ui/Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "base/Version.h"

namespace brenvik {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kTimeoutMilliseconds = 5000;  // for the call, not the notification

}  // namespace

bool DesktopNotifier::Available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    return bus.interface()->isServiceRegistered(kService).value() ||
           bus.interface()->activatableServiceNames().value().contains(kService);
}

bool DesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!Available()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QStringLiteral("Brenvik") << 0u << QString::fromLatin1(kApplicationId) << summary
         << body << QStringList() << QVariantMap() << -1;
    // Events are handled while the call waits (the service may live in this very process, as
    // in the tests).
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, kTimeoutMilliseconds);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace brenvik
