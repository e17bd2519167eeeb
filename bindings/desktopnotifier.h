#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One notice for the desktop's notification service.
struct DesktopNotice
{
    QString summary;
    QString body;
    // Stays on screen until the user dismisses it.
    bool critical = false;
    // Buttons on the notice, each a key and its label; a press comes back as ActionInvoked.
    QStringList actions;
    // The notice this one takes the place of (its id), 0 for a new one.
    uint replaces = 0;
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

    // `shown` has the notice's id once the service has taken it.
    void Show(const DesktopNotice& notice, std::function<void()> noService = {},
              std::function<void(uint id)> shown = {});

signals:
    // A button of one of our notices was pressed.
    void ActionInvoked(uint id, const QString& key);

private slots:
    void OnActionInvoked(uint id, const QString& key);

private:
    QDBusConnection bus;
};
