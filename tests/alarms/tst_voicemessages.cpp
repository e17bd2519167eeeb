/*
 * Runs the alarm editor's save and delete logic and the voice message workflows against a real
 * alarm table on disk, with two recording doubles in place of the wave panels. Each test builds
 * its own Rig, acts through the model or the voice object, then checks the returned result, the
 * ordered log of panel calls, the table's slots and the exact bytes of the store. New alarms use
 * MM and alarms already in the table use MM2. A slot number ties an alarm to its message file, so
 * slot 4 goes with rec4.wav. The fake clock decides what counts as the future.
 */
#include "alarmeditormodel.h"
#include "alarmtable.h"
#include "calllog.h"
#include "fakeclock.h"
#include "recordingwavedevice.h"
#include "storefiles.h"
#include "testdirs.h"
#include "voicemessages.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <ctime>

namespace {
const QDate kToday(2001, 1, 5);
const QDate kTomorrow(2001, 1, 6);
// The tests only compare these bytes for equality to prove that a take reached its file unchanged.
// They are not playable audio.
const QByteArray kRecording("RIFF....WAVEfmt recorded words");
} // namespace

// The editor's decisions and voice workflows, with recording panels and a real store.
class TestVoiceMessages : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Members are built in this order and destroyed in reverse, and later ones take earlier
        // ones in their initializers: the table needs the directory's path, the panels need the
        // log, and the model needs the table, clock and voice. Moving one above something it uses
        // would hand it an object that is not yet constructed.
        ScratchProgramDir dir;
        // Both panels write to this one log, each entry prefixed with the panel's name, so a
        // comparison of the whole list also proves that the other panel was left alone.
        CallLog log;
        RecordingWaveDevice mm{QStringLiteral("MM"), &log};
        RecordingWaveDevice mm2{QStringLiteral("MM2"), &log};
        FakeClock clock{QDateTime(kToday, QTime(9, 0, 0))};
        AlarmTable table{dir.path()};
        VoiceMessages voice{table, mm, mm2};
        AlarmEditorModel model{table, clock, voice};

        // A test whose store must name a message file starts with an empty Rig, because the path
        // is known only once the directory exists, and then calls load() itself.
        explicit Rig(const QByteArray& store = {}) { load(store); }
        // A store whose alarms may have recorded messages, loaded as at start.
        void load(const QByteArray& store, const QStringList& messages = {})
        {
            // Messages go to disk before the table is loaded, so the files named in the store are
            // already in place when it is read.
            for (const QString& m : messages)
                Write(m, kRecording);
            Write(dir.file("alarms"), store);
            table.LoadAlarms();
        }
        QByteArray store() const { return Read(dir.file("alarms")); }
    };
    // These lines load into slots 0, 1 and 2 and leave topSlot() at 3, so the next new alarm takes
    // slot 4 and its message is rec4.wav.
    static QByteArray ThreeAlarms()
    {
        return Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", "") +
               Line("Jan 09, 2001 7:00", "");
    }

