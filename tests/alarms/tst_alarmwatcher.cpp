/*
 * Drives an alarm watcher through fake time and a recording sound device, then checks what played,
 * what stayed in the table and the store file, and who was told. A test writes store lines into a
 * scratch directory, loads the table, sets the clock and calls CheckDueAlarms() by hand, so
 * nothing waits for real time. Plays normally end at once; with deferEnds set, the test ends them
 * itself through endPlay(). Slots ending in _data supply rows to the test of the same name. The
 * clock starts at 7:29:59, which decides whether an earlier alarm counts as late or as missed.
 */
#include "alarmnotice.h"
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "calllog.h"
#include "fakeclock.h"
#include "recordingwavedevice.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <ctime>
#include <memory>

namespace {
// The when-texts below spell this date out as "Jan 05, 2001", so changing it means changing them
// too. The next-day cases count from it.
const QDate kDay(2001, 1, 5);

// The device calls of one alarm without a message: three chimes, each played to its end.
QStringList ThreeChimes(const QString& chime)
{
    // Gives 18 entries, six for each chime. The closing SetFile() without a path belongs to each
    // round here, whereas an alarm with a message clears the file only once, after the message.
    QStringList calls;
    for (int n = 0; n < 3; ++n)
        calls << "MMC1.SetFile(" + chime + ")"
              << "MMC1.OpenDevice"
              << "MMC1.SetWait(0)"
              << "MMC1.PlayDevice"
              << "MMC1.CloseDevice"
              << "MMC1.SetFile()";
    return calls;
}
} // namespace

class TestAlarmWatcher : public QObject
{
    Q_OBJECT

    // One program directory with a store, its table, the main window's device and clock.
    struct Rig
    {
        // Declaration order matters: members are built from top to bottom, and the table needs the
        // directory, the device needs the log, and the watcher needs table, device and clock.
        // Destruction runs in reverse, so the watcher goes first, while what it refers to still
        // exists.
        ScratchProgramDir dir;
        CallLog log;
        RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
        // One second before 7:30, so an alarm for 7:30 is still ahead when the watcher is built,
        // while one for 7:00 already lies behind it.
        FakeClock clock{QDateTime(kDay, QTime(7, 29, 59))};
        AlarmTable table{dir.path()};
        AlarmWatcher watcher{table, mmc1, clock};
        // Counts Changed signals from the table; a test that loads again or adds alarms raises
        // them outside the watcher, so it must reset this before comparing.
        int fills = 0;
        int failures = 0;

        // The store must be on disk before LoadAlarms() reads it. The signal is connected only
        // after the load, so fills starts at zero for what the test itself does.
        explicit Rig(const QByteArray& store)
        {
            Write(dir.file("alarms"), store);
            table.LoadAlarms();
            QObject::connect(table.notifier(), &AlarmTableNotifier::Changed, [this] { ++fills; });
            watcher.setStoreFailed([this] { ++failures; });
        }
        QString chime() const { return dir.file("chimes.wav"); }
        QString store() const { return dir.file("alarms"); }
    };

private slots:
    void initTestCase()
    {
        // Qt Test runs this once before the tests. Fixing the zone keeps local times the same on
        // any machine, and tzset() makes the C library take up the changed variable.
        qputenv("TZ", "Europe/Oslo");
        tzset();
    }

    void dueOnlyWithinItsMinute_data()
    {
        QTest::addColumn<QTime>("tick");
        QTest::addColumn<bool>("sounds");
        QTest::newRow("one second before") << QTime(7, 29, 59) << false;
        QTest::newRow("second 0") << QTime(7, 30, 0) << true;
        QTest::newRow("second 20") << QTime(7, 30, 20) << true;
        QTest::newRow("second 59") << QTime(7, 30, 59) << true;
        // The watcher was made at 7:29:59 and has not looked since, so the minute 7:30 passed
        // unseen and is made up for here.
        QTest::newRow("next minute: late, still sounds") << QTime(7, 31, 0) << true;
        QTest::newRow("an hour before") << QTime(6, 30, 0) << false;
    }
    void dueOnlyWithinItsMinute()
    {
        QFETCH(QTime, tick);
        QFETCH(bool, sounds);
        Rig rig(Line("Jan 05, 2001 7:30", ""));
        const QByteArray before = Read(rig.store());
        rig.clock.set(kDay, tick);
        rig.watcher.CheckDueAlarms();
        // A sounded alarm leaves both the table and the store: its line is removed entirely,
        // leaving an empty file, and the table reports a single change. A silent tick must leave
        // the file's bytes as they were.
        if (sounds) {
            QCOMPARE(rig.log.calls, ThreeChimes(rig.chime()));
            QVERIFY(rig.table.LiveSlots().isEmpty());
            QCOMPARE(Read(rig.store()), QByteArray());
            QCOMPARE(rig.fills, 1);
        } else {
            QVERIFY(rig.log.calls.isEmpty());
            QCOMPARE(rig.table.LiveSlots(), QList<int>{0});
            QCOMPARE(Read(rig.store()), before);
            QCOMPARE(rig.fills, 0);
        }
    }

