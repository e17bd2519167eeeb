// The real program on a private session bus: one clock per session, its commands from a
// second start and over the bus, the lock beside the store, and its desktop notices.
#include "notificationserver.h"
#include "sessionbus.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Serves as the bus name, as the interface name, and as the start of the error names.
const QString kService = QStringLiteral("org.quorvanta.Horvik");
// No socket exists at this path, so a copy started with this address finds no session bus.
const QString kNoBus = QStringLiteral("unix:path=/nonexistent/horvik-no-bus");

// The exit code means something only when ok is true: a program that crashed or had to be killed
// gives no useful one.
struct Finished
{
    bool ok = false; // exited by itself within the time-out
    int code = -1;
    QString out;
    QString err;
};

// A program directory of its own with the built program and its data files.
class Program
{
public:
    Program()
        : dir({QStringLiteral("Horvik.hlp"), QStringLiteral("start.grm"),
               QStringLiteral("miss.grm"), QStringLiteral("chimes.wav")})
    {
        QFile::copy(BuiltProgramDir() + QStringLiteral("/horvik"), binary());
        // The owner needs the execute right, or the copy could not be started.
        QFile::setPermissions(binary(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString binary() const { return dir.file(QStringLiteral("horvik")); }
    QProcessEnvironment environment(const QString& busAddress) const
    {
        // Starts from the tester's own environment and replaces two entries: the bus, so the copy
        // never meets a real clock of the session, and the Qt platform, so its windows need no
        // display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // Starts a copy that keeps running.
    void start(QProcess& p, const QString& busAddress, const QStringList& arguments = {}) const
    {
        p.setProcessEnvironment(environment(busAddress));
        // Errors of a long-running copy go straight to the test's own error output, where they can
        // be read when a test fails.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(binary(), arguments);
        // Waits only until the process exists, not until the clock is ready. Callers must wait for
        // the bus name, the store or the lock themselves.
        p.waitForStarted(10000);
    }
    // Runs a copy to its end.
    Finished run(const QString& busAddress, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment(busAddress));
        p.start(binary(), arguments);
        Finished f;
        // The checks stop at the first failure, so a program that did not start is not waited for.
        // A crash counts as not ok even though the process has ended.
        f.ok = p.waitForStarted(10000) && p.waitForFinished(60000) &&
               p.exitStatus() == QProcess::NormalExit;
        f.code = p.exitCode();
        f.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        f.err = QString::fromLocal8Bit(p.readAllStandardError());
        // Reached while still running only after the time-out; the copy is killed so that it does
        // not outlive the test.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        return f;
    }
    QByteArray store() const { return Read(dir.file(QStringLiteral("alarms"))); }

    ScratchProgramDir dir;
};

// Kills instead of asking, so the program gets no chance to tidy up; lockKeepsASecondWriterOut
// relies on that. Calling it again on an ended process does nothing.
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
    // A failed QVERIFY or QCOMPARE returns from the test at once, so the clean-up has to be in a
    // destructor. Declare the process after its Program: it is then destroyed first, before the
    // directory it runs in.
    ~Running() override { Stop(*this); }
};

} // namespace

class TestDesktopProgram : public QObject
{
    Q_OBJECT

    SessionBus bus;

    // Asks the bus every 50 ms until the clock's name is taken, and gives up once timeoutMs has
    // passed. A failed query converts to false and is simply tried again.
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
    // A failure here makes Qt Test skip the other tests, none of which are then run without their
    // bus.
    void initTestCase() { QVERIFY2(bus.isValid(), "dbus-daemon did not start: run scripts/setup"); }

