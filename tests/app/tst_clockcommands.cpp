// What the clock does for other programs: the commands behind its bus interface and
// command line, on a main window over recording engines and a fake clock.
#include "clockcommands.h"
#include "modalwatch.h"
#include "recordingengines.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"
#include "wavedata.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

#include <memory>

namespace {

// Runs ClockCommands in the test's own process and checks what a command returns, what the engines
// recorded, what Alarms lists and which bytes reach the store. Apart from the test without
// engines, a test builds a Running, puts files in its directory if it needs them, and then calls
// open, which creates the form and the commands on top of it. Time stands still at kNow until a
// test sets the fake clock and ticks the form by hand. Tests share no state, because each one
// builds its own fixture and directory.
const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

// The engines and the clock live in the base class, so they outlive the form that is given their
// addresses. Members are destroyed in reverse order, commands first, then the form, then the
// directory, so the order of declaration matters.
struct Running : RecordingEngines
{
    Running() : RecordingEngines(kNow) {}
    ScratchProgramDir dir;
    std::unique_ptr<ShapedForm> form;
    std::unique_ptr<ClockCommands> commands;

    // Separate from construction so that a test can seed the directory first: the form finds
    // whatever lies there when it is built. Call it once per fixture, because a second call would
    // destroy the old form while the old commands object still stood on it.
    ClockCommands& open()
    {
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        commands = std::make_unique<ClockCommands>(*form);
        return *commands;
    }
    // Gives the raw bytes, so comparing them also covers quoting, record order and line ends.
    QByteArray store() const { return Read(dir.file(QStringLiteral("alarms"))); }
};

} // namespace

class TestClockCommands : public QObject
{
    Q_OBJECT
private slots:
    // The clock stands at 9:00:45 and the phrase says 9:00: seconds are dropped, not rounded up.
    void tellTimeSpeaksAsThePhraseDoes()
    {
        Running c;
        ClockCommands& commands = c.open();
        // Clears whatever was spoken while the form opened, so that the comparison sees this
        // command's phrase alone.
        c.dss.spoken.clear();
        QVERIFY(commands.TellTime().ok);
        QCOMPARE(c.dss.spoken, QStringList{QStringLiteral("the time is 9:00")});
    }

