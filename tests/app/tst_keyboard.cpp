// Everything the clock does can be done from the keyboard: the real windows, driven by
// key presses only (a right click is the one mouse path, for the same menu).
#include "alarmeditor.h"
#include "alarmwatcher.h"
#include "helpwindow.h"
#include "modalwatch.h"
#include "phraselistdialog.h"
#include "recordingengines.h"
#include "shapedform.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

// The clock's starting time in the tests that build a clock. At 9:00:45 a step of 20 seconds
// reaches 9:01:05, which is just past an alarm set for 9:01, and a time told without a step is
// "9:00".
const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

// A shown clock with its recording engines and its own scratch folder. The form keeps using the
// engines and the folder, so it must go first. Members are destroyed in reverse order and before
// the base class, so form must stay declared after dir, and the engines must stay in the base.
struct Window : RecordingEngines
{
    ScratchProgramDir dir;
    std::unique_ptr<ShapedForm> form;

    Window() : RecordingEngines(kNow)
    {
        // Written before the form is built, so the folder already holds the help file whenever the
        // form looks for it.
        Write(dir.file(QStringLiteral("Horvik.hlp")), "<html><body><h1>Help</h1></body></html>");
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        form->show();
        form->activateWindow();
    }
    // Finds a control by object name at any depth. T defaults to QWidget, so a test that only
    // needs focus or keys need not know the control's class. The result is null when no descendant
    // has both the name and the type.
    template <typename T = QWidget> T* child(const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }
};

// Where a key press to the window goes: its focused control, as on a real keyboard. The
// window's own record, so a window that the platform has not made active yet still gets
// the key rather than the window behind it.
QWidget* Focused(QWidget* window)
{
    // Null when no control in the window has been given the focus; the key then goes to the window
    // itself.
    QWidget* w = window->focusWidget();
    return w ? w : window;
}

// The texts in menu order with separators left out, so a position in this list can differ from the
// index in menu->actions().
QStringList ActionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

} // namespace

