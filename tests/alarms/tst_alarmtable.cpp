#include "alarmtable.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class TestAlarmTable : public QObject
{
    Q_OBJECT
private slots:
    void ensureCreatesEmptyAndKeepsExisting()
    {
        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        QVERIFY(table.EnsureAlarmFile());
        QCOMPARE(QFileInfo(dir.file("alarms")).size(), 0);
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", ""));
        QVERIFY(table.EnsureAlarmFile());
        QCOMPARE(Read(dir.file("alarms")), Line("Jan 05, 2001 7:30", ""));
    }

    void fileFormatByteForByte()
    {
        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        QCOMPARE(table.AddAlarm("Jan 05, 2001 7:30", table.VoiceFileFor(1)), 1);
        QCOMPARE(table.AddAlarm("Dec 31, 2000 23:05", ""), 2);
        QVERIFY(table.SaveAlarms());
        const QByteArray expected = "\"Jan 05, 2001 7:30\",\"" + dir.path().toUtf8() +
                                    "/rec1.wav\"\r\n\"Dec 31, 2000 23:05\",\"\"\r\n";
        QCOMPARE(Read(dir.file("alarms")), expected);
    }

    void emptyStoreThenFirstAlarmTakesSlotOne()
    {
        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        table.EnsureAlarmFile();
        QCOMPARE(table.LoadAlarms(), 0);
        QCOMPARE(table.topSlot(), 0);
        QVERIFY(table.LiveSlots().isEmpty());
        QCOMPARE(table.AddAlarm("Jan 05, 2001 7:30", ""), 1);
        QCOMPARE(table.LiveSlots(), QList<int>{1});
        QVERIFY(!table.isLive(0));
    }

    // Missed: live, and its minute not later than now's; due: its minute is this one. A
    // cleared slot and a when-text that is no date and time are neither.
    void missedAndDueSlots()
    {
        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        table.AddAlarm("Jan 05, 2001 7:29", ""); // 1
        table.AddAlarm("Jan 05, 2001 7:30", ""); // 2
        table.AddAlarm("Jan 05, 2001 7:31", ""); // 3
        table.AddAlarm("Jan 04, 2001 7:30", ""); // 4, cleared below
        table.AddAlarm("not a time", "");        // 5
        table.AddAlarm("Jan 05, 2001 7:30", ""); // 6
        table.AddAlarm("Feb 01, 2001 0:00", ""); // 7
        table.ClearSlot(4);
        const QDateTime now(QDate(2001, 1, 5), QTime(7, 30, 59));

        QCOMPARE(table.MissedSlots(now), QList<int>({1, 2, 6}));
        QCOMPARE(table.MissedSlots(now.addSecs(1)), QList<int>({1, 2, 3, 6}));
        QCOMPARE(table.MissedSlots(now.addDays(-2)), QList<int>{});
        QVERIFY(table.isMissed(2, now));
        QVERIFY(!table.isMissed(3, now));
        QVERIFY(!table.isMissed(4, now));
        QVERIFY(!table.isMissed(5, now));
        QVERIFY(!table.isMissed(99, now));

        const qint64 minute = *table.dueMinute(2);
        QCOMPARE(table.DueSlots(minute), QList<int>({2, 6}));
        QCOMPARE(table.DueSlots(minute + 1), QList<int>{3});
        QCOMPARE(table.DueSlots(minute + 2), QList<int>{});
        QCOMPARE(table.NextDueAfter(minute), std::optional<qint64>(minute + 1));
        QCOMPARE(table.NextDueAfter(minute + 1), table.dueMinute(7));
        QVERIFY(!table.NextDueAfter(*table.dueMinute(7)));
    }

    // Each change of which alarms the table holds is announced once, after it is made; a
    // change of a message is not one.
    void announcesItsChanges()
    {
        ScratchProgramDir dir;
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", "") + Line("Jan 06, 2001 7:30", ""));
        AlarmTable table(dir.path());
        QList<QList<int>> seen; // the live slots at each announcement
        QObject::connect(table.notifier(), &AlarmTableNotifier::Changed,
                         [&] { seen.append(table.LiveSlots()); });

        table.LoadAlarms();
        table.AddAlarm("Jan 07, 2001 7:30", "");
        table.SetVoice(3, table.VoiceFileFor(3));
        table.ClearVoice(3);
        table.ClearSlot(0);
        QVERIFY(table.SaveAlarms());

        QCOMPARE(seen, (QList<QList<int>>{{0, 1}, {0, 1, 3}, {1, 3}}));
        QCOMPARE(table.generation(), quint64(3));
    }

    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("records"); // when|voice per record
        QTest::addColumn<int>("damaged");         // lines left out
        QTest::newRow("written form")
            << Line("Jan 05, 2001 7:30", "") + Line("Jan 06, 2001 8:00", "")
            << QStringList{"Jan 05, 2001 7:30|", "Jan 06, 2001 8:00|"} << 0;
        QTest::newRow("last line without line end")
            << QByteArray("\"Jan 05, 2001 7:30\",\"\"\r\n\"Jan 06, 2001 8:00\",\"\"")
            << QStringList{"Jan 05, 2001 7:30|", "Jan 06, 2001 8:00|"} << 0;
        QTest::newRow("record cut short after its first field")
            << QByteArray("\"Jan 05, 2001 7:30\"") << QStringList{"Jan 05, 2001 7:30|"} << 0;
        // One line is one record: a second line never completes the first, or a damaged
        // line would shift every record after it.
        QTest::newRow("a record split over two lines")
            << QByteArray("\"Jan 05, 2001 7:30\"\r\n\"/x/rec0.wav\"\r\n")
            << QStringList{"Jan 05, 2001 7:30|"} << 1;
        QTest::newRow("LF only") << QByteArray(
                                        "\"Jan 05, 2001 7:30\",\"\"\n\"Jan 06, 2001 8:00\",\"\"\n")
                                 << QStringList{"Jan 05, 2001 7:30|", "Jan 06, 2001 8:00|"} << 0;
        QTest::newRow("unquoted fields are trimmed")
            << QByteArray("\"Jan 05, 2001 7:30\" ,  /x/rec0.wav  \r\n")
            << QStringList{"Jan 05, 2001 7:30|/x/rec0.wav"} << 0;
        QTest::newRow("unquoted when-text is cut at its comma")
            << QByteArray("Jan 05, 2001 7:30\r\n") << QStringList{} << 1;
        QTest::newRow("text after a closing quote is skipped")
            << QByteArray("\"Jan 05, 2001 7:30\"junk,\"\"\r\n") << QStringList{"Jan 05, 2001 7:30|"}
            << 0;
        QTest::newRow("empty when-text is a record")
            << QByteArray("\"\",\"\"\r\n\"Jan 05, 2001 7:30\",\"\"\r\n")
            << QStringList{"|", "Jan 05, 2001 7:30|"} << 0;
        QTest::newRow("quote never closes")
            << QByteArray("\"Jan 05, 2001 7:30\",\"/x/rec") << QStringList{} << 1;
        QTest::newRow("extra line ends at the end") << Line("Jan 05, 2001 7:30", "") + "\r\n\r\n"
                                                    << QStringList{"Jan 05, 2001 7:30|"} << 0;
        QTest::newRow("empty file") << QByteArray() << QStringList{} << 0;
        QTest::newRow("blank line between records")
            << Line("Jan 05, 2001 7:30", "/x/rec0.wav") + "\r\n" + Line("Jan 06, 2001 8:00", "")
            << QStringList{"Jan 05, 2001 7:30|/x/rec0.wav", "Jan 06, 2001 8:00|"} << 0;
        QTest::newRow("blank lines with blanks, LF only")
            << QByteArray("\"Jan 05, 2001 7:30\",\"\"\n \t\n\n\"Jan 06, 2001 8:00\",\"\"\n")
            << QStringList{"Jan 05, 2001 7:30|", "Jan 06, 2001 8:00|"} << 0;
        QTest::newRow("blank line at the start")
            << "\r\n" + Line("Jan 05, 2001 7:30", "") << QStringList{"Jan 05, 2001 7:30|"} << 0;
        QTest::newRow("byte-order mark a text editor put first")
            << "\xEF\xBB\xBF" + Line("Jan 05, 2001 7:30", "") + Line("Jan 06, 2001 8:00", "")
            << QStringList{"Jan 05, 2001 7:30|", "Jan 06, 2001 8:00|"} << 0;
        // Past the start of the file a mark is a character of its field: a when-text that
        // starts with one is no date and time.
        QTest::newRow("byte-order mark inside a later field")
            << Line("Jan 05, 2001 7:30", "") + "\"\xEF\xBB\xBFJan 06, 2001 8:00\",\"\"\r\n"
            << QStringList{"Jan 05, 2001 7:30|"} << 1;
        QTest::newRow("empty field after a comma at a line end stays a field")
            << QByteArray("\"Jan 05, 2001 7:30\",\r\n\r\n\"Jan 06, 2001 8:00\",\"\"\r\n")
            << QStringList{"Jan 05, 2001 7:30|", "Jan 06, 2001 8:00|"} << 0;
    }
    void readingRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, records);
        QFETCH(int, damaged);
        const StoreContents contents = ReadAlarmStore(file);
        QStringList got;
        for (const AlarmSlot& s : contents.records)
            got << s.whenText + '|' + s.voicePath;
        QCOMPARE(got, records);
        QCOMPARE(contents.damagedLines, damaged);
    }

    // Three alarms with messages; one more is added (slot 4, rec4.wav); after a restart it
    // is the fourth record and its message has moved to rec3.wav.
    void movesAndRenumberingAcrossARestart()
    {
        ScratchProgramDir dir;
        QByteArray store;
        for (int i = 0; i < 3; ++i) {
            Write(dir.file(QStringLiteral("rec%1.wav").arg(i)), "message " + QByteArray::number(i));
            store += Line(QStringLiteral("Jan 0%1, 2001 7:30").arg(i + 1),
                          dir.file(QStringLiteral("rec%1.wav").arg(i)));
        }
        Write(dir.file("alarms"), store);
        {
            AlarmTable table(dir.path());
            QCOMPARE(table.LoadAlarms(), 3);
            QCOMPARE(table.topSlot(), 3);
            QCOMPARE(table.VoiceFileFor(table.topSlot() + 1), dir.file("rec4.wav"));
            Write(dir.file("rec4.wav"), "message new");
            QCOMPARE(table.AddAlarm("Jan 09, 2001 7:30", dir.file("rec4.wav")), 4);
            QVERIFY(table.SaveAlarms());
        }
        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), 4);
        QCOMPARE(table.slot(3).whenText, QStringLiteral("Jan 09, 2001 7:30"));
        QCOMPARE(table.slot(3).voicePath, dir.file("rec3.wav"));
        QCOMPARE(Read(dir.file("rec3.wav")), QByteArray("message new"));
        QVERIFY(!QFile::exists(dir.file("rec4.wav")));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Read(dir.file(QStringLiteral("rec%1.wav").arg(i))),
                     "message " + QByteArray::number(i));
    }

    void deletedSlotRenumbersTheOthers()
    {
        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        for (int i = 1; i <= 3; ++i) {
            Write(dir.file(QStringLiteral("rec%1.wav").arg(i)), "message " + QByteArray::number(i));
            table.AddAlarm(QStringLiteral("Jan 0%1, 2001 7:30").arg(i), table.VoiceFileFor(i));
        }
        table.ClearSlot(2);
        QVERIFY(!QFile::exists(dir.file("rec2.wav")));
        QCOMPARE(table.topSlot(), 3);
        QVERIFY(table.SaveAlarms());
        const QByteArray before = Read(dir.file("alarms"));

        AlarmTable again(dir.path());
        QCOMPARE(again.LoadAlarms(), 2);
        // The file is rewritten to name the files the messages moved to.
        QVERIFY(Read(dir.file("alarms")) != before);
        QCOMPARE(Read(dir.file("alarms")), Line("Jan 01, 2001 7:30", dir.file("rec0.wav")) +
                                               Line("Jan 03, 2001 7:30", dir.file("rec1.wav")));
        QCOMPARE(again.slot(0).voicePath, dir.file("rec0.wav"));
        QCOMPARE(again.slot(1).voicePath, dir.file("rec1.wav"));
        QCOMPARE(Read(dir.file("rec0.wav")), QByteArray("message 1"));
        QCOMPARE(Read(dir.file("rec1.wav")), QByteArray("message 3"));
        QVERIFY(!QFile::exists(dir.file("rec3.wav")));
    }

    // The message is copied in; the folder it came from is not Horvik's, so its file stays.
    void messageFromAMovedProgramDirectory()
    {
        ScratchProgramDir old, dir;
        Write(old.file("rec3.wav"), "old message");
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", old.file("rec3.wav")));
        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), 1);
        QCOMPARE(table.slot(0).voicePath, dir.file("rec0.wav"));
        QCOMPARE(Read(dir.file("rec0.wav")), QByteArray("old message"));
        QCOMPARE(Read(old.file("rec3.wav")), QByteArray("old message"));
    }

    void missingMessageStillGetsItsCanonicalPath()
    {
        ScratchProgramDir dir;
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", dir.file("rec7.wav")));
        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), 1);
        QCOMPARE(table.slot(0).voicePath, dir.file("rec0.wav"));
        QVERIFY(!QFile::exists(dir.file("rec0.wav")));
        table.ClearSlot(0); // deleting a file that is not there is no error
        QVERIFY(table.slot(0).whenText.isEmpty());
    }

    // A hand-edited store must never make Horvik delete or overwrite a file it did not make.
    void filesTheProgramDoesNotOwnAreNeverDeleted()
    {
        ScratchProgramDir user, dir;
        Write(user.file("thesis.txt"), "years of work");
        Write(user.file("photo.wav"), "not ours");
        QVERIFY(QFile::link(user.file("photo.wav"), dir.file("rec9.wav")));
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", user.file("thesis.txt")) +
                                      Line("Jan 06, 2001 7:30", dir.file("rec9.wav")));
        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), 2);
        // The alarm keeps its message as a copy; the original stays where it was.
        QCOMPARE(Read(dir.file("rec0.wav")), QByteArray("years of work"));
        QCOMPARE(Read(user.file("thesis.txt")), QByteArray("years of work"));
        // A link is followed for reading only, and never removed.
        QCOMPARE(Read(dir.file("rec1.wav")), QByteArray("not ours"));
        QVERIFY(QFileInfo(dir.file("rec9.wav")).isSymLink());

        table.SetVoice(1, dir.file("rec9.wav"));
        table.ClearVoice(1);
        table.SetVoice(0, user.file("thesis.txt"));
        table.ClearSlot(0);
        QCOMPARE(Read(user.file("thesis.txt")), QByteArray("years of work"));
        QCOMPARE(Read(user.file("photo.wav")), QByteArray("not ours"));
        QVERIFY(QFileInfo(dir.file("rec9.wav")).isSymLink());
    }

    // A hand-edited voice path may name a pipe or a device: opening a pipe waits for a
    // writer forever, and a device such as /dev/zero never ends (/dev/null, which does,
    // stands for the devices here). Only files are copied.
    void messagesThatAreNotFilesAreNotCopied_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a pipe") << "pipe.wav";
        QTest::newRow("a folder") << "folder.wav";
    }
    void messagesThatAreNotFilesAreNotCopied()
    {
        QFETCH(QString, name);
        ScratchProgramDir user, dir;
        const QString path = user.file(name);
        if (name.startsWith("pipe"))
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(path));
        Write(dir.file("alarms"),
              Line("Jan 05, 2001 7:30", path) + Line("Jan 06, 2001 7:30", "/dev/null"));
        AlarmTable table(dir.path());
        alarm(60); // a load that hangs ends the test rather than the suite's time
        QCOMPARE(table.LoadAlarms(), 2);
        alarm(0);
        QCOMPARE(table.slot(0).voicePath, dir.file("rec0.wav"));
        QCOMPARE(table.slot(1).voicePath, dir.file("rec1.wav"));
        QVERIFY(!QFileInfo::exists(dir.file("rec0.wav")));
        QVERIFY(!QFileInfo::exists(dir.file("rec1.wav")));
        QVERIFY(QFileInfo::exists(path));
    }

    // Hand-edited stores that point alarms at each other's canonical names, share one
    // file, or name a file that cannot be copied: after a start, and after a save and a
    // second start, each alarm still plays the message it had.
    void everyAlarmKeepsItsMessage_data()
    {
        QTest::addColumn<QStringList>("names");    // each alarm's file, in the program folder
        QTest::addColumn<QStringList>("messages"); // what each alarm's file holds
        QTest::addColumn<QString>("folder");       // a folder made in the way, if any
        QTest::newRow("two alarms swap names")
            << QStringList{"rec1.wav", "rec0.wav"} << QStringList{"first", "second"} << "";
        QTest::newRow("three alarms in a ring") << QStringList{"rec2.wav", "rec0.wav", "rec1.wav"}
                                                << QStringList{"first", "second", "third"} << "";
        QTest::newRow("two alarms share one file")
            << QStringList{"rec7.wav", "rec7.wav"} << QStringList{"shared", "shared"} << "";
        QTest::newRow("the canonical name is a folder")
            << QStringList{"rec5.wav"} << QStringList{"message"} << "rec0.wav";
    }
    void everyAlarmKeepsItsMessage()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, messages);
        QFETCH(QString, folder);
        ScratchProgramDir dir;
        QByteArray store;
        for (int i = 0; i < names.size(); ++i) {
            Write(dir.file(names[i]), messages[i].toUtf8());
            store += Line(QStringLiteral("Jan 0%1, 2001 7:30").arg(i + 1), dir.file(names[i]));
        }
        if (!folder.isEmpty())
            QVERIFY(QDir().mkdir(dir.file(folder)));
        Write(dir.file("alarms"), store);
        for (int start = 0; start < 2; ++start) {
            AlarmTable table(dir.path());
            QCOMPARE(table.LoadAlarms(), int(names.size()));
            for (int i = 0; i < names.size(); ++i)
                QCOMPARE(Read(table.slot(i).voicePath), messages[i].toUtf8());
            QVERIFY(table.SaveAlarms());
        }
    }

    // Alarms added run after run, some with a message and some without, some deleted:
    // at every start each alarm plays its own message, the store names the file that
    // holds it, and a start with nothing changed before it changes nothing.
    void messagesFollowTheirAlarmsAcrossRestarts_data()
    {
        // One run a word: "m" adds an alarm with a message, "-" one without, "d" deletes
        // the oldest alarm left.
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("three messages, three restarts") << QStringList{"mmm", "", "", ""};
        QTest::newRow("two messages, two restarts") << QStringList{"mm", "", ""};
        QTest::newRow("with and without, mixed") << QStringList{"m-m-", "", "-m", "", ""};
        QTest::newRow("added and deleted between restarts")
            << QStringList{"mmm", "dm", "", "d-m", "", ""};
        QTest::newRow("only alarms without messages") << QStringList{"---", "", "d", ""};
    }
    void messagesFollowTheirAlarmsAcrossRestarts()
    {
        QFETCH(QStringList, runs);
        ScratchProgramDir dir;
        Write(dir.file("alarms"), "");
        // Each live alarm's when-text and the message it was given, oldest first.
        QList<QPair<QString, QByteArray>> expected;
        int made = 0;
        for (const QString& run : std::as_const(runs)) {
            AlarmTable table(dir.path());
            QCOMPARE(table.LoadAlarms(), int(expected.size()));
            const auto check = [&](const char* when) {
                const QList<int> live = table.LiveSlots();
                QCOMPARE(live.size(), expected.size());
                QByteArray store;
                for (int k = 0; k < live.size(); ++k) {
                    const AlarmSlot alarm = table.slot(live[k]);
                    QCOMPARE(alarm.whenText, expected[k].first);
                    if (expected[k].second.isEmpty())
                        QVERIFY2(alarm.voicePath.isEmpty(), when);
                    else
                        QVERIFY2(Read(alarm.voicePath) == expected[k].second, when);
                    store += Line(alarm.whenText, alarm.voicePath);
                }
                QVERIFY2(Read(dir.file("alarms")) == store, when);
            };
            check("after the start");
            if (QTest::currentTestFailed())
                return;
            const QByteArray storeBefore = Read(dir.file("alarms"));
            const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
            {
                // A second start with nothing between changes nothing.
                AlarmTable again(dir.path());
                again.LoadAlarms();
                QCOMPARE(Read(dir.file("alarms")), storeBefore);
                QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), filesBefore);
            }
            table.LoadAlarms();
            for (const QChar step : run) {
                if (step == QLatin1Char('d')) {
                    table.ClearSlot(table.LiveSlots().first());
                    expected.removeFirst();
                    continue;
                }
                const QString when =
                    QStringLiteral("Jan %1, 2031 7:30").arg(++made, 2, 10, QLatin1Char('0'));
                QString voice;
                QByteArray message;
                if (step == QLatin1Char('m')) {
                    voice = table.VoiceFileFor(table.topSlot() + 1);
                    message = "message of alarm " + QByteArray::number(made);
                    QVERIFY(!QFileInfo::exists(voice));
                    Write(voice, message);
                }
                table.AddAlarm(when, voice);
                expected.append({when, message});
            }
            QVERIFY(table.SaveAlarms());
            check("after the run");
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A message that could not be moved keeps its name, and no later alarm is given it.
    void aMessageLeftInPlaceKeepsItsNameFromNewAlarms_data()
    {
        QTest::addColumn<QString>("left"); // the name the message is stuck under
        QTest::newRow("the next slot's name") << "rec2.wav";
        QTest::newRow("a name two slots on") << "rec3.wav";
        QTest::newRow("the slot right after the table") << "rec1.wav";
    }
    void aMessageLeftInPlaceKeepsItsNameFromNewAlarms()
    {
        QFETCH(QString, left);
        ScratchProgramDir dir;
        QVERIFY(QDir().mkdir(dir.file("rec0.wav")));
        Write(dir.file(left), "first message");
        Write(dir.file("alarms"), Line("Jan 05, 2031 7:30", dir.file(left)));
        for (int start = 0; start < 3; ++start) {
            AlarmTable table(dir.path());
            QCOMPARE(table.LoadAlarms(), start + 1);
            QCOMPARE(table.slot(0).voicePath, dir.file(left));
            const QString next = table.VoiceFileFor(table.topSlot() + 1);
            QVERIFY(!QFileInfo::exists(next));
            const QByteArray message = "message " + QByteArray::number(start);
            Write(next, message);
            table.AddAlarm(QStringLiteral("Jan 0%1, 2031 8:00").arg(start + 6), next);
            QVERIFY(table.SaveAlarms());
            QCOMPARE(Read(dir.file(left)), QByteArray("first message"));
        }
        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), 4);
        QCOMPARE(Read(table.slot(0).voicePath), QByteArray("first message"));
        for (int k = 1; k <= 3; ++k)
            QCOMPARE(Read(table.slot(k).voicePath), "message " + QByteArray::number(k - 1));
    }

    void canonicalNameThatIsALinkIsNotWrittenThrough()
    {
        ScratchProgramDir user, dir;
        Write(user.file("precious.wav"), "keep me");
        QVERIFY(QFile::link(user.file("precious.wav"), dir.file("rec0.wav")));
        Write(dir.file("rec5.wav"), "message");
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", dir.file("rec5.wav")));
        AlarmTable table(dir.path());
        table.LoadAlarms();
        QCOMPARE(Read(user.file("precious.wav")), QByteArray("keep me"));
        // The copy failed, so the alarm keeps its message where it was.
        QCOMPARE(table.slot(0).voicePath, dir.file("rec5.wav"));
        QCOMPARE(Read(dir.file("rec5.wav")), QByteArray("message"));
    }

    void sameFileUnderAnotherSpellingIsKept()
    {
        ScratchProgramDir dir;
        Write(dir.file("rec0.wav"), "message");
        Write(dir.file("alarms"), Line("Jan 05, 2001 7:30", dir.path() + "/./rec0.wav"));
        AlarmTable table(dir.path());
        table.LoadAlarms();
        QCOMPARE(table.slot(0).voicePath, dir.file("rec0.wav"));
        QCOMPARE(Read(dir.file("rec0.wav")), QByteArray("message"));
    }

    // A write that fails half-way (here: the file-size limit, a real failing write that
    // works even as root) leaves the old store whole.
    void failedSaveLeavesTheOldFileWhole()
    {
        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        table.AddAlarm("Jan 05, 2001 7:30", "");
        QVERIFY(table.SaveAlarms());
        const QByteArray before = Read(dir.file("alarms"));
        for (int i = 0; i < 2000; ++i)
            table.AddAlarm("Jan 06, 2001 8:00", "");

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        const bool saved = table.SaveAlarms();
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(!saved);
        QCOMPARE(Read(dir.file("alarms")), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"alarms"});
        // The table keeps the change; a later save that can write does.
        QVERIFY(table.SaveAlarms());
        QCOMPARE(ParseAlarmRecords(Read(dir.file("alarms"))).size(), 2001);
    }

    void saveIntoAVanishedDirectoryFails()
    {
        QString path;
        {
            ScratchProgramDir dir;
            path = dir.path();
        }
        AlarmTable table(path);
        table.AddAlarm("Jan 05, 2001 7:30", "");
        QVERIFY(!table.SaveAlarms());
        QCOMPARE(table.LoadAlarms(), 0);
    }

    void badFilesNeverCrash_data()
    {
        QTest::addColumn<QByteArray>("file");
        QByteArray binary;
        for (quint32 i = 0; i < 65536; ++i)
            binary += char((i * 7919) % 256);
        QTest::newRow("binary") << binary;
        QTest::newRow("nul bytes") << QByteArray(4096, '\0');
        QTest::newRow("megabyte line") << QByteArray(1 << 20, 'x');
        QTest::newRow("quote never closes, huge") << '"' + QByteArray(1 << 20, 'y');
        QTest::newRow("only commas") << QByteArray(100000, ',');
        QTest::newRow("only quotes") << QByteArray(100001, '"');
    }
    void badFilesNeverCrash()
    {
        QFETCH(QByteArray, file);
        ScratchProgramDir dir;
        Write(dir.file("alarms"), file);
        AlarmTable table(dir.path());
        const int n = table.LoadAlarms();
        QCOMPARE(table.topSlot(), n);
        QVERIFY(table.SaveAlarms());
        // What was live is stored again, and reads back the same.
        AlarmTable again(dir.path());
        again.LoadAlarms();
        QCOMPARE(again.LiveSlots().size(), table.LiveSlots().size());
    }
};

QTEST_GUILESS_MAIN(TestAlarmTable)
#include "tst_alarmtable.moc"
