/*
 * Hands words and topics straight to HandlePhrase and checks speech, playback, alarm table, store
 * file and grammar. Each test builds its own VoiceFixture, sets the fake clock and, where alarms
 * matter, loads a store before the phrase. Where a question is asked, it comes after both, because
 * its count is taken from the loaded table at the clock's time. The devices' calls are compared as
 * one exact list, so a call too many or out of order fails as well.
 */
#include "voicefixture.h"

#include <QDir>
#include <QLocale>
#include <QTest>

#include <ctime>
#include <sys/stat.h>

namespace {
const QDate kToday(2001, 1, 5);

// Gives the file's inode number, or 0 if it cannot be read. A file that is replaced by a newly
// written one gets another number even when the bytes are the same, which comparing contents would
// not show.
ino_t Inode(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

class TestPhraseHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set before any test builds a local time; tzset makes the C library take up the new zone.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Keeps text formatted through the default locale from following the machine's own
        // settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void commandTable_data();
    void commandTable();
    void tellTime_data();
    void tellTime();
    void theToldTimeIsPreparedATickAhead_data();
    void theToldTimeIsPreparedATickAhead();
    void aNewClockPatternIsPreparedAtTheNextTick();
    void listAlarmsSpeaksLiveSlotsInSlotOrderAndChangesNothing();
    void listAlarmsWithNoLiveSlotSaysSo();
    void answerToMissedQuestion_data();
    void answerToMissedQuestion();
    void answerWhenNothingIsMissedAnyMore_data();
    void answerWhenNothingIsMissedAnyMore();
    void yesHearsAnAlarmThatFallsDueWhileMessagesPlay();
    void discardKeepsAlarmsThatFellDueAfterTheQuestion_data();
    void discardKeepsAlarmsThatFellDueAfterTheQuestion();
    void failedSaveIsToldAndTheTableKeepsTheChange_data();
    void failedSaveIsToldAndTheTableKeepsTheChange();
};

// Slot 0 missed with a message, slot 1 still to come without one; 14:05, "hh:mm".
void TestPhraseHandler::commandTable_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("topic");
    // The exact call log expected. Entries beginning with "@" are markers that the test replaces
    // by the real calls.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("phraseList");
    QTest::addColumn<int>("help");
    QTest::addColumn<bool>("missedRemoved");

    const QString past = QStringLiteral("Jan 04, 2001 8:15");
    const QString future = QStringLiteral("Jan 06, 2001 9:00");
    const QStringList none;
    // These are texts to show, not topics: "what time is it?" and "alarms" do nothing when they
    // come in as topics, as two rows below check.
    const QStringList startList = {"what time is it?", "list alarms", "alarms", "help"};
    // Filled in by the test, which knows the scratch directory.
    const QStringList play0 = {"@play rec0.wav"};
    const QStringList restore = {"@restore"};

    QTest::newRow("what time is it")
        << "what time is it"
        << "what time is it" << QStringList{VoiceFixture::say("the time is 14:05")} << none << 0
        << false;
    QTest::newRow("what time is it, words not looked at")
        << "no"
        << "what time is it" << QStringList{VoiceFixture::say("the time is 14:05")} << none << 0
        << false;
    // Topics are matched exactly. Another case or an added question mark makes the phrase unknown,
    // and an unknown phrase must leave log, table and store untouched.
    QTest::newRow("topic in other case") << "what time is it"
                                         << "What time is it" << none << none << 0 << false;
    QTest::newRow("topic with the list's question mark")
        << "what time is it"
        << "what time is it?" << none << none << 0 << false;
    // The missed alarm's time is spoken, its message played, and only then is the start grammar
    // restored. Tomorrow's alarm in slot 1 is neither spoken nor removed.
    QTest::newRow("miss yes") << "yes"
                              << "miss" << QStringList{VoiceFixture::say(past)} + play0 + restore
                              << none << 0 << true;
    QTest::newRow("miss no") << "no"
                             << "miss" << restore << none << 0 << true;
    QTest::newRow("miss what can I say")
        << "what can I say"
        << "miss" << none << QStringList{"yes", "no"} << 0 << false;
    // Under "miss" the words decide, again by exact match. An unrecognised answer must not discard
    // anything or restore the start grammar.
    QTest::newRow("miss Yes") << "Yes"
                              << "miss" << none << none << 0 << false;
    QTest::newRow("miss other words") << "maybe"
                                      << "miss" << none << none << 0 << false;
    QTest::newRow("miss no words") << ""
                                   << "miss" << none << none << 0 << false;
    QTest::newRow("Miss yes") << "yes"
                              << "Miss" << none << none << 0 << false;
    // "yes" counts as an answer only under the topic "miss".
    QTest::newRow("yes as a topic") << "yes"
                                    << "yes" << none << none << 0 << false;
    // The same words under "miss" showed "yes" and "no"; the topic chooses the list.
    QTest::newRow("what can I say") << "what can I say"
                                    << "what can I say" << none << startList << 0 << false;
    QTest::newRow("help") << "help"
                          << "help" << none << none << 1 << false;
    // Listing goes through past and future alarms alike and removes none, so the missed one stays
    // live and the store keeps its bytes. An alarm without a recording is followed by "no
    // message,".
    QTest::newRow("list alarms") << "list alarms"
                                 << "list alarms"
                                 << QStringList{VoiceFixture::say(past)} + play0 +
                                        QStringList{VoiceFixture::say(future),
                                                    VoiceFixture::say("no message,")}
                                 << none << 0 << false;
    QTest::newRow("alarms is only on the list") << "alarms"
                                                << "alarms" << none << none << 0 << false;
    QTest::newRow("empty topic") << ""
                                 << "" << none << none << 0 << false;
}

