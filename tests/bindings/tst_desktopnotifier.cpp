// Notices for the desktop, sent over a real session bus started by the test to a
// stand-in notification service that records them; and what the alarm watcher hands on
// when an alarm sounds or cannot be heard.
#include "alarmnotice.h"
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "desktopnotifier.h"
#include "fakeclock.h"
#include "notificationserver.h"
#include "recordingwavedevice.h"
#include "sessionbus.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// An omitted voice gives an empty path, the case the notices word as "without a voice message".
AlarmSlot Alarm(const char* when, const char* voice = "")
{
    return AlarmSlot{QLatin1String(when), QLatin1String(voice)};
}

} // namespace

// The bus is shared by the tests that need one, and each asks for its connection under a name of
// its own (server, client1, client2).
class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    SessionBus bus;

private slots:
    // A failure here makes Qt Test skip the remaining test functions, so a missing bus shows up as
    // one clear message instead of several timeouts.
    void initTestCase() { QVERIFY2(bus.isValid(), "dbus-daemon did not start: run scripts/setup"); }

    // The text has two independent parts: whether the alarm has a voice path picks "with" or
    // "without", and whether it was heard decides both the added advice and the critical flag.
    void noticeTexts_data()
    {
        QTest::addColumn<AlarmSlot>("alarm");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("critical");
        QTest::newRow("no message") << Alarm("Dec 24, 2026 7:30") << true
                                    << "Dec 24, 2026 7:30, without a voice message" << false;
        QTest::newRow("message") << Alarm("Jan 05, 2001 19:30", "/p/rec3.wav") << true
                                 << "Jan 05, 2001 19:30, with a voice message" << false;
        QTest::newRow("unheard")
            << Alarm("Dec 24, 2026 7:30", "/p/rec1.wav") << false
            << "Dec 24, 2026 7:30, with a voice message. Horvik could not play it: no sound "
               "could be played. Check the speakers and the sound settings."
            << true;
    }

    void noticeTexts()
    {
        QFETCH(AlarmSlot, alarm);
        QFETCH(bool, heard);
        QFETCH(QString, body);
        QFETCH(bool, critical);
        const DesktopNotice notice = AlarmSoundedNotice(alarm, heard);
        QCOMPARE(notice.summary, QStringLiteral("Alarm"));
        QCOMPARE(notice.body, body);
        QCOMPARE(notice.critical, critical);
    }

    void missedTexts()
    {
        // One and three are both checked because the wording changes with the count: "1 alarm"
        // against "3 alarms".
        QCOMPARE(MissedAlarmsNotice(1).body,
                 QStringLiteral("1 alarm came due while Horvik was not running."));
        QCOMPARE(MissedAlarmsNotice(3).body,
                 QStringLiteral("3 alarms came due while Horvik was not running."));
        QCOMPARE(MissedAlarmsNotice(3).summary, QStringLiteral("Missed alarms"));
    }

    // The service must be registered before the first notice goes out, or the notifier would find
    // nobody to deliver to. One heard and one unheard alarm are sent in turn, so received[0] and
    // received[1] can be compared by position.
    void noticeReachesTheService()
    {
        NotificationServer server(bus.connect(QStringLiteral("server")));
        QVERIFY(server.registered);
        DesktopNotifier notifier(bus.connect(QStringLiteral("client1")));
        notifier.Show(AlarmSoundedNotice(Alarm("Dec 24, 2026 7:30"), true));
        notifier.Show(AlarmSoundedNotice(Alarm("Dec 24, 2026 7:31"), false));
        // The wait runs the event loop, which the server object needs in order to take calls
        // arriving in this same thread.
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 2, 10000);
        const NotificationServer::Notice& first = server.received[0];
        QCOMPARE(first.appName, QStringLiteral("Horvik"));
        QCOMPARE(first.icon, QStringLiteral("horvik"));
        QCOMPARE(first.summary, QStringLiteral("Alarm"));
        QCOMPARE(first.body, QStringLiteral("Dec 24, 2026 7:30, without a voice message"));
        // Urgency 1 is normal, and a timeout of -1 leaves it to the service how long the notice
        // stays up.
        QCOMPARE(first.urgency(), 1);
        QCOMPARE(first.timeout, -1);
        // An alarm nobody heard stays on screen until it is dismissed.
        QCOMPARE(server.received[1].urgency(), 2);
        QCOMPARE(server.received[1].timeout, 0);
    }

    void noServiceRunsTheFallback()
    {
        // The bus is there, but nothing owns the notification service's name.
        DesktopNotifier notifier(bus.connect(QStringLiteral("client2")));
        bool fellBack = false;
        notifier.Show(AlarmSoundedNotice(Alarm("Dec 24, 2026 7:30"), false),
                      [&] { fellBack = true; });
        // The answer that nobody owns the name has to come back over the bus, so the fallback is
        // awaited here and not expected as soon as Show returns.
        QTRY_VERIFY_WITH_TIMEOUT(fellBack, 10000);
    }

    void noBusRunsTheFallback()
    {
        DesktopNotifier notifier(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/horvik-no-bus"), QStringLiteral("none")));
        bool fellBack = false;
        notifier.Show(MissedAlarmsNotice(2), [&] { fellBack = true; });
        // There is no wait here: without a connection the fallback must already have run when Show
        // returns.
        QVERIFY(fellBack);
    }

    void watcherHandsOnEachSoundedAlarm_data()
    {
        QTest::addColumn<bool>("heard");
        QTest::newRow("heard") << true;
        QTest::newRow("no sound") << false;
    }

    // Ten seconds past 7:30, two of the three alarms are due and the one for 7:31 is not. The same
    // course must hold whether or not the device is heard, so an alarm that made no sound is still
    // handed on.
    void watcherHandsOnEachSoundedAlarm()
    {
        QFETCH(bool, heard);
        QTemporaryDir dir;
        AlarmTable table(dir.path());
        const QDateTime now(QDate(2026, 12, 24), QTime(7, 30, 10));
        FakeClock clock(now);
        // The alarm that is not yet due sits between the two due ones, so the check has to pass
        // over it and go on.
        table.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), QString());
        table.AddAlarm(QStringLiteral("Dec 24, 2026 7:31"), QString());
        table.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"),
                       dir.filePath(QStringLiteral("rec3.wav")));
        RecordingWaveDevice mmc1(QStringLiteral("MMC1"), nullptr);
        mmc1.heard = heard;
        AlarmWatcher watcher(table, mmc1, clock);
        watcher.setChimePath(QStringLiteral("/data/chimes.wav"));
        QList<QPair<AlarmSlot, bool>> sounded;
        // The callback runs once for each sounded alarm. The first call expects 3 - 0 = 3 live
        // slots and the second 3 - 1 = 2, which shows that each alarm leaves the table after its
        // own call and before the next one.
        watcher.setAlarmSounded([&](const AlarmSlot& alarm, const AlarmOutcome& outcome) {
            // Told before the alarm leaves the table.
            QCOMPARE(table.LiveSlots().size(), 3 - sounded.size());
            sounded.append({alarm, outcome.heard});
        });
        // Everything happens inside this call, so the list can be examined straight afterwards
        // without waiting.
        watcher.CheckDueAlarms();
        QCOMPARE(sounded.size(), 2);
        QCOMPARE(sounded[0].first.whenText, QStringLiteral("Dec 24, 2026 7:30"));
        QVERIFY(sounded[0].first.voicePath.isEmpty());
        QCOMPARE(sounded[1].first.voicePath, dir.filePath(QStringLiteral("rec3.wav")));
        QCOMPARE(sounded[0].second, heard);
        QCOMPARE(sounded[1].second, heard);
        // The chime comes from where it was set, not from beside the store.
        QCOMPARE(mmc1.played.value(0), QStringLiteral("/data/chimes.wav"));
    }

    // The outcome is per alarm, not per sound: one sound that was heard outweighs another that was
    // not.
    void oneHeardSoundIsEnough()
    {
        // The chime played, the message did not: the alarm was heard.
        QTemporaryDir dir;
        AlarmTable table(dir.path());
        FakeClock clock(QDateTime(QDate(2026, 12, 24), QTime(7, 30, 10)));
        table.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"),
                       dir.filePath(QStringLiteral("rec1.wav")));
        RecordingWaveDevice mmc1(QStringLiteral("MMC1"), nullptr);
        // The device's answer changes with the file it is given: true for the chime, false for
        // rec1.wav.
        mmc1.onPlay = [&](const QString& file) {
            mmc1.heard = !file.endsWith(QLatin1String("rec1.wav"));
        };
        AlarmWatcher watcher(table, mmc1, clock);
        // Starting empty keeps "never told" apart from "told it was not heard"; the final
        // comparison fails for both.
        std::optional<bool> told;
        watcher.setAlarmSounded([&](const AlarmSlot&, const AlarmOutcome& o) { told = o.heard; });
        watcher.CheckDueAlarms();
        QCOMPARE(told, std::optional<bool>(true));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
