#include "whentext.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include <ctime>

class TestWhenText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void formatWhen_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("text");
        QTest::newRow("morning") << QDate(2001, 1, 5) << 7 << 30 << "Jan 05, 2001 7:30";
        QTest::newRow("evening") << QDate(2000, 12, 31) << 23 << 5 << "Dec 31, 2000 23:05";
        QTest::newRow("midnight") << QDate(2026, 6, 9) << 0 << 0 << "Jun 09, 2026 0:00";
        QTest::newRow("7:30 PM is 19") << QDate(2001, 1, 5) << 19 << 30 << "Jan 05, 2001 19:30";
        QTest::newRow("far year") << QDate(9999, 12, 31) << 23 << 59 << "Dec 31, 9999 23:59";
    }
    void formatWhen()
    {
        QFETCH(QDate, date);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, text);
        QCOMPARE(FormatWhen(date, hour, minute), text);
        QCOMPARE(ParseWhen(text), QDateTime(date, QTime(hour, minute)));
    }

    // A change of the user's language must never change what is stored, or make an old
    // store unreadable.
    void englishWhateverTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(FormatWhen(QDate(2001, 3, 5), 7, 30), QStringLiteral("Mar 05, 2001 7:30"));
        QCOMPARE(ParseWhen(QStringLiteral("May 05, 2001 7:30")),
                 QDateTime(QDate(2001, 5, 5), QTime(7, 30)));
        QLocale::setDefault(before);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("garbage") << "tomorrow at nine";
        QTest::newRow("german month") << "Mär 05, 2001 7:30";
        QTest::newRow("no such day") << "Feb 30, 2001 7:30";
        QTest::newRow("hour 24") << "Jan 05, 2001 24:00";
        QTest::newRow("minute 60") << "Jan 05, 2001 7:60";
        QTest::newRow("lower-case month") << "jan 05, 2001 7:30";
        QTest::newRow("seconds") << "Jan 05, 2001 7:30:00";
        QTest::newRow("nul") << QString::fromLatin1("Jan 05, 2001 7:3\0"
                                                    "0",
                                                    16);
    }
    void unreadable()
    {
        QFETCH(QString, text);
        QVERIFY(!ParseWhen(text));
        const QDateTime now(QDate(2001, 1, 5), QTime(7, 30));
        QVERIFY(!IsMissed(text, now));
        QVERIFY(!IsDue(text, now));
        QVERIFY(!IsFutureWhen(text, now.addYears(-10)));
    }

    // Second 0 of the alarm's minute must be later than now; on the spring change of the
    // clocks, 2:30 does not exist and is read as 3:30.
    void futureWhen_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("future");
        const QDate day(2001, 1, 5);
        QTest::newRow("a second before")
            << QDateTime(day, QTime(7, 29, 59)) << "Jan 05, 2001 7:30" << true;
        QTest::newRow("at its second 0")
            << QDateTime(day, QTime(7, 30)) << "Jan 05, 2001 7:30" << false;
        QTest::newRow("within its minute")
            << QDateTime(day, QTime(7, 30, 30)) << "Jan 05, 2001 7:30" << false;
        QTest::newRow("skipped, before it sounds")
            << QDateTime(QDate(2026, 3, 29), QTime(3, 10)) << "Mar 29, 2026 2:30" << true;
        QTest::newRow("skipped, once it has sounded")
            << QDateTime(QDate(2026, 3, 29), QTime(3, 40)) << "Mar 29, 2026 2:30" << false;
    }
    void futureWhen()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, when);
        QFETCH(bool, future);
        QCOMPARE(IsFutureWhen(when, now), future);
    }

    void minuteDifference_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("when");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<bool>("due");
        const QDate d(2001, 1, 5);
        const QString at730 = QStringLiteral("Jan 05, 2001 7:30");
        QTest::newRow("a second before")
            << QDateTime(d, QTime(7, 29, 59)) << at730 << 1ll << false << false;
        QTest::newRow("its first second")
            << QDateTime(d, QTime(7, 30, 0)) << at730 << 0ll << true << true;
        QTest::newRow("its last second")
            << QDateTime(d, QTime(7, 30, 59, 999)) << at730 << 0ll << true << true;
        QTest::newRow("a minute on")
            << QDateTime(d, QTime(7, 31, 0)) << at730 << -1ll << true << false;
        QTest::newRow("yesterday")
            << QDateTime(d, QTime(7, 30)) << "Jan 04, 2001 7:30" << -1440ll << true << false;
        QTest::newRow("next year")
            << QDateTime(d, QTime(7, 30)) << "Jan 05, 2002 7:30" << 525600ll << false << false;
        // 2:00 to 3:00 does not exist on the night clocks go forward in Berlin.
        QTest::newRow("over the spring gap") << QDateTime(QDate(2026, 3, 29), QTime(1, 59, 30))
                                             << "Mar 29, 2026 3:00" << 1ll << false << false;
        // A wall time inside that gap is read as the same time on the winter offset, 3:30
        // summer time: never zero minutes from every "now", which would make it due at once.
        const QString inGap = QStringLiteral("Mar 29, 2026 2:30");
        QTest::newRow("in the spring gap, months ahead")
            << QDateTime(QDate(2026, 1, 10), QTime(9, 0)) << inGap << 111930ll << false << false;
        QTest::newRow("in the spring gap, before the change")
            << QDateTime(QDate(2026, 3, 29), QTime(1, 59, 30)) << inGap << 31ll << false << false;
        QTest::newRow("in the spring gap, at 3:30 after the change")
            << QDateTime(QDate(2026, 3, 29), QTime(3, 30, 10)) << inGap << 0ll << true << true;
        QTest::newRow("in the spring gap, the day after")
            << QDateTime(QDate(2026, 3, 30), QTime(3, 30)) << inGap << -1440ll << true << false;
    }
    void minuteDifference()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, when);
        QFETCH(qint64, minutes);
        QFETCH(bool, missed);
        QFETCH(bool, due);
        QCOMPARE(MinutesUntil(when, now), std::optional<qint64>(minutes));
        QCOMPARE(IsMissed(when, now), missed);
        QCOMPARE(IsDue(when, now), due);
    }

    // 2:00 to 3:00 comes twice on the night clocks go back in Berlin. The wall time is
    // its first coming, summer time, whatever was read before it: the C library's guess
    // for such a time follows its previous call, and an alarm read at start-up must not
    // move to the second coming because of the alarm read before it.
    void wallTimePassedTwiceIsItsFirstComing_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("after a summer time") << QStringLiteral("Jul 01, 2026 12:00");
        QTest::newRow("after a winter time") << QStringLiteral("Dec 01, 2026 12:00");
        QTest::newRow("after the second coming") << QStringLiteral("Oct 25, 2026 2:10");
    }
    void wallTimePassedTwiceIsItsFirstComing()
    {
        QFETCH(QString, before);
        QVERIFY(ParseWhen(before).has_value());
        const std::optional<QDateTime> when = ParseWhen(QStringLiteral("Oct 25, 2026 2:46"));
        QVERIFY(when.has_value());
        QCOMPARE(when->offsetFromUtc(), 7200);
        QCOMPARE(when->toUTC(), QDateTime(QDate(2026, 10, 25), QTime(0, 46), Qt::UTC));
    }

    // The store's reader gives every text the minute ParseWhen and EpochMinute give it, in
    // zones with and without changes of the clocks, on those nights and around them, and
    // for texts it leaves to ParseWhen.
    void storeReaderAgreesWithParseWhen_data()
    {
        QTest::addColumn<QByteArray>("zone");
        for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                 "Asia/Kolkata", "Pacific/Apia", "America/Sao_Paulo", "UTC"})
            QTest::addRow("%s", zone) << QByteArray(zone);
    }

    void storeReaderAgreesWithParseWhen()
    {
        QFETCH(QByteArray, zone);
        const QByteArray was = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", was);
            tzset();
        });
        QStringList texts{
            QStringLiteral("  Mar 29, 2026 2:30  "), QStringLiteral("Feb 29, 2025 7:30"),
            QStringLiteral("Jan 5, 2001 7:30"),      QStringLiteral("Jan 05, 1890 7:30"),
            QStringLiteral("Dec 31, 2011 12:00"),    QStringLiteral("Jan 05, 2001 24:00"),
            QStringLiteral("jan 05, 2001 7:30"),     QStringLiteral("Jan 05, 2001 7:3"),
            QStringLiteral("Jan 05, 2001\t7:30"),    QStringLiteral("Jan \u0665, 2001 7:30")};
        // Every quarter of an hour of a year, which holds each change of the clocks.
        for (QDateTime t(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC); t.date().year() == 2026;
             t = t.addSecs(15 * 60))
            texts.append(FormatWhen(t.date(), t.time().hour(), t.time().minute()));
        WhenReader reader;
        for (const QString& text : texts) {
            const std::optional<QDateTime> when = ParseWhen(text);
            const std::optional<qint64> read = reader.EpochMinuteOf(text);
            QVERIFY2(read.has_value() == when.has_value(), qPrintable(text));
            if (when)
                QVERIFY2(*read == EpochMinute(*when), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestWhenText)
#include "tst_whentext.moc"
