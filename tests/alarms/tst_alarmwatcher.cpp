/*
 * Drives the alarm watcher through single ticks and checks what reached the sound device, the
 * alarm table and the store file on disk. A test writes a store, loads it into the table, sets a
 * fake clock and calls CheckDueAlarms itself, so no real time passes and no sound is needed. The
 * watcher takes due slots from the table, plays them through the recording device, then clears
 * them and rewrites the store. Hooks on the device run code in the middle of playback, which is
 * how changes and ticks that arrive during a walk are produced.
 */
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

namespace {
// The stores below spell this day as "Jan 05, 2001"; the two must agree, or no alarm would fall
// due at the times the tests set.
const QDate kDay(2001, 1, 5);

// The device calls of one alarm without a message: three chimes, each played to its end.
QStringList ThreeChimes(const QString& chime)
{
    // Gives 21 entries, seven per chime. Tests compare the whole list, so an extra, missing or
    // reordered device call fails as surely as a missing chime.
    QStringList calls;
    for (int n = 0; n < 3; ++n)
        calls << "MMC1.SetFile(" + chime + ")"
              << "MMC1.SetWait(0)"
              << "MMC1.OpenDevice"
              << "MMC1.SetWait(1)"
              << "MMC1.PlayDevice"
              << "MMC1.CloseDevice"
              << "MMC1.SetFile()";
    return calls;
}
} // namespace

// Every test builds its own Rig, so directory, table and counters never carry over from one test
// to the next. The test library calls each private slot, and runs a test with a matching _data
// slot once per row.
class TestAlarmWatcher : public QObject
{
    Q_OBJECT

    // One program directory with a store, its table, the main window's device and clock.
    struct Rig
    {
        // Members are built in this order and destroyed in reverse: the device needs the log, the
        // table needs the directory's path, and the watcher needs table, device and clock. Moving
        // one above what it uses would hand over an object that is not built yet.
        ScratchProgramDir dir;
        CallLog log;
        RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
        FakeClock clock{QDateTime(kDay, QTime(7, 29, 59))};
        AlarmTable table{dir.path()};
        AlarmWatcher watcher{table, mmc1, clock};
        // Counts the table's Changed announcements; a retired alarm adds one.
        int fills = 0;
        // Counts how often the watcher reports that the store could not be written.
        int failures = 0;

        explicit Rig(const QByteArray& store)
        {
            Write(dir.file("alarms"), store);
            table.LoadAlarms();
            // Connected after the load on purpose: loading announces a change too, and would
            // otherwise leave fills at 1 before the test begins. The lambdas hold this, so a Rig
            // has to stay where it was built.
            QObject::connect(table.notifier(), &AlarmTableNotifier::Changed, [this] { ++fills; });
            watcher.setStoreFailed([this] { ++failures; });
        }
        QString chime() const { return dir.file("chimes.wav"); }
        QString store() const { return dir.file("alarms"); }
    };

private slots:
    void initTestCase()
    {
        // When-texts carry no time zone, so the zone is fixed before the first test to give the
        // same minutes on every machine; tzset makes the C library take up the new value.
        qputenv("TZ", "Europe/Oslo");
        tzset();
    }

    void dueOnlyWithinItsMinute_data()
    {
        QTest::addColumn<QTime>("tick");
        QTest::addColumn<bool>("sounds");
        // The edges of the minute: 7:29:59 is silent, 7:30:00 to 7:30:59 sound, 7:31:00 is silent
        // again. An alarm that was passed over is not played late.
        QTest::newRow("one second before") << QTime(7, 29, 59) << false;
        QTest::newRow("second 0") << QTime(7, 30, 0) << true;
        QTest::newRow("second 20") << QTime(7, 30, 20) << true;
        QTest::newRow("second 59") << QTime(7, 30, 59) << true;
        QTest::newRow("next minute, already past") << QTime(7, 31, 0) << false;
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
        if (sounds) {
            QCOMPARE(rig.log.calls, ThreeChimes(rig.chime()));
            QVERIFY(rig.table.LiveSlots().isEmpty());
            // The only alarm is gone, so the rewritten store has no bytes at all, not a blank
            // record.
            QCOMPARE(Read(rig.store()), QByteArray());
            QCOMPARE(rig.fills, 1);
        } else {
            // A past alarm stays live and stored; only sounding retires it.
            QVERIFY(rig.log.calls.isEmpty());
            QCOMPARE(rig.table.LiveSlots(), QList<int>{0});
            QCOMPARE(Read(rig.store()), before);
            QCOMPARE(rig.fills, 0);
        }
    }

