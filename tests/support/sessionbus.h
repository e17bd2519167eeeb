#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A private session bus for one test: dbus-daemon started here and stopped at the end.
class SessionBus
{
public:
    SessionBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000))
            return;
        while (address.isEmpty() && daemon.waitForReadyRead(10000))
            address = QString::fromLatin1(daemon.readLine()).trimmed();
    }
    ~SessionBus()
    {
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
    bool isValid() const { return !address.isEmpty(); }
    // A new connection of the test's own, under a name of its choice.
    QDBusConnection connect(const QString& name) const
    {
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    QProcess daemon;
};
