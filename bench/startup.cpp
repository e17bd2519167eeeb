// Starts the real Horvik in a copy of the program directory and prints how long it takes
// until its window is shown (over five starts), its CPU share while it runs idle, and its peak and
// steady memory. Usage: bench_startup [idle seconds, default 60] [program, default the build's]
// Uses $DISPLAY when set, else starts its own Xvfb.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "probe.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

// One X connection, opened before the first start, watches the root window for new windows, and
// the same connection serves all five starts. Each start is timed from just before launch until
// WaitForMap answers, and the earlier four processes are killed to make room for the next. The
// fifth stays alive: its pid is sampled for CPU and memory, so those figures describe a single
// process while the start-up figures cover five. Results are printed only after that process and
// the private server, if one was started, have been told to end. Bad arguments return 2, a missing
// display or window returns 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int idleSeconds = args.size() > 1 ? args[1].toInt() : 60;
    const QString program =
        args.size() > 2 ? args[2] : QStringLiteral(HORVIK_PROGRAM_DIR "/horvik");
    // toInt gives 0 for text that is no number, so "abc" ends here just as 0 or -5 does.
    if (idleSeconds <= 0 || !QFile::exists(program)) {
        std::fprintf(stderr, "usage: bench_startup [idle seconds > 0] [horvik binary]\n");
        return 2;
    }

    // A copy of the program directory, so the run leaves the build's files alone.
    QTemporaryDir dir;
    const QDir source = QFileInfo(program).absoluteDir();
    // QDir::Files lists plain files only, so subdirectories are not copied.
    for (const QString& f : source.entryList(QDir::Files))
        QFile::copy(source.filePath(f), dir.filePath(f));
    QFile::remove(dir.filePath(QStringLiteral("alarms")));
    QFile::remove(dir.filePath(QStringLiteral("horvik.ini")));
    QFile::setPermissions(dir.filePath(QFileInfo(program).fileName()), QFile::permissions(program));

    // Our own X server on the first free display number, unless one is given.
    QProcess xvfb;
    QByteArray display = qgetenv("DISPLAY");
    // Tries :90 to :139 and passes over numbers whose lock file exists; a display set in the
    // environment skips the loop altogether.
    for (int n = 90; display.isEmpty() && n < 140; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24"), QStringLiteral("-dpi"), QStringLiteral("96"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        xvfb.waitForStarted(5000);
        const QByteArray name = ":" + QByteArray::number(n);
        // A started Xvfb does not accept connections at once, so it is polled up to 100 times, 50
        // ms apart, about 5 s. The wait ends early if the process exits.
        for (int i = 0; i < 100 && xvfb.state() == QProcess::Running; ++i) {
            xcb_connection_t* probe = xcb_connect(name.constData(), nullptr);
            const bool up = !xcb_connection_has_error(probe);
            // xcb_connect returns an object even when it fails, so it is released on both
            // outcomes.
            xcb_disconnect(probe);
            if (up) {
                display = name;
                break;
            }
            QThread::msleep(50);
        }
        // QProcess refuses to start while its process still runs, so this one must be gone before
        // the next number is tried.
        if (display.isEmpty()) {
            xvfb.kill();
            xvfb.waitForFinished(2000);
        }
    }
    if (display.isEmpty()) {
        std::fprintf(stderr, "no X display: set DISPLAY or install Xvfb\n");
        return 1;
    }

    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot reach the X display %s\n", display.constData());
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before any start, so that no window can be mapped unnoticed; xcb buffers requests,
    // hence the flush.
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    // In a Wayland session Qt could otherwise choose another platform, and the window would never
    // appear on this display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString binary = dir.filePath(QFileInfo(program).fileName());

    // Start-up time varies from run to run: start it several times, keep the last run
    // for the idle measurement.
    constexpr int kStarts = 5;
    QList<qint64> shownMs;
    QProcess horvik;
    for (int run = 0; run < kStarts; ++run) {
        if (run > 0) {
            horvik.kill();
            horvik.waitForFinished(5000);
        }
        horvik.setProcessEnvironment(env);
        horvik.setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs from before the launch, so creating the process counts towards the time.
        QElapsedTimer since;
        since.start();
        horvik.start(binary, {});
        if (!horvik.waitForStarted(10000)) {
            std::fprintf(stderr, "horvik did not start\n");
            return 1;
        }
        const std::optional<qint64> shown =
            WaitForMap(c, QStringLiteral("Quorvanta Horvik"), since, 30000);
        if (!shown) {
            std::fprintf(stderr, "no Horvik window appeared within 30 s\n");
            return 1;
        }
        shownMs.append(*shown);
    }
    const qint64 pid = horvik.processId();
    const long rssAtShow = StatusKb(pid, "VmRSS:");

    // Let start-up work settle, then measure an idle stretch.
    QThread::sleep(2);
    const double cpuBefore = CpuSeconds(pid);
    QElapsedTimer idle;
    idle.start();
    // -1 marks that no sample has been taken; starting the minimum at 0 would keep it there.
    long rssMax = 0, rssMin = -1;
    while (idle.elapsed() < idleSeconds * 1000LL) {
        QThread::msleep(500);
        const long rss = StatusKb(pid, "VmRSS:");
        rssMax = std::max(rssMax, rss);
        rssMin = rssMin < 0 ? rss : std::min(rssMin, rss);
    }
    const double cpu = CpuSeconds(pid) - cpuBefore;
    // The last sleep can overrun the requested time by about half a second, so the share is taken
    // over the time really elapsed: 0.3 s of CPU in 60.0 s gives 0.500 %.
    const double wall = idle.elapsed() / 1000.0;
    // The kernel's high-water mark covers the process's whole life, start-up included. Both values
    // must be read while the process still exists.
    const long peak = StatusKb(pid, "VmHWM:");
    const long steady = StatusKb(pid, "VmRSS:");

    horvik.terminate();
    if (!horvik.waitForFinished(5000))
        horvik.kill();
    horvik.waitForFinished(2000);
    xcb_disconnect(c);
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    // A copy is sorted so the list in brackets keeps the order of the runs; with five values the
    // median is sorted[2].
    QList<qint64> sorted = shownMs;
    std::sort(sorted.begin(), sorted.end());
    QStringList each;
    for (qint64 ms : shownMs)
        each.append(QString::number(ms));
    std::printf("time to first shown window: %lld ms median, %lld to %lld ms (%s)\n",
                static_cast<long long>(sorted[sorted.size() / 2]),
                static_cast<long long>(sorted.front()), static_cast<long long>(sorted.back()),
                qPrintable(each.join(QStringLiteral(", "))));
    std::printf("memory when shown:          %.1f MiB resident\n", rssAtShow / 1024.0);
    std::printf("CPU while idle:             %.3f %% of one core (%.3f s in %.1f s)\n",
                100.0 * cpu / wall, cpu, wall);
    std::printf("peak memory:                %.1f MiB resident (VmHWM)\n", peak / 1024.0);
    std::printf("steady memory:              %.1f MiB resident at the end, %.1f to %.1f MiB "
                "while idle\n",
                steady / 1024.0, rssMin / 1024.0, rssMax / 1024.0);
    return 0;
}
