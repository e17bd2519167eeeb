#include "clockstart.h"

#include "alarmtable.h"
#include "clock.h"
#include "clockcommands.h"
#include "horvikservice.h"
#include "programdir.h"
#include "statelock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <algorithm>

#include <signal.h>

namespace {

// Long enough for a clock on a busy machine to load its engines and open its window.
constexpr int kStartMs = 30000;
constexpr int kPollMs = 50;

// A process that has ended but was not yet reaped (its parent gone, an init that does
// not reap) still answers kill(): its state in /proc tells.
bool Alive(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

QString StateDir()
{
    const QString dir = StateDirectory();
    return dir.isEmpty() ? ProgramDirectory() : dir;
}

QString LockPath(const QString& stateDir)
{
    return ProgramPath(stateDir, QStringLiteral("alarms.lock"));
}

// The process that holds the store's lock, or 0 when none does.
qint64 LockHolder(const QString& stateDir)
{
    QLockFile probe(LockPath(stateDir));
    qint64 pid = 0;
    if (!probe.getLockInfo(&pid, nullptr, nullptr) || !Alive(pid))
        return 0;
    return pid;
}

// The alarms as the clock lists them: from the table once it was loaded for a change,
// else from the file as it is, which a listing alone must not rewrite.
QList<AlarmSlot> StoredAlarms(const AlarmTable& table, bool loaded)
{
    QList<AlarmSlot> alarms;
    if (loaded) {
        for (int slot : table.LiveSlots())
            alarms.append(table.slot(slot));
        return alarms;
    }
    QFile file(table.storePath());
    if (file.open(QIODevice::ReadOnly))
        alarms = ReadAlarmStore(file.readAll()).records;
    return alarms;
}

// A clock that is still starting answers NotReady until its window is up.
CommandResult CallWhenReady(const QDBusConnection& bus, const ClockRequest& request)
{
    const QDeadlineTimer deadline(kStartMs);
    for (;;) {
        const CommandResult r = CallRunningClock(bus, request);
        if (r.ok || r.error != QLatin1String("NotReady") || deadline.hasExpired())
            return r;
        QThread::msleep(kPollMs);
    }
}

bool StartDetached(const QString& program, const QStringList& arguments, qint64* pid)
{
    // The clock outlives this command: it must not hold the caller's pipes open, or a
    // script reading this command's output would wait for the clock to end.
    QProcess clock;
    clock.setProgram(program);
    clock.setArguments(arguments);
    clock.setStandardInputFile(QProcess::nullDevice());
    clock.setStandardOutputFile(QProcess::nullDevice());
    clock.setStandardErrorFile(QProcess::nullDevice());
    return clock.startDetached(pid);
}

} // namespace

bool OnlyReads(const QList<ClockRequest>& requests)
{
    return !requests.isEmpty() &&
           std::all_of(requests.begin(), requests.end(), [](const ClockRequest& r) {
               return r.method == QLatin1String("Alarms") || r.method == QLatin1String("Quit") ||
                      r.method == QLatin1String("Stop") || r.method == QLatin1String("Snooze");
           });
}

QString UnreachableClock(qint64 pid, bool haveBus)
{
    return haveBus ? QStringLiteral("Horvik is already running (process %1), but not on this "
                                    "session bus, so it cannot be reached.")
                         .arg(pid)
                   : QStringLiteral("Horvik is already running (process %1), but it cannot be "
                                    "reached without a session bus.")
                         .arg(pid);
}

int HandOver(const QDBusConnection& bus, const QList<ClockRequest>& requests, QTextStream& out,
             QTextStream& err)
{
    if (requests.isEmpty()) {
        const CommandResult raised = CallWhenReady(bus, {QStringLiteral("Raise"), {}});
        if (!raised.ok) {
            err << "horvik: " << raised.message << Qt::endl;
            return 1;
        }
        out << "Horvik is already running: the running clock was brought to the front." << Qt::endl;
        return 0;
    }
    return RunRequests(
        requests, [&](const ClockRequest& r) { return CallWhenReady(bus, r); }, out, err);
}

int RunWithoutClock(const QList<ClockRequest>& requests, const QString& program,
                    const QDBusConnection* bus, bool display, QTextStream& out, QTextStream& err)
{
    const auto isChange = [](const ClockRequest& r) {
        return r.method == QLatin1String("AddAlarm") || r.method == QLatin1String("DeleteAlarm");
    };
    if (!OnlyReads(requests) && !display) {
        err << "horvik: Horvik is not running, and there is no display to start it on." << Qt::endl;
        return 1;
    }
    const QString stateDir = StateDir();
    // The clock holds this lock for as long as it runs; holding it here means none runs,
    // and none starts while the store is read or changed.
    if (const QString problem = ClearUnusableLock(LockPath(stateDir)); !problem.isEmpty()) {
        err << "horvik: Horvik cannot lock its alarms: " << problem << Qt::endl;
        return 1;
    }
    QLockFile lock(LockPath(stateDir));
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        lock.getLockInfo(&pid, nullptr, nullptr);
        err << "horvik: " << UnreachableClock(pid, bus != nullptr) << Qt::endl;
        return 1;
    }