void TestPhraseHandler::commandTable()
{
    QFETCH(QString, words);
    QFETCH(QString, topic);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, phraseList);
    QFETCH(int, help);
    QFETCH(bool, missedRemoved);

    VoiceFixture f;
    f.clock.set(kToday, QTime(14, 5, 40));
    const QString rec0 = f.path("rec0.wav");
    const QByteArray store = Line("Jan 04, 2001 8:15", rec0) + Line("Jan 06, 2001 9:00");
    f.loadStore(store, {"rec0.wav"});
    QCOMPARE(f.table.topSlot(), 2);

    QStringList expected;
    // One marker can stand for several calls, so its expansion is appended as a list, in place,
    // which keeps the order of the row.
    for (const QString& c : calls) {
        if (c == QLatin1String("@play rec0.wav"))
            expected += VoiceFixture::playCalls(rec0);
        else if (c == QLatin1String("@restore"))
            expected += f.restoreStartGrammarCalls();
        else
            expected.append(c);
    }

    // No question was asked beforehand, so the present, 14:05:40, decides what counts as missed.
    f.handler->HandlePhrase(words, topic);

    QCOMPARE(f.log.calls, expected);
    // An empty column means that no list was shown at all, which differs from one empty list being
    // shown; a filled one must be shown exactly once.
    QCOMPARE(f.phraseLists,
             phraseList.isEmpty() ? QList<QStringList>{} : QList<QStringList>{phraseList});
    QCOMPARE(f.helpShown, help);
    QCOMPARE(f.saveFailures, 0);
    // Removing slot 0 does not renumber the others, so the top slot stays 2 in every row.
    QCOMPARE(f.table.topSlot(), 2);
    QCOMPARE(f.table.isLive(0), !missedRemoved);
    QVERIFY(f.table.isLive(1));
    // The recording shares the alarm's fate: deleted with it, otherwise kept.
    QCOMPARE(QFile::exists(rec0), !missedRemoved);
    QCOMPARE(f.readFile("alarms"), missedRemoved ? Line("Jan 06, 2001 9:00") : store);
}

void TestPhraseHandler::tellTime_data()
{
    QTest::addColumn<QString>("clockPattern");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("spoken");

    // An upper-case AM in the pattern selects the 12-hour form; nothing else of the pattern shows
    // in the answer. The hour is spoken without a leading zero even for "hh", the minute with two
    // digits: 09:05 gives "9:05", and seven past midnight gives "0:07" or "12:07 AM".
    QTest::newRow("12-hour 14:05") << "h:mm AMPM" << QTime(14, 5) << "the time is 2:05 PM";
    QTest::newRow("24-hour 14:05") << "hh:mm" << QTime(14, 5) << "the time is 14:05";
    QTest::newRow("12-hour 09:05") << "hh:mm AMPM" << QTime(9, 5) << "the time is 9:05 AM";
    QTest::newRow("24-hour 09:05") << "hh:mm" << QTime(9, 5) << "the time is 9:05";
    QTest::newRow("12-hour midnight") << "h:mm AMPM" << QTime(0, 7) << "the time is 12:07 AM";
    QTest::newRow("24-hour midnight") << "hh:mm" << QTime(0, 7) << "the time is 0:07";
    QTest::newRow("12-hour noon") << "h:mm AMPM" << QTime(12, 0) << "the time is 12:00 PM";
    // The seconds are cut off, not rounded: 23:59:58 is still 11:59.
    QTest::newRow("seconds of the display play no part")
        << "hh:mm ss AMPM" << QTime(23, 59, 58) << "the time is 11:59 PM";
    QTest::newRow("AM anywhere in the pattern")
        << "AMPM hh:mm" << QTime(13, 30) << "the time is 1:30 PM";
    // The search for AM is case-sensitive, so neither "am/pm" nor "Ampm" switches to the 12-hour
    // form.
    QTest::newRow("lower-case am/pm is the 24-hour form")
        << "hh:mm am/pm" << QTime(14, 5) << "the time is 14:05";
    QTest::newRow("Am is not AM") << "hh:mm Ampm" << QTime(14, 5) << "the time is 14:05";
}

