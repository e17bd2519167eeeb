/*
 * Pins down how SpokenText rewrites times and dates inside a text as words, and how NumberWords
 * spells small numbers. Both are called as plain functions on table rows, and the result must
 * match exactly, spaces and commas included. Rows whose two columns are equal are as important as
 * the others: they fix what must pass through untouched.
 */
#include "spokentext.h"

#include <QTest>

class TestSpokenText : public QObject
{
    Q_OBJECT
private slots:
    void readsTimesAndDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("12-hour") << "the time is 2:05 PM"
                                 << "the time is two oh five P M";
        // Without a designator the hour is read as it stands, so 0 is "zero"; a minute below ten
        // gets "oh" before it.
        QTest::newRow("24-hour after midnight") << "the time is 0:07"
                                                << "the time is zero oh seven";
        QTest::newRow("24-hour afternoon") << "14:05"
                                           << "fourteen oh five";
        // A full hour has several readings: "hundred" for 15:00, "o'clock" for 9:00, and the bare
        // hour when AM or PM follows, except at twelve, which becomes noon or midnight.
        QTest::newRow("full hour, 24-hour") << "15:00"
                                            << "fifteen hundred";
        QTest::newRow("full hour, morning") << "9:00"
                                            << "nine o'clock";
        QTest::newRow("full hour, 12-hour") << "3:00 PM"
                                            << "three P M";
        QTest::newRow("noon") << "12:00 PM"
                              << "twelve noon";
        QTest::newRow("midnight") << "12:00 AM"
                                  << "twelve midnight";
        QTest::newRow("after midnight, 12-hour") << "12:07 AM"
                                                 << "twelve oh seven A M";
        QTest::newRow("leading zero") << "09:07 AM"
                                      << "nine oh seven A M";
        // Seconds follow the minutes after a space, not a colon, and come before any designator.
        // One second is singular, and zero seconds become "exactly".
        QTest::newRow("with seconds") << "14:05 09"
                                      << "fourteen oh five and nine seconds";
        QTest::newRow("one second") << "14:05 01"
                                    << "fourteen oh five and one second";
        QTest::newRow("zero seconds") << "15:00 00"
                                      << "fifteen hundred exactly";
        QTest::newRow("seconds, 12-hour") << "11:59 30 PM"
                                          << "eleven fifty nine and thirty seconds P M";
        QTest::newRow("lower-case designator") << "2:30 pm"
                                               << "two thirty P M";
        // Date and time are converted in one pass over the text, and a comma is put between them
        // that the input lacks.
        QTest::newRow("alarm when-text") << "Jan 05, 2001 19:30"
                                         << "January fifth, two thousand one, nineteen thirty";
        // Years are read in pairs, 2026 as twenty and twenty six, but 2001 is "two thousand one".
        // A 24-hour midnight is "zero hundred", not "twelve midnight".
        QTest::newRow("later year") << "Dec 31, 2026 0:00"
                                    << "December thirty first, twenty twenty six, zero hundred";
        QTest::newRow("round year")
            << "Feb 22, 2100 7:45"
            << "February twenty second, twenty one hundred, seven forty five";
        QTest::newRow("year with oh") << "Mar 01, 2105 23:59"
                                      << "March first, twenty one oh five, twenty three fifty nine";
        // A digit joined to a word is no time or date, so "2alarms" keeps its figure.
        QTest::newRow("missed-alarm question")
            << "you missed 2alarms, will you like to hear them ?"
            << "you missed 2alarms, will you like to hear them ?";
        QTest::newRow("plain text") << "no message,"
                                    << "no message,";
        // Hour 25 and minute 99 are out of range, and 7:5 has a one-digit minute, so both stay as
        // typed.
        QTest::newRow("not a clock time") << "25:99 and 7:5"
                                          << "25:99 and 7:5";
        QTest::newRow("ratio-like") << "1:2:3"
                                    << "1:2:3";
        QTest::newRow("impossible day") << "Jan 45, 2001"
                                        << "Jan 45, 2001";
        QTest::newRow("empty") << ""
                               << "";
    }
    void readsTimesAndDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        QCOMPARE(SpokenText(text), spoken);
    }

    void numberWords_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("words");
        QTest::newRow("0") << 0 << "zero";
        QTest::newRow("13") << 13 << "thirteen";
        QTest::newRow("20") << 20 << "twenty";
        QTest::newRow("42") << 42 << "forty two";
        QTest::newRow("99") << 99 << "ninety nine";
        // Words end at 99; from there on this row expects the plain digits back.
        QTest::newRow("out of range") << 100 << "100";
    }
    void numberWords()
    {
        QFETCH(int, n);
        QFETCH(QString, words);
        QCOMPARE(NumberWords(n), words);
    }
};

QTEST_GUILESS_MAIN(TestSpokenText)
#include "tst_spokentext.moc"