    void soundsOnceInItsMinute()
    {
        Rig rig(Line("Jan 05, 2001 7:30", ""));
        // The tick at second 0 plays all three chimes and retires the alarm, so the ticks at 20
        // and 40 find nothing. Three plays in total, not nine.
        for (int second : {0, 20, 40}) {
            rig.clock.set(kDay, QTime(7, 30, second));
            rig.watcher.CheckDueAlarms();
        }
        QCOMPARE(rig.mmc1.played, QStringList(3, rig.chime()));
        QCOMPARE(rig.fills, 1);
    }

    void messageAfterOneChimeThenFileDeleted()
    {
        Rig rig{QByteArray()}; // store filled below, once the directory is known
        const QString message = rig.table.VoiceFileFor(0);
        Write(message, "RIFF");
        Write(rig.store(), Line("Jan 05, 2001 7:30", message));
        // The rig's own load saw an empty store, so the table has to read the file again to pick
        // up the record with its message.
        rig.table.LoadAlarms();
        bool fileThereWhilePlaying = false;
        // Looks at the file from inside the play, since after the tick it is gone either way. This
        // tells deletion after playback from deletion before it.
        rig.mmc1.onPlay = [&](const QString& path) {
            if (path == message)
                fileThereWhilePlaying = QFile::exists(message);
        };
        rig.clock.set(kDay, QTime(7, 30, 10));
        rig.watcher.CheckDueAlarms();

        // A message replaces the second and third chime. The device is closed between the two
        // sounds, but the message path is set straight over the chime path without clearing it
        // first.
        const QStringList expected{"MMC1.SetFile(" + rig.chime() + ")",
                                   "MMC1.OpenDevice",
                                   "MMC1.SetWait(0)",
                                   "MMC1.PlayDevice",
                                   "MMC1.CloseDevice",
                                   "MMC1.SetFile(" + message + ")",
                                   "MMC1.OpenDevice",
                                   "MMC1.SetWait(0)",
                                   "MMC1.PlayDevice",
                                   "MMC1.CloseDevice",
                                   "MMC1.SetFile()"};
        QCOMPARE(rig.log.calls, expected);
        QVERIFY(fileThereWhilePlaying);
        QVERIFY(!QFile::exists(message));
        QCOMPARE(Read(rig.store()), QByteArray());
    }

