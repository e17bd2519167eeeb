// What a very large alarm store and a very long clock pattern cost the running program:
// the start-up (reading the store and counting the missed alarms), one tick of the alarm
// watcher when nothing is due, and one display tick with the pattern the settings give.
// Usage: bench_largestore [alarms, default 2000000] [pattern bytes, default 16777216]
// The store is written to a temporary directory; the clock is fixed, nothing is played.
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "clock.h"
#include "loadstep.h"
#include "probe.h"
#include "settingsfile.h"
#include "startupsettings.h"
#include "timetick.h"
#include "wavedevice.h"
#include "whentext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime t) : t(std::move(t)) {}
    QDateTime now() const override { return t; }
    QDateTime t;
};

class SilentDevice : public WaveDevice
{
public:
    void SetFile(const QString& path) override { file = path; }
    QString GetFile() const override { return file; }
    void OpenDevice() override {}
    void CloseDevice() override {}
    void PlayDevice() override {}
    bool SaveDevice() override { return false; }
    void SetWait(bool) override {}
    void RefreshDevice() override {}
    void EnablePanel(bool) override {}
    void SetPanelMode(int) override {}
    void HidePanel() override {}

private:
    QString file;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int alarms = args.size() > 1 ? args[1].toInt() : 2000000;
    const int patternBytes = args.size() > 2 ? args[2].toInt() : 16 * 1024 * 1024;
    QTemporaryDir dir;
    if (alarms < 0 || patternBytes < 0 || !dir.isValid()) {
        std::fprintf(stderr, "usage: bench_largestore [alarms] [pattern bytes]\n");
        return 2;
    }

    // Half the alarms are past (missed at start), half still to come, spread over years.
    const QDateTime now(QDate(2026, 12, 18), QTime(10, 12, 5));
    QByteArray store;
    store.reserve(qsizetype(alarms) * 26);
    for (int i = 0; i < alarms; ++i) {
        const QDateTime when = now.addSecs(qint64(i % 2 ? 1 : -1) * 60 * (1 + i % 500000));
        store += '"' +
                 FormatWhen(when.date(), when.time().hour(), when.time().minute()).toLatin1() +
                 "\",\"\"\r\n";
    }
    QFile out(dir.filePath(QStringLiteral("alarms")));
    if (!out.open(QIODevice::WriteOnly) || out.write(store) != store.size())
        return 1;
    out.close();
    std::printf("store: %d alarms, %.1f MB\n", alarms, store.size() / 1e6);
    store.clear();
    store.squeeze();

    FixedClock clock(now);
    AlarmTable table(dir.path());
    QElapsedTimer timer;
    timer.start();
    const int loaded = table.LoadAlarms();
    const qint64 loadMs = timer.elapsed();
    timer.restart();
    const int missed = CountMissedAlarms(table, clock.now());
    const qint64 countMs = timer.elapsed();
    std::printf("start-up: LoadAlarms %lld ms (%d records), missed-alarm count %lld ms (%d)\n",
                static_cast<long long>(loadMs), loaded, static_cast<long long>(countMs), missed);

    // Ticks of Timer2 within the minute of the start, when nothing is due: the first one
    // after the load, then the ones that follow.
    SilentDevice device;
    AlarmWatcher watcher(table, device, clock);
    timer.restart();
    watcher.CheckDueAlarms();
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    const int ticks = 20;
    timer.restart();
    for (int i = 0; i < ticks; ++i) {
        clock.t = now.addSecs(1 + i % 3);
        watcher.CheckDueAlarms();
    }
    const double tickMs = double(timer.nsecsElapsed()) / 1e6 / ticks;
    // Timer2 fires every 20 s: the share of one core the watcher keeps busy.
    std::printf("watcher: first tick %.3f ms, then %.4f ms per tick (%.3f %% of a core at one "
                "tick in 20 s)\n",
                firstMs, tickMs, tickMs / 200.0);
    std::printf("peak memory after the store: %ld kB\n",
                StatusKb(QCoreApplication::applicationPid(), "VmHWM:"));

    // A clock pattern of patternBytes in horvik.ini, read as start-up reads it, then one
    // tick of Timer3 (every second).
    const QByteArray ini = "\"clock\",\"" + QByteArray(patternBytes, 'h') + "\"\r\n";
    timer.restart();
    const RunSettings settings = ApplyStartupSettings(ParseSettings(ini), nullptr);
    const qint64 settingsMs = timer.elapsed();
    int announced = 0;
    const int displayTicks = 5;
    timer.restart();
    qsizetype shown = 0;
    for (int i = 0; i < displayTicks; ++i)
        shown += RunTimeTick(clock, settings, announced).timeText.size();
    const double displayMs = double(timer.nsecsElapsed()) / 1e6 / displayTicks;
    std::printf("clock pattern of %d bytes: settings %lld ms, pattern in use %lld chars, "
                "display tick %.3f ms (%.2f %% of a core at one tick a second), shown %lld "
                "chars\n",
                patternBytes, static_cast<long long>(settingsMs),
                static_cast<long long>(settings.clockPattern.size()), displayMs, displayMs / 10.0,
                static_cast<long long>(shown / displayTicks));
    std::printf("peak memory at the end: %ld kB\n",
                StatusKb(QCoreApplication::applicationPid(), "VmHWM:"));
    return 0;
}
