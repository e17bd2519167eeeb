#pragma once

#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Runs a command-line tool (xprop, xdotool) to its end while the test's windows go on
// answering events, and returns what it printed.
inline QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return {};
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Openbox on the test's X server, for as long as the object lives.
class WindowManager
{
public:
    // Starts it and waits until it handles windows; false when it never did.
    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!process.waitForStarted(5000))
            return false;
        // It announces itself on the root window before it handles windows, and a window
        // mapped while it is still starting can stay unmapped: wait until it has mapped one.
        QDeadlineTimer deadline(10000);
        while (!RunTool(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"))) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            QWidget probe;
            probe.resize(50, 50);
            probe.show();
            if (QTest::qWaitForWindowExposed(&probe, 3000))
                return true;
        }
        return false;
    }
    ~WindowManager()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }

private:
    QProcess process;
};
