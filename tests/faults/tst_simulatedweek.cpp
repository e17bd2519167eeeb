#include "alarmtable.h"
#include "alarmwatcher.h"
#include "calllog.h"
#include "clocktext.h"
#include "fakeclock.h"
#include "recordingwavedevice.h"
#include "startupsettings.h"
#include "timetick.h"
#include "whentext.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <numeric>

namespace {

struct Played
{
    QDateTime at;
    QString file;
};

struct Alarm
{
    QDateTime minute;
    bool withMessage = false;
};

bool Touch(const QString& path, const QByteArray& bytes = "RIFF")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// A week of the clock's life at the pace of its timers, on the fake clock: Timer3's tick
// every second with announcements every half hour, the alarm watcher every 20 seconds,
// and a few hundred alarms. Every alarm sounds exactly once, in its own minute, and
// every hour and half hour is announced exactly once.
class SimulatedWeek : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        qunsetenv("TZ");
        tzset();
    }

    void aWeekOfTicks_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("alarmCount");
        QTest::newRow("UTC, a week")
            << QByteArray("UTC") << QDateTime(QDate(2026, 12, 14), QTime(0, 0)) << 7 << 200;
        // Clocks go back from 3:00 to 2:00 on Sunday: 2:00 and 2:30 come twice.
        QTest::newRow("Berlin, end of summer time")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 10, 24), QTime(0, 0)) << 2
            << 100;
    }

    void aWeekOfTicks()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, start);
        QFETCH(int, days);
        QFETCH(int, alarmCount);
        qputenv("TZ", zone);
        tzset();
        start = QDateTime(start.date(), start.time()); // local time of that zone
        const QDateTime end = start.addDays(days);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(Touch(dir.filePath(QStringLiteral("chimes.wav"))));
        const QString foreign = dir.filePath(QStringLiteral("keep.wav"));
        QVERIFY(Touch(foreign, "not Horvik's"));

        // Alarms at random minutes of the run, some sharing a minute, every
        // other one with a message; written as the editor writes them, then loaded as a
        // start-up loads them.
        QRandomGenerator random(7);
        QList<Alarm> alarms;
        {
            AlarmTable editor(dir.path());
            for (int i = 0; i < alarmCount; ++i) {
                QDateTime at = start.addSecs(60 * qint64(1 + random.bounded(days * 24 * 60 - 2)));
                if (i % 25 == 0 && !alarms.isEmpty())
                    at = alarms.last().minute; // a second alarm for the same minute
                const QString when = FormatWhen(at.date(), at.time().hour(), at.time().minute());
                const bool withMessage = i % 2 == 0;
                const int slot = editor.topSlot() + 1;
                QString voice;
                if (withMessage) {
                    voice = editor.VoiceFileFor(slot);
                    QVERIFY(Touch(voice, QByteArray::number(i)));
                }
                editor.AddAlarm(when, voice);
                alarms.append({ParseWhen(when).value_or(QDateTime()), withMessage});
            }
            QVERIFY(editor.SaveAlarms());
        }
        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), alarmCount);
        for (int i = 0; i < alarmCount; ++i) {
            QVERIFY(alarms[i].minute.isValid());
            QCOMPARE(table.slot(i).voicePath.isEmpty(), !alarms[i].withMessage);
            if (alarms[i].withMessage)
                QVERIFY(QFile::exists(table.VoiceFileFor(i)));
        }

        FakeClock clock(start);
        CallLog log;
        RecordingWaveDevice mmc1(QStringLiteral("MMC1"), &log);
        QList<Played> played;
        mmc1.onPlay = [&](const QString& file) { played.append({clock.now(), file}); };
        AlarmWatcher watcher(table, mmc1, clock);
        int storeFailures = 0;
        watcher.setStoreFailed([&] { ++storeFailures; });

        RunSettings settings;
        settings.sayTimeMode = QStringLiteral("2");
        int announced = 0;
        QList<QDateTime> announcements;
        QStringList announcedTexts;
        // Timer2's phase against the wall clock is arbitrary: here second 7 of a minute.
        for (qint64 s = 0; clock.now() < end; ++s) {
            const TimeTick tick = RunTimeTick(clock, settings, announced);
            if (tick.announcement) {
                announcements.append(clock.now());
                announcedTexts.append(*tick.announcement);
            }
            if (s % 20 == 7)
                watcher.CheckDueAlarms();
            clock.advanceSecs(1);
        }

        // Every instant at which a local hour or half hour begins, once each.
        QList<QDateTime> halfHours;
        for (QDateTime t = start; t < end; t = t.addSecs(60))
            if (t.time().minute() % 30 == 0)
                halfHours.append(t);
        QCOMPARE(announcements, halfHours);
        for (qsizetype i = 0; i < halfHours.size(); ++i)
            QCOMPARE(announcedTexts[i],
                     FormatClockText(halfHours[i].time(), QStringLiteral("hh:mm")));

        // What MMC1 played, in order: each alarm's sounds in the first watcher tick of its
        // minute, alarms of the same minute in slot order.
        QList<int> order(alarmCount);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return alarms[a].minute < alarms[b].minute; });
        const QString chime = dir.filePath(QStringLiteral("chimes.wav"));
        qsizetype p = 0;
        for (int slot : order) {
            QStringList expected(alarms[slot].withMessage ? 1 : 3, chime);
            if (alarms[slot].withMessage)
                expected.append(table.VoiceFileFor(slot));
            for (const QString& file : expected) {
                QVERIFY2(p < played.size(), qPrintable(QStringLiteral("slot %1").arg(slot)));
                QCOMPARE(played[p].file, file);
                QVERIFY2(played[p].at >= alarms[slot].minute &&
                             played[p].at < alarms[slot].minute.addSecs(20),
                         qPrintable(played[p].at.toString(Qt::ISODate)));
                ++p;
            }
        }
        QCOMPARE(p, played.size());

        // Nothing is left: no alarm, no message; the file that is not Horvik's stays.
        QVERIFY(table.LiveSlots().isEmpty());
        QCOMPARE(storeFailures, 0);
        QFile store(table.storePath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), QByteArray());
        for (int i = 0; i < alarmCount; ++i)
            QVERIFY(!QFile::exists(table.VoiceFileFor(i)));
        QVERIFY(QFile::exists(foreign));
    }
};

QTEST_GUILESS_MAIN(SimulatedWeek)
#include "tst_simulatedweek.moc"
