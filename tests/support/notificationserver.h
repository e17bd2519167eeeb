/*
 * Claims the notification service's name on the connection it is given, appends each incoming
 * Notify call to a list, and broadcasts ActionInvoked when a test presses a button. A notice's id
 * is its place in that list counted from 1, which links the two directions.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Stands in for the desktop's notification service on a test bus and records every
// notice it is sent.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice
    {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
        QStringList actions = {};
        uint replaces = 0;
        // Without the hint this gives 0, the same as an explicit 0.
        int urgency() const { return hints.value(QStringLiteral("urgency")).toInt(); }
    };

    explicit NotificationServer(QDBusConnection connection) : bus(std::move(connection))
    {
        // The object goes first, so whoever sees the name can already reach it; if that fails, the
        // name is not requested.
        registered = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                        QDBusConnection::ExportAllSlots) &&
                     bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    bool registered = false;
    QList<Notice> received;

public slots:
    uint Notify(const QString& appName, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        // Follows the field order of Notice, not the argument order: replaces comes last.
        received.append({appName, icon, summary, body, hints, timeout, actions, replaces});
        // A replacement is appended too: replacing notice 1 when it is the only one returns 2.
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

public:
    // The user presses a button of notice `id` (its number in `received`, from 1).
    bool press(uint id, const QString& key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << key;
        // True means the signal was queued, not that a client handled it.
        return bus.send(signal);
    }

private:
    QDBusConnection bus;
};
