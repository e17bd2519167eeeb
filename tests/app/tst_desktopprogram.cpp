// The real program on a private session bus: one clock per session, its commands from a
// second start and over the bus, the lock beside the store, and its desktop notices.
#include "notificationserver.h"
#include "sessionbus.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <signal.h>

namespace {

// Runs the built program as real processes and judges it by exit status, output, store bytes, lock
// file and bus names. Program gives a test its own directory with a copy of the binary; run waits
// for a copy to end, while start leaves one going. A clock is found by its service name on the
// private bus, or by the process recorded in the lock beside the store. Processes depend on the
// directory, so a test declares its Program before them and they end first. The bus is shared by
// the tests, so a clock must be gone before the next test starts.
const QString kService = QStringLiteral("org.quorvanta.Horvik");
// Points at a socket that does not exist, so connecting fails. Leaving the variable unset would
// not do the same, because the D-Bus library could then find the user's own bus.
const QString kNoBus = QStringLiteral("unix:path=/nonexistent/horvik-no-bus");

struct Finished
{
    bool ok = false; // exited by itself within the time-out
    // Means something only when ok is true; a copy that never ended has no exit code of its own.
    int code = -1;
    QString out;
    QString err;
};

// A program directory of its own with the built program and its data files.
class Program
{
public:
    // The binary is copied next to the data files because the tests expect the store and the lock
    // in the directory of the program that runs. Two Programs therefore do not meet in the file
    // system.
    Program()
        : dir({QStringLiteral("Horvik.hlp"), QStringLiteral("start.grm"),
               QStringLiteral("miss.grm"), QStringLiteral("chimes.wav")})
    {
        QFile::copy(BuiltProgramDir() + QStringLiteral("/horvik"), binary());
        // Sets the owner's right to execute outright, so starting does not depend on the rights
        // the copy came with.
        QFile::setPermissions(binary(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString binary() const { return dir.file(QStringLiteral("horvik")); }
    // The rest of the environment is inherited. The offscreen platform lets the clock open its
    // windows without a display, and the bus address decides which bus, if any, the copy can
    // reach.
    QProcessEnvironment environment(const QString& busAddress) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // Starts a copy that keeps running.
    void start(QProcess& p, const QString& busAddress, const QStringList& arguments = {}) const
    {
        p.setProcessEnvironment(environment(busAddress));
        // Sends the clock's error output to the test's own log, so it cannot be read back from the
        // process. A test that needs that text starts its processes itself.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(binary(), arguments);
        // Waits for the process to exist, not for the clock to be ready; callers still have to
        // wait for the bus name or the lock.
        p.waitForStarted(10000);
    }
    // Runs a copy to its end.
    Finished run(const QString& busAddress, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment(busAddress));
        p.start(binary(), arguments);
        Finished f;
        // Up to 10 seconds for the start and 60 for the end. A crash makes ok false as well, since
        // it is not a normal exit.
        f.ok = p.waitForStarted(10000) && p.waitForFinished(60000) &&
               p.exitStatus() == QProcess::NormalExit;
        f.code = p.exitCode();
        f.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        f.err = QString::fromLocal8Bit(p.readAllStandardError());
        // After a time-out the copy is ended here, so it cannot hold the lock or the bus name for
        // later steps. Its output so far has already been collected.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        return f;
    }
    QByteArray store() const { return Read(dir.file(QStringLiteral("alarms"))); }

    ScratchProgramDir dir;
};

// The clock that holds the program directory's store lock, or 0 when none runs.
qint64 ClockHolding(const Program& program)
{
    // The lock object is used just to read who holds the lock; it never tries to take it, so
    // looking does not disturb the clock.
    QLockFile lock(program.dir.file(QStringLiteral("alarms.lock")));
    qint64 pid = 0;
    // Signal 0 delivers nothing and tells whether the process exists. A lock file left by a killed
    // clock therefore counts as no clock.
    if (!lock.getLockInfo(&pid, nullptr, nullptr) || pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return 0;
    // A process that has ended but not been reaped still passes the signal check. Its stat line
    // reads like "4242 (horvik) Z 1", with the state right after the name in parentheses, which is
    // what the search looks for.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
        return 0; // ended, not yet reaped
    return pid;
}

// A clock that a command started as a process of its own, ended with the test however
// the test ends: by --quit where it can be reached, else killed.
struct DetachedClock
{
    // A reference, so the guard must be declared after its Program: it is then destroyed first,
    // while the directory and the lock file can still be read.
    const Program& program;
    // The process is not a child that the test holds, so its number is looked up from the lock at
    // the end. When the test has already made the clock quit, or none was started, the lookup
    // gives 0 and nothing is killed.
    ~DetachedClock()
    {
        if (const qint64 pid = ClockHolding(program)) {
            ::kill(pid_t(pid), SIGKILL);
            // Waits for the end so that the directory is not removed under a live process. The
            // lock file may stay behind; a dead holder is enough.
            if (!QTest::qWaitFor([&] { return ClockHolding(program) == 0; }, 10000))
                qWarning("a clock started by a command outlived its kill");
        }
    }
};

// Does nothing for a process that has ended, so a test may call it and let the destructor call it
// again. The kill gives the clock no chance to tidy up, which the lock test uses to get a leftover
// lock file.
void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.kill();
    p.waitForFinished(5000);
}

// A copy that keeps running, ended with the test however the test ends.
struct Running : QProcess
{
    // Runs before the QProcess part is destroyed, so the process is ended and waited for while the
    // object is still whole.
    ~Running() override { Stop(*this); }
};

} // namespace

class TestDesktopProgram : public QObject
{
    Q_OBJECT