private slots:
    void initTestCase()
    {
        // The skipped-hour test depends on New York's clock change. tzset() makes the C library
        // take up the new TZ value, and this runs before the test functions, so no local time is
        // worked out in the machine's own zone.
        qputenv("TZ", "America/New_York");
        tzset();
    }

    // The rows cover 12, where the rule turns: 12 AM becomes 0 and 12 PM stays 12, while other PM
    // hours gain 12, as 7 PM becomes 19. On the 24-hour list the hour passes through unchanged
    // whatever the PM flag says.
    void hourOnTheTwentyFourHourClock_data()
    {
        QTest::addColumn<int>("listHour");
        QTest::addColumn<bool>("twelveHour");
        QTest::addColumn<bool>("pm");
        QTest::addColumn<int>("hour");
        QTest::newRow("12 AM") << 12 << true << false << 0;
        QTest::newRow("12 PM") << 12 << true << true << 12;
        QTest::newRow("1 AM") << 1 << true << false << 1;
        QTest::newRow("1 PM") << 1 << true << true << 13;
        QTest::newRow("7 PM") << 7 << true << true << 19;
        QTest::newRow("11 PM") << 11 << true << true << 23;
        QTest::newRow("00 on the 24-hour list") << 0 << false << false << 0;
        QTest::newRow("23 on the 24-hour list") << 23 << false << false << 23;
        QTest::newRow("PM is ignored on the 24-hour list") << 7 << false << true << 7;
    }
    void hourOnTheTwentyFourHourClock()
    {
        QFETCH(int, listHour);
        QFETCH(bool, twelveHour);
        QFETCH(bool, pm);
        QFETCH(int, hour);
        QCOMPARE(AlarmEditorModel::Hour24(listHour, twelveHour, pm), hour);
    }

    // The boundary is one whole second. An alarm has no seconds of its own, so 9:00 means 9:00:00:
    // it is refused at 9:00:00 and 9:00:30 but accepted at 8:59:59.
    void onlyFutureMomentsAreStored_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("the current minute at its second 0")
            << QTime(9, 0, 0) << kToday << 9 << 0 << QString();
        QTest::newRow("the current minute at its second 30")
            << QTime(9, 0, 30) << kToday << 9 << 0 << QString();
        QTest::newRow("the next minute")
            << QTime(9, 0, 30) << kToday << 9 << 1 << "Jan 05, 2001 9:01";
        QTest::newRow("one second ahead")
            << QTime(8, 59, 59) << kToday << 9 << 0 << "Jan 05, 2001 9:00";
        // Only 500 ms remain until 9:00:00, which is zero whole seconds, so the alarm is refused.
        QTest::newRow("half a second ahead is not a whole second")
            << QTime(8, 59, 59, 500) << kToday << 9 << 0 << QString();
        QTest::newRow("earlier today") << QTime(9, 0, 0) << kToday << 8 << 59 << QString();
        QTest::newRow("yesterday, later hour")
            << QTime(9, 0, 0) << kToday.addDays(-1) << 23 << 0 << QString();
        // With the clock at 23:59 on 5 January, 0:15 on that same date is almost a day past. The
        // date is taken as given and does not roll over to the next day; the row after this one
        // picks the 6th and is stored.
        QTest::newRow("just after midnight tomorrow")
            << QTime(23, 59, 0) << kToday << 0 << 15 << QString();
        QTest::newRow("tomorrow 0:15")
            << QTime(23, 59, 0) << kTomorrow << 0 << 15 << "Jan 06, 2001 0:15";
        QTest::newRow("7:30 PM is hour 19")
            << QTime(9, 0, 0) << kTomorrow << 19 << 30 << "Jan 06, 2001 19:30";
        QTest::newRow("far future")
            << QTime(9, 0, 0) << QDate(9999, 12, 31) << 23 << 59 << "Dec 31, 9999 23:59";
    }
    void onlyFutureMomentsAreStored()
    {
        QFETCH(QTime, now);
        QFETCH(QDate, date);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, stored);
        Rig rig;
        // Replaces the Rig's default 9:00:00, so the row's own time, including its milliseconds,
        // is what Save compares with.
        rig.clock.set(kToday, now);
        const auto result = rig.model.Save(date, hour, minute);
        if (stored.isEmpty()) {
            QCOMPARE(result, AlarmEditorModel::SaveResult::NotFuture);
            QVERIFY(rig.table.LiveSlots().isEmpty());
            QCOMPARE(rig.store(), QByteArray());
            QVERIFY(rig.log.calls.isEmpty()); // MM is not touched
        } else {
            QCOMPARE(result, AlarmEditorModel::SaveResult::Stored);
            // A new alarm takes the slot after topSlot(), so the first one saved into an empty
            // table lands in slot 1 and slot 0 stays unused.
            QCOMPARE(rig.table.LiveSlots(), QList<int>{1});
            QCOMPARE(rig.store(), Line(stored, ""));
        }
    }

    // 2:00 to 3:00 is skipped when New York's clocks go forward on 8 March 2026: an alarm
    // for 2:30 that night lies in the future and sounds at 3:30.
    void wallTimeTheClocksSkipIsAFutureMoment()
    {
        Rig rig;
        rig.clock.set(QDate(2026, 3, 7), QTime(9, 0));
        QCOMPARE(rig.model.Save(QDate(2026, 3, 8), 2, 30), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.store(), Line("Mar 08, 2026 2:30", ""));
        // One minute after the 3:30 at which the alarm sounds, the same wall time is in the past.
        // The store line above still says 2:30, since the time is written as chosen, not as
        // shifted.
        rig.clock.set(QDate(2026, 3, 8), QTime(3, 31));
        QCOMPARE(rig.model.Save(QDate(2026, 3, 8), 2, 30), AlarmEditorModel::SaveResult::NotFuture);
        QCOMPARE(rig.table.LiveSlots(), QList<int>{1});
    }

    void rowsKeepCreationOrderAndTwinsAreBothKept()
    {
        Rig rig(Line("Jan 09, 2001 7:00", ""));
        QCOMPARE(rig.model.Save(kTomorrow, 8, 0), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.model.Save(kTomorrow, 8, 0), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.model.Save(kToday, 10, 0), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.model.FillAlarmList(),
                 (QStringList{"Jan 09, 2001 7:00", "Jan 06, 2001 8:00", "Jan 06, 2001 8:00",
                              "Jan 05, 2001 10:00"}));
        // The loaded alarm is in slot 0 and the three saved ones are in 2, 3 and 4, so a row
        // number is not a slot number. Row 1 maps to slot 2, and rows -1 and 4 lie outside the
        // four rows and give no slot.
        QCOMPARE(rig.model.rowSlot(), (QList<int>{0, 2, 3, 4}));
        QCOMPARE(rig.model.SlotOfRow(1), 2);
        QCOMPARE(rig.model.SlotOfRow(4), std::nullopt);
        QCOMPARE(rig.model.SlotOfRow(-1), std::nullopt);
        // The argument is a slot, not a row. It removes the first of the two equal alarms; the
        // second keeps slot 3 and moves up to row 1, so any row-to-slot mapping read before a
        // delete is stale.
        QVERIFY(rig.model.DeleteAlarm(2));
        QCOMPARE(rig.model.FillAlarmList(),
                 (QStringList{"Jan 09, 2001 7:00", "Jan 06, 2001 8:00", "Jan 05, 2001 10:00"}));
        QCOMPARE(rig.model.rowSlot(), (QList<int>{0, 3, 4}));
        QCOMPARE(rig.store(), Line("Jan 09, 2001 7:00", "") + Line("Jan 06, 2001 8:00", "") +
                                  Line("Jan 05, 2001 10:00", ""));
    }

    void recordingForTheSlotTheNewAlarmTakes()
    {
        Rig rig(ThreeAlarms());
        QCOMPARE(rig.table.topSlot(), 3);
        rig.voice.RecordNewMessage();
        const QString rec4 = rig.dir.file("rec4.wav");
        // The file is set between closing and opening the device, and it already carries the name
        // for slot 4 although no alarm is there yet. Save must then use that same slot, or the
        // message would belong to another alarm.
        QCOMPARE(rig.log.calls,
                 (QStringList{"MM.EnablePanel(1)", "MM.CloseDevice", "MM.SetPanelMode(1)",
                              "MM.SetFile(" + rec4 + ")", "MM.RefreshDevice", "MM.OpenDevice",
                              "MM.RefreshDevice"}));
        rig.mm.record(kRecording);
        rig.log.clear();
        QCOMPARE(rig.model.Save(kTomorrow, 7, 30), AlarmEditorModel::SaveResult::Stored);
        // The take is saved while the panel still has its file; only then is the device closed and
        // the file name cleared, so a later alarm cannot pick up this recording.
        QCOMPARE(rig.log.calls, (QStringList{"MM.SaveDevice", "MM.CloseDevice", "MM.SetFile()"}));
        QCOMPARE(rig.table.slot(4).voicePath, rec4);
        QCOMPARE(Read(rec4), kRecording);
        QCOMPARE(rig.store(), ThreeAlarms() + Line("Jan 06, 2001 7:30", rec4));
        QVERIFY(rig.mm.enabled); // Save leaves the switches on
        QVERIFY(!rig.mm.open);
    }

    void cancelledRecordingLeavesNoMessage()
    {
        Rig rig(ThreeAlarms());
        rig.voice.RecordNewMessage();
        rig.mm.record(kRecording);
        rig.log.clear();
        rig.voice.CancelNewMessage();
        // There is no SaveDevice here, so the take is dropped. Unlike Save, cancelling also
        // switches the panel off.
        QCOMPARE(rig.log.calls,
                 (QStringList{"MM.CloseDevice", "MM.EnablePanel(0)", "MM.SetFile()"}));
        QCOMPARE(rig.model.Save(kTomorrow, 7, 30), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.table.slot(4).voicePath, QString());
        QVERIFY(!QFile::exists(rig.dir.file("rec4.wav")));
        // Spelled out instead of built with Line(), which pins the format itself: two quoted
        // fields, an empty second one for no message, and a CRLF ending.
        QVERIFY(rig.store().endsWith("\"Jan 06, 2001 7:30\",\"\"\r\n"));
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.wav"}), QStringList());
    }

    void refusedSaveKeepsTheRecordingForTheNextSave()
    {
        Rig rig(ThreeAlarms());
        rig.voice.RecordNewMessage();
        rig.mm.record(kRecording);
        rig.log.clear();
        QCOMPARE(rig.model.Save(kToday, 8, 0), AlarmEditorModel::SaveResult::NotFuture);
        // The time is checked before the panel is touched. The device therefore stays open with
        // the take unsaved, and the corrected Save below can still write it to rec4.wav.
        QVERIFY(rig.log.calls.isEmpty());
        QVERIFY(rig.mm.open);
        QVERIFY(!QFile::exists(rig.dir.file("rec4.wav")));
        QCOMPARE(rig.store(), ThreeAlarms());
        QCOMPARE(rig.model.Save(kToday, 10, 0), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.table.slot(4).voicePath, rig.dir.file("rec4.wav"));
        QCOMPARE(Read(rig.dir.file("rec4.wav")), kRecording);
    }

    void saveWithoutRecordingHasNoMessage()
    {
        Rig rig(ThreeAlarms());
        QCOMPARE(rig.model.Save(kTomorrow, 7, 30), AlarmEditorModel::SaveResult::Stored);
        QCOMPARE(rig.table.slot(4).voicePath, QString());
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.wav"}), QStringList());
    }

    void showSlotMessage()
    {
        Rig rig;
        const QString rec0 = rig.dir.file("rec0.wav");
        rig.load(Line("Jan 07, 2001 7:00", rec0) + Line("Jan 08, 2001 7:00", ""), {rec0});
        QVERIFY(rig.voice.ShowSlotMessage(0));
        QCOMPARE(rig.log.calls,
                 (QStringList{"MM2.CloseDevice", "MM2.SetFile(" + rec0 + ")", "MM2.CloseDevice",
                              "MM2.OpenDevice", "MM2.RefreshDevice"}));
        rig.log.clear();
        // An alarm without a message returns false, yet MM2 is still closed and its file cleared,
        // so the message shown before cannot be played as if it belonged to this alarm.
        QVERIFY(!rig.voice.ShowSlotMessage(1));
        QCOMPARE(rig.log.calls, (QStringList{"MM2.CloseDevice", "MM2.SetFile()"}));
    }

    void recordAndSaveVoiceOnAnAlarmWithoutMessage()
    {
        Rig rig(ThreeAlarms());
        rig.voice.RecordSlotVoice(1);
        const QString rec1 = rig.dir.file("rec1.wav");
        // The same calls as for showing a message, but the file does not exist yet. The alarm's
        // voicePath is set only by SaveSlotVoice.
        QCOMPARE(rig.log.calls,
                 (QStringList{"MM2.CloseDevice", "MM2.SetFile(" + rec1 + ")", "MM2.CloseDevice",
                              "MM2.OpenDevice", "MM2.RefreshDevice"}));
        rig.mm2.record(kRecording);
        rig.log.clear();
        QCOMPARE(rig.voice.SaveSlotVoice(1), VoiceMessages::VoiceSave::Saved);
        QCOMPARE(rig.log.calls,
                 (QStringList{"MM2.SaveDevice", "MM2.CloseDevice", "MM2.SetFile()"}));
        QCOMPARE(rig.table.slot(1).voicePath, rec1);
        QCOMPARE(Read(rec1), kRecording);
        QCOMPARE(rig.store(), Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", rec1) +
                                  Line("Jan 09, 2001 7:00", ""));
    }

    void saveVoiceAgainKeepsTheMessage()
    {
        // After Save voice MM2 has no file; pressing it once more must not cut the alarm
        // off from its message.
        Rig rig(ThreeAlarms());
        rig.voice.RecordSlotVoice(2);
        rig.mm2.record(kRecording);
        QCOMPARE(rig.voice.SaveSlotVoice(2), VoiceMessages::VoiceSave::Saved);
        QCOMPARE(rig.voice.SaveSlotVoice(2), VoiceMessages::VoiceSave::Saved);
        QCOMPARE(rig.table.slot(2).voicePath, rig.dir.file("rec2.wav"));
        QVERIFY(rig.store().endsWith("rec2.wav\"\r\n"));
    }

    void deleteVoiceKeepsTheAlarm()
    {
        Rig rig;
        const QString rec1 = rig.dir.file("rec1.wav");
        rig.load(Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", rec1), {rec1});
        rig.voice.ShowSlotMessage(1);
        rig.log.clear();
        QVERIFY(rig.voice.DeleteSlotVoice(1));
        // MM2 had this message open, so it is closed before the test finds the file gone. Only the
        // voice path is emptied; the alarm keeps its slot and its line in the store.
        QCOMPARE(rig.log.calls, QStringList{"MM2.CloseDevice"});
        QCOMPARE(rig.mm2.GetFile(), rec1); // the panel's file name is not changed
        QVERIFY(!QFile::exists(rec1));
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{0, 1}));
        QCOMPARE(rig.store(), Line("Jan 07, 2001 7:00", "") + "\"Jan 08, 2001 7:00\",\"\"\r\n");
        // Without a message there is nothing for the panel to let go of.
        rig.log.clear();
        // Deleting a message that is not there counts as success.
        QVERIFY(rig.voice.DeleteSlotVoice(0));
        QVERIFY(rig.log.calls.isEmpty());
    }

    void deleteAlarmLetsGoOfItsMessageFirst()
    {
        Rig rig;
        const QString rec0 = rig.dir.file("rec0.wav");
        rig.load(Line("Jan 07, 2001 7:00", rec0) + Line("Jan 08, 2001 7:00", ""), {rec0});
        rig.voice.ShowSlotMessage(0);
        rig.log.clear();
        QVERIFY(rig.model.DeleteAlarm(0));
        QCOMPARE(rig.log.calls, (QStringList{"MM2.CloseDevice", "MM2.SetFile()"}));
        QVERIFY(!QFile::exists(rec0));
        QCOMPARE(rig.store(), Line("Jan 08, 2001 7:00", ""));
        rig.log.clear();
        // The remaining alarm is still addressed as slot 1 after slot 0 is gone, since slots are
        // not renumbered. Having no message, it is deleted without a call to MM2.
        QVERIFY(rig.model.DeleteAlarm(1));
        QVERIFY(rig.log.calls.isEmpty());
        QCOMPARE(rig.store(), QByteArray());
    }

    void failedWritesAreReportedAndTheTableKeepsTheChange()
    {
        Rig rig(ThreeAlarms());
        // A folder named like the store file makes each later write of it fail, whatever rights
        // the user running the tests has.
        QVERIFY(QFile::remove(rig.dir.file("alarms")));
        QVERIFY(QDir(rig.dir.path()).mkdir("alarms"));
        QCOMPARE(rig.model.Save(kTomorrow, 7, 30), AlarmEditorModel::SaveResult::NotWritten);
        // The result reports the failed write, but the new alarm in slot 4 is not rolled back.
        // From here on the table and the disk differ, and the following steps build on the table's
        // state.
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{0, 1, 2, 4}));
        QVERIFY(!rig.model.DeleteAlarm(0));
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{1, 2, 4}));
        rig.voice.RecordSlotVoice(1);
        rig.mm2.record(kRecording);
        // The message file itself can be written here, only the store cannot, so the result is
        // StoreNotWritten and the slot still gets its path. MessageNotWritten is the opposite
        // case, tested below.
        QCOMPARE(rig.voice.SaveSlotVoice(1), VoiceMessages::VoiceSave::StoreNotWritten);
        QCOMPARE(rig.table.slot(1).voicePath, rig.dir.file("rec1.wav"));
        QVERIFY(!rig.voice.DeleteSlotVoice(1));
        QCOMPARE(rig.table.slot(1).voicePath, QString());
    }

    // A recording that cannot be written (a folder in the way of its file) is told, and
    // costs neither the alarm nor the message it had.
    void recordingsThatCannotBeWrittenAreReported()
    {
        Rig rig;
        const QString rec1 = rig.dir.file("rec1.wav");
        rig.load(Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", rec1), {rec1});
        const QByteArray before = rig.store();

        // Record voice on the alarm that has a message: the new take cannot replace it.
        QVERIFY(QFile::remove(rec1));
        QVERIFY(QDir(rig.dir.path()).mkdir("rec1.wav"));
        rig.voice.RecordSlotVoice(1);
        rig.mm2.record(kRecording);
        QCOMPARE(rig.voice.SaveSlotVoice(1), VoiceMessages::VoiceSave::MessageNotWritten);
        // On failure the slot keeps the path it had and the store stays byte for byte the same.
        // Setting the path before the save had succeeded would break the second case below, where
        // slot 0 must stay empty.
        QCOMPARE(rig.table.slot(1).voicePath, rec1);
        QCOMPARE(rig.store(), before);
        // Record voice on the alarm without one: it stays without.
        QVERIFY(QDir(rig.dir.path()).mkdir("rec0.wav"));
        rig.voice.RecordSlotVoice(0);
        rig.mm2.record(kRecording);
        QCOMPARE(rig.voice.SaveSlotVoice(0), VoiceMessages::VoiceSave::MessageNotWritten);
        QCOMPARE(rig.table.slot(0).voicePath, QString());
        QCOMPARE(rig.store(), before);

        // A new alarm whose message cannot be written is stored without it.
        QVERIFY(QDir().mkdir(rig.table.VoiceFileFor(rig.table.topSlot() + 1)));
        rig.voice.RecordNewMessage();
        rig.mm.record(kRecording);
        QCOMPARE(rig.model.Save(kTomorrow, 7, 30),
                 AlarmEditorModel::SaveResult::StoredWithoutMessage);
        QCOMPARE(rig.table.slot(rig.table.topSlot()).voicePath, QString());
        QCOMPARE(rig.store(), before + Line("Jan 06, 2001 7:30", ""));
    }
};

// The guiless main creates no GUI application, so these tests need no display. The moc include
// after it is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestVoiceMessages)
#include "tst_voicemessages.moc"