void TestPhraseHandler::tellTime()
{
    QFETCH(QString, clockPattern);
    QFETCH(QTime, time);
    QFETCH(QString, spoken);

    VoiceFixture f;
    // The pattern is changed after the fixture is built and must still count. Nothing is prepared
    // first, so the command must also work without PrepareTellTime.
    f.settings.clockPattern = clockPattern;
    f.clock.set(kToday, time);
    f.handler->HandlePhrase(QStringLiteral("what time is it"), QStringLiteral("what time is it"));
    QCOMPARE(f.dss.spoken, QStringList{spoken});
}

// The clock ticks each second: what is prepared at one tick is what the command says at
// the next, even across the turn of a minute, an hour or the day.
void TestPhraseHandler::theToldTimeIsPreparedATickAhead_data()
{
    QTest::addColumn<QString>("clockPattern");
    QTest::addColumn<QTime>("tick");
    QTest::addColumn<QStringList>("prepared");

    // Two texts are prepared at every tick, for the current minute and for the next, even when the
    // minute has long to run. At 14:05:59 they are 14:05 and 14:06; a second later the command
    // says 14:06, which is ready. The later rows do the same where the hour, the day or AM and PM
    // turn over.
    QTest::newRow("24-hour, mid-minute")
        << "hh:mm" << QTime(14, 5, 30) << QStringList{"the time is 14:05", "the time is 14:06"};
    QTest::newRow("24-hour, the second before the minute")
        << "hh:mm" << QTime(14, 5, 59) << QStringList{"the time is 14:05", "the time is 14:06"};
    QTest::newRow("24-hour, before midnight")
        << "hh:mm" << QTime(23, 59, 59) << QStringList{"the time is 23:59", "the time is 0:00"};
    QTest::newRow("12-hour, the second before the minute")
        << "h:mm AMPM" << QTime(14, 5, 59)
        << QStringList{"the time is 2:05 PM", "the time is 2:06 PM"};
    QTest::newRow("12-hour, before noon")
        << "h:mm AMPM" << QTime(11, 59, 59)
        << QStringList{"the time is 11:59 AM", "the time is 12:00 PM"};
    QTest::newRow("12-hour, before midnight")
        << "h:mm AMPM" << QTime(23, 59, 59)
        << QStringList{"the time is 11:59 PM", "the time is 12:00 AM"};
}

void TestPhraseHandler::theToldTimeIsPreparedATickAhead()
{
    QFETCH(QString, clockPattern);
    QFETCH(QTime, tick);
    QFETCH(QStringList, prepared);

    VoiceFixture f;
    f.settings.clockPattern = clockPattern;
    f.clock.set(kToday, tick);
    f.handler->PrepareTellTime();
    QCOMPARE(f.dss.prepared, prepared);
    QVERIFY(f.dss.spoken.isEmpty()); // preparing says nothing
    f.clock.advanceSecs(1);
    f.handler->HandlePhrase(QStringLiteral("what time is it"), QStringLiteral("what time is it"));
    // The size is checked first because first() must not be called on an empty list.
    QCOMPARE(f.dss.spoken.size(), 1);
    // Which of the two texts is spoken depends on the row: the first in mid-minute, the second
    // when the added second turns the minute.
    QVERIFY2(prepared.contains(f.dss.spoken.first()), qPrintable(f.dss.spoken.first()));
}

