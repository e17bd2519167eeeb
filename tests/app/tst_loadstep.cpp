/*
 * Runs the clock's start-up and shut-down steps without a window and checks what they return,
 * which engine calls they make and what they leave on disk. A test puts an alarm store or a
 * settings file into a scratch folder, runs the load step and then compares the result, the alarm
 * table and the shared call log. The engines write to that one log, so the order of calls across
 * different engines can be checked as well. Files must be written before the load step runs,
 * because it creates empty ones where they are absent.
 */
#include "alarmtable.h"
#include "calllog.h"
#include "fakeclock.h"
#include "loadstep.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Chosen inside a minute: an alarm for 9:00 is already 45 seconds past, while one for 9:01 is
// still 15 seconds ahead.
const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

// One start-up in a fresh program directory, with recording engines.
struct Start
{
    // The members are built in the order written here. The engines take the address of the log and
    // the table takes the folder's path, so both must stay above their users.
    ScratchProgramDir dir;
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock{kNow};
    AlarmTable table{dir.path()};

    // Hands out plain pointers to the members, so the result must not outlive this object. The
    // unload tests call it again to reach the same recorders.
    Engines engines() { return Engines{&dss, &dsr, &mmc1}; }
    LoadResult run() { return RunLoadStep(table, engines(), clock, dir.path()); }
    // Builds the log entry expected for a grammar, with the full path inside this test's own
    // folder, since that path differs from run to run.
    QString grammar(const char* name) const
    {
        return QStringLiteral("DSR.LoadGrammarFile(%1)").arg(dir.file(QLatin1String(name)));
    }
};

} // namespace

