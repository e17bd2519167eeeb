/*
 * Sends a notice as an asynchronous D-Bus call and reports the outcome through callbacks. With no
 * bus connection the fallback runs before Show returns; otherwise one of the callbacks runs later
 * from the event loop. Button presses arrive separately, as a bus signal that is re-emitted as a
 * Qt signal.
 */
#include "desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

DesktopNotifier::DesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), bus(std::move(connection))
{
    // SLOT is matched by its text at run time, so the slot's name and its uint and string
    // parameters must stay in step with the signal.
    if (bus.isConnected())
        bus.connect(QString(), QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"),
                    QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& key)
{
    emit ActionInvoked(id, key);
}

void DesktopNotifier::Show(const DesktopNotice& notice, std::function<void()> noService,
                           std::function<void(uint)> shown)
{
    if (!bus.isConnected()) {
        if (noService)
            noService();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The uchar goes out as a D-Bus byte, the type this hint is specified with; a plain int would
    // be sent as a 32-bit integer.
    QVariantMap hints;
    // Urgency: 1 normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("horvik"));
    // Order and types form the Notify signature. The last value is the timeout: 0 never expires,
    // -1 leaves it to the service.
    call << QStringLiteral("Horvik") << notice.replaces << QStringLiteral("horvik")
         << notice.summary << notice.body << notice.actions << hints
         << int(notice.critical ? 0 : -1);
    // An unanswered call ends as an error after 10 seconds, which also leads to noService.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [noService = std::move(noService), shown = std::move(shown)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (w->isError()) {
                if (noService)
                    noService();
                return;
            }
            const QDBusPendingReply<uint> reply = *w;
            if (shown && reply.isValid())
                shown(reply.value());
        });
}
