/*
 * Steps a fake clock through the day and checks what RunTimeTick makes of each moment: the time
 * and date texts and, at the hour or half hour, an announcement. Between ticks the tests carry
 * only the int passed by reference as a guard: it is 1 after an announcement, which holds back
 * repeats in the same minute, and falls back to 0 from minute 10 or 40. TickThrough() keeps to the
 * caller's guard, so several calls on one clock play as one continuous run. No window and no real
 * waiting are involved.
 */
#include "fakeclock.h"
#include "timetick.h"

#include <QTest>

#include <optional>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// The mode is optional because a setting that is absent and one that is empty are separate cases.
// In the tests below "2" announces each half hour and "3" each hour.
RunSettings Settings(const QString& pattern, std::optional<QString> mode)
{
    RunSettings s;
    s.clockPattern = pattern;
    s.sayTimeMode = std::move(mode);
    return s;
}

// Ticks once a second from..to (inclusive) and returns the times of day announced.
QStringList TickThrough(FakeClock& clock, const RunSettings& settings, int& announced,
                        const QTime& from, const QTime& to, QStringList* texts = nullptr)
{
    QStringList at;
    // The end is tested after the tick, so the last time is included. QTime wraps at midnight, so
    // a plain t <= to would never end for 23:59:59. The end must lie a whole number of seconds
    // after the start.
    for (QTime t = from;; t = t.addSecs(1)) {
        clock.set(QDate(2001, 1, 5), t);
        const TimeTick tick = RunTimeTick(clock, settings, announced, kEnglish);
        if (tick.announcement) {
            at.append(t.toString(QStringLiteral("HH:mm:ss")));
            if (texts)
                texts->append(*tick.announcement);
        }
        if (t == to)
            break;
    }
    return at;
}

} // namespace

class TestTimeTick : public QObject
{
    Q_OBJECT
private slots:
    void halfHourModeAnnouncesOnceEachHalfHour()
    {
        FakeClock clock;
        int announced = 0;
        const RunSettings s = Settings(QStringLiteral("hh:mm"), QStringLiteral("2"));
        QStringList texts;
        // 601 ticks, from one second before the hour: 10:00:00 announces, and the guard keeps the
        // other 59 seconds of that minute silent.
        QCOMPARE(TickThrough(clock, s, announced, QTime(9, 59, 59), QTime(10, 9, 59), &texts),
                 QStringList{QStringLiteral("10:00:00")});
        QCOMPARE(texts, QStringList{QStringLiteral("10:00")});
        QCOMPARE(announced, 1);
        // From 10:10 on the guard is cleared; the next announcement is at 10:30.
        TickThrough(clock, s, announced, QTime(10, 10, 0), QTime(10, 10, 0));
        QCOMPARE(announced, 0);
        // 10:30:00 sets the guard, 10:40 clears it again, and the rest stays silent because only
        // minutes 0 and 30 announce.
        QCOMPARE(TickThrough(clock, s, announced, QTime(10, 10, 1), QTime(10, 45, 0)),
                 QStringList{QStringLiteral("10:30:00")});
    }

    void hourModeSkipsTheHalfHour()
    {
        FakeClock clock;
        int announced = 0;
        const RunSettings s = Settings(QStringLiteral("h:mm AMPM"), QStringLiteral("3"));
        QStringList texts;
        QCOMPARE(TickThrough(clock, s, announced, QTime(10, 25, 0), QTime(11, 5, 0), &texts),
                 QStringList{QStringLiteral("11:00:00")});
        QCOMPARE(texts, QStringList{QStringLiteral("11:00 AM")});
    }

    void otherModesNeverAnnounce_data()
    {
        QTest::addColumn<std::optional<QString>>("mode");
        QTest::newRow("only when asked") << std::optional<QString>(QStringLiteral("1"));
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("absent") << std::optional<QString>();
        // Neither a match on the first character nor a search for 2 or 3 would reject this.
        QTest::newRow("unexpected") << std::optional<QString>(QStringLiteral("23"));
        // The mode is compared as it stands, without trimming or reading it as a number.
        QTest::newRow("2 after a space") << std::optional<QString>(QStringLiteral(" 2"));
    }
    void otherModesNeverAnnounce()
    {
        QFETCH(std::optional<QString>, mode);
        FakeClock clock;
        int announced = 0;
        const RunSettings s = Settings(QStringLiteral("hh:mm ss"), mode);
        // The display still changes every second.
        clock.set(QDate(2001, 1, 5), QTime(10, 0, 0));
        QCOMPARE(RunTimeTick(clock, s, announced, kEnglish).timeText, QStringLiteral("10:00 00"));
        clock.set(QDate(2001, 1, 5), QTime(10, 0, 1));
        QCOMPARE(RunTimeTick(clock, s, announced, kEnglish).timeText, QStringLiteral("10:00 01"));
        // Passes 10:00, 10:30 and 11:00 with the guard at 0, so the mode alone keeps it silent.
        QVERIFY(TickThrough(clock, s, announced, QTime(9, 59, 0), QTime(11, 0, 30)).isEmpty());
    }

