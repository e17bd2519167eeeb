/*
 * Runs the main window itself against fakes and checks what it says, plays, stores and shows. A
 * test builds a Window, then opens the form on a store with one missed alarm and one still to
 * come. Phrases go in through the fake recognizer's hear, time through tick. Recognizer,
 * synthesizer and wave device write to one CallLog, so the order of calls across them can be
 * compared.
 */
#include "calllog.h"
#include "fakeclock.h"
#include "helpwindow.h"
#include "modalwatch.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>

#include <ctime>
#include <memory>

// The voice commands and the missed-alarm time-out as the main window runs them:
// PhraseHeard reaches the phrase handler, Timer1's tick the time-out.
namespace {
// Members are destroyed in reverse order: form, declared last, goes before the fakes it was given
// pointers to, and those go before log.
struct Window
{
    ScratchProgramDir dir{{"Horvik.hlp"}};
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    // The question is asked at 9:00:45; an alarm for 9:01 is still to come then.
    FakeClock clock{QDateTime(QDate(2001, 1, 5), QTime(9, 0, 45))};
    std::unique_ptr<ShapedForm> form;

    QString file(const QString& name) const { return dir.file(name); }
    QByteArray later() const { return Line("Jan 05, 2001 9:01", file("rec1.wav")); }

    // Yesterday's alarm with a message is missed; 9:01 and its message are to come.
    ShapedForm& openWithMissedAlarm()
    {
        // The files must be in place before the form is built, because building it already asks
        // about the missed alarm and loads miss.grm.
        Write(file("rec0.wav"), "RIFF yesterday");
        Write(file("rec1.wav"), "RIFF soon");
        Write(file("alarms"), Line("Jan 04, 2001 8:15", file("rec0.wav")) + later());
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        return *form;
    }
    void tick(int times)
    {
        // The clock moves before each tick, so the tick sees the new second: ten ticks from
        // 9:00:45 end at 9:00:55.
        for (int i = 0; i < times; ++i) {
            clock.advanceSecs(1);
            form->Timer1Tick();
        }
    }
    QStringList restoreStartGrammar() const
    {
        return {"DSR.StopListening", "DSR.LoadGrammarFile(" + file("start.grm") + ")",
                "DSR.StartListening"};
    }
};
} // namespace

class TestMainWindowVoice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Comes before the first Window, so that its local times are all read in one zone.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void answerThenTimeOut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes") << "yes";
        QTest::newRow("no") << "no";
        QTest::newRow("none") << "";
    }

    // An answer neither closes the question nor restarts the count: 10 ticks, the answer, then 29
    // and 1 more make the 40 that close it.
    void answerThenTimeOut()
    {
        QFETCH(QString, answer);
        Window w;
        ShapedForm& form = w.openWithMissedAlarm();
        QCOMPARE(w.dsr.grammar, w.file("miss.grm"));
        QVERIFY(form.missedConversation().open());
        w.tick(10);
        w.log.clear();

        if (!answer.isEmpty()) {
            QVERIFY(w.dsr.hear(answer, QStringLiteral("miss")));
            QCOMPARE(w.mmc1.played,
                     answer == "yes" ? QStringList{w.file("rec0.wav")} : QStringList{});
            // Only the last three calls are compared, because "yes" logs speech and playback
            // before them.
            QCOMPARE(w.log.calls.mid(w.log.calls.size() - 3), w.restoreStartGrammar());
            QCOMPARE(Read(w.file("alarms")), w.later());
        }
        w.log.clear();
        const QStringList spoken = w.dss.spoken;
        // These are ticks 11 to 39. The alarm of 9:01 falls due on the 15th, yet nothing may be
        // logged while the question is open.
        w.tick(29);
        QVERIFY(form.missedConversation().open());
        QCOMPARE(w.log.calls, QStringList{});
        w.tick(1); // the 40th: 9:01:25, the alarm of 9:01 has fallen due meanwhile

        QVERIFY(!form.missedConversation().open());
        QCOMPARE(w.log.calls, w.restoreStartGrammar());
        QCOMPARE(w.dss.spoken, spoken);
        // In the row without an answer it is the time-out that discards the missed alarm and its
        // recording.
        QVERIFY(!QFile::exists(w.file("rec0.wav")));
        QVERIFY(QFile::exists(w.file("rec1.wav")));
        QCOMPARE(Read(w.file("alarms")), w.later());
        // Slots do not move up: slot 0 is empty now, and the alarm of 9:01 is still in slot 1.
        QCOMPARE(form.alarmTable().topSlot(), 2);
    }

    void tellsTheTime()
    {
        Window w;
        w.openWithMissedAlarm();
        QVERIFY(w.dsr.hear(QStringLiteral("what time is it"), QStringLiteral("what time is it")));
        QCOMPARE(w.dss.spoken.last(), QStringLiteral("the time is 9:00"));
    }

    void phraseListIsModalOverTheMainWindow()
    {
        Window w;
        ShapedForm& form = w.openWithMissedAlarm();
        QWidget* parent = nullptr;
        QStringList items;
        // Parent and items are copied out while the dialog is up, since the callback closes it and
        // the checks run afterwards.
        ModalWatch watch([&](QWidget* modal) {
            parent = modal->parentWidget();
            if (auto* list = modal->findChild<QListWidget*>(QStringLiteral("List1")))
                for (int i = 0; i < list->count(); ++i)
                    items.append(list->item(i)->text());
            modal->close();
        });
        QVERIFY(w.dsr.hear(QStringLiteral("what can I say"), QStringLiteral("miss")));
        QVERIFY(watch.seen);
        QCOMPARE(parent, &form);
        QCOMPARE(items, QStringList({"yes", "no"}));
        QVERIFY(form.missedConversation().open());
        QCOMPARE(w.dsr.grammar, w.file("miss.grm"));
    }

    void helpOpensTheHelpWindow()
    {
        Window w;
        QVERIFY(QFile::exists(w.file("Horvik.hlp")));
        ShapedForm& form = w.openWithMissedAlarm();
        // A message box here would mean the help could not be shown.
        ModalWatch watch([](QWidget* modal) { modal->close(); }, 2000);
        QVERIFY(w.dsr.hear(QStringLiteral("help"), QStringLiteral("help")));
        QVERIFY(!watch.seen);
        QVERIFY(form.helpWindow() && form.helpWindow()->isVisible());
    }

    void failedSaveIsTold()
    {
        Window w;
        ShapedForm& form = w.openWithMissedAlarm();
        // The form has loaded its alarms by now, so only the save that follows "no" can fail.
        QVERIFY(QDir(w.dir.path()).removeRecursively());
        QVERIFY(w.dsr.hear(QStringLiteral("no"), QStringLiteral("miss")));
        auto* box = form.findChild<QMessageBox*>(QStringLiteral("storeNotSavedBox"));
        // The box is still visible after hear has returned, so telling the user must not block the
        // phrase handling.
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("Horvik"));
        QVERIFY(!form.alarmTable().isLive(0));
        box->close();
    }
};

// The window needs a full QApplication, which this macro creates.
QTEST_MAIN(TestMainWindowVoice)
#include "tst_mainwindowvoice.moc"