class TestLoadStep : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Stored alarm times carry no zone, so the process gets a fixed one. The C library picks
        // up the changed variable at tzset.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void firstStart()
    {
        Start s;
        // Shows that the folder really starts without a store, so the files found below are the
        // work of the load step.
        QVERIFY(!QFile::exists(s.dir.file(QStringLiteral("alarms"))));
        const LoadResult r = s.run();
        for (const char* name : {"alarms", "horvik.ini"}) {
            QFileInfo made(s.dir.file(QLatin1String(name)));
            QVERIFY2(made.isFile(), name);
            QCOMPARE(made.size(), 0);
        }
        QCOMPARE(r.settings.clockPattern, QStringLiteral("hh:mm"));
        // With an empty settings file the mode is absent, which is different from being present
        // with an empty text.
        QVERIFY(!r.settings.sayTimeMode);
        QCOMPARE(r.missedCount, 0);
        QCOMPARE(r.missedPrompt, 0);
        QVERIFY(s.table.LiveSlots().isEmpty());
        // The whole log is compared, so an extra call fails just as a missing or misplaced one
        // does. With nothing missed, the recognizer gets start.grm and nothing is spoken.
        QCOMPARE(s.log.calls, (QStringList{QStringLiteral("MMC1.HidePanel"), s.grammar("start.grm"),
                                           QStringLiteral("DSR.StartListening")}));
        QVERIFY(s.dss.spoken.isEmpty());
        QVERIFY(s.dsr.listening);
    }

    void missedAlarms_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<int>("missed");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("live");
        // The lines are placed around the fixed clock: a day before, a day after, in the previous
        // year, in the current minute and in the next one. Blank stands for a slot with no alarm
        // in it.
        const QByteArray yesterday = Line(QStringLiteral("Jan 04, 2001 19:30"));
        const QByteArray tomorrow = Line(QStringLiteral("Jan 06, 2001 7:05"));
        const QByteArray lastYear = Line(QStringLiteral("Dec 31, 2000 23:59"));
        const QByteArray thisMinute = Line(QStringLiteral("Jan 05, 2001 9:00"));
        const QByteArray nextMinute = Line(QStringLiteral("Jan 05, 2001 9:01"));
        const QByteArray blank = Line(QString());
        // The live count includes the missed alarms: one missed and one to come make 2.
        QTest::newRow("yesterday and tomorrow")
            << yesterday + tomorrow << 1
            << QStringLiteral("you missed 1alarm, will you like to hear it ?") << 2;
        QTest::newRow("two missed")
            << tomorrow + yesterday + lastYear << 2
            << QStringLiteral("you missed 2alarms, will you like to hear them ?") << 3;
        // Twelve identical lines count as twelve alarms, as equal entries are not merged. With the
        // one to come that makes 13 live.
        QTest::newRow("twelve missed")
            << yesterday.repeated(12) + tomorrow << 12
            << QStringLiteral("you missed 12alarms, will you like to hear them ?") << 13;
        // The time 9:00 counts as missed at 9:00:45, so the limit is the moment itself and not the
        // end of the minute.
        QTest::newRow("the current minute")
            << thisMinute << 1 << QStringLiteral("you missed 1alarm, will you like to hear it ?")
            << 1;
        QTest::newRow("the next minute") << nextMinute << 0 << QString() << 1;
        QTest::newRow("only the future") << tomorrow + nextMinute << 0 << QString() << 2;
        // Six lines, of which four are blank: only yesterday and tomorrow are live, and yesterday
        // alone is missed. Blank lines before, between and after must not end the reading early.
        QTest::newRow("slots that are not live, anywhere")
            << blank + yesterday + blank + blank + tomorrow + blank << 1
            << QStringLiteral("you missed 1alarm, will you like to hear it ?") << 2;
        // Such a line is damage: kept aside with the file, not loaded.
        QTest::newRow("a when-text that is no date")
            << Line(QStringLiteral("soon")) + lastYear << 1
            << QStringLiteral("you missed 1alarm, will you like to hear it ?") << 1;
    }
    void missedAlarms()
    {
        QFETCH(QByteArray, store);
        QFETCH(int, missed);
        QFETCH(QString, question);
        QFETCH(int, live);
        Start s;
        Write(s.dir.file(QStringLiteral("alarms")), store);
        const LoadResult r = s.run();

        QCOMPARE(r.missedCount, missed);
        // The prompt is a state, not a count: 1 while the question about missed alarms is open,
        // however many there are, and 0 otherwise.
        QCOMPARE(r.missedPrompt, missed > 0 ? 1 : 0);
        if (missed > 0) {
            // With missed alarms the recognizer gets miss.grm in place of start.grm, and it is
            // already listening when the question is spoken, so an early answer can be heard.
            QCOMPARE(s.log.calls,
                     (QStringList{QStringLiteral("MMC1.HidePanel"), s.grammar("miss.grm"),
                                  QStringLiteral("DSR.StartListening"),
                                  QStringLiteral("DSS.SayText(%1)").arg(question)}));
        } else {
            QCOMPARE(s.log.calls,
                     (QStringList{QStringLiteral("MMC1.HidePanel"), s.grammar("start.grm"),
                                  QStringLiteral("DSR.StartListening")}));
        }
        // Missed alarms are only counted: every alarm is still there, the file untouched.
        QCOMPARE(s.table.LiveSlots().size(), live);
        QCOMPARE(Read(s.dir.file(QStringLiteral("alarms"))), store);
    }

    void question_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // Only a count of 1 takes the singular "alarm" and "it"; the other rows take "alarms" and
        // "them". The number stands directly before the word, with no space, and the test holds
        // the text to that.
        QTest::newRow("1") << 1 << QStringLiteral("you missed 1alarm, will you like to hear it ?");
        QTest::newRow("2") << 2
                           << QStringLiteral("you missed 2alarms, will you like to hear them ?");
        QTest::newRow("12") << 12
                            << QStringLiteral("you missed 12alarms, will you like to hear them ?");
        QTest::newRow("100") << 100
                             << QStringLiteral(
                                    "you missed 100alarms, will you like to hear them ?");
    }
    void question()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(MissedAlarmQuestion(count), text);
    }

    void settingsApplied_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("pattern");
        // Optional, because an absent pair and a pair without a value are different results here.
        QTest::addColumn<std::optional<QString>>("mode");
        // The voice numbers passed to the synthesizer, in order: "female" gives 1 and other values
        // give 2. An empty list means that no voice was set at all.
        QTest::addColumn<QList<int>>("voices");
        QTest::newRow("as the dialog writes it")
            << QByteArray(
                   "\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n")
            << QStringLiteral("h:mm AMPM") << std::optional<QString>(QStringLiteral("2"))
            << QList<int>{1};
        // Empty values fall back: the clock pattern becomes hh:mm and the voice becomes 2. The
        // voice pair is still there, so the synthesizer is still called.
        QTest::newRow("nothing chosen")
            << QByteArray("\"voice\",\r\n\"clock\",\"\"\r\n\"saytime\",\r\n")
            << QStringLiteral("hh:mm") << std::optional<QString>(QString()) << QList<int>{2};
        QTest::newRow("no saytime pair")
            << QByteArray("\"clock\",\"hh:mm ss\"\r\n") << QStringLiteral("hh:mm ss")
            << std::optional<QString>() << QList<int>{};
        // Each voice pair is applied in turn, giving 1 and then 2. The second gives 2 because
        // "Female" with a capital does not match "female".
        QTest::newRow("two voices, the second holds")
            << QByteArray("\"voice\",\"female\"\r\n\"voice\",\"Female\"\r\n")
            << QStringLiteral("hh:mm") << std::optional<QString>() << QList<int>{1, 2};
    }
    void settingsApplied()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, pattern);
        QFETCH(std::optional<QString>, mode);
        QFETCH(QList<int>, voices);
        Start s;
        Write(s.dir.file(QStringLiteral("horvik.ini")), ini);
        const LoadResult r = s.run();
        QCOMPARE(r.settings.clockPattern, pattern);
        // A pair without a value reads as the empty text; only a file without the pair
        // leaves the mode absent.
        if (mode)
            QCOMPARE(r.settings.sayTimeMode.value_or(QString()), *mode);
        else
            QVERIFY(!r.settings.sayTimeMode);
        QCOMPARE(s.dss.usedVoices, voices);
        // The voice is chosen before the recognizer gets its grammar.
        if (!voices.isEmpty())
            QVERIFY(s.log.calls.indexOf(QStringLiteral("DSS.UseVoice(%1)").arg(voices.last())) <
                    s.log.calls.indexOf(s.grammar("start.grm")));
    }

    void startAndCloseChangeNoStoredByte()
    {
        Start s;
        // Both alarms lie after the fixed clock, so this is a plain start with no question about
        // missed alarms.
        const QByteArray store =
            Line(QStringLiteral("Jan 06, 2001 7:05")) + Line(QStringLiteral("Feb 28, 2001 23:00"));
        const QByteArray ini("\"voice\",\"male\"\r\n\"clock\",\"hh:mm\"\r\n\"saytime\",\"3\"\r\n");
        Write(s.dir.file(QStringLiteral("alarms")), store);
        Write(s.dir.file(QStringLiteral("horvik.ini")), ini);
        s.run();
        RunUnloadStep(s.engines());
        QCOMPARE(Read(s.dir.file(QStringLiteral("alarms"))), store);
        QCOMPARE(Read(s.dir.file(QStringLiteral("horvik.ini"))), ini);
        // The exact list of files also shows that neither step leaves a temporary or backup file
        // behind.
        QCOMPARE(QDir(s.dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("alarms"), QStringLiteral("horvik.ini")}));
    }

    void unloadOrder()
    {
        Start s;
        s.run();
        // Forgets the start-up calls, so the list below holds only what the unload step does.
        s.log.clear();
        RunUnloadStep(s.engines());
        // Listening stops before the wave device is closed, and the device's file name is emptied
        // last.
        QCOMPARE(s.log.calls, (QStringList{QStringLiteral("DSR.StopListening"),
                                           QStringLiteral("MMC1.CloseDevice"),
                                           QStringLiteral("MMC1.SetFile()")}));
        QVERIFY(!s.dsr.listening);
    }

    void missingEnginesAreSkipped()
    {
        Start s;
        // A missed alarm and a chosen voice would normally lead to calls on the synthesizer and
        // the recognizer, so the null pointers are met on those paths too.
        Write(s.dir.file(QStringLiteral("alarms")), Line(QStringLiteral("Jan 04, 2001 19:30")));
        Write(s.dir.file(QStringLiteral("horvik.ini")), "\"voice\",\"female\"\r\n");
        const LoadResult r = RunLoadStep(s.table, Engines{}, s.clock, s.dir.path());
        // The question could not be spoken, but it is open all the same.
        QCOMPARE(r.missedCount, 1);
        QCOMPARE(r.missedPrompt, 1);
        RunUnloadStep(Engines{});
        // The recorders in the fixture were not handed over, so their log must stay empty through
        // both steps.
        QVERIFY(s.log.calls.isEmpty());
    }

    void unreadableStoreMeansNoAlarms()
    {
        Start s;
        // A folder where the store should be: it cannot be read as a file.
        QVERIFY(QDir(s.dir.path()).mkdir(QStringLiteral("alarms")));
        const LoadResult r = s.run();
        QCOMPARE(r.missedCount, 0);
        QCOMPARE(r.missedPrompt, 0);
        QVERIFY(s.log.calls.contains(s.grammar("start.grm")));
        // The failure to read the store does not cut the start-up short: the settings file is
        // still created and the recognizer still gets its grammar.
        QVERIFY(QFileInfo(s.dir.file(QStringLiteral("horvik.ini"))).isFile());
    }

    // A pipe where a stored file should be: opening it would wait for a writer forever,
    // and the clock would never appear. It reads as an empty file, and is left alone.
    void pipeInPlaceOfAStoredFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("alarms") << "alarms";
        QTest::newRow("horvik.ini") << "horvik.ini";
    }
    void pipeInPlaceOfAStoredFile()
    {
        QFETCH(QString, name);
        Start s;
        // Both files get real content before one is replaced, so the other can show that it is
        // still read as usual.
        Write(s.dir.file(QStringLiteral("horvik.ini")), "\"clock\",\"h:mm AMPM\"\r\n");
        Write(s.dir.file(QStringLiteral("alarms")), Line("Jan 04, 2001 8:15", ""));
        // The file has to go first, because mkfifo fails when the name is already taken.
        QVERIFY(QFile::remove(s.dir.file(name)));
        QCOMPARE(mkfifo(QFile::encodeName(s.dir.file(name)).constData(), 0600), 0);
        // This is the POSIX timer, not an alarm of the clock: after 60 seconds its signal ends the
        // process, and the call with 0 below cancels it.
        alarm(60); // a start-up that hangs ends the test rather than the suite's time
        const LoadResult r = s.run();
        alarm(0);
        const bool storeIsPipe = name == QLatin1String("alarms");
        // With the store as a pipe no alarm is seen, giving 0 missed, but the settings still give
        // h:mm AMPM. With the settings as a pipe the one past alarm is missed and the pattern
        // falls back to hh:mm.
        QCOMPARE(r.missedCount, storeIsPipe ? 0 : 1);
        QCOMPARE(r.settings.clockPattern, storeIsPipe ? QString("h:mm AMPM") : QString("hh:mm"));
        QVERIFY(s.log.calls.contains(s.grammar(storeIsPipe ? "start.grm" : "miss.grm")));
        // Still present but not a regular file, so the load step has neither removed the pipe nor
        // put a file in its place.
        QVERIFY(QFileInfo(s.dir.file(name)).exists());
        QVERIFY(!QFileInfo(s.dir.file(name)).isFile());
    }
};

// No windows are involved, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestLoadStep)
#include "tst_loadstep.moc"