    void startInsideTheMinuteAnnounces()
    {
        FakeClock clock;
        int announced = 0; // a fresh window
        const RunSettings s = Settings(QStringLiteral("hh:mm"), QStringLiteral("3"));
        QStringList texts;
        // The minute decides, not second 0: with the guard at 0 the first tick, at 10:00:30,
        // announces, and the ten after it do not.
        QCOMPARE(TickThrough(clock, s, announced, QTime(10, 0, 30), QTime(10, 0, 40), &texts),
                 QStringList{QStringLiteral("10:00:30")});
        QCOMPARE(texts, QStringList{QStringLiteral("10:00")});
    }

    void clockSetBackAfterAnnouncing()
    {
        FakeClock clock;
        int announced = 0;
        const RunSettings s = Settings(QStringLiteral("hh:mm"), QStringLiteral("3"));
        QCOMPARE(TickThrough(clock, s, announced, QTime(10, 0, 0), QTime(10, 5, 0)).size(), 1);
        // Minute 5 has not cleared the guard, and going back to minute 0 does not either, so the
        // hour is not said twice. Had the clock reached 10:10 first, it would be.
        QVERIFY(TickThrough(clock, s, announced, QTime(10, 0, 0), QTime(10, 1, 0)).isEmpty());
    }

    void spokenTextIsTheDisplayedText_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("12-hour") << QStringLiteral("h:mm AMPM") << QTime(15, 0, 0)
                                 << QStringLiteral("3:00 PM");
        QTest::newRow("seconds") << QStringLiteral("hh:mm ss") << QTime(15, 0, 0)
                                 << QStringLiteral("15:00 00");
        // The last second of minute 30 is still in time, and hour 0 is said as 12 AM.
        QTest::newRow("late in the minute")
            << QStringLiteral("hh:mm ss AMPM") << QTime(0, 30, 59) << QStringLiteral("12:30 59 AM");
    }
    void spokenTextIsTheDisplayedText()
    {
        QFETCH(QString, pattern);
        QFETCH(QTime, time);
        QFETCH(QString, text);
        FakeClock clock(QDateTime(QDate(2001, 1, 5), time));
        int announced = 0;
        const TimeTick tick =
            RunTimeTick(clock, Settings(pattern, QStringLiteral("2")), announced, kEnglish);
        QCOMPARE(tick.timeText, text);
        QCOMPARE(tick.announcement, std::optional<QString>(text));
        QCOMPARE(announced, 1);
    }

    void guardIsClearedOnlyFromMinuteTen_data()
    {
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("after");
        // These share the tens digit 0 or 3, the ten minutes that start at each announcing point:
        // 39 / 10 = 3 keeps the guard, 40 / 10 = 4 clears it.
        for (int m : {0, 1, 9, 30, 35, 39})
            QTest::addRow("minute %d keeps it", m) << m << 1;
        for (int m : {10, 19, 29, 40, 59})
            QTest::addRow("minute %d clears it", m) << m << 0;
    }
    void guardIsClearedOnlyFromMinuteTen()
    {
        QFETCH(int, minute);
        QFETCH(int, after);
        FakeClock clock(QDateTime(QDate(2001, 1, 5), QTime(7, minute, 12)));
        int announced = 1;
        // Mode 1 does not announce, so nothing can set the guard again, and the result shows the
        // clearing happens in silent modes too.
        RunTimeTick(clock, Settings(QStringLiteral("hh:mm"), QStringLiteral("1")), announced,
                    kEnglish);
        QCOMPARE(announced, after);
    }

    void display_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");
        QTest::newRow("just after midnight")
            << QDateTime(QDate(2001, 1, 5), QTime(0, 5)) << QStringLiteral("h:mm AMPM")
            << QStringLiteral("12:05 AM") << QStringLiteral("Friday, Jan 05, 2001");
        QTest::newRow("noon") << QDateTime(QDate(2000, 12, 31), QTime(12, 0))
                              << QStringLiteral("h:mm AMPM") << QStringLiteral("12:00 PM")
                              << QStringLiteral("Sunday, Dec 31, 2000");
        QTest::newRow("leading zero")
            << QDateTime(QDate(2001, 1, 5), QTime(9, 7)) << QStringLiteral("hh:mm AMPM")
            << QStringLiteral("09:07 AM") << QStringLiteral("Friday, Jan 05, 2001");
    }
    void display()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, pattern);
        QFETCH(QString, time);
        QFETCH(QString, date);
        FakeClock clock(now);
        int announced = 0;
        const TimeTick tick = RunTimeTick(clock, Settings(pattern, {}), announced, kEnglish);
        QCOMPARE(tick.timeText, time);
        QCOMPARE(tick.dateText, date);
        QVERIFY(!tick.announcement);
    }
};

// No widget is made here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTimeTick)
#include "tst_timetick.moc"