    SessionBus bus;

    // Asks the bus every 50 ms until the service name appears, and returns false after the
    // time-out so that the caller's check fails in its own place. Waiting through qWait keeps the
    // test's event loop running.
    bool WaitForClock(const QDBusConnection& c, int timeoutMs = 30000)
    {
        QElapsedTimer since;
        since.start();
        while (!c.interface()->isServiceRegistered(kService)) {
            if (since.elapsed() > timeoutMs)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

private slots:
    // When this check fails, Qt Test skips the test functions, so a missing daemon gives one clear
    // message instead of many time-outs.
    void initTestCase() { QVERIFY2(bus.isValid(), "dbus-daemon did not start: run scripts/setup"); }

    // One clock runs throughout while short-lived copies pass it their commands. The steps build
    // on each other: the alarm added first is what the listing, the bus calls and the deletion
    // work on.
    void secondStartHandsOverItsCommands()
    {
        Program program;
        Running clock;
        program.start(clock, bus.address);
        const QDBusConnection test = bus.connect(QStringLiteral("commands"));
        QVERIFY(WaitForClock(test));

        const Finished added = program.run(
            bus.address, {QStringLiteral("--add-alarm"), QStringLiteral("Dec 24, 2099 7:30")});
        QVERIFY2(added.ok && added.code == 0, qPrintable(added.err));
        // A record is two quoted fields, time and message path, ended by a carriage return and
        // line feed. The change is on disk by the time the command returns.
        QCOMPARE(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"));

        const Finished past = program.run(
            bus.address, {QStringLiteral("--add-alarm"), QStringLiteral("Jan 01, 2000 7:30")});
        QVERIFY(past.ok);
        // The refusal is made known twice, by the exit status for scripts and by the text for
        // people.
        QCOMPARE(past.code, 1);
        QVERIFY2(past.err.contains(QLatin1String("horvik: You can only set future alarms\n")),
                 qPrintable(past.err));

        const Finished listed = program.run(bus.address, {QStringLiteral("--alarms")});
        QVERIFY(listed.ok && listed.code == 0);
        QCOMPARE(listed.out, QStringLiteral("Dec 24, 2099 7:30\n"));

        // Started again without a command: it raises the running clock and ends.
        const Finished again = program.run(bus.address, {});
        QVERIFY(again.ok && again.code == 0);
        QCOMPARE(again.out,
                 QStringLiteral(
                     "Horvik is already running: the running clock was brought to the front.\n"));
        QCOMPARE(clock.state(), QProcess::Running);

        // The interface itself, as another program calls it.
        const auto call = [&](const QString& method, const QVariantList& arguments) {
            // Service and interface share one name; the object path is /Horvik.
            QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/Horvik"),
                                                            kService, method);
            m.setArguments(arguments);
            // Blocks for the reply for up to 30 seconds, so the calls below happen strictly one
            // after another.
            return test.call(m, QDBus::Block, 30000);
        };
        const QDBusMessage alarms = call(QStringLiteral("Alarms"), {});
        QCOMPARE(alarms.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(alarms.arguments().value(0).toString(), QStringLiteral("Dec 24, 2099 7:30\n"));
        // On the bus a failure is an error reply and not a status. Its name is the interface name,
        // then ".Error.", then the short error name the command gave, here InvalidTime.
        const QDBusMessage bad =
            call(QStringLiteral("AddAlarm"), {QStringLiteral("in an hour"), QString()});
        QCOMPARE(bad.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(bad.errorName(), QStringLiteral("org.quorvanta.Horvik.Error.InvalidTime"));
        QVERIFY(bad.errorMessage().contains(QLatin1String("\"in an hour\"")));
        const QDBusMessage gone =
            call(QStringLiteral("DeleteAlarm"), {QStringLiteral("Dec 24, 2099 7:30")});
        QCOMPARE(gone.type(), QDBusMessage::ReplyMessage);
        // Deleting the last alarm leaves an empty store.
        QCOMPARE(program.store(), QByteArray());
        QCOMPARE(call(QStringLiteral("TellTime"), {}).type(), QDBusMessage::ReplyMessage);

        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        // The --quit copy may return before the clock has ended, so the end is awaited separately.
        QVERIFY(clock.waitForFinished(20000));
        QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
        QCOMPARE(clock.exitCode(), 0);
        Stop(clock);
    }

    void firstStartRunsItsOwnCommands()
    {
        // With no clock running, a change starts one as a process of its own and returns.
        Program program;
        // The clock started by the next command is no child of this test, so this guard is what
        // ends it if a check fails.
        DetachedClock started{program};
        const QDBusConnection test = bus.connect(QStringLiteral("first"));
        const Finished added = program.run(
            bus.address, {QStringLiteral("--add-alarm"), QStringLiteral("Dec 24, 2099 7:30")});
        QVERIFY2(added.ok && added.code == 0, qPrintable(added.err));
        QCOMPARE(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"));
        // And the clock stays: it is the session's clock now.
        QVERIFY(WaitForClock(test));
        const qint64 clock = ClockHolding(program);
        QVERIFY(clock > 0);
        const Finished listed = program.run(bus.address, {QStringLiteral("--alarms")});
        QVERIFY(listed.ok && listed.code == 0);
        QCOMPARE(listed.out, QStringLiteral("Dec 24, 2099 7:30\n"));
        // The same process number shows that the listing was answered without starting or
        // replacing a clock.
        QCOMPARE(ClockHolding(program), clock);

        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        // The process and its bus name may vanish at different moments. Both must be gone before
        // the next step, which expects to find no clock.
        QTRY_VERIFY_WITH_TIMEOUT(ClockHolding(program) == 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!test.interface()->isServiceRegistered(kService), 20000);
        // A quit with no clock running says so and does no harm.
        const Finished none = program.run(bus.address, {QStringLiteral("--quit")});
        // Nothing was left to stop, so the status is still 0; the remark goes to the error output.
        QVERIFY(none.ok && none.code == 0);
        QVERIFY2(none.err.contains(QLatin1String("horvik: Horvik is not running.\n")),
                 qPrintable(none.err));
    }

    // The commands that need the clock itself start it too, and return.
    void actingCommandsStartTheClock_data()
    {
        // These speak or open a window, so unlike a listing they cannot be answered from the store
        // alone.
        QTest::addColumn<QString>("command");
        QTest::newRow("tell time") << "--tell-time";
        QTest::newRow("list alarms") << "--list-alarms";
        QTest::newRow("help") << "--show-help";
    }

    void actingCommandsStartTheClock()
    {
        QFETCH(QString, command);
        Program program;
        DetachedClock started{program};
        const QDBusConnection test = bus.connect(QStringLiteral("acting"));
        const Finished f = program.run(bus.address, {command});
        QVERIFY2(f.ok && f.code == 0, qPrintable(f.err));
        QCOMPARE(f.out, QString());
        // Checked without waiting: when the command returns, the clock it started must already own
        // the name.
        QVERIFY(test.interface()->isServiceRegistered(kService).value());
        QVERIFY(ClockHolding(program) > 0);
        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        // The bus is shared, so a clock that lingered here would answer the next row's command.
        QTRY_VERIFY_WITH_TIMEOUT(ClockHolding(program) == 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!test.interface()->isServiceRegistered(kService).value(), 20000);
    }

    // A command that only reads, or that fails, returns with its status and leaves no
    // clock behind, on the bus or without one.
    void readingOrFailingCommandsLeaveNoClock_data()
    {
        // Nine commands, each with a bus and without one, make 18 rows. DIR stands for the scratch
        // directory, which does not exist until the test runs, so the test puts the real path in.
        QTest::addColumn<bool>("onBus");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The first alarm names a recording that is never created, so the listing has to report it
        // as missing.
        const QString listing =
            QStringLiteral("Dec 24, 2099 7:30, its voice message DIR/rec0.wav is missing\n"
                           "Dec 25, 2099 7:30\n");
        for (const bool onBus : {true, false}) {
            const char* where = onBus ? "bus" : "no bus";
            QTest::addRow("%s: alarms", where)
                << onBus << QStringList{"--alarms"} << 0 << listing << QString();
            // A quit with nothing to stop counts as success, while stop and snooze without a
            // sounding alarm fail with status 1.
            QTest::addRow("%s: quit", where) << onBus << QStringList{"--quit"} << 0 << QString()
                                             << "horvik: Horvik is not running.\n";
            QTest::addRow("%s: past alarm", where)
                << onBus << QStringList{"--add-alarm", "Jan 05, 2001 7:30"} << 1 << QString()
                << "horvik: You can only set future alarms\n";
            QTest::addRow("%s: unreadable time", where)
                << onBus << QStringList{"--add-alarm", "soon"} << 1 << QString()
                << "horvik: \"soon\" is not a date and time Horvik can read: write it like "
                   "\"Dec 24, 2026 7:30\" (24-hour clock).\n";
            QTest::addRow("%s: no such alarm", where)
                << onBus << QStringList{"--delete-alarm", "Dec 26, 2099 7:30"} << 1 << QString()
                << "horvik: There is no alarm set for Dec 26, 2099 7:30.\n";
            // Uses the store itself as the message: a file that exists and can be read but is no
            // wave file.
            QTest::addRow("%s: message is no wave", where)
                << onBus
                << QStringList{"--add-alarm", "Dec 26, 2099 7:30", "--message", "DIR/alarms"} << 1
                << QString() << "horvik: DIR/alarms is not a wave file Horvik can play.\n";
            QTest::addRow("%s: stop", where) << onBus << QStringList{"--stop"} << 1 << QString()
                                             << "horvik: No alarm is sounding.\n";
            QTest::addRow("%s: snooze", where) << onBus << QStringList{"--snooze"} << 1 << QString()
                                               << "horvik: No alarm is sounding.\n";
            // An error in the options also brings a second line that points to the help.
            QTest::addRow("%s: unknown option", where)
                << onBus << QStringList{"--ring"} << 1 << QString()
                << "horvik: Unknown option 'ring'.\nTry 'horvik --help'.\n";
        }
    }

    // Seeds a store, runs one command to its end and then looks for traces of a clock: a live lock
    // holder, a lock file, a bus name.
    void readingOrFailingCommandsLeaveNoClock()
    {
        QFETCH(bool, onBus);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Program program;
        DetachedClock started{program};
        const QString dir = program.dir.path();
        const QByteArray store = "\"Dec 24, 2099 7:30\",\"" + dir.toUtf8() +
                                 "/rec0.wav\"\r\n\"Dec 25, 2099 7:30\",\"\"\r\n";
        QFile file(program.dir.file(QStringLiteral("alarms")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(store) == store.size());
        file.close();
        // The fetched values are local copies, so changing them does not touch the table.
        arguments.replaceInStrings(QStringLiteral("DIR"), dir);

        const Finished f = program.run(onBus ? bus.address : kNoBus, arguments);
        QVERIFY(f.ok);
        QCOMPARE(f.code, code);
        QCOMPARE(f.out, QString(out).replace(QStringLiteral("DIR"), dir));
        // Compares the end of the error output, since other lines may come before the message. A
        // row that expects no message passes with any error output, because every text ends with
        // the empty string.
        QVERIFY2(f.err.endsWith(QString(err).replace(QStringLiteral("DIR"), dir)),
                 qPrintable(f.err));
        // Byte for byte the same, so not even a rewrite in another form goes unnoticed.
        QCOMPARE(program.store(), store);
        QCOMPARE(ClockHolding(program), 0);
        QVERIFY(!QFile::exists(program.dir.file(QStringLiteral("alarms.lock"))));
        // Asks the real bus in both cases; a copy started without a bus must not turn up there
        // either.
        QVERIFY(!bus.connect(QStringLiteral("after"))
                     .interface()
                     ->isServiceRegistered(kService)
                     .value());
    }

    // Without a bus nothing can reach a running clock: every command says so alike.
    void withoutABusARunningClockCannotBeReached()
    {
        Program program;
        Running clock;
        program.start(clock, kNoBus);
        // There is no bus name to wait for, so the lock is the sign that the clock is up.
        // Comparing process numbers shows that the holder is this very process.
        QTRY_VERIFY_WITH_TIMEOUT(ClockHolding(program) == clock.processId(), 30000);
        const QString said =
            QStringLiteral("horvik: Horvik is already running (process %1), but it cannot be "
                           "reached without a session bus.\n")
                .arg(clock.processId());
        // Reading commands are included on purpose: a listing could be made from the store, but
        // with a clock running it must fail like the changes do.
        const QList<QStringList> commands{
            {QStringLiteral("--alarms")},
            {QStringLiteral("--tell-time")},
            {QStringLiteral("--quit")},
            {QStringLiteral("--add-alarm"), QStringLiteral("Dec 25, 2099 7:30")}};
        for (const QStringList& arguments : commands) {
            const Finished f = program.run(kNoBus, arguments);
            QVERIFY(f.ok);
            QCOMPARE(f.code, 1);
            QVERIFY2(f.err.endsWith(said), qPrintable(f.err));
            QCOMPARE(f.out, QString());
        }
        QCOMPARE(clock.state(), QProcess::Running);
        // The refused --add-alarm must not have written to the store behind the clock's back.
        QCOMPARE(program.store(), QByteArray());
        Stop(clock);
    }

    // Two plain starts at once: one is the clock, the other brings it to the front.
    void twoPlainStartsAtOnce()
    {
        Program program;
        // Plain processes with separate output channels, because the error text of both copies is
        // read below.
        QProcess first, second;
        // Both are started before either is waited for, so that their start-ups overlap.
        for (QProcess* p : {&first, &second}) {
            p->setProcessEnvironment(program.environment(bus.address));
            p->start(program.binary(), {});
        }
        QVERIFY(first.waitForStarted(10000) && second.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 30000);
        // Either copy may win, so the roles are given out by which one has ended.
        QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
        QProcess& clock = &ended == &first ? second : first;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(ended.readAllStandardOutput()),
                 QStringLiteral(
                     "Horvik is already running: the running clock was brought to the front.\n"));
        const QString endedErr = QString::fromLocal8Bit(ended.readAllStandardError());
        // The copy that lost must not have looked for the clock too early and reported that none
        // was running.
        QVERIFY2(!endedErr.contains(QLatin1String("not running")), qPrintable(endedErr));
        QCOMPARE(clock.state(), QProcess::Running);

        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        QVERIFY(clock.waitForFinished(20000));
        QCOMPARE(clock.exitCode(), 0);
        // Read after the clock has ended, so the text covers its whole run.
        const QString clockErr = QString::fromLocal8Bit(clock.readAllStandardError());
        QVERIFY2(!clockErr.contains(QLatin1String("not running")), qPrintable(clockErr));
    }

    void lockKeepsASecondWriterOut()
    {
        // Without a bus the copies cannot find each other: the lock beside the store
        // keeps the second from writing.
        Program program;
        QFile store(program.dir.file(QStringLiteral("alarms")));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write("\"Dec 24, 2099 7:30\",\"\"\r\n");
        store.close();
        Running first;
        program.start(first, kNoBus);
        // The first copy must hold the lock before the second one starts; otherwise the second
        // could become the clock itself.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.dir.file(QStringLiteral("alarms.lock"))),
                                 30000);
        const Finished second = program.run(
            kNoBus, {QStringLiteral("--add-alarm"), QStringLiteral("Dec 25, 2099 7:30")});
        QVERIFY(second.ok);
        QCOMPARE(second.code, 1);
        QVERIFY2(second.err.contains(QLatin1String("Horvik is already running (process")),
                 qPrintable(second.err));
        // The refused alarm for Dec 25 must be absent, and the seeded record unchanged.
        QCOMPARE(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"));

        // A lock left by a copy that was killed does not keep the next one out: the
        // change is made, and a clock started for it holds the lock now.
        Stop(first);
        QVERIFY(QFile::exists(program.dir.file(QStringLiteral("alarms.lock"))));
        DetachedClock started{program};
        const Finished next = program.run(
            kNoBus, {QStringLiteral("--add-alarm"), QStringLiteral("Dec 25, 2099 7:30")});
        QVERIFY2(next.ok && next.code == 0, qPrintable(next.err));
        // The new record follows the old one, so the store was read before it was rewritten.
        QCOMPARE(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"
                                             "\"Dec 25, 2099 7:30\",\"\"\r\n"));
        // The first copy is dead and would give 0 here, so a positive number means that the lock
        // has a new, living holder.
        QVERIFY(ClockHolding(program) > 0);
    }

    // Two of the seeded alarms are long past and one is far ahead. The clock must report the two
    // together in one notice and leave the third out of the count.
    void missedAlarmsAreNotified()
    {
        // Has to be on the bus before the clock starts, since the notice is sent without any
        // command from the test.
        NotificationServer server(bus.connect(QStringLiteral("notices")));
        QVERIFY(server.registered);
        Program program;
        QFile store(program.dir.file(QStringLiteral("alarms")));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write("\"Jan 05, 2001 7:30\",\"\"\r\n\"Jan 06, 2001 7:30\",\"\"\r\n"
                    "\"Dec 24, 2099 7:30\",\"\"\r\n");
        store.close();
        Running clock;
        program.start(clock, bus.address);
        // Waits for the first notice, with room for a slow start; one notice for each alarm would
        // make the body differ from the text below.
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
        QCOMPARE(server.received[0].appName, QStringLiteral("Horvik"));
        QCOMPARE(server.received[0].summary, QStringLiteral("Missed alarms"));
        QCOMPARE(server.received[0].body,
                 QStringLiteral("2 alarms came due while Horvik was not running."));
        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        QVERIFY(clock.waitForFinished(20000));
        Stop(clock);
    }
};

// The test process itself shows no window, since the windows belong to the clocks it starts. It
// still has an event loop, which the waits and the notification server need.
QTEST_GUILESS_MAIN(TestDesktopProgram)
#include "tst_desktopprogram.moc"