    // An alarm yields two phrases, its time and then its message. With an empty message path the
    // second is "no message,", so two alarms give four entries.
    void listAlarmsSpeaksEachAlarm()
    {
        Running c;
        ClockCommands& commands = c.open();
        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), QString()).ok);
        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 25, 2026 8:00"), QString()).ok);
        c.dss.spoken.clear();
        QVERIFY(commands.ListAlarms().ok);
        QCOMPARE(c.dss.spoken, (QStringList{"Dec 24, 2026 7:30", "no message,", "Dec 25, 2026 8:00",
                                            "no message,"}));
    }

    // The three engine pointers are null here, but the clock is still passed. Speaking commands
    // must answer with an error name instead of reaching for an engine.
    void withoutEnginesThereIsNoVoice()
    {
        ScratchProgramDir dir;
        FakeClock clock(kNow);
        ShapedForm form(nullptr, nullptr, nullptr, &clock, dir.path());
        ClockCommands commands(form);
        QCOMPARE(commands.TellTime().error, QStringLiteral("NoSpeech"));
        QCOMPARE(commands.ListAlarms().error, QStringLiteral("NoSpeech"));
        // What needs no voice still works.
        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), QString()).ok);
        QCOMPARE(commands.Alarms().text, QStringLiteral("Dec 24, 2026 7:30\n"));
    }

    // An empty error column means the alarm must be accepted. The stored column may differ from
    // the input, since the time is written back in the store's own form.
    void addAlarm_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored"); // the when-text in the store, if any
        QTest::newRow("future") << "Dec 24, 2026 7:30"
                                << ""
                                << "Dec 24, 2026 7:30";
        // The day gains a leading zero when stored, while a one-digit hour stays as it is, as the
        // 9:01 row shows.
        QTest::newRow("one-digit day, as the editor writes it") << "Feb 3, 2001 19:05"
                                                                << ""
                                                                << "Feb 03, 2001 19:05";
        // The nearest time that is accepted: 9:01:00 is 15 seconds after the clock's 9:00:45.
        QTest::newRow("next minute") << "Jan 05, 2001 9:01"
                                     << ""
                                     << "Jan 05, 2001 9:01";
        // The minute in progress began 45 seconds ago, so it counts as past although its text
        // equals the current time.
        QTest::newRow("this minute") << "Jan 05, 2001 9:00"
                                     << "NotFuture"
                                     << "";
        QTest::newRow("past") << "Dec 31, 2000 23:59"
                              << "NotFuture"
                              << "";
        // Well formed but impossible dates and hours are reported as unreadable, not as past.
        QTest::newRow("no such day") << "Feb 30, 2001 7:30"
                                     << "InvalidTime"
                                     << "";
        QTest::newRow("no such hour") << "Feb 03, 2001 24:00"
                                      << "InvalidTime"
                                      << "";
        QTest::newRow("not a date") << "tomorrow"
                                    << "InvalidTime"
                                    << "";
        // The store wraps its fields in quotes, so a quote accepted inside the time would upset
        // the record.
        QTest::newRow("quote in it") << "Dec 24, 2026 7:30\""
                                     << "InvalidTime"
                                     << "";
    }

    // One expected text serves two checks, the record in the store and the line in the listing. A
    // refused time must leave both empty.
    void addAlarm()
    {
        QFETCH(QString, when);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        Running c;
        ClockCommands& commands = c.open();
        const CommandResult r = commands.AddAlarm(when, QString());
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(r.error, error);
        if (error == QLatin1String("NotFuture"))
            QCOMPARE(r.message, QStringLiteral("You can only set future alarms"));
        QCOMPARE(c.store(), stored.isEmpty() ? QByteArray() : Line(stored));
        QCOMPARE(commands.Alarms().text, stored.isEmpty() ? QString() : stored + QLatin1Char('\n'));
    }

    // The first alarm has no message and takes slot 1, so the one with the message lands in slot 2
    // and its copy is named rec2.wav. This shows that the name follows the slot and not the number
    // of messages.
    void addAlarmWithMessage()
    {
        Running c;
        ClockCommands& commands = c.open();
        // The caller's file lies outside the program directory, so the copy and the original
        // cannot be the same file.
        QTemporaryDir elsewhere;
        const QString wave = elsewhere.filePath(QStringLiteral("greeting.wav"));
        // 1600 samples at 16000 per second in one channel make a tenth of a second of sound, a
        // small but genuine wave file.
        const QByteArray bytes = EncodeWave(WaveData{std::vector<qint16>(1600, 1000), 16000, 1});
        QFile f(wave);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes; until then the command could find a shorter file on
        // disk.
        f.close();

        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), QString()).ok);
        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:31"), wave).ok);
        // The alarm owns a copy under its slot's name; the caller keeps the original.
        const QString own = c.dir.file(QStringLiteral("rec2.wav"));
        QCOMPARE(Read(own), bytes);
        QCOMPARE(Read(wave), bytes);
        // The store names the alarm's own copy, so the caller may later move or delete the
        // original.
        QCOMPARE(c.store(), Line(QStringLiteral("Dec 24, 2026 7:30")) +
                                Line(QStringLiteral("Dec 24, 2026 7:31"), own));
        QCOMPARE(commands.Alarms().text,
                 QStringLiteral("Dec 24, 2026 7:30\nDec 24, 2026 7:31, with a voice message\n"));
        // A message whose file has gone is not promised.
        QVERIFY(QFile::remove(own));
        // The listing looks at the disk when it is asked: the store has not changed since the last
        // call, yet the text has.
        QCOMPARE(commands.Alarms().text,
                 QStringLiteral("Dec 24, 2026 7:30\nDec 24, 2026 7:31, its voice message %1 is "
                                "missing\n")
                     .arg(QDir::toNativeSeparators(own)));
    }

    // What was checked is what is copied: a file swapped for another after it was read
    // (here, between the read on the worker and the alarm on the clock's thread) does not
    // become the message.
    void messageIsTheFileAsChecked()
    {
        Running c;
        ClockCommands& commands = c.open();
        QTemporaryDir elsewhere;
        const QString wave = elsewhere.filePath(QStringLiteral("greeting.wav"));
        const QByteArray bytes = EncodeWave(WaveData{std::vector<qint16>(1600, 1000), 16000, 1});
        QFile f(wave);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        // The first half of the work, done apart: the file is read and judged here, and the result
        // carries its refusal, which is ok when the file was accepted. The AddAlarm below takes
        // this result in place of a path.
        const MessageFile read = ReadMessageFile(wave);
        QVERIFY(read.refusal.ok);
        // The path now leads to a file that would be refused. If AddAlarm opened the path again,
        // it would fail or copy the text, and the comparison with the first bytes would show it.
        QVERIFY(QFile::remove(wave));
        QFile swapped(wave);
        QVERIFY(swapped.open(QIODevice::WriteOnly) && swapped.write("not a sound\n") == 12);
        swapped.close();
        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), read).ok);
        QCOMPARE(Read(c.dir.file(QStringLiteral("rec1.wav"))), bytes);
    }

    // Over the limit the help names, whatever the header says: refused before anything is
    // written, and the error names the limit.
    void messageOverTheLimit_data()
    {
        // The limit itself is allowed: 104857600 bytes pass and 104857601 do not.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        // The cast on the first factor makes the whole product 64 bits wide; 4 * 1024 * 1024 *
        // 1024 would overflow an int.
        QTest::newRow("100 MB") << qint64(100) * 1024 * 1024 << true;
        QTest::newRow("100 MB and a byte") << qint64(100) * 1024 * 1024 + 1 << false;
        QTest::newRow("4 GB") << qint64(4) * 1024 * 1024 * 1024 << false;
    }

    // The copy in slot 1 must exist exactly when the file was taken, so a refusal may not leave a
    // partial rec1.wav behind.
    void messageOverTheLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        Running c;
        ClockCommands& commands = c.open();
        QTemporaryDir elsewhere;
        const QString wave = elsewhere.filePath(QStringLiteral("large.wav"));
        // Sparse: a silent wave file's header, then holes up to the size.
        QByteArray header = EncodeWave(WaveData{std::vector<qint16>(16, 0), 16000, 1}).left(44);
        // Writes a number lowest byte first, as wave headers need. For 100 MB the value at offset
        // 4 is 104857592, or 0x063ffff8, and goes in as f8 ff 3f 06.
        const auto put32 = [&header](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = char((v >> (8 * i)) & 0xff);
        };
        // The size at offset 4 counts what follows the first 8 bytes, and the one at offset 40
        // what follows the 44-byte header. Both must match the real file size, or the accepted row
        // could fail for a damaged header. The cap keeps larger sizes within 32 bits; the 4 GB row
        // still fits, with 4294967288.
        put32(4, quint32(std::min<qint64>(size - 8, 0xffffffff)));
        put32(40, quint32(std::min<qint64>(size - 44, 0xffffffff)));
        QFile f(wave);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(header) == header.size() && f.resize(size));
        f.close();
        const CommandResult r = commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), wave);
        QCOMPARE(r.ok, taken);
        QCOMPARE(QFileInfo::exists(c.dir.file(QStringLiteral("rec1.wav"))), taken);
        if (!taken) {
            QCOMPARE(r.error, QStringLiteral("MessageTooLarge"));
            QVERIFY2(r.message.contains(QLatin1String("100 MB")), qPrintable(r.message));
            QCOMPARE(c.store(), QByteArray());
        }
    }

    void messageMustBeAWaveFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("text") << QByteArray("not a sound\n");
    }

    // A missing file and a file of another kind share one error name, and neither leaves an alarm
    // or a copy.
    void messageMustBeAWaveFile()
    {
        QFETCH(QByteArray, content);
        Running c;
        ClockCommands& commands = c.open();
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("message.wav"));
        if (!content.isEmpty()) {
            // Scoped to this block so that the file is closed, and its bytes written out, before
            // the command reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const CommandResult r = commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), path);
        QCOMPARE(r.error, QStringLiteral("InvalidMessage"));
        QCOMPARE(c.store(), QByteArray());
        QVERIFY(!QFile::exists(c.dir.file(QStringLiteral("rec1.wav"))));
    }

    // Slots 1 and 3 hold the same minute. Deleting that minute once frees slot 1 and leaves 2 and
    // 3, and the survivors keep their slot numbers and their order in the store.
    void deleteAlarm()
    {
        Running c;
        ClockCommands& commands = c.open();
        for (const char* when : {"Dec 24, 2026 7:30", "Dec 25, 2026 8:00", "Dec 24, 2026 7:30"})
            QVERIFY(commands.AddAlarm(QLatin1String(when), QString()).ok);
        // One alarm of that minute goes, the first one set.
        QVERIFY(commands.DeleteAlarm(QStringLiteral("Dec 24, 2026 7:30")).ok);
        QCOMPARE(c.form->alarmTable().LiveSlots(), (QList<int>{2, 3}));
        QCOMPARE(c.store(), Line(QStringLiteral("Dec 25, 2026 8:00")) +
                                Line(QStringLiteral("Dec 24, 2026 7:30")));
        const CommandResult none = commands.DeleteAlarm(QStringLiteral("Dec 26, 2026 8:00"));
        QCOMPARE(none.error, QStringLiteral("NoSuchAlarm"));
        QCOMPARE(none.message, QStringLiteral("There is no alarm set for Dec 26, 2026 8:00."));
        // A time that cannot be read is told apart from a readable one that has no alarm.
        QCOMPARE(commands.DeleteAlarm(QStringLiteral("soon")).error, QStringLiteral("InvalidTime"));
    }

    void storeThatCannotBeWrittenIsTold()
    {
        Running c;
        // A folder where the store should be: every rewrite fails.
        QVERIFY(QDir(c.dir.path()).mkdir(QStringLiteral("alarms")));
        ClockCommands& commands = c.open();
        // Here a failed result does not mean that nothing happened: the alarm is set in memory and
        // just the saving failed. The message names the store's path.
        const CommandResult r = commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), QString());
        QCOMPARE(r.ok, false);
        QCOMPARE(r.error, QStringLiteral("NotSaved"));
        QVERIFY(r.message.contains(c.dir.file(QStringLiteral("alarms"))));
        // The running clock keeps it, as the editor's save does.
        QCOMPARE(commands.Alarms().text, QStringLiteral("Dec 24, 2026 7:30\n"));
    }

    // The click runs the editor's own event loop and returns after the editor closes. The watch
    // calls back from inside that loop, which is where a request from another program would
    // arrive.
    void noChangeWhileTheEditorIsOpen()
    {
        Running c;
        ClockCommands& commands = c.open();
        QVERIFY(commands.AddAlarm(QStringLiteral("Dec 24, 2026 7:30"), QString()).ok);
        CommandResult added, deleted;
        ModalWatch watch([&](QWidget* editor) {
            added = commands.AddAlarm(QStringLiteral("Dec 25, 2026 7:30"), QString());
            deleted = commands.DeleteAlarm(QStringLiteral("Dec 24, 2026 7:30"));
            // A second request for the editor raises the open one.
            QVERIFY(commands.ShowAlarmEditor().ok);
            // Without this the editor's loop would go on and the click below would not return.
            editor->close();
        });
        c.form->btnAlarmClick();
        QVERIFY(watch.seen);
        QCOMPARE(added.error, QStringLiteral("EditorOpen"));
        QCOMPARE(deleted.error, QStringLiteral("EditorOpen"));
        QCOMPARE(c.store(), Line(QStringLiteral("Dec 24, 2026 7:30")));
        // The closed editor must be gone from the form's children, and the second request may not
        // have left another one.
        QCOMPARE(c.form->findChildren<QDialog*>(QStringLiteral("frmAlarm")).size(), 0);
    }

    // An answer must not wait for the user to close a window, so the command just schedules the
    // dialog.
    void windowsOpenAfterTheAnswer()
    {
        Running c;
        ClockCommands& commands = c.open();
        QString opened;
        ModalWatch watch([&](QWidget* dialog) {
            opened = dialog->objectName();
            dialog->close();
        });
        // The command returns at once; the dialog comes with the next turn of the loop.
        QVERIFY(commands.ShowOptions().ok);
        // Checked before the event loop turns again; the wait on the next line is what lets the
        // dialog open.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(watch.seen, 5000);
        QCOMPARE(opened, QStringLiteral("Form2"));
    }

    // Stop and Snooze act on the sounding alarm only; with none, each says so. The list
    // marks an alarm that sounded without sound as not heard.
    void stopSnoozeAndNotHeard()
    {
        Running c;
        // Written before open, so the alarms are loaded with the form. Both 9:01 alarms are still
        // in the future at 9:00:45.
        Write(c.dir.file(QStringLiteral("alarms")),
              Line(QStringLiteral("Jan 05, 2001 9:01"), {}) +
                  Line(QStringLiteral("Jan 05, 2001 9:01"), {}) +
                  Line(QStringLiteral("Dec 24, 2026 7:30"), {}));
        ClockCommands& commands = c.open();
        QCOMPARE(commands.StopAlarm().error, QStringLiteral("NotSounding"));
        QCOMPARE(commands.SnoozeAlarm().error, QStringLiteral("NotSounding"));
        // Keeps a started sound playing, so that there is a sounding alarm to snooze and then to
        // stop.
        c.mmc1.deferEnds = true;
        // 9:00:45 plus 20 seconds is 9:01:05, inside the alarms' minute. The tick is called
        // directly, so no real time passes.
        c.clock.set(kNow.addSecs(20));
        c.form->Timer2Tick();
        const CommandResult snoozed = commands.SnoozeAlarm();
        QVERIFY(snoozed.ok);
        // Snoozing moves the alarm ten minutes on, from 9:01 to 9:11, and returns the new time as
        // text.
        QCOMPARE(snoozed.text, QStringLiteral("Jan 05, 2001 9:11"));
        // The second alarm of the minute sounds next; it is stopped.
        QVERIFY(c.mmc1.isPlaying());
        QVERIFY(commands.StopAlarm().ok);
        // The stopped alarm is gone, and the snoozed one stands after a later date: the list is
        // not sorted by time.
        QCOMPARE(commands.Alarms().text, QStringLiteral("Dec 24, 2026 7:30\nJan 05, 2001 9:11\n"));

        // No sound at the snoozed alarm's minute: it stays, marked.
        c.mmc1.deferEnds = false;
        c.mmc1.heard = false;
        c.mmc1.soundAvailable = false;
        c.clock.set(QDateTime(kNow.date(), QTime(9, 11, 5)));
        c.form->Timer2Tick();
        QCOMPARE(commands.Alarms().text,
                 QStringLiteral("Dec 24, 2026 7:30\nJan 05, 2001 9:11 (not heard)\n"));
        // The mark belongs to the listing; the store's record carries no trace of it.
        QCOMPARE(c.store(), Line(QStringLiteral("Dec 24, 2026 7:30"), {}) +
                                Line(QStringLiteral("Jan 05, 2001 9:11"), {}));
    }

    // Quit answers first and the window goes afterwards, hence the wait. The recorded call shows
    // that closing also stops the listening engine.
    void quitClosesTheClock()
    {
        Running c;
        ClockCommands& commands = c.open();
        c.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.form.get()));
        QVERIFY(commands.Quit().ok);
        QTRY_VERIFY_WITH_TIMEOUT(!c.form->isVisible(), 5000);
        QVERIFY(c.log.calls.contains(QStringLiteral("DSR.StopListening")));
    }
};

// These tests open real windows and dialogs, so they need the main function that creates an
// application with a GUI.
QTEST_MAIN(TestClockCommands)
#include "tst_clockcommands.moc"