// The options change the clock pattern while the program runs: the next tick prepares the
// new form, and the answer is in it.
void TestPhraseHandler::aNewClockPatternIsPreparedAtTheNextTick()
{
    VoiceFixture f;
    f.settings.clockPattern = QStringLiteral("hh:mm");
    f.clock.set(kToday, QTime(14, 5, 30));
    f.handler->PrepareTellTime();
    f.settings.clockPattern = QStringLiteral("h:mm AMPM");
    f.clock.advanceSecs(1);
    f.handler->PrepareTellTime();
    // The first two entries are the 24-hour texts of the earlier tick, so mid(2) leaves those of
    // the second tick. The parentheses keep the comma inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(f.dss.prepared.mid(2), (QStringList{"the time is 2:05 PM", "the time is 2:06 PM"}));
    f.handler->HandlePhrase(QStringLiteral("what time is it"), QStringLiteral("what time is it"));
    QCOMPARE(f.dss.spoken, QStringList{"the time is 2:05 PM"});
}

void TestPhraseHandler::listAlarmsSpeaksLiveSlotsInSlotOrderAndChangesNothing()
{
    VoiceFixture f;
    f.clock.set(kToday, QTime(12, 0, 30));
    const QString rec1 = f.path("rec1.wav");
    const QString rec2 = f.path("rec2.wav");
    // Slot 0 has no message, slot 1 is deleted in the editor, slot 2 lies far in the
    // past with a message, slot 3 was stored without a time; listed in slot order, not
    // by time.
    const QByteArray store = Line("Mar 01, 2001 6:00") + Line("Jan 05, 2001 13:00", rec1) +
                             Line("Dec 31, 2000 23:05", rec2) + Line("");
    f.loadStore(store, {"rec1.wav", "rec2.wav"});
    // Clears the slot in the table only; the file keeps its line for slot 1.
    f.table.ClearSlot(1);
    // Leaves only the command's own calls in the log for the exact comparison below.
    f.log.clear();
    QStringList heard;
    f.mmc1.onPlay = [&](const QString& file) { heard.append(file); };

    f.handler->HandlePhrase(QStringLiteral("list alarms"), QStringLiteral("list alarms"));

    QCOMPARE(f.log.calls,
             QStringList({VoiceFixture::say("Mar 01, 2001 6:00"), VoiceFixture::say("no message,"),
                          VoiceFixture::say("Dec 31, 2000 23:05")}) +
                 VoiceFixture::playCalls(rec2));
    QCOMPARE(heard, QStringList{rec2});
    QVERIFY(QFile::exists(rec2));
    // A save would have dropped the line of the cleared slot 1, so unchanged bytes show that
    // listing did not write the store.
    QCOMPARE(f.readFile("alarms"), store);
    // Slot 3 has no time and is passed over in the list, but it still counts towards the top slot.
    QCOMPARE(f.table.topSlot(), 4);
    QVERIFY(f.table.isLive(2));
}

void TestPhraseHandler::listAlarmsWithNoLiveSlotSaysSo()
{
    VoiceFixture f;
    // An entry without a time is not live, even when it names a recording, so both lines count as
    // no alarm.
    f.loadStore(Line("") + Line("", f.path("rec1.wav")));
    f.handler->HandlePhrase(QStringLiteral("list alarms"), QStringLiteral("list alarms"));
    QCOMPARE(f.log.calls, QStringList{VoiceFixture::say("You have no alarms.")});
}

// Now is 12:00:30. Missed: slot 0 (yesterday, with a message) and slot 2 (this very
// minute). Kept: slot 1 (tomorrow), slot 3 (next month),
// slot 4 (next minute, with a message).
void TestPhraseHandler::answerToMissedQuestion_data()
{
    QTest::addColumn<QString>("words");
    // Whether the missed alarms are spoken and played before they go. Tests that borrow these rows
    // without needing this column simply do not fetch it.
    QTest::addColumn<bool>("heard");
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("no") << "no" << false;
}

