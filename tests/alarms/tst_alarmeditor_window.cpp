// The alarm editor and the watcher as the main window uses them: btnAlarm opens the editor
// modally, Timer2's ticks sound due alarms while it is open or closed, and closing the
// main window closes the editor.
#include "alarmeditor.h"
#include "calllog.h"
#include "fakeclock.h"
#include "modalwatch.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <memory>

namespace {
const QDate kDay(2001, 1, 5);

// The member order matters: the recorders take the address of log, so log comes before them, and
// form comes last so that it is destroyed first, while everything it points to still exists.
struct Window
{
    ScratchProgramDir dir;
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock{QDateTime(kDay, QTime(9, 0, 0))};
    std::unique_ptr<ShapedForm> form;

    explicit Window(const QByteArray& store)
    {
        // The store has to be on disk before the form is built, because the form already acts on
        // it while starting: an alarm from the day before has its question open as soon as the
        // constructor returns.
        Write(dir.file("alarms"), store);
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        form->show();
    }
    // Looks the editor up afresh each time, so the result is null when there is no editor or it
    // has been deleted.
    frmAlarm* editor() const { return form->findChild<frmAlarm*>("frmAlarm"); }
};

// Copies the texts out, so the result can still be compared after the editor and its list are
// gone.
QStringList Rows(QWidget* editor)
{
    auto* list = editor->findChild<QListWidget*>("List1");
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}
} // namespace

class TestAlarmEditorWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A fixed zone keeps local times the same on every machine; tzset makes the C library take
        // up the new value.
        qputenv("TZ", "Europe/Oslo");
        tzset();
    }

    void alarmButtonOpensTheEditorModally()
    {
        Window w(Line("Jan 05, 2001 9:30", ""));
        // Starts as true, so the later check fails if the callback never got as far as reading the
        // recognizer.
        bool listeningWhileOpen = true;
        QStringList rowsAfterSave;
        ModalWatch watch([&](QWidget* modal) {
            // A failing check in here leaves only the lambda; the failure is recorded and the test
            // function carries on.
            QVERIFY(qobject_cast<frmAlarm*>(modal));
            QCOMPARE(modal->parentWidget(), w.form.get());
            QVERIFY(modal->isModal());
            listeningWhileOpen = w.dsr.listening;
            modal->findChild<QDateEdit*>("DTPicker1")->setDate(kDay.addDays(1));
            modal->findChild<QComboBox*>("Combo1")->setCurrentText("07");
            modal->findChild<QComboBox*>("Combo2")->setCurrentText("45");
            // Jan 5 plus one day with 07 and 45 is saved as "Jan 06, 2001 7:45": the hour loses
            // its leading zero.
            modal->findChild<QPushButton*>("btnSave")->click();
            rowsAfterSave = Rows(modal);
            modal->findChild<QPushButton*>("axButton2")->click();
        });
        QVERIFY(w.dsr.listening);
        QTest::mouseClick(w.form->findChild<QWidget*>("btnAlarm"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QVERIFY(!listeningWhileOpen);
        QCOMPARE(rowsAfterSave, (QStringList{"Jan 05, 2001 9:30", "Jan 06, 2001 7:45"}));
        QVERIFY(w.dsr.listening);
        // Waits, because the closed editor may be deleted only when later events are handled.
        QTRY_VERIFY(!w.editor()); // closed is gone
        QCOMPARE(Read(w.dir.file("alarms")),
                 Line("Jan 05, 2001 9:30", "") + Line("Jan 06, 2001 7:45", ""));
    }

    void timer2SoundsDueAlarmsWithoutMakingAnEditor()
    {
        Window w(Line("Jan 05, 2001 9:30", "") + Line("Jan 05, 2001 9:31", ""));
        QCOMPARE(w.form->Timer2->interval(), 20000);
        QVERIFY(w.form->Timer2->isActive());
        // At 9:30:15 the 9:30 alarm is due and the 9:31 one is not, so one alarm sounds, playing
        // the chime three times, and only its line leaves the store.
        w.clock.set(kDay, QTime(9, 30, 15));
        w.form->Timer2Tick();
        QCOMPARE(w.mmc1.played, QStringList(3, w.dir.file("chimes.wav")));
        QCOMPARE(Read(w.dir.file("alarms")), Line("Jan 05, 2001 9:31", ""));
        QVERIFY(!w.editor());
        QVERIFY(w.dsr.listening);
    }

    void dueAlarmLeavesTheOpenEditorsList()
    {
        Window w(Line("Jan 05, 2001 9:30", "") + Line("Jan 05, 2001 9:45", ""));
        QStringList before, after;
        ModalWatch watch([&](QWidget* modal) {
            before = Rows(modal);
            // Moves the clock and ticks while the modal editor is still open, so the row has to
            // vanish from a list already on show.
            w.clock.set(kDay, QTime(9, 30, 5));
            w.form->Timer2Tick();
            after = Rows(modal);
            CloseModal(modal);
        });
        QTest::mouseClick(w.form->findChild<QWidget*>("btnAlarm"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QCOMPARE(before, (QStringList{"Jan 05, 2001 9:30", "Jan 05, 2001 9:45"}));
        QCOMPARE(after, QStringList{"Jan 05, 2001 9:45"});
        QCOMPARE(w.mmc1.played.size(), 3);
    }

    // The unanswered question's time-out discards the missed alarm while the editor is
    // open: its row goes too, so it cannot be chosen for a message.
    void timedOutQuestionLeavesTheOpenEditorsList()
    {
        // With the clock at Jan 5, 9:00, the Jan 4 alarm is already missed and the 9:45 one is
        // still to come.
        Window w(Line("Jan 04, 2001 8:15", "") + Line("Jan 05, 2001 9:45", ""));
        QVERIFY(w.form->missedConversation().open());
        QStringList before, after;
        ModalWatch watch([&](QWidget* modal) {
            before = Rows(modal);
            // Forty direct ticks are enough for the unanswered question to time out.
            for (int i = 0; i < 40; ++i)
                w.form->Timer1Tick();
            after = Rows(modal);
            CloseModal(modal);
        });
        QTest::mouseClick(w.form->findChild<QWidget*>("btnAlarm"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QCOMPARE(before, (QStringList{"Jan 04, 2001 8:15", "Jan 05, 2001 9:45"}));
        QCOMPARE(after, QStringList{"Jan 05, 2001 9:45"});
        QVERIFY(!w.form->missedConversation().open());
        QCOMPARE(Read(w.dir.file("alarms")), Line("Jan 05, 2001 9:45", ""));
    }

    void closingTheMainWindowClosesTheEditor()
    {
        Window w(Line("Jan 05, 2001 9:30", ""));
        // A QPointer turns null when the editor is deleted, so it can still be tested after the
        // callback has ended.
        QPointer<frmAlarm> seen;
        ModalWatch watch([&](QWidget* modal) {
            seen = qobject_cast<frmAlarm*>(modal);
            seen->findChild<QPushButton*>("axButton3")->click(); // a message being prepared
            // Drops the entries made by starting up and opening the editor, so the log holds only
            // what closing causes. A restart of listening would then show up as an extra DSR
            // entry.
            w.log.clear();
            w.form->close();
        });
        QTest::mouseClick(w.form->findChild<QWidget*>("btnAlarm"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QTRY_VERIFY(!seen);
        // Listening has stopped for good: closing the editor does not start it again.
        QVERIFY(!w.dsr.listening);
        QCOMPARE(w.log.matching("DSR."), QStringList{"DSR.StopListening"});
        QCOMPARE(Read(w.dir.file("alarms")), Line("Jan 05, 2001 9:30", ""));
        // The message that was being prepared must leave no recording behind.
        QVERIFY(!QFile::exists(w.dir.file("rec2.wav")));
    }

    void watcherTellsAFailedStoreWrite()
    {
        Window w(Line("Jan 05, 2001 9:30", "") + Line("Jan 05, 2001 9:45", ""));
        QVERIFY(QFile::remove(w.dir.file("alarms")));
        // A directory with the store's name makes writing the file fail whatever the user's rights
        // are. It is put there only after the form has read the real store.
        QVERIFY(QDir(w.dir.path()).mkdir("alarms"));
        w.clock.set(kDay, QTime(9, 30, 0));
        w.form->Timer2Tick();
        auto* box = w.form->findChild<QMessageBox*>("storeNotSavedBox");
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QString("Horvik"));
        box->button(QMessageBox::Ok)->click();
        // The sounded alarm is gone from this run all the same.
        w.clock.set(kDay, QTime(9, 30, 20));
        w.form->Timer2Tick();
        // The second tick is still within 9:30, so an alarm kept in memory would sound again and
        // make six plays instead of three.
        QCOMPARE(w.mmc1.played.size(), 3);
    }
};

QTEST_MAIN(TestAlarmEditorWindow)
#include "tst_alarmeditor_window.moc"