    void soundsOnceInItsMinute()
    {
        Rig rig(Line("Jan 05, 2001 7:30", ""));
        // The tick at second 0 plays three chimes and clears the slot, so those at 20 and 40 find
        // nothing: three plays and one change in total, not nine and three.
        for (int second : {0, 20, 40}) {
            rig.clock.set(kDay, QTime(7, 30, second));
            rig.watcher.CheckDueAlarms();
        }
        QCOMPARE(rig.mmc1.played, QStringList(3, rig.chime()));
        QCOMPARE(rig.fills, 1);
    }

    void messageAfterOneChimeThenFileDeleted()
    {
        // Braces are needed here: with round brackets the line would declare a function instead of
        // a Rig.
        Rig rig{QByteArray()}; // store filled below, once the directory is known
        // The first record loads into slot 0, so its message already has the name the load would
        // give it and stays at this path.
        const QString message = rig.table.VoiceFileFor(0);
        Write(message, "RIFF");
        Write(rig.store(), Line("Jan 05, 2001 7:30", message));
        rig.table.LoadAlarms();
        bool fileThereWhilePlaying = false;
        // Looks at the disk at the moment of playing, since the checks after the tick could not
        // tell a file deleted too early from one deleted afterwards.
        rig.mmc1.onPlay = [&](const QString& path) {
            if (path == message)
                fileThereWhilePlaying = QFile::exists(message);
        };
        rig.clock.set(kDay, QTime(7, 30, 10));
        rig.watcher.CheckDueAlarms();

        // With a message there is one chime instead of three, and the file name is emptied only
        // once, after the message.
        const QStringList expected{"MMC1.SetFile(" + rig.chime() + ")",
                                   "MMC1.OpenDevice",
                                   "MMC1.SetWait(1)",
                                   "MMC1.PlayDevice",
                                   "MMC1.CloseDevice",
                                   "MMC1.SetFile(" + message + ")",
                                   "MMC1.SetWait(0)",
                                   "MMC1.OpenDevice",
                                   "MMC1.SetWait(1)",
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
        // Loads as slots 0 to 4, of which 1, 3 and 4 are due at 7:30. The last record names
        // rec3.wav but is in slot 4, so loading moves its message to rec4.wav.
        Write(rig.store(), Line("Jan 05, 2001 8:00", "") + Line("Jan 05, 2001 7:30", m1) +
                               Line("Jan 06, 2001 7:30", m2) + Line("Jan 05, 2001 7:30", "") +
                               Line("Jan 05, 2001 7:30", m3));
        rig.table.LoadAlarms();
        // The sixth record is added by the user in this run, slot 6 (slot 5 is skipped).
        rig.table.AddAlarm("Jan 07, 2001 9:15", "");
        QVERIFY(rig.table.SaveAlarms());
        // The load and the added alarm were both counted; without the reset the three retirements
        // could not be told apart from them.
        rig.fills = 0; // the walk's changes from here

        QStringList order;
        rig.mmc1.onPlay = [&](const QString& path) { order << QFileInfo(path).fileName(); };
        rig.clock.set(kDay, QTime(7, 30, 5));
        rig.watcher.CheckDueAlarms();

        // Slot 1 gives a chime and rec1.wav, slot 3 has no message and gives three chimes, slot 4
        // gives a chime and rec4.wav: seven plays.
        QCOMPARE(order, (QStringList{"chimes.wav", "rec1.wav", "chimes.wav", "chimes.wav",
                                     "chimes.wav", "chimes.wav", "rec4.wav"}));
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{0, 2, 6}));
        QCOMPARE(Read(rig.store()), Line("Jan 05, 2001 8:00", "") + Line("Jan 06, 2001 7:30", m2) +
                                        Line("Jan 07, 2001 9:15", ""));
        QVERIFY(!QFile::exists(m1));
        QVERIFY(QFile::exists(m2));
        QVERIFY(!QFile::exists(rig.table.VoiceFileFor(4)));
        QCOMPARE(rig.fills, 3);
        QCOMPARE(rig.failures, 0);
    }

    void nothingDueChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::newRow("no alarms") << QByteArray();
        QTest::newRow("only a past alarm") << Line("Jan 05, 2001 7:00", "");
        QTest::newRow("blank record") << Line("", "");
        // A missing comma, an unknown month, hour 25 and a missing date: none may be taken for
        // 7:30 today, and the lines must stay in the file byte for byte.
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
        rig.mmc1.onPlay = [&](const QString&) {
            // Runs during the first chime only; the flag keeps the later plays from adding more.
            // One record was loaded, so slot 1 is skipped and the new alarm gets slot 2.
            if (!added)
                rig.table.AddAlarm("Jan 05, 2001 7:30", "");
            added = true;
        };
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(rig.mmc1.played.size(), 3);
        QCOMPARE(rig.table.LiveSlots(), QList<int>{2});
        rig.mmc1.onPlay = nullptr;
        // The clock has not moved, so this tick falls in a minute already handled and must still
        // find the new alarm.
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
        // The later alarm comes first in the store, so the next due minute cannot be taken from
        // slot order.
        QTest::newRow("two alarms minutes apart")
            << Line("Jan 05, 2001 7:32", "") + Line("Jan 05, 2001 7:30", "")
            << QStringList{"t 7:29:59", "t 7:30:10", "t 7:31:00", "t 7:32:05", "t 7:32:25"}
            << QList<int>{0, 3, 3, 6, 6};
        // At 7:45 nothing lies ahead; going back to 7:30 must make the watcher look again.
        QTest::newRow("clock set back to an alarm's minute")
            << Line("Jan 05, 2001 7:30", "") << QStringList{"t 7:45:00", "t 7:30:00"}
            << QList<int>{0, 3};
        QTest::newRow("alarm added after a tick")
            << QByteArray()
            << QStringList{"t 7:29:59", "+ Jan 05, 2001 7:31", "t 7:30:30", "t 7:31:00"}
            << QList<int>{0, 0, 0, 3};
        QTest::newRow("alarm added for the current minute")
            << Line("Jan 05, 2001 8:00", "")
            << QStringList{"t 7:30:00", "+ Jan 05, 2001 7:30", "t 7:30:20"} << QList<int>{0, 0, 3};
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
        for (const QString& step : steps) {
            // Drops the step's letter and the blank after it: "- 0" leaves "0", the slot to clear.
            const QString arg = step.mid(2);
            if (step.startsWith('t')) {
                rig.clock.set(kDay, QTime::fromString(arg, "h:mm:ss"));
                rig.watcher.CheckDueAlarms();
            } else if (step.startsWith('+')) {
                rig.table.AddAlarm(arg, "");
            } else {
                rig.table.ClearSlot(arg.toInt());
            }
            // A running total, so {0, 3, 3, 6, 6} means that the second and fourth steps sounded,
            // three chimes each.
            played << int(rig.mmc1.played.size());
        }
        QCOMPARE(played, chimes);
    }

    void tickDuringPlaybackDoesNotSoundTwice()
    {
        // A message box or a device that runs a nested event loop can deliver the next
        // tick while the first is still playing.
        Rig rig(Line("Jan 05, 2001 7:30", ""));
        // Each play ticks again within the same minute. The inner call has to return without
        // playing, or it would come back into this hook.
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
        // Two alarms are retired in this tick, yet the failure is told once.
        QCOMPARE(rig.failures, 1);
        QCOMPARE(rig.table.LiveSlots(), QList<int>{2});
        rig.clock.set(kDay, QTime(7, 30, 20));
        rig.watcher.CheckDueAlarms();
        // Still inside the minute, with the failed save behind it: the table, not the file,
        // decides what is live, so nothing sounds or is reported again.
        QCOMPARE(rig.mmc1.played.size(), 6);
        QCOMPARE(rig.failures, 1);
    }

    void withoutEditorOrTellerStillRetires()
    {
        Rig rig(Line("Jan 05, 2001 7:30", "") + Line("Jan 05, 2001 7:31", ""));
        // Drops all connections from the notifier, the Rig's counter included, so fills means
        // nothing from here on.
        QObject::disconnect(rig.table.notifier(), nullptr, nullptr, nullptr);
        rig.watcher.setStoreFailed(nullptr);
        rig.clock.set(kDay, QTime(7, 30, 0));
        rig.watcher.CheckDueAlarms();
        QCOMPARE(Read(rig.store()), Line("Jan 05, 2001 7:31", ""));
    }
};

// Runs without a GUI application, so no display is needed. The include after it brings in the
// generated code that a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(TestAlarmWatcher)
#include "tst_alarmwatcher.moc"
