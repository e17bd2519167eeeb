#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// One notice for the desktop's notification service.
struct DesktopNotice
{
    QString summary;
    QString body;
    // Stays on screen until the user dismisses it.
    bool critical = false;
};

// Shows notices through the session's org.freedesktop.Notifications service. The call
// never blocks the clock: the answer comes back later, and when no service answers
// (none running, no session bus) the caller's fallback runs instead.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    void Show(const DesktopNotice& notice, std::function<void()> noService = {});

private:
    QDBusConnection bus;
};
