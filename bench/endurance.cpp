// Runs the real Horvik for a long while in a copy of the program directory, its wall clock
// set by libfaketime to just before a half hour, with an alarm every two minutes and
// announcements every half hour, and prints its memory and CPU as it goes.
// Usage: bench_endurance [seconds, default 600]
// Uses $DISPLAY (start one with Xvfb :87 otherwise) and the audio server of the
// environment; without one, sounds fail at once and the rest runs as usual.
// The clock runs at real speed: libfaketime's speed-up also moves the monotonic clock,
// and a condition variable's wait on it then sleeps for the faked span in real time.
#include "probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int speed = 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: DISPLAY=:87 after Xvfb :87 &\n");
        return 2;
    }

    QTemporaryDir dir;
    const QDir built(QStringLiteral(HORVIK_PROGRAM_DIR));
    for (const QString& f : built.entryList(QDir::Files))
        QFile::copy(built.filePath(f), dir.filePath(f));

    const QDateTime start(QDate(2026, 12, 14), QTime(9, 29, 30));
    const qint64 simulated = qint64(seconds) * speed;
    // An alarm every two minutes, from the first full minute on.
    QByteArray store;
    int alarms = 0;
    for (qint64 s = 30; s < simulated; s += 120, ++alarms) {
        const QDateTime at = start.addSecs(s);
        store += "\"" + at.toString(QStringLiteral("MMM dd, yyyy H:mm")).toLatin1() + "\",\"\"\r\n";
    }
    {
        QFile f(dir.filePath(QStringLiteral("alarms")));
        f.open(QIODevice::WriteOnly);
        f.write(store);
        QFile ini(dir.filePath(QStringLiteral("horvik.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("\"voice\",\"female\"\r\n\"clock\",\"hh:mm ss\"\r\n\"saytime\",\"2\"\r\n");
    }

    QProcess horvik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"),
               QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"));
    env.insert(QStringLiteral("FAKETIME"),
               QLatin1Char('@') + start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_RESET"), QStringLiteral("1"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    horvik.setProcessEnvironment(env);
    horvik.setStandardOutputFile(QProcess::nullDevice());
    horvik.setStandardErrorFile(QProcess::nullDevice());
    horvik.start(dir.filePath(QStringLiteral("horvik")), {});
    if (!horvik.waitForStarted(5000)) {
        std::fprintf(stderr, "horvik did not start\n");
        return 1;
    }
    const qint64 pid = horvik.processId();
    std::printf("%d alarms over %lld s; sampling every 10 s\n", alarms, simulated);
    std::printf("%8s %18s %10s %10s %10s %8s\n", "s", "clock", "RSS KiB", "PSS KiB", "CPU s",
                "left");
    long first = -1, last = -1, peak = 0;
    for (int t = 0; t <= seconds && horvik.state() == QProcess::Running; t += 10) {
        const long rss = StatusKb(pid, "VmRSS:");
        const long pss = PssKb(pid);
        QFile f(dir.filePath(QStringLiteral("alarms")));
        f.open(QIODevice::ReadOnly);
        const int left = int(f.readAll().count('\n'));
        std::printf(
            "%8d %18s %10ld %10ld %10.2f %8d\n", t,
            qPrintable(start.addSecs(qint64(t) * speed).toString(QStringLiteral("hh:mm:ss"))), rss,
            pss, CpuSeconds(pid), left);
        std::fflush(stdout);
        if (t >= 20 && first < 0)
            first = rss;
        last = rss;
        peak = std::max(peak, rss);
        QThread::sleep(10);
    }
    const bool alive = horvik.state() == QProcess::Running;
    horvik.kill();
    horvik.waitForFinished(3000);
    std::printf("still running at the end: %s; RSS after 20 s %ld KiB, at the end %ld KiB, peak "
                "%ld KiB (growth %ld KiB)\n",
                alive ? "yes" : "NO", first, last, peak, last - first);
    return alive ? 0 : 1;
}