void TestPhraseHandler::answerToMissedQuestion()
{
    QFETCH(QString, words);
    QFETCH(bool, heard);

    VoiceFixture f;
    f.clock.set(kToday, QTime(12, 0, 30));
    const QString rec0 = f.path("rec0.wav");
    const QString rec4 = f.path("rec4.wav");
    f.loadStore(Line("Jan 04, 2001 8:15", rec0) + Line("Jan 06, 2001 9:00") +
                    Line("Jan 05, 2001 12:00") + Line("Feb 28, 2001 7:00") +
                    Line("Jan 05, 2001 12:01", rec4),
                {"rec0.wav", "rec4.wav"});
    // Asked at the very time of the answer, 12:00:30, so question and present give the same
    // cut-off: the alarm of 12:00 is missed, that of 12:01 is not.
    f.missed.Asked(int(f.table.MissedSlots(f.clock.now()).size()));
    bool messageThereWhenPlayed = false;
    // Looks for the recording at the moment it is played. It must be deleted only afterwards,
    // although it is gone by the end of the test. With "no" this never runs and the flag stays
    // false.
    f.mmc1.onPlay = [&](const QString& file) {
        messageThereWhenPlayed = file == rec0 && QFile::exists(rec0);
    };

    f.handler->HandlePhrase(words, QStringLiteral("miss"));

    // With "no" the alarms are discarded unheard, so nothing but the restored grammar may be in
    // the log.
    const QStringList spokenAndPlayed =
        heard
            ? QStringList{VoiceFixture::say("Jan 04, 2001 8:15")} + VoiceFixture::playCalls(rec0) +
                  QStringList{VoiceFixture::say("Jan 05, 2001 12:00"),
                              VoiceFixture::say("no message,")}
            : QStringList{};
    QCOMPARE(f.log.calls, spokenAndPlayed + f.restoreStartGrammarCalls());
    QCOMPARE(f.mmc1.played, heard ? QStringList{rec0} : QStringList{});
    QCOMPARE(messageThereWhenPlayed, heard);
    QVERIFY(!QFile::exists(rec0));
    QVERIFY(QFile::exists(rec4));
    // The kept lines stand in slot order, not by time: 5 January comes after 28 February.
    QCOMPARE(f.readFile("alarms"), Line("Jan 06, 2001 9:00") + Line("Feb 28, 2001 7:00") +
                                       Line("Jan 05, 2001 12:01", rec4));
    // Slots 0 and 2 are left as gaps; the alarm in slot 4 keeps its number, and so the top slot
    // stays 5.
    QCOMPARE(f.table.topSlot(), 5);
    QVERIFY(!f.table.isLive(0));
    QVERIFY(!f.table.isLive(2));
    QCOMPARE(f.saveFailures, 0);
    QCOMPARE(f.dsr.grammar, f.startGrammar());
    QVERIFY(f.dsr.listening);
}

// The missed alarm was deleted in the editor before the answer came.
void TestPhraseHandler::answerWhenNothingIsMissedAnyMore_data()
{
    answerToMissedQuestion_data();
}

void TestPhraseHandler::answerWhenNothingIsMissedAnyMore()
{
    QFETCH(QString, words);

    VoiceFixture f;
    f.clock.set(kToday, QTime(12, 0, 30));
    f.loadStore(Line("Jan 04, 2001 8:15", f.path("rec0.wav")) + Line("Jan 06, 2001 9:00"),
                {"rec0.wav"});
    f.table.ClearSlot(0);
    // Saving here brings the store in line with the table. The answer's own save then writes the
    // same bytes, and only the inode can show that it took place.
    QVERIFY(f.table.SaveAlarms());
    const QByteArray store = f.readFile("alarms");
    const ino_t before = Inode(f.path("alarms"));
    f.log.clear();

    f.handler->HandlePhrase(words, QStringLiteral("miss"));

    // Even "yes" says nothing when no alarm is missed, but the start grammar must come back all
    // the same.
    QCOMPARE(f.log.calls, f.restoreStartGrammarCalls());
    QCOMPARE(f.readFile("alarms"), store);
    QVERIFY2(Inode(f.path("alarms")) != before, "the store was not written again");
    QCOMPARE(f.table.topSlot(), 2);
}

// What is missed must be judged again as the alarms are gone through, not fixed when "yes"
// arrives. At 12:00:50 only the alarm of 11:00 is due; its message takes 30 seconds, and at
// 12:01:20 that of 12:01 is due too, so it is spoken and discarded with the first. The alarm of
// 12:02 stays.
void TestPhraseHandler::yesHearsAnAlarmThatFallsDueWhileMessagesPlay()
{
    VoiceFixture f;
    f.clock.set(kToday, QTime(12, 0, 50));
    const QString rec0 = f.path("rec0.wav");
    f.loadStore(Line("Jan 05, 2001 11:00", rec0) + Line("Jan 05, 2001 12:01") +
                    Line("Jan 05, 2001 12:02"),
                {"rec0.wav"});
    f.mmc1.onPlay = [&](const QString&) { f.clock.advanceSecs(30); }; // a long message

    f.handler->HandlePhrase(QStringLiteral("yes"), QStringLiteral("miss"));

    QCOMPARE(f.dss.spoken,
             QStringList({"Jan 05, 2001 11:00", "Jan 05, 2001 12:01", "no message,"}));
    QCOMPARE(f.readFile("alarms"), Line("Jan 05, 2001 12:02"));
}