    void secondStartHandsOverItsCommands()
    {
        Program program;
        Running clock;
        program.start(clock, bus.address);
        const QDBusConnection test = bus.connect(QStringLiteral("commands"));
        // Without this wait the next start could take the name first, become the session's clock
        // itself and run on until the time-out.
        QVERIFY(WaitForClock(test));

        // The program runs on the real time here, so the alarm lies far ahead to stay in the
        // future.
        const Finished added = program.run(
            bus.address, {QStringLiteral("--add-alarm"), QStringLiteral("Dec 24, 2099 7:30")});
        QVERIFY2(added.ok && added.code == 0, qPrintable(added.err));
        QCOMPARE(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"));

        const Finished past = program.run(
            bus.address, {QStringLiteral("--add-alarm"), QStringLiteral("Jan 01, 2000 7:30")});
        // Ended normally but with status 1: the command was refused, the program did not crash.
        QVERIFY(past.ok);
        QCOMPARE(past.code, 1);
        QVERIFY2(past.err.contains(QLatin1String("horvik: You can only set future alarms\n")),
                 qPrintable(past.err));

        const Finished listed = program.run(bus.address, {QStringLiteral("--alarms")});
        QVERIFY(listed.ok && listed.code == 0);
        QCOMPARE(listed.out, QStringLiteral("Dec 24, 2099 7:30\n"));

        // Started again without a command: it raises the running clock and ends.
        const Finished again = program.run(bus.address, {});
        QVERIFY(again.ok && again.code == 0);
        QCOMPARE(clock.state(), QProcess::Running);

        // The interface itself, as another program calls it.
        const auto call = [&](const QString& method, const QVariantList& arguments) {
            // The service and the interface share one name, so kService is passed twice, with the
            // object path between.
            QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/Horvik"),
                                                            kService, method);
            m.setArguments(arguments);
            return test.call(m, QDBus::Block, 30000);
        };
        const QDBusMessage alarms = call(QStringLiteral("Alarms"), {});
        QCOMPARE(alarms.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(alarms.arguments().value(0).toString(), QStringLiteral("Dec 24, 2099 7:30\n"));
        const QDBusMessage bad =
            call(QStringLiteral("AddAlarm"), {QStringLiteral("in an hour"), QString()});
        QCOMPARE(bad.type(), QDBusMessage::ErrorMessage);
        // The error name is the interface name, then "Error", then the same word that
        // CommandResult carries for a bad time.
        QCOMPARE(bad.errorName(), QStringLiteral("org.quorvanta.Horvik.Error.InvalidTime"));
        QVERIFY(bad.errorMessage().contains(QLatin1String("\"in an hour\"")));
        const QDBusMessage gone =
            call(QStringLiteral("DeleteAlarm"), {QStringLiteral("Dec 24, 2099 7:30")});
        QCOMPARE(gone.type(), QDBusMessage::ReplyMessage);
        // Read right after the reply, so the store must be rewritten before DeleteAlarm answers.
        QCOMPARE(program.store(), QByteArray());
        QCOMPARE(call(QStringLiteral("TellTime"), {}).type(), QDBusMessage::ReplyMessage);

        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        // The start that passed on --quit may end before the clock does, so the clock's own end is
        // awaited separately.
        QVERIFY(clock.waitForFinished(20000));
        QCOMPARE(clock.exitStatus(), QProcess::NormalExit);
        QCOMPARE(clock.exitCode(), 0);
        Stop(clock);
    }

    void firstStartRunsItsOwnCommands()
    {
        Program program;
        Running clock;
        program.start(clock, bus.address,
                      {QStringLiteral("--add-alarm"), QStringLiteral("Dec 24, 2099 7:30")});
        // The store is polled because start() returns long before the clock has carried out its
        // command.
        QTRY_COMPARE_WITH_TIMEOUT(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"),
                                  30000);
        // And stays: it is the session's clock now.
        const Finished quit = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(quit.ok && quit.code == 0);
        // The clock must be gone before --quit is given again below, or that start would still
        // find it on the bus.
        QVERIFY(clock.waitForFinished(20000));
        Stop(clock);
        // A quit with no clock running says so and does no harm.
        const Finished none = program.run(bus.address, {QStringLiteral("--quit")});
        QVERIFY(none.ok && none.code == 0);
        QVERIFY2(none.err.contains(QLatin1String("horvik: Horvik is not running.\n")),
                 qPrintable(none.err));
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
        // With no bus to ask, the lock file is the sign that the first copy is up. Starting the
        // second one earlier could let it take the lock.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.dir.file(QStringLiteral("alarms.lock"))),
                                 30000);
        const Finished second = program.run(
            kNoBus, {QStringLiteral("--add-alarm"), QStringLiteral("Dec 25, 2099 7:30")});
        QVERIFY(second.ok);
        QCOMPARE(second.code, 1);
        QVERIFY2(second.err.contains(QLatin1String("Horvik is already running with these alarms")),
                 qPrintable(second.err));
        // The alarm for Dec 25 is missing, and the first line is unchanged byte for byte.
        QCOMPARE(program.store(), QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"));

        // A lock left by a copy that was killed does not keep the next one out.
        Stop(first);
        // Makes sure the killed copy did leave its lock, so the next start really has to deal with
        // one.
        QVERIFY(QFile::exists(program.dir.file(QStringLiteral("alarms.lock"))));
        Running next;
        program.start(next, kNoBus,
                      {QStringLiteral("--add-alarm"), QStringLiteral("Dec 25, 2099 7:30")});
        // Both lines are expected: the new copy has read the old alarm and written it back
        // together with its own.
        QTRY_COMPARE_WITH_TIMEOUT(program.store(),
                                  QByteArray("\"Dec 24, 2099 7:30\",\"\"\r\n"
                                             "\"Dec 25, 2099 7:30\",\"\"\r\n"),
                                  30000);
        Stop(next);
    }

    void missedAlarmsAreNotified()
    {
        // Has to be on the bus before the clock starts, or the notice would find nobody to take
        // it.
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
        // Two alarms are past and one is ahead, so a single notice is expected that counts 2.
        // Waiting here also runs the event loop through which the server gets its calls.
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

// The test itself opens no window; the program's windows live in its own process.
QTEST_GUILESS_MAIN(TestDesktopProgram)
#include "tst_desktopprogram.moc"