// Qt Test finds the private slots by name, and a slot with a matching "_data" slot runs once for
// each row that one adds. Each run builds its own windows and folder, so no test depends on what
// an earlier one left behind.
class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    // Sets the default locale for the whole run, before any window exists, so text formatted with
    // it does not vary with the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void tabVisitsHelpNoteTimeAndCloseLast()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.child("Command2")->setFocus();
        QStringList visited{Focused(w.form.get())->objectName()};
        // Each Tab goes to whichever control has the focus by then, so the key follows the focus
        // along the chain. Three presses after the recorded start give the four names compared
        // below.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(Focused(w.form.get()), Qt::Key_Tab);
            visited << Focused(w.form.get())->objectName();
        }
        QCOMPARE(visited, (QStringList{"Command2", "btnAlarm", "Label1", "Command1"}));
    }

    // The focus changes what the control shows, over a frame's worth of pixels.
    void focusIsVisible_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("?") << QStringLiteral("Command2");
        QTest::newRow("X") << QStringLiteral("Command1");
        QTest::newRow("note") << QStringLiteral("btnAlarm");
        QTest::newRow("time") << QStringLiteral("Label1");
    }
    void focusIsVisible()
    {
        QFETCH(QString, name);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QWidget* control = w.form->findChild<QWidget*>(name);
        w.child("Command2")->setFocus();
        // The first picture needs the control without the focus. Command2 has just been given it,
        // so for that row the focus moves on to Command1.
        if (name == QLatin1String("Command2"))
            w.child("Command1")->setFocus();
        QTRY_VERIFY(!control->hasFocus());
        const QImage without = control->grab().toImage();
        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        const QImage with = control->grab().toImage();
        // The loop below reads both pictures at the same coordinates, so they must be equal in
        // size.
        QCOMPARE(with.size(), without.size());
        // Each differing pixel adds one. A control of 40 by 20 pixels, for example, needs at least
        // 60 changed pixels to pass.
        int changed = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                changed += with.pixel(x, y) != without.pixel(x, y);
        // At least the length of the control's outline.
        QVERIFY2(changed >= with.width() + with.height(), qPrintable(QString::number(changed)));
    }

    void enterOnTheTimeOpensTheOptions_data()
    {
        QTest::addColumn<int>("key");
        // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter,
        // so a control that handles just one of them fails a row here.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void enterOnTheTimeOpensTheOptions()
    {
        QFETCH(int, key);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.child("Label1")->setFocus();
        QString opened;
        // The watch has to exist before the key press. The dialog opens while that press is being
        // handled, and this callback is what looks at it and closes it.
        ModalWatch watch([&](QWidget* modal) {
            opened = modal->objectName();
            // Escape closes it again, from the keyboard too.
            QTest::keyClick(Focused(modal), Qt::Key_Escape);
        });
        QTest::keyClick(Focused(w.form.get()), Qt::Key(key));
        QVERIFY(watch.seen);
        QCOMPARE(opened, QStringLiteral("Form2"));
        // The form may let go of its dialog a little after the dialog closes, so this is polled.
        QTRY_VERIFY(!w.form->form2());
    }

    void menuOpens_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu key") << QStringLiteral("menu");
        QTest::newRow("Shift+F10") << QStringLiteral("shiftF10");
        QTest::newRow("right click") << QStringLiteral("right");
    }
    void menuOpens()
    {
        QFETCH(QString, how);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.child("Label1")->setFocus();
        QMenu* menu = w.form->menu();
        QVERIFY(!menu->isVisible());
        if (how == QLatin1String("menu"))
            QTest::keyClick(Focused(w.form.get()), Qt::Key_Menu);
        else if (how == QLatin1String("shiftF10"))
            QTest::keyClick(Focused(w.form.get()), Qt::Key_F10, Qt::ShiftModifier);
        else
            // Through the window system, which turns a right click into a menu request.
            QTest::mouseClick(w.form->windowHandle(), Qt::RightButton, {}, QPoint(143, 150));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(ActionTexts(menu),
                 (QStringList{"Tell the time", "Alarms…", "Options…", "Recognition options…",
                              "Stop the alarm", "Snooze 10 minutes", "Help", "Quit"}));
        // Nothing sounds: nothing to stop or snooze.
        QVERIFY(!menu->actions().at(4)->isEnabled());
        // These indexes count separators too, unlike ActionTexts, so an entry or separator added
        // above shifts them.
        QVERIFY(!menu->actions().at(5)->isEnabled());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        // The menu has to use up the Escape itself; the clock behind it stays open.
        QVERIFY(w.form->isVisible());
    }

    // A sounding alarm: Escape on the clock stops it, whichever control has the focus;
    // "Snooze 10 minutes" in the menu sets it again ten minutes on. The window keeps its
    // time meanwhile.
    void soundingAlarmStopsOrSnoozesFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("how");
        // The whole content expected in the alarms file afterwards. A stopped alarm leaves it
        // empty; a snoozed one leaves a single line, 9:01 plus ten minutes giving 9:11.
        QTest::addColumn<QByteArray>("storeAfter");
        QTest::newRow("Escape") << "escape" << QByteArray();
        QTest::newRow("menu: Snooze 10 minutes")
            << "snooze" << Line(QStringLiteral("Jan 05, 2001 9:11"), QString());
    }
    void soundingAlarmStopsOrSnoozesFromTheKeyboard()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, storeAfter);
        // Built by hand rather than with Window, because the alarms file must be in the folder
        // before the form is constructed.
        ScratchProgramDir dir;
        RecordingEngines engines(kNow);
        Write(dir.file(QStringLiteral("alarms")), Line(QStringLiteral("Jan 05, 2001 9:01"), {}));
        // Set before the alarm fires, since the test needs the sound to be still playing when the
        // key arrives.
        engines.mmc1.deferEnds = true;
        ShapedForm form(&engines.dss, &engines.dsr, &engines.mmc1, &engines.clock, dir.path());
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // 9:00:45 plus 20 seconds is 9:01:05, so the 9:01 alarm is due. Calling the tick directly
        // makes it sound without waiting for a real timer.
        engines.clock.set(kNow.addSecs(20));
        form.Timer2Tick();
        QVERIFY(form.alarmWatcher()->sounding());
        QVERIFY(engines.mmc1.isPlaying());
        // This tick brings the time label up to date, which shows that the display still moves on
        // while the alarm sounds.
        form.Timer3Tick();
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("09:01"));
        form.findChild<QWidget*>(QStringLiteral("Command2"))->setFocus();
        if (how == QLatin1String("escape")) {
            QTest::keyClick(Focused(&form), Qt::Key_Escape);
        } else {
            QTest::keyClick(Focused(&form), Qt::Key_Menu);
            QTRY_VERIFY(form.menu()->isVisible());
            QAction* snooze = form.menu()->findChild<QAction*>(QStringLiteral("snoozeAction"));
            QVERIFY(snooze && snooze->isEnabled());
            // Steps down until the wanted entry is highlighted, so the test does not rely on its
            // position. The enabled check comes first because the loop ends only when snooze
            // becomes the active action.
            while (form.menu()->activeAction() != snooze)
                QTest::keyClick(form.menu(), Qt::Key_Down);
            QTest::keyClick(form.menu(), Qt::Key_Return);
        }
        QTRY_VERIFY(!form.alarmWatcher()->sounding());
        QVERIFY(!engines.mmc1.isPlaying());
        QCOMPARE(Read(dir.file(QStringLiteral("alarms"))), storeAfter);
    }

    // Each command of the menu, chosen with the arrow keys and Enter.
    void menuCommands_data()
    {
        // Presses of Down from a freshly opened menu, where the first press highlights the first
        // entry. With no alarm sounding, the stop and snooze entries are disabled and passed over,
        // so Help takes 5 presses and Quit 6, though they stand seventh and eighth.
        QTest::addColumn<int>("downs");
        // Object name of the dialog the command should open; empty where none is checked.
        QTest::addColumn<QString>("modal");
        // Engine call the command should record; empty where none is checked.
        QTest::addColumn<QString>("logged");
        QTest::newRow("Tell the time") << 1 << QString() << "DSS.SayText(the time is 9:00)";
        QTest::newRow("Alarms") << 2 << "frmAlarm" << QString();
        QTest::newRow("Options") << 3 << "Form2" << QString();
        QTest::newRow("Recognition options")
            << 4 << QString() << "DSR.ShowRecognitionOptions(Recognition options)";
        QTest::newRow("Help") << 5 << QString() << QString();
        QTest::newRow("Quit") << 6 << QString() << QString();
    }
    void menuCommands()
    {
        QFETCH(int, downs);
        QFETCH(QString, modal);
        QFETCH(QString, logged);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.child("Command2")->setFocus();
        QTest::keyClick(Focused(w.form.get()), Qt::Key_Menu);
        QMenu* menu = w.form->menu();
        QTRY_VERIFY(menu->isVisible());
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QString seen;
        ModalWatch watch([&](QWidget* dialog) {
            seen = dialog->objectName();
            QTest::keyClick(Focused(dialog), Qt::Key_Escape);
        });
        // Drops the calls recorded while the window started and the menu opened, so a match below
        // must come from the chosen command.
        w.log.calls.clear();
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        if (!modal.isEmpty()) {
            // The command may open its dialog after the key press has returned, so both the name
            // and the closing are waited for.
            QTRY_COMPARE(seen, modal);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        if (!logged.isEmpty())
            QTRY_VERIFY2(w.log.calls.contains(logged), qPrintable(w.log.calls.join('\n')));
        // Help and Quit have neither a dialog nor a logged call to check, so their effect is
        // tested by row name: a visible help window, or a clock that is no longer visible.
        const QString row = QTest::currentDataTag();
        if (row == QLatin1String("Help")) {
            QTRY_VERIFY(w.form->helpWindow() && w.form->helpWindow()->isVisible());
        }
        QCOMPARE(w.form->isVisible(), row != QLatin1String("Quit"));
    }

    void escapeClosesTheHelp()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.child("Command2")->setFocus();
        // Space presses the focused Command2, which opens the help before the key press returns.
        QTest::keyClick(Focused(w.form.get()), Qt::Key_Space);
        HelpWindow* help = w.form->helpWindow();
        QVERIFY(help && help->isVisible());
        // The help comes to the front with the focus, so the key reaches it.
        QTRY_COMPARE(QApplication::activeWindow(), help);
        QTest::keyClick(Focused(help), Qt::Key_Escape);
        QTRY_VERIFY(!help->isVisible());
        QVERIFY(w.form->isVisible());
    }

    // In the editor, Enter presses the focused button as Space does.
    void enterPressesTheEditorsButtons()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        // Stays at -1 if the callback never gets as far as saving, so the comparison with 1 fails
        // then as well.
        int liveAfterSave = -1;
        bool closedByOk = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* editor = qobject_cast<frmAlarm*>(modal);
            QVERIFY(editor);
            // The day after kNow, so whatever time the lists hold lies ahead of the clock.
            editor->findChild<QDateEdit*>("DTPicker1")->setDate(kNow.date().addDays(1));
            auto* save = editor->findChild<QPushButton*>("btnSave");
            save->setFocus();
            QTest::keyClick(save, Qt::Key_Return);
            // Counted while the editor is still open, which ties the new alarm to Enter on btnSave
            // and not to the closing button pressed next.
            liveAfterSave = int(w.form->alarmTable().LiveSlots().size());
            auto* ok = editor->findChild<QPushButton*>("axButton2");
            ok->setFocus();
            QTest::keyClick(ok, Qt::Key_Return);
            closedByOk = !editor->isVisible();
        });
        w.child("btnAlarm")->setFocus();
        QTest::keyClick(Focused(w.form.get()), Qt::Key_Space);
        QVERIFY(watch.seen);
        QCOMPARE(liveAfterSave, 1);
        QVERIFY(closedByOk);
    }

    // Enter in the time lists is the default button: Save.
    void enterInTheTimeListsSaves()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        int live = -1;
        ModalWatch watch([&](QWidget* modal) {
            modal->findChild<QDateEdit*>("DTPicker1")->setDate(kNow.date().addDays(2));
            auto* minutes = modal->findChild<QComboBox*>("Combo2");
            minutes->setFocus();
            QTest::keyClick(minutes, Qt::Key_Return);
            live = int(w.form->alarmTable().LiveSlots().size());
            // Saving leaves the editor open, so Escape has to end it before btnAlarmClick can
            // return.
            QTest::keyClick(Focused(modal), Qt::Key_Escape);
        });
        w.form->btnAlarmClick();
        QVERIFY(watch.seen);
        QCOMPARE(live, 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Enter on an option of the options dialog is "Save and Close".
    void enterInTheOptionsSaves()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QString told;
        ModalWatch watch([&](QWidget* modal) {
            auto* option = modal->findChild<QRadioButton*>("Option2");
            option->setFocus();
            // Space selects the option without leaving the dialog; the Return further down is what
            // saves.
            QTest::keyClick(option, Qt::Key_Space);
            // Nested because the message box opens while Return is still being handled in the
            // dialog. The inner watch must therefore be in place before that key, and it closes
            // the box with a second Return.
            ModalWatch box([&](QWidget* b) {
                told = qobject_cast<QMessageBox*>(b) ? qobject_cast<QMessageBox*>(b)->text()
                                                     : QString();
                QTest::keyClick(Focused(b), Qt::Key_Return);
            });
            QTest::keyClick(option, Qt::Key_Return);
        });
        w.form->Label1DblClick();
        QVERIFY(watch.seen);
        QCOMPARE(told, QStringLiteral("Changes will take effect when you restart Horvik"));
        // Shows that the choice reached the file: Option2 is stored as the female voice.
        QVERIFY(Read(w.dir.file(QStringLiteral("horvik.ini"))).contains("\"voice\",\"female\""));
    }

    void escapeClosesThePhraseList()
    {
        // The phrase list needs just a parent window, so a plain widget stands in for the clock.
        QWidget owner;
        owner.show();
        bool shown = false;
        ModalWatch watch([&](QWidget* modal) {
            // Any other dialog leaves this false, so closing the wrong one does not pass.
            shown = modal->objectName() == QLatin1String("frmSay");
            QTest::keyClick(Focused(modal), Qt::Key_Escape);
        });
        PhraseListDialog::ShowPhrases(&owner, {QStringLiteral("help")});
        QVERIFY(watch.seen);
        QVERIFY(shown);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// Supplies a main that creates the QApplication these widgets need. The include after it brings in
// the moc output, required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