// The question was asked at 11:59:30 about the alarm of 11:58; the alarm of 12:00 was
// still to come then. It is the watcher's to sound, not the answer's to discard.
void TestPhraseHandler::discardKeepsAlarmsThatFellDueAfterTheQuestion_data()
{
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QTime>("askedAt");
    QTest::addColumn<QTime>("answeredAt");
    // Whether the alarm of 12:00 survives "no". The earlier of asking time and present is the
    // cut-off, and an alarm due by then is discarded.
    QTest::addColumn<bool>("keeps1200");

    QTest::newRow("due after the question") << true << QTime(11, 59, 30) << QTime(12, 0, 5) << true;
    // At 12:00:01 the alarm of 12:00 was already due, so the question covered it and it goes.
    QTest::newRow("due in the question's minute")
        << true << QTime(12, 0, 1) << QTime(12, 0, 39) << false;
    // The clock now shows 11:59:10, before the asking at 12:00:30. The earlier time counts, and by
    // it the alarm of 12:00 is still to come.
    QTest::newRow("clock set back after the question")
        << true << QTime(12, 0, 30) << QTime(11, 59, 10) << true;
    // The invalid asking time is never used, because the test sets the clock by it only when a
    // question is asked.
    QTest::newRow("no question asked: the present decides")
        << false << QTime() << QTime(12, 0, 5) << false;
}

void TestPhraseHandler::discardKeepsAlarmsThatFellDueAfterTheQuestion()
{
    QFETCH(bool, asked);
    QFETCH(QTime, askedAt);
    QFETCH(QTime, answeredAt);
    QFETCH(bool, keeps1200);

    VoiceFixture f;
    f.loadStore(Line("Jan 05, 2001 11:58") + Line("Jan 05, 2001 12:00", f.path("rec1.wav")),
                {"rec1.wav"});
    if (asked) {
        // The question takes its time from the clock, so the clock must stand at the asking time
        // first and move to the answer's only afterwards.
        f.clock.set(kToday, askedAt);
        f.missed.Asked(int(f.table.MissedSlots(f.clock.now()).size()));
    }
    f.clock.set(kToday, answeredAt);

    f.handler->HandlePhrase(QStringLiteral("no"), QStringLiteral("miss"));

    // 11:58 lies before the cut-off in every row, the earliest being 11:59:10, so slot 0 always
    // goes.
    QVERIFY(!f.table.isLive(0));
    QCOMPARE(f.table.isLive(1), keeps1200);
    QCOMPARE(QFile::exists(f.path("rec1.wav")), keeps1200);
    QCOMPARE(f.readFile("alarms"),
             keeps1200 ? Line("Jan 05, 2001 12:00", f.path("rec1.wav")) : QByteArray());
}

void TestPhraseHandler::failedSaveIsToldAndTheTableKeepsTheChange_data()
{
    answerToMissedQuestion_data();
}

void TestPhraseHandler::failedSaveIsToldAndTheTableKeepsTheChange()
{
    QFETCH(QString, words);

    VoiceFixture f;
    f.clock.set(kToday, QTime(12, 0, 30));
    // Loaded while the directory still exists; from here on the handler works on the table in
    // memory.
    f.loadStore(Line("Jan 04, 2001 8:15") + Line("Jan 06, 2001 9:00"));
    // The program directory goes away (an unplugged disk): the store cannot be written.
    QVERIFY(QDir(f.dir.path()).removeRecursively());

    f.handler->HandlePhrase(words, QStringLiteral("miss"));

    QCOMPARE(f.saveFailures, 1);
    // The discard is not undone when the save fails: the missed alarm stays gone from the table,
    // and the one to come stays live.
    QVERIFY(!f.table.isLive(0));
    QVERIFY(f.table.isLive(1));
    // The start grammar is restored after a failed save too. Only the tail of the log is compared,
    // since "yes" speaks the missed alarm first.
    QCOMPARE(f.log.calls.mid(f.log.calls.size() - 3), f.restoreStartGrammarCalls());
}

// The handler runs here on fakes without any window, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestPhraseHandler)
#include "tst_phrasehandler.moc"
