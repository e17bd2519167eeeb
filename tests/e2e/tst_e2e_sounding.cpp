// The sounding alarm in the built program, on the private audio server and a private
// session bus with a stand-in notification service: an alarm whose minute passed while
// the process was stopped, one cut short by a killed server, the bus answered while a
// message plays, and Stop and Snooze from outside the window.
#include "alarmtable.h"
#include "heard.h"
#include "horvikrun.h"
#include "notificationserver.h"
#include "sessionbus.h"
#include "storefiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace soundcheck;

namespace {

constexpr double kMessageHz = 2750.0;

} // namespace

class E2eSounding : public QObject
{
    Q_OBJECT

    SessionBus bus;

    QString busVariable() const
    {
        return QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address;
    }

private slots:
    void initTestCase()
    {
        RequireEndToEndEnvironment();
        QVERIFY2(bus.isValid(), "dbus-daemon did not start: run scripts/setup");
    }

    // The process is stopped (as a suspend would stop it) from before the alarm's minute
    // until after it: once it runs again it sounds the alarm at once, and says how late.
    void alarmWhoseMinutePassedWhileStoppedSoundsLate()
    {
        // The service's name stays with the connection of the test before: one name.
        NotificationServer notices(bus.connect(QStringLiteral("notices")));
        QVERIFY(notices.registered);
        HorvikRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.writeFile(QStringLiteral("alarms"),
                              Line(QStringLiteral("Dec 18, 2026 10:14"), QString())));
        const QDateTime start(QDate(2026, 12, 18), QTime(10, 13, 30));
        QElapsedTimer sinceStart;
        sinceStart.start();
        QVERIFY(run.startShown(start, {busVariable()}));
        // Stopped before its first watcher tick, and before 10:14.
        QVERIFY(sinceStart.elapsed() < 20000);
        QCOMPARE(::kill(pid_t(run.pid()), SIGSTOP), 0);
        // The program's wall clock runs on meanwhile: past the whole minute.
        const qint64 pastTheMinute = start.msecsTo(QDateTime(start.date(), QTime(10, 15, 2)));
        QTRY_VERIFY_WITH_TIMEOUT(sinceStart.elapsed() >= pastTheMinute, 120000);
        QVERIFY(notices.received.isEmpty());
        QCOMPARE(::kill(pid_t(run.pid()), SIGCONT), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!notices.received.isEmpty(), 30000);
        QCOMPARE(notices.received.constFirst().summary, QStringLiteral("Alarm"));
        QCOMPARE(notices.received.constFirst().body,
                 QStringLiteral("Dec 18, 2026 10:14, without a voice message, sounded 1 minute "
                                "late"));
        QTRY_COMPARE_WITH_TIMEOUT(run.readFile(QStringLiteral("alarms")), QByteArray(), 20000);
        QVERIFY(run.closeCleanly());
    }

    // The audio server is killed while the message plays: the alarm stays, with its
    // message, the notice says it was not heard, and once a server is back the alarm
    // sounds again, whole, and only then leaves.
    void alarmCutByALostServerStaysUntilHeard()
    {
        NotificationServer notices(bus.connect(QStringLiteral("notices")));
        QVERIFY(notices.registered);
        HorvikRun run;
        QVERIFY(run.isValid());
        const QString message = run.file(QStringLiteral("rec0.wav"));
        const QByteArray wave = heard::ToneWave(kMessageHz, 6000);
        QVERIFY(run.writeFile(QStringLiteral("rec0.wav"), wave));
        const QByteArray alarm = Line(QStringLiteral("Dec 18, 2026 10:13"), message);
        QVERIFY(run.writeFile(QStringLiteral("alarms"), alarm));
        {
            SinkRecorder sink;
            QVERIFY(sink.Running());
            QVERIFY(
                run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45)), {busVariable()}));
            // The message is heard at the sink: now the server goes.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const auto heard = sink.Samples();
                    const qint64 n = qint64(heard.size());
                    return ToneStrength(heard, n - heard::kRate / 4, n, kMessageHz, heard::kRate) >
                           0.1;
                }(),
                40000);
            KillServer();
        }
        // The tests after this one need a server, whatever this one finds.
        auto serverBack = qScopeGuard([] { StartServer(); });
        QTRY_VERIFY_WITH_TIMEOUT(notices.received.size() >= 2, 30000);
        const QString told = notices.received.at(1).body;
        QVERIFY2(told.startsWith(QLatin1String("Dec 18, 2026 10:13, with a voice message. Not "
                                               "heard")),
                 qPrintable(told));
        QCOMPARE(notices.received.at(1).urgency(), 2);
        QCOMPARE(run.readFile(QStringLiteral("alarms")), alarm);
        QCOMPARE(run.readFile(QStringLiteral("rec0.wav")), wave);
        QVERIFY(run.running());

        serverBack.dismiss();
        QVERIFY(StartServer());
        SinkRecorder sink;
        QVERIFY(sink.Running());
        QTRY_COMPARE_WITH_TIMEOUT(run.readFile(QStringLiteral("alarms")), QByteArray(), 60000);
        QVERIFY(!run.exists(QStringLiteral("rec0.wav")));
        const auto heard = sink.Stop();
        const qint64 first = FirstLoud(heard);
        QVERIFY2(first >= 0, "nothing was heard once the server was back");
        // Sounded again: a new notice with the chime, and none that says it was not heard.
        QCOMPARE(notices.received.size(), 3);
        QVERIFY2(!notices.received.last().body.contains(QLatin1String("Not heard")),
                 qPrintable(notices.received.last().body));
        QVERIFY(run.closeCleanly());
    }

    // While a long message plays, the clock answers the bus at once and the second copy's
    // `--stop` ends the alarm: the sound stops, the alarm and its message are gone.
    void soundingAlarmAnswersTheBusAndStops()
    {
        NotificationServer notices(bus.connect(QStringLiteral("notices")));
        QVERIFY(notices.registered);
        HorvikRun run;
        QVERIFY(run.isValid());
        const QString message = run.file(QStringLiteral("rec0.wav"));
        QVERIFY(run.writeFile(QStringLiteral("rec0.wav"), heard::ToneWave(kMessageHz, 30000)));
        const QByteArray later = Line(QStringLiteral("Jan 05, 2027 7:30"), QString());
        QVERIFY(run.writeFile(QStringLiteral("alarms"),
                              Line(QStringLiteral("Dec 18, 2026 10:13"), message) + later));
        SinkRecorder sink;
        QVERIFY(sink.Running());
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45)), {busVariable()}));
        const auto messagePlays = [&] {
            const auto heard = sink.Samples();
            const qint64 n = qint64(heard.size());
            return ToneStrength(heard, n - heard::kRate / 4, n, kMessageHz, heard::kRate) > 0.1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(messagePlays(), 40000);
        // The notice came with the chime, before the message ended.
        QCOMPARE(notices.received.size(), 1);
        QCOMPARE(notices.received.constFirst().body,
                 QStringLiteral("Dec 18, 2026 10:13, with a voice message"));

        QDBusConnection caller = bus.connect(QStringLiteral("caller"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.quorvanta.Horvik"), QStringLiteral("/Horvik"),
            QStringLiteral("org.quorvanta.Horvik"), QStringLiteral("Alarms"));
        const QDBusMessage reply = caller.call(call, QDBus::Block, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toString(),
                 QStringLiteral("Dec 18, 2026 10:13, with a voice message\n"
                                "Jan 05, 2027 7:30\n"));
        QVERIFY(messagePlays());

        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        bool stopped = false;
        RunTool(run.file(QStringLiteral("horvik")), {QStringLiteral("--stop")}, 10000, &stopped);
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
        QVERIFY(stopped);
        QTRY_COMPARE_WITH_TIMEOUT(run.readFile(QStringLiteral("alarms")), later, 5000);
        QVERIFY(!run.exists(QStringLiteral("rec0.wav")));
        QTRY_VERIFY_WITH_TIMEOUT(!messagePlays(), 5000);
        QVERIFY(run.running());
        QVERIFY(run.closeCleanly());
    }

    // "Snooze 10 minutes" on the notice: the message stops, and the same alarm, with its
    // message, is in the store ten minutes later.
    void snoozeOnTheNoticeSetsTheAlarmAgain()
    {
        NotificationServer notices(bus.connect(QStringLiteral("notices")));
        QVERIFY(notices.registered);
        HorvikRun run;
        QVERIFY(run.isValid());
        const QByteArray wave = heard::ToneWave(kMessageHz, 30000);
        QVERIFY(run.writeFile(QStringLiteral("rec0.wav"), wave));
        QVERIFY(
            run.writeFile(QStringLiteral("alarms"), Line(QStringLiteral("Dec 18, 2026 10:13"),
                                                         run.file(QStringLiteral("rec0.wav")))));
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45)), {busVariable()}));
        QTRY_VERIFY_WITH_TIMEOUT(!notices.received.isEmpty(), 40000);
        QVERIFY(notices.received.constFirst().actions.contains(QStringLiteral("snooze")));
        QVERIFY(notices.press(1, QStringLiteral("snooze")));
        QTRY_VERIFY_WITH_TIMEOUT(
            run.readFile(QStringLiteral("alarms")).startsWith("\"Dec 18, 2026 10:23\""), 10000);
        const QList<AlarmSlot> stored = ParseAlarmRecords(run.readFile(QStringLiteral("alarms")));
        QCOMPARE(stored.size(), 1);
        QFile kept(stored[0].voicePath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), wave);
        QVERIFY(run.closeCleanly());
        // After a restart the snoozed alarm still has its message.
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 14, 0)), {busVariable()}));
        const QList<AlarmSlot> again = ParseAlarmRecords(run.readFile(QStringLiteral("alarms")));
        QCOMPARE(again.size(), 1);
        QFile moved(again[0].voicePath);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), wave);
        QVERIFY(run.closeCleanly());
    }
};

QTEST_MAIN(E2eSounding)
#include "tst_e2e_sounding.moc"