    // In order, as the clock would: the changes on the store itself, a listing from it,
    // and the rest for the clock that is started for them.
    AlarmTable table(stateDir);
    const bool readable =
        !QFile::exists(table.storePath()) || QFile(table.storePath()).open(QIODevice::ReadOnly);
    if (readable && std::any_of(requests.begin(), requests.end(), isChange))
        table.LoadAlarms();
    SystemClock clock;
    const auto mayChange = [] { return CommandResult{}; };
    int status = 0;
    bool changed = false;
    bool toldNotRunning = false;
    QList<ClockRequest> forTheClock;
    for (const ClockRequest& r : requests) {
        CommandResult result;
        if (r.method == QLatin1String("Quit")) {
            if (!std::exchange(toldNotRunning, true))
                err << "horvik: Horvik is not running." << Qt::endl;
            continue;
        }
        if (!readable && (isChange(r) || r.method == QLatin1String("Alarms"))) {
            result = CommandResult::Failed("Unreadable",
                                           QStringLiteral("Horvik cannot read the file %1.")
                                               .arg(QDir::toNativeSeparators(table.storePath())));
        } else if (r.method == QLatin1String("AddAlarm")) {
            result = AddAlarmTo(table, clock.now(), r.arguments.value(0), r.arguments.value(1),
                                mayChange);
        } else if (r.method == QLatin1String("DeleteAlarm")) {
            result = DeleteAlarmFrom(table, r.arguments.value(0), mayChange);
        } else if (r.method == QLatin1String("Stop") || r.method == QLatin1String("Snooze")) {
            // Only a running clock sounds an alarm; none is started to be told to stop.
            result = CommandResult::Failed("NotSounding", QStringLiteral("No alarm is sounding."));
        } else if (r.method == QLatin1String("Alarms")) {
            out << AlarmLines(StoredAlarms(table, changed)) << Qt::flush;
            continue;
        } else {
            forTheClock.append(r);
            continue;
        }
        if (result.ok) {
            changed = true;
        } else {
            err << "horvik: " << result.message << Qt::endl;
            status = 1;
        }
    }
    // A change that was made is for a clock to keep; one that failed leaves none behind.
    if (forTheClock.isEmpty() && !changed)
        return status;

    lock.unlock();
    QStringList clockArguments{QStringLiteral("--clock")};
    if (!bus)
        clockArguments += OptionsFor(forTheClock); // nothing could hand them over
    qint64 pid = 0;
    if (!StartDetached(program, clockArguments, &pid)) {
        err << "horvik: Horvik could not be started." << Qt::endl;
        return 1;
    }
    const QDeadlineTimer deadline(kStartMs);
    const auto running = [&] {
        if (bus)
            return bus->interface()->isServiceRegistered(HorvikService::kService).value();
        return LockHolder(stateDir) == pid;
    };
    while (!running()) {
        if (!Alive(pid) || deadline.hasExpired()) {
            err << "horvik: Horvik was started but did not come up." << Qt::endl;
            return 1;
        }
        QThread::msleep(kPollMs);
    }
    if (bus && !forTheClock.isEmpty())
        status = std::max(status, HandOver(*bus, forTheClock, out, err));
    return status;
}
