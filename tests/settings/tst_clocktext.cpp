/*
 * Checks how FormatClockText turns a time and a pattern into text, and how FormatDateText writes a
 * date. The slots ending in _data fill tables, and Qt Test runs the slot of the same name once for
 * each row. The locale is passed in explicitly each time, so the results do not depend on the
 * settings of the machine. Two further slots use Chinese and German to show that the day-half
 * markers and the date names come from that locale.
 */
#include "clocktext.h"

#include <QTest>

class TestClockText : public QObject
{
    Q_OBJECT
private slots:
    void formatClockText_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // 14:05:09 reads differently on a 12-hour and a 24-hour clock, and 09:05:09 shows whether
        // the hour gets a leading zero. The single-digit minutes and seconds show that those are
        // padded in both cases.
        const QTime t1(14, 5, 9), t2(9, 5, 9);
        // Every pattern the options offer, in the afternoon and in the morning.
        const struct
        {
            const char* pattern;
            const char* afternoon;
            const char* morning;
        } table[] = {
            {"hh:mm ss", "14:05 09", "09:05 09"},
            {"hh:mm ss AMPM", "02:05 09 PM", "09:05 09 AM"},
            {"h:mm ss", "14:05 09", "9:05 09"},
            {"h:mm ss AMPM", "2:05 09 PM", "9:05 09 AM"},
            {"hh:mm", "14:05", "09:05"},
            {"hh:mm AMPM", "02:05 PM", "09:05 AM"},
            {"h:mm", "14:05", "9:05"},
            {"h:mm AMPM", "2:05 PM", "9:05 AM"},
        };
        // Each of the 8 patterns gives two rows, 16 in all, named after the pattern and the time
        // so that a failure points to its row.
        for (const auto& row : table) {
            QTest::addRow("%s at 14:05:09", row.pattern) << t1 << row.pattern << row.afternoon;
            QTest::addRow("%s at 09:05:09", row.pattern) << t2 << row.pattern << row.morning;
        }
        // With AMPM in the pattern hour 0 is written as 12, which a plain remainder by 12 would
        // turn into 0.
        QTest::newRow("half past midnight") << QTime(0, 30) << "h:mm AMPM"
                                            << "12:30 AM";
        QTest::newRow("noon") << QTime(12, 0) << "h:mm AMPM"
                              << "12:00 PM";
        QTest::newRow("five past midnight") << QTime(0, 5) << "h:mm AMPM"
                                            << "12:05 AM";
        QTest::newRow("09:07 with leading zero") << QTime(9, 7) << "hh:mm AMPM"
                                                 << "09:07 AM";
        QTest::newRow("one minute to midnight") << QTime(23, 59) << "h:mm AMPM"
                                                << "11:59 PM";
        // Without AMPM hour 0 stays 0, and a single "h" does not pad it.
        QTest::newRow("24-hour midnight") << QTime(0, 7) << "h:mm"
                                          << "0:07";
        QTest::newRow("other letters stand for themselves") << QTime(8, 4, 3) << "h.mm-ss x"
                                                            << "8.04-03 x";
        // Only the capital AMPM switches to the 12-hour clock: the hour stays 20 instead of 8, and
        // "am" is copied as it stands.
        QTest::newRow("lower-case am is no token") << QTime(20, 4) << "h:mm am"
                                                   << "20:04 am";
        QTest::newRow("empty pattern") << QTime(8, 4) << ""
                                       << "";
    }
    void formatClockText()
    {
        QFETCH(QTime, time);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(FormatClockText(time, pattern, QLocale::c()), text);
    }

    void designatorsAreTheLocales()
    {
        const QLocale locale(QLocale::Chinese, QLocale::China);
        // The expected text is built from the locale's own markers, so the test does not depend on
        // the wording in a particular version of Qt's locale data.
        QCOMPARE(FormatClockText(QTime(14, 5), "h:mm AMPM", locale), "2:05 " + locale.pmText());
        QCOMPARE(FormatClockText(QTime(9, 5), "h:mm AMPM", locale), "9:05 " + locale.amText());
    }

    void dateText_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        // The day is padded to two digits, 5 becoming "05"; the weekday is written in full and the
        // month shortened.
        QTest::newRow("5 January 2001") << QDate(2001, 1, 5) << "Friday, Jan 05, 2001";
        QTest::newRow("31 December 2000") << QDate(2000, 12, 31) << "Sunday, Dec 31, 2000";
        QTest::newRow("leap day") << QDate(2024, 2, 29) << "Thursday, Feb 29, 2024";
    }
    void dateText()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(FormatDateText(date, QLocale(QLocale::English, QLocale::UnitedStates)), text);
    }

    void dateNamesAreTheLocales()
    {
        const QLocale german(QLocale::German, QLocale::Germany);
        const QString text = FormatDateText(QDate(2001, 1, 5), german);
        // Only the start and the end are compared; the shortened German month between them is left
        // open.
        QVERIFY2(text.startsWith(QStringLiteral("Freitag, ")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" 05, 2001")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestClockText)
#include "tst_clocktext.moc"