    void sameMinuteInSlotOrderOthersKept()
    {
        Rig rig{QByteArray()};
        const QString m1 = rig.table.VoiceFileFor(1);
        const QString m2 = rig.table.VoiceFileFor(2);
        const QString m3 = rig.table.VoiceFileFor(3);
        for (const QString& m : {m1, m2, m3})
            Write(m, "RIFF");
        // Records fill slots 0 to 4 in file order. Slots 1, 3 and 4 are due at 7:30; slot 0 is due
        // later the same day and slot 2 at the same time on the next day.
        Write(rig.store(), Line("Jan 05, 2001 8:00", "") + Line("Jan 05, 2001 7:30", m1) +
                               Line("Jan 06, 2001 7:30", m2) + Line("Jan 05, 2001 7:30", "") +
                               Line("Jan 05, 2001 7:30", m3));
        rig.table.LoadAlarms();
        // The sixth record is added by the user in this run, slot 6 (slot 5 is skipped).
        rig.table.AddAlarm("Jan 07, 2001 9:15", "");
        QVERIFY(rig.table.SaveAlarms());
        rig.fills = 0; // the walk's changes from here

        QStringList order;
        rig.mmc1.onPlay = [&](const QString& path) { order << QFileInfo(path).fileName(); };
        rig.clock.set(kDay, QTime(7, 30, 5));
        rig.watcher.CheckDueAlarms();

        // Slot 1 gives a chime and its message, slot 3 three chimes, slot 4 a chime and its
        // message. The last record named m3 but sits in slot 4, so after the load its message
        // plays as rec4.wav. The extra parentheses keep the commas in the braces from splitting
        // the macro's arguments.
        QCOMPARE(order, (QStringList{"chimes.wav", "rec1.wav", "chimes.wav", "chimes.wav",
                                     "chimes.wav", "chimes.wav", "rec4.wav"}));
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{0, 2, 6}));
        // The file has no gaps for retired slots: slots 0, 2 and 6 become three consecutive lines.
        QCOMPARE(Read(rig.store()), Line("Jan 05, 2001 8:00", "") + Line("Jan 06, 2001 7:30", m2) +
                                        Line("Jan 07, 2001 9:15", ""));
        QVERIFY(!QFile::exists(m1));
        QVERIFY(QFile::exists(m2));
        QVERIFY(!QFile::exists(rig.table.VoiceFileFor(4)));
        // One change for each of the three retired alarms, not one for the whole walk.
        QCOMPARE(rig.fills, 3);
        QCOMPARE(rig.failures, 0);
    }

    void nothingDueChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::newRow("no alarms") << QByteArray();
        // 7:00 lies before the watcher's start at 7:29:59, so it is left in place as missed and
        // not sounded late.
        QTest::newRow("only a past alarm") << Line("Jan 05, 2001 7:00", "");
        QTest::newRow("blank record") << Line("", "");
        // Four ways to fail parsing: no comma after the day, an unknown month, hour 25, and a time
        // without a date. Such records neither sound nor get dropped from the store.
        QTest::newRow("unreadable when-text")
            << Line("Jan 05 2001 7:30", "") + Line("Foo 05, 2001 7:30", "") +
                   Line("Jan 05, 2001 25:30", "") + Line("7:30", "");
    }
    void nothingDueChangesNothing()
    {
        QFETCH(QByteArray, store);
        Rig rig(store);
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QVERIFY(rig.log.calls.isEmpty());
        QCOMPARE(Read(rig.store()), store);
        QCOMPARE(rig.fills, 0);
        QCOMPARE(rig.failures, 0);
    }

    void slotAddedDuringTheWalkWaitsForTheNextTick()
    {
        Rig rig(Line("Jan 05, 2001 7:30", ""));
        bool added = false;
        // The flag limits this to the first of the three chimes; without it each chime would add
        // another alarm.
        rig.mmc1.onPlay = [&](const QString&) {
            if (!added)
                rig.table.AddAlarm("Jan 05, 2001 7:30", "");
            added = true;
        };
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), 3);
        // The loaded alarm was in slot 0 and is retired; the new one took slot 2, as slot 1 after
        // the loaded records is skipped. It is due now but was not part of the walk under way.
        QCOMPARE(rig.table.LiveSlots(), QList<int>{2});
        rig.mmc1.onPlay = nullptr;
        // The clock has not moved, so a second look within the same minute must still find the
        // added alarm: three more chimes make six.
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), 6);
        QVERIFY(rig.table.LiveSlots().isEmpty());
    }

    // The watcher reads each alarm's minute once and skips ticks before the next due
    // minute; whatever the clock and the table do between ticks, an alarm still sounds in
    // its minute and only then. Steps: "t H:MM:SS" ticks at that time of kDay, "+ WHEN"
    // adds an alarm, "- N" clears slot N. `chimes` is what has played after each step.
    void soundsInItsMinuteWhateverHappensBetweenTicks_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("chimes");
        // The later alarm comes first in the store, so the next due minute has to be the earliest
        // of all slots, not that of the first one.
        QTest::newRow("two alarms minutes apart")
            << Line("Jan 05, 2001 7:32", "") + Line("Jan 05, 2001 7:30", "")
            << QStringList{"t 7:29:59", "t 7:30:10", "t 7:31:00", "t 7:32:05", "t 7:32:25"}
            << QList<int>{0, 3, 3, 6, 6};
        // The tick at 7:45 already retired the alarm, so reaching 7:30 again has nothing left to
        // sound.
        QTest::newRow("sounded late, then the clock set back to its minute")
            << Line("Jan 05, 2001 7:30", "") << QStringList{"t 7:45:00", "t 7:30:00"}
            << QList<int>{3, 3};
        // At the start 7:20 is already past. Setting the clock back to 7:10 puts it ahead again,
        // so at 7:25 it is late by five minutes and sounds instead of counting as missed.
        QTest::newRow("clock set back, then an alarm between")
            << Line("Jan 05, 2001 7:20", "") << QStringList{"t 7:10:00", "t 7:25:00"}
            << QList<int>{0, 3};
        QTest::newRow("alarm added after a tick")
            << QByteArray()
            << QStringList{"t 7:29:59", "+ Jan 05, 2001 7:31", "t 7:30:30", "t 7:31:00"}
            << QList<int>{0, 0, 0, 3};
        // The 7:30:00 tick found 8:00 as the next due minute. Adding an alarm must undo that
        // result, or the tick at 7:30:20 would be skipped.
        QTest::newRow("alarm added for the current minute")
            << Line("Jan 05, 2001 8:00", "")
            << QStringList{"t 7:30:00", "+ Jan 05, 2001 7:30", "t 7:30:20"} << QList<int>{0, 0, 3};
        // Clearing slot 0 removes the alarm the watcher was waiting for. The 7:31 tick stays
        // silent, and the watcher must then go on to slot 1 at 7:33.
        QTest::newRow("next alarm cleared, a later one still sounds")
            << Line("Jan 05, 2001 7:31", "") + Line("Jan 05, 2001 7:33", "")
            << QStringList{"t 7:30:00", "- 0", "t 7:31:00", "t 7:33:00"} << QList<int>{0, 0, 0, 3};
    }
    void soundsInItsMinuteWhateverHappensBetweenTicks()
    {
        QFETCH(QByteArray, store);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, chimes);
        Rig rig(store);
        QList<int> played;
        // The letter picks the action and mid(2) drops it with its space, so "- 0" clears slot 0.
        // The count is cumulative and taken after every step, so steps and chimes need equal
        // lengths.
        for (const QString& step : steps) {
            const QString arg = step.mid(2);
            if (step.startsWith('t')) {
                rig.clock.set(kDay, QTime::fromString(arg, "h:mm:ss"));
                rig.watcher.CheckDueAlarms();
            } else if (step.startsWith('+')) {
                rig.table.AddAlarm(arg, "");
            } else {
                rig.table.ClearSlot(arg.toInt());
            }
            played << int(rig.mmc1.played.size());
        }
        QCOMPARE(played, chimes);
    }

    void tickDuringPlaybackDoesNotSoundTwice()
    {
        // A message box or a device that runs a nested event loop can deliver the next
        // tick while the first is still playing.
        Rig rig(Line("Jan 05, 2001 7:30", ""));
        // The alarm is still in the table while its chime plays, so a nested look that did not
        // notice the running walk would start it again from within its own playback.
        rig.mmc1.onPlay = [&](const QString&) { rig.watcher.CheckDueAlarms(); };
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), 3);
        QCOMPARE(rig.fills, 1);
    }

    void failedSaveIsToldOnceAndAlarmStaysRetired()
    {
        Rig rig(Line("Jan 05, 2001 7:30", "") + Line("Jan 05, 2001 7:30", "") +
                Line("Jan 05, 2001 9:00", ""));
        // A directory where the store should be: no rewrite can replace it.
        QVERIFY(QFile::remove(rig.store()));
        QVERIFY(QDir(rig.dir.path()).mkdir("alarms"));
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), 6);
        // Two alarms were retired, giving six chimes, but the failure is reported once. Both leave
        // the table although the store could not be rewritten; otherwise the tick at 7:30:20 would
        // sound them again.
        QCOMPARE(rig.failures, 1);
        QCOMPARE(rig.table.LiveSlots(), QList<int>{2});
        rig.clock.set(kDay, QTime(7, 30, 20));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), 6);
        QCOMPARE(rig.failures, 1);
    }

    // The watcher was made at 7:29:59 (the load step's minute); each row ticks once, or
    // twice, and says which alarms sounded and how late. A minute that passed while the
    // clock ran but did not look is sounded at the next look; one before the watcher was
    // made belongs to the missed alarms.
    void lateAlarmsSoundAtTheNextLook_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QStringList>("ticks");         // "H:MM:SS" of kDay, or "+1 H:MM:SS"
        QTest::addColumn<QStringList>("sounded");       // when-texts, in order
        QTest::addColumn<QList<qint64>>("minutesLate"); // of each
        QTest::newRow("in its minute") << Line("Jan 05, 2001 7:30", "") << QStringList{"7:30:05"}
                                       << QStringList{"Jan 05, 2001 7:30"} << QList<qint64>{0};
        QTest::newRow("asleep across the minute")
            << Line("Jan 05, 2001 7:30", "") << QStringList{"7:45:00"}
            << QStringList{"Jan 05, 2001 7:30"} << QList<qint64>{15};
        // From 7:30 to 7:31 on the next day is 24 * 60 + 1 = 1441 minutes, so lateness is counted
        // across midnight and has no limit of one day here.
        QTest::newRow("a tick stalled into the next day")
            << Line("Jan 05, 2001 7:30", "") << QStringList{"+1 7:31:00"}
            << QStringList{"Jan 05, 2001 7:30"} << QList<qint64>{1441};
        // Late alarms sound by due time, not by slot: 7:35 from slot 1 comes before 7:40 from slot
        // 0. At 7:50 they are 15 and 10 minutes late, and 9:00 stays for later.
        QTest::newRow("two passed unwatched, in their order")
            << Line("Jan 05, 2001 7:40", "") + Line("Jan 05, 2001 7:35", "") +
                   Line("Jan 05, 2001 9:00", "")
            << QStringList{"7:50:00"} << QStringList{"Jan 05, 2001 7:35", "Jan 05, 2001 7:40"}
            << QList<qint64>{15, 10};
        // Two ticks, so that the alarm is shown to stay silent at later looks too, not just at the
        // first.
        QTest::newRow("before the clock started: missed, not sounded")
            << Line("Jan 05, 2001 7:00", "") << QStringList{"7:30:00", "7:45:00"} << QStringList{}
            << QList<qint64>{};
        QTest::newRow("looked at each minute: nothing late")
            << Line("Jan 05, 2001 7:31", "") << QStringList{"7:30:00", "7:31:00", "7:32:00"}
            << QStringList{"Jan 05, 2001 7:31"} << QList<qint64>{0};
    }
    void lateAlarmsSoundAtTheNextLook()
    {
        QFETCH(QByteArray, store);
        QFETCH(QStringList, ticks);
        QFETCH(QStringList, sounded);
        QFETCH(QList<qint64>, minutesLate);
        Rig rig(store);
        QStringList when;
        QList<qint64> late;
        // QVERIFY returns from this lambda only. A failure is still recorded, but the test body
        // carries on.
        rig.watcher.setAlarmSounded([&](const AlarmSlot& alarm, const AlarmOutcome& outcome) {
            when << alarm.whenText;
            late << outcome.minutesLate;
            QVERIFY(outcome.heard);
        });
        for (const QString& tick : std::as_const(ticks)) {
            // "+1 7:31:00" means the day after kDay; mid(3) leaves the plain time for parsing.
            const bool nextDay = tick.startsWith(QLatin1String("+1 "));
            rig.clock.set(kDay.addDays(nextDay ? 1 : 0),
                          QTime::fromString(nextDay ? tick.mid(3) : tick, "h:mm:ss"));
            rig.watcher.CheckDueAlarms();
        }
        QCOMPARE(when, sounded);
        QCOMPARE(late, minutesLate);
        // Only sounded alarms leave the table. The missed one at 7:00 and the 9:00 one not yet due
        // must still be counted.
        QCOMPARE(rig.table.LiveSlots().size(), ParseAlarmRecords(store).size() - sounded.size());
    }

    // A message that plays past the next alarm's minute: that alarm sounds as soon as the
    // walk is over, at the next tick, and is told as late.
    void longMessageRunsPastTheNextAlarm()
    {
        Rig rig{QByteArray()};
        const QString message = rig.table.VoiceFileFor(0);
        Write(message, "RIFF");
        Write(rig.store(), Line("Jan 05, 2001 7:30", message) + Line("Jan 05, 2001 7:31", ""));
        rig.table.LoadAlarms();
        // Moves the clock during the message alone: 7:30:10 plus 130 seconds is 7:32:20. The
        // chimes take no time, so the second alarm's lateness stays exact.
        rig.mmc1.onPlay = [&](const QString& path) {
            if (path == message)
                rig.clock.advanceSecs(130);
        };
        QList<qint64> late;
        rig.watcher.setAlarmSounded(
            [&](const AlarmSlot&, const AlarmOutcome& outcome) { late << outcome.minutesLate; });
        rig.clock.set(kDay, QTime(7, 30, 10));
        rig.watcher.CheckDueAlarms();
        // Lateness is fixed when the alarm starts; measured after the message it would be 2. The
        // 7:31 alarm passed during this walk but is not taken into it.
        QCOMPARE(late, QList<qint64>{0});
        rig.watcher.CheckDueAlarms(); // 7:32:20
        // At 7:32:20 the second alarm is one minute past 7:31.
        QCOMPARE(late, (QList<qint64>{0, 1}));
        QVERIFY(rig.table.LiveSlots().isEmpty());
    }

    // Sound that fails keeps the alarm, its message and its line in the store; it sounds
    // again at the first look after sound is back, and only then leaves. A message file
    // that cannot be played while sound works is no reason to keep it.
    void alarmNotHeardIsKeptUntilSoundIsBack_data()
    {
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<QString>("failing"); // which sound is not heard: "all", "message"
        QTest::addColumn<bool>("soundThere"); // whether a server answers afterwards
        QTest::addColumn<bool>("kept");
        QTest::newRow("no server, without a message") << false << "all" << false << true;
        QTest::newRow("no server, with a message") << true << "all" << false << true;
        QTest::newRow("server gone during the message") << true << "message" << false << true;
        // A working server with a bad file would fail the same way at every retry, so the alarm is
        // retired; the chime was heard, and that is enough to call it heard.
        QTest::newRow("message unplayable, sound works") << true << "message" << true << false;
        // Not heard at all, yet not kept either: with sound available, waiting for it to come back
        // would never end.
        QTest::newRow("nothing playable, sound works") << false << "all" << true << false;
    }
    void alarmNotHeardIsKeptUntilSoundIsBack()
    {
        QFETCH(bool, withMessage);
        QFETCH(QString, failing);
        QFETCH(bool, soundThere);
        QFETCH(bool, kept);
        Rig rig{QByteArray()};
        const QString message = withMessage ? rig.table.VoiceFileFor(0) : QString();
        if (withMessage)
            Write(message, "RIFF");
        const QByteArray store = Line("Jan 05, 2001 7:30", message) + Line("Jan 06, 2001 7:30", "");
        Write(rig.store(), store);
        rig.table.LoadAlarms();
        rig.mmc1.soundAvailable = soundThere;
        // Sets the result of each play as it starts. With "message" the chime is heard and the
        // message is not; with "all" neither is.
        rig.mmc1.onPlay = [&](const QString& path) {
            rig.mmc1.heard = failing == QLatin1String("message") && path != message;
        };
        QList<AlarmOutcome> told;
        rig.watcher.setAlarmSounded(
            [&](const AlarmSlot&, const AlarmOutcome& outcome) { told << outcome; });
        rig.clock.set(kDay, QTime(7, 30, 10));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].kept, kept);
        // A kept alarm is never told as heard, even when its chime was, as in the row where the
        // server goes during the message.
        QCOMPARE(told[0].heard, !kept && failing == QLatin1String("message"));
        // The retired rows end here; what follows is about an alarm waiting for sound. Slot 1 is
        // the next day's alarm and stays in either case.
        if (!kept) {
            QCOMPARE(rig.table.LiveSlots(), QList<int>{1});
            QVERIFY(rig.watcher.notHeard().isEmpty());
            return;
        }
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{0, 1}));
        QCOMPARE(rig.watcher.notHeard(), QList<int>{0});
        QCOMPARE(AlarmListText(rig.table.slot(0)), QStringLiteral("Jan 05, 2001 7:30 (not heard)"));
        QCOMPARE(Read(rig.store()), store);
        if (withMessage)
            QCOMPARE(Read(message), QByteArray("RIFF"));

        // Still no sound: not tried again.
        const qsizetype plays = rig.mmc1.played.size();
        rig.clock.set(kDay, QTime(7, 31, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), plays);
        QCOMPARE(told.size(), 1);

        // Sound is back: it sounds once more, late, and leaves.
        rig.mmc1.soundAvailable = true;
        rig.mmc1.onPlay = nullptr;
        rig.mmc1.heard = true;
        rig.clock.set(kDay, QTime(7, 42, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(told.size(), 2);
        QVERIFY(told[1].heard);
        QVERIFY(!told[1].kept);
        // Still counted from the due minute, 7:30 to 7:42, not from the first attempt that failed.
        QCOMPARE(told[1].minutesLate, 12);
        QCOMPARE(rig.table.LiveSlots(), QList<int>{1});
        QVERIFY(rig.watcher.notHeard().isEmpty());
        QCOMPARE(Read(rig.store()), Line("Jan 06, 2001 7:30", ""));
        if (withMessage)
            QVERIFY(!QFile::exists(message));
    }

    // The sounds do not hold the caller: each tick returns while a sound plays, and each
    // sound's end starts the next one, in the order the watcher always kept: the chime,
    // the message, then the next due alarm.
    void soundsPlayWithoutHoldingTheClock()
    {
        Rig rig{QByteArray()};
        const QString message = rig.table.VoiceFileFor(0);
        Write(message, "RIFF");
        Write(rig.store(), Line("Jan 05, 2001 7:30", message) + Line("Jan 05, 2001 7:30", ""));
        rig.table.LoadAlarms();
        // From here a play stays pending until endPlay() is called, so the state between two
        // sounds can be checked.
        rig.mmc1.deferEnds = true;
        QStringList started;
        rig.watcher.setAlarmStarted([&](const AlarmSlot& alarm, qint64) {
            started << (alarm.voicePath.isEmpty() ? "chimes only" : "with message");
        });
        rig.clock.set(kDay, QTime(7, 30, 10));
        rig.watcher.CheckDueAlarms();
        QVERIFY(rig.watcher.sounding());
        QVERIFY(rig.mmc1.isPlaying());
        // Told with the chime, not after the message.
        QCOMPARE(started, QStringList{"with message"});
        QCOMPARE(rig.mmc1.played, QStringList{rig.chime()});
        // A tick meanwhile changes nothing.
        rig.clock.set(kDay, QTime(7, 30, 30));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played, QStringList{rig.chime()});
        // A chime and the message for the first alarm, then three chimes for the second. The first
        // sound is already playing, so the loop starts at 1, and each end must start exactly one
        // more.
        const QStringList order{rig.chime(), message, rig.chime(), rig.chime(), rig.chime()};
        for (int n = 1; n < order.size(); ++n) {
            rig.mmc1.endPlay(true);
            QCOMPARE(rig.mmc1.played, order.mid(0, n + 1));
            QVERIFY(rig.watcher.sounding());
        }
        QCOMPARE(started, (QStringList{"with message", "chimes only"}));
        QVERIFY(!QFile::exists(message));
        // The fifth sound ends with nothing left to start, and only now does the watcher stop
        // sounding.
        rig.mmc1.endPlay(true);
        QVERIFY(!rig.watcher.sounding());
        QVERIFY(rig.table.LiveSlots().isEmpty());
        QCOMPARE(Read(rig.store()), QByteArray());
    }

    // Stop ends the sounding alarm as heard; Snooze sets it again ten minutes from now,
    // with its message. Either way the next due alarm sounds after it.
    void stopAndSnoozeTheSoundingAlarm_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("ended"); // sounds of the first alarm ended before it
        QTest::newRow("stop during the chime") << "stop" << 0;
        QTest::newRow("stop during the message") << "stop" << 1;
        QTest::newRow("snooze during the chime") << "snooze" << 0;
        QTest::newRow("snooze during the message") << "snooze" << 1;
    }
    void stopAndSnoozeTheSoundingAlarm()
    {
        QFETCH(QString, action);
        QFETCH(int, ended);
        Rig rig{QByteArray()};
        const QString message = rig.table.VoiceFileFor(0);
        Write(message, "the message");
        Write(rig.store(), Line("Jan 05, 2001 7:30", message) + Line("Jan 05, 2001 7:30", ""));
        rig.table.LoadAlarms();
        rig.mmc1.deferEnds = true;
        QList<AlarmOutcome> told;
        rig.watcher.setAlarmSounded(
            [&](const AlarmSlot&, const AlarmOutcome& outcome) { told << outcome; });
        // With nothing sounding, Stop() returns false and Snooze() an empty optional, and the
        // alarms still waiting are not touched.
        QVERIFY(!rig.watcher.Stop());
        QVERIFY(!rig.watcher.Snooze());
        rig.clock.set(kDay, QTime(7, 30, 10));
        rig.watcher.CheckDueAlarms();
        // With 0 the chime is still playing when the action comes; with 1 its end has started the
        // message.
        for (int n = 0; n < ended; ++n)
            rig.mmc1.endPlay(true);
        QCOMPARE(rig.mmc1.played.size(), ended + 1);
        rig.clock.set(kDay, QTime(7, 31, 40));
        if (action == "stop") {
            QVERIFY(rig.watcher.Stop());
        } else {
            // Ten minutes count from now, not from the due time: 7:31:40 gives 7:41:40, and the
            // seconds are dropped. Counting from 7:30 would give 7:40.
            QCOMPARE(rig.watcher.Snooze(), std::optional<QString>("Jan 05, 2001 7:41"));
        }
        // Snoozing also ends the current sounding, so it is reported as stopped, once, just as
        // Stop() is.
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].stopped);
        // The second alarm's first chime plays at once.
        QCOMPARE(rig.mmc1.played.size(), ended + 2);
        QCOMPARE(rig.mmc1.played.last(), rig.chime());
        QVERIFY(rig.watcher.sounding());
        for (int n = 0; n < 3; ++n)
            rig.mmc1.endPlay(true);
        QVERIFY(!rig.watcher.sounding());
        if (action == "stop") {
            QVERIFY(rig.table.LiveSlots().isEmpty());
            QVERIFY(!QFile::exists(message));
            QCOMPARE(Read(rig.store()), QByteArray());
            return;
        }
        // The snoozed alarm's slot number is not assumed but looked up, and its message is
        // compared by content rather than by path.
        const QList<int> live = rig.table.LiveSlots();
        QCOMPARE(live.size(), 1);
        const AlarmSlot again = rig.table.slot(live[0]);
        QCOMPARE(again.whenText, QStringLiteral("Jan 05, 2001 7:41"));
        QCOMPARE(Read(again.voicePath), QByteArray("the message"));
        QCOMPARE(Read(rig.store()), Line("Jan 05, 2001 7:41", message));
        // At a restart the snoozed alarm keeps its message.
        AlarmTable restarted(rig.dir.path());
        QCOMPARE(restarted.LoadAlarms(), 1);
        QCOMPARE(Read(restarted.slot(0).voicePath), QByteArray("the message"));
        // And it sounds ten minutes on, with its message.
        rig.mmc1.deferEnds = false;
        // Plays end at once again, and the earlier ones are forgotten, so the list holds just this
        // sounding: one chime and the message.
        rig.mmc1.played.clear();
        rig.clock.set(kDay, QTime(7, 41, 5));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played, (QStringList{rig.chime(), message}));
    }

    // The window, and its watcher, may go while a sound plays; its end, told later,
    // finds no one and changes nothing.
    void endOfASoundAfterTheWatcherIsGone()
    {
        ScratchProgramDir dir;
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", ""));
        AlarmTable table(dir.path());
        table.LoadAlarms();
        RecordingWaveDevice mmc1(QStringLiteral("MMC1"), nullptr);
        mmc1.deferEnds = true;
        FakeClock clock(QDateTime(kDay, QTime(7, 29, 59)));
        // Held by pointer instead of in a Rig, so that the watcher can be destroyed while the
        // table, device and clock live on.
        auto watcher = std::make_unique<AlarmWatcher>(table, mmc1, clock);
        clock.set(kDay, QTime(7, 30, 5));
        watcher->CheckDueAlarms();
        QVERIFY(mmc1.isPlaying());
        // Copied while the play is pending, because destroying the watcher stops the device. The
        // copy stands for an end that arrives too late to be called off.
        const std::function<void(bool)> end = mmc1.pendingEnd;
        watcher.reset();
        QVERIFY(!mmc1.isPlaying());
        end(true);
        QCOMPARE(mmc1.played.size(), 1);
        // The interrupted alarm is not retired: the late end neither starts a second chime nor
        // clears the slot.
        QCOMPARE(table.LiveSlots(), QList<int>{0});
    }

    void withoutEditorOrTellerStillRetires()
    {
        Rig rig(Line("Jan 05, 2001 7:30", "") + Line("Jan 05, 2001 7:31", ""));
        // The null arguments match any signal, receiver and slot, so this also drops the rig's own
        // counter. Retiring and saving must not depend on anyone listening.
        QObject::disconnect(rig.table.notifier(), nullptr, nullptr, nullptr);
        rig.watcher.setStoreFailed(nullptr);
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(Read(rig.store()), Line("Jan 05, 2001 7:31", ""));
    }
};

// Runs under a QCoreApplication, so no display is needed. The .moc include after it is required
// because a Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAlarmWatcher)
#include "tst_alarmwatcher.moc"
