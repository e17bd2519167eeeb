/*
 * Sends each notice as an asynchronous D-Bus call and runs the caller's fallback when the bus is
 * down or the call fails.
 */
#include "desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

DesktopNotifier::DesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), bus(std::move(connection))
{
}

void DesktopNotifier::Show(const DesktopNotice& notice, std::function<void()> noService)
{
    if (!bus.isConnected()) {
        // Here the fallback runs before Show returns, otherwise later from the event loop.
        if (noService)
            noService();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Urgency: 1 normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("horvik"));
    // The 0 replaces no earlier notice; the last value is the expiry, 0 for never and -1 for the
    // service's own choice.
    call << QStringLiteral("Horvik") << uint(0) << QStringLiteral("horvik") << notice.summary
         << notice.body << QStringList() << hints << int(notice.critical ? 0 : -1);
    // No answer within 10 s counts as an error. The notifier owns the watcher, so destroying it
    // drops the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [noService = std::move(noService)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (w->isError() && noService)
                    noService();
            });
}
