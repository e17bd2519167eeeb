/*
 * Drives the alarm editor through its widgets, found by object name, and checks what the user sees
 * and what reaches the alarm store and the recorders. A Rig holds a scratch folder with an alarms
 * file, the table loaded from it, a clock set by hand, and a recognizer and two recorders that
 * write their calls to one shared log, so that their order can be compared. A BoxAnswerer must be
 * alive before a click that opens a modal box, because that click does not return until the box is
 * answered.
 */
#include "alarmeditor.h"
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "calllog.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "recordingwavedevice.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <ctime>
#include <memory>

namespace {
// The rig's clock starts at 9:00 on this day, so "Jan 05, 2001 10:00" is a future alarm and 8:00
// the same day is past.
const QDate kToday(2001, 1, 5);
// Not a playable sound: the tests only compare these bytes to see that a recording reached its
// file or was left alone there.
const QByteArray kRecording("RIFF....WAVEfmt recorded words");

// A message box is a window of its own even when it has a parent, so the editor's boxes turn up
// among the top-level widgets. Null when none is showing.
QMessageBox* VisibleMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Answers every modal message box that comes up while it lives, keeping their texts.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        // A modal box runs its own event loop inside the click that opened it. The timer still
        // fires in that loop and presses OK, which lets the click return; without it the test
        // would hang there.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QMessageBox* box = VisibleMessageBox();
            if (box && box->isModal() && box->objectName() != "storeNotSavedBox") {
                // Text and title are taken before the click, because the box may not outlive it.
                texts << box->text();
                titles << box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start(5);
    }
    QStringList texts;
    QStringList titles;

private:
    QTimer timer;
};
} // namespace

class TestAlarmEditor : public QObject
{
    Q_OBJECT

    // A program directory with a store, the recognizer, the two panels and the editor.
    struct Rig
    {
        // Members are destroyed from the last to the first, so the editor goes while the table,
        // clock, recorders, recognizer and log still exist. Its unload calls the recorders and the
        // recognizer, so keep it declared last.
        ScratchProgramDir dir;
        CallLog log;
        RecordingRecognizer dsr{&log};
        RecordingWaveDevice mm{QStringLiteral("MM"), &log};
        RecordingWaveDevice mm2{QStringLiteral("MM2"), &log};
        FakeClock clock{QDateTime(kToday, QTime(9, 0, 0))};
        AlarmTable table{dir.path()};
        std::unique_ptr<frmAlarm> editor;

        explicit Rig(const QByteArray& store = {}, const QString& pattern = "hh:mm")
        {
            load(store);
            // Listening is on and the log empty before the editor opens, so the first logged call
            // is the editor's own, which listeningPausesWhileLoaded relies on.
            dsr.StartListening();
            log.clear();
            open(pattern);
        }
        // A store whose alarms may have recorded messages, loaded as at start.
        void load(const QByteArray& store, const QStringList& messages = {})
        {
            for (const QString& m : messages)
                Write(m, kRecording);
            // The store is written before LoadAlarms reads it. An editor that is already open is
            // not refreshed from here, so tests that load again also call open again.
            Write(dir.file("alarms"), store);
            table.LoadAlarms();
        }
        void open(const QString& pattern)
        {
            // Lends the editor the rig's recorders in place of real ones. Only the name "MM" gets
            // the new alarm's recorder; another name gets mm2. The plain widget standing in for
            // the panel belongs to the parent passed in.
            PanelFactory panels = [this](const QString& name, QWidget* parent) {
                return EditorPanel{name == "MM" ? &mm : &mm2, new QWidget(parent)};
            };
            // On a second call the new editor is built before the assignment destroys the old one,
            // so the old one's unload calls come after the new one's load. Tests whose store names
            // message files need this second call, because the folder's path is known only once
            // the rig exists.
            editor = std::make_unique<frmAlarm>(table, clock, &dsr, pattern, panels);
            editor->show();
        }
        // Gives null unless a child has both this name and this type, so a control renamed in the
        // editor must be renamed in these tests too.
        template <typename T> T* find(const char* name) const
        {
            return editor->findChild<T*>(QLatin1String(name));
        }
        QPushButton* button(const char* name) const { return find<QPushButton>(name); }
        QListWidget* list() const { return find<QListWidget>("List1"); }
        QStringList rows() const
        {
            QStringList out;
            for (int i = 0; i < list()->count(); ++i)
                out << list()->item(i)->text();
            return out;
        }
        // In a list that is not editable, setCurrentText picks only an entry with exactly that
        // text: pass "07", not "7", or the earlier choice stays. Without amPm the AM/PM list is
        // not touched.
        void choose(const QDate& date, const QString& hour, const QString& minute,
                    const QString& amPm = {})
        {
            find<QDateEdit>("DTPicker1")->setDate(date);
            find<QComboBox>("Combo1")->setCurrentText(hour);
            find<QComboBox>("Combo2")->setCurrentText(minute);
            if (!amPm.isEmpty())
                find<QComboBox>("Combo3")->setCurrentText(amPm);
        }
        void clickRow(int row) const
        {
            QListWidget* l = list();
            const QRect r = l->visualItemRect(l->item(row));
            // The click goes to the viewport, since that is the widget in which a list receives
            // its mouse events and to which visualItemRect's coordinates refer.
            QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
        }
        // The names must stay the same as those in States: the two maps are compared whole, so a
        // key found in only one of them would fail each comparison.
        QMap<QString, bool> enabled() const
        {
            QMap<QString, bool> out;
            for (const char* n : {"Command1", "Command2", "Command3", "Command4", "Command5",
                                  "axButton1", "axButton2", "axButton3", "btnSave"})
                out[n] = button(n)->isEnabled();
            return out;
        }
        // Reads the file on disk rather than the table, so a comparison shows what would be there
        // at the next start.
        QByteArray store() const { return Read(dir.file("alarms")); }
    };

    // Builds the expected map from the names of the enabled buttons, separated by spaces. Names
    // left out must be disabled: "Command5 btnSave" gives two true and seven false, so a button
    // enabled by mistake fails as well.
    static QMap<QString, bool> States(const QString& on)
    {
        QMap<QString, bool> out;
        for (const char* n : {"Command1", "Command2", "Command3", "Command4", "Command5",
                              "axButton1", "axButton2", "axButton3", "btnSave"})
            out[n] = on.split(' ').contains(QLatin1String(n));
        return out;
    }

private slots:
    void initTestCase()
    {
        // Zone and locale are fixed for the whole process before the first rig is built, so
        // results do not depend on the machine. The locale decides the day and month names in the
        // date picker, and tzset makes the C library take up the new zone.
        qputenv("TZ", "Europe/London");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The tab is 0 for new alarms and 1 for existing ones. The caption is compared only for
    // buttons and labels, so an empty one on the other controls means there is none to check.
    void controlsAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("caption");
        QTest::newRow("DTPicker1") << "DTPicker1"
                                   << "QDateEdit" << 0 << QString();
        QTest::newRow("Label1") << "Label1"
                                << "QLabel" << 0 << "Time:";
        QTest::newRow("Combo1") << "Combo1"
                                << "QComboBox" << 0 << QString();
        QTest::newRow("Combo2") << "Combo2"
                                << "QComboBox" << 0 << QString();
        QTest::newRow("Combo3") << "Combo3"
                                << "QComboBox" << 0 << QString();
        QTest::newRow("MM") << "MM"
                            << "QWidget" << 0 << QString();
        QTest::newRow("axButton3") << "axButton3"
                                   << "QPushButton" << 0 << "Record voice message";
        QTest::newRow("axButton1") << "axButton1"
                                   << "QPushButton" << 0 << "Cancel voice message";
        QTest::newRow("btnSave") << "btnSave"
                                 << "QPushButton" << 0 << "Save";
        QTest::newRow("axButton2") << "axButton2"
                                   << "QPushButton" << 0 << "Ok";
        QTest::newRow("List1") << "List1"
                               << "QListWidget" << 1 << QString();
        QTest::newRow("Command1") << "Command1"
                                  << "QPushButton" << 1 << "Delete alarm";
        QTest::newRow("Command2") << "Command2"
                                  << "QPushButton" << 1 << "Delete voice";
        QTest::newRow("Command4") << "Command4"
                                  << "QPushButton" << 1 << "Record voice";
        QTest::newRow("Command3") << "Command3"
                                  << "QPushButton" << 1 << "Save voice";
        QTest::newRow("Command5") << "Command5"
                                  << "QPushButton" << 1 << "Close";
        QTest::newRow("MM2") << "MM2"
                             << "QWidget" << 1 << QString();
    }
    void controlsAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, tab);
        QFETCH(QString, caption);
        Rig rig(QByteArray(), "h:mm AMPM");
        auto* tabs = rig.find<QTabWidget>("SSTab1");
        QVERIFY(tabs);
        QWidget* w = rig.editor->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY(w->inherits(kind.toLatin1()));
        // This accepts a control at any depth, while the geometry check further down uses
        // coordinates relative to the control's parent, so it suits controls placed directly on
        // the page.
        QVERIFY(tabs->widget(tab)->isAncestorOf(w));
        if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), caption);
        if (auto* l = qobject_cast<QLabel*>(w))
            QCOMPARE(l->text(), caption);
        // Every control lies inside its tab page and, with a caption, shows it whole.
        QVERIFY(tabs->widget(tab)->rect().contains(w->geometry()));
        if (auto* b = qobject_cast<QPushButton*>(w))
            QVERIFY(b->width() >= b->fontMetrics().horizontalAdvance(caption));
    }

    void windowAndDatePicker()
    {
        Rig rig;
        QCOMPARE(rig.editor->windowTitle(), QString("Alarm"));
        QCOMPARE(rig.editor->objectName(), QString("frmAlarm"));
        // Equal minimum and maximum sizes mean the window cannot be resized. The hint tested next
        // combines the minimize and maximize flags, so having either one would fail.
        QCOMPARE(rig.editor->minimumSize(), rig.editor->maximumSize());
        QVERIFY(!(rig.editor->windowFlags() & Qt::WindowMinMaxButtonsHint));
        auto* tabs = rig.find<QTabWidget>("SSTab1");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("New alarm"));
        QCOMPARE(tabs->tabText(1), QString("Existing alarms"));
        QCOMPARE(tabs->currentIndex(), 0);
        auto* picker = rig.find<QDateEdit>("DTPicker1");
        // The date comes from the rig's clock, not the machine's, which shows that the editor asks
        // the clock it was given.
        QCOMPARE(picker->date(), kToday);
        QCOMPARE(picker->displayFormat(), QString("dddd, MMM  dd, yyyy"));
        QCOMPARE(picker->text(), QString("Friday, Jan  05, 2001"));
        QCOMPARE(picker->minimumDate(), QDate(1601, 1, 1));
        QCOMPARE(picker->maximumDate(), QDate(9999, 12, 31));
        QVERIFY(picker->calendarPopup());
    }

    // The hour letters do not decide: "h:mm AMPM" and "h:mm ampm" differ only in the capitals, and
    // only the first gives the 12-hour clock.
    void hourListsFollowTheClockPattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("twelveHour");
        QTest::newRow("h:mm AMPM") << "h:mm AMPM" << true;
        QTest::newRow("AM anywhere") << "hh:mm:ss AMPM" << true;
        QTest::newRow("hh:mm") << "hh:mm" << false;
        QTest::newRow("lower-case am is not the 12-hour clock") << "h:mm ampm" << false;
    }
    void hourListsFollowTheClockPattern()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, twelveHour);
        Rig rig(QByteArray(), pattern);
        auto items = [](QComboBox* c) {
            QStringList out;
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
            return out;
        };
        // Both ends are included and padded to two digits: two(1, 12) gives 01 to 12, and two(0,
        // 23) gives 00 to 23.
        auto two = [](int from, int to) {
            QStringList out;
            for (int i = from; i <= to; ++i)
                out << QString("%1").arg(i, 2, 10, QLatin1Char('0'));
            return out;
        };
        QCOMPARE(rig.editor->twelveHour(), twelveHour);
        QCOMPARE(items(rig.find<QComboBox>("Combo1")), twelveHour ? two(1, 12) : two(0, 23));
        QCOMPARE(items(rig.find<QComboBox>("Combo2")), two(0, 59));
        QCOMPARE(items(rig.find<QComboBox>("Combo3")), (QStringList{"AM", "PM"}));
        // isVisible also needs each parent to be showing, which holds because the rig shows the
        // editor and its first tab is in front.
        QCOMPARE(rig.find<QComboBox>("Combo3")->isVisible(), twelveHour);
        QCOMPARE(rig.find<QComboBox>("Combo1")->currentText(), twelveHour ? "01" : "00");
        QCOMPARE(rig.find<QComboBox>("Combo2")->currentText(), QString("00"));
        QCOMPARE(rig.find<QComboBox>("Combo3")->currentText(), QString("AM"));
    }

    void listeningPausesWhileLoaded_data()
    {
        QTest::addColumn<QString>("closer");
        QTest::newRow("Ok") << "axButton2";
        QTest::newRow("Close") << "Command5";
        QTest::newRow("close box") << QString();
    }
    void listeningPausesWhileLoaded()
    {
        QFETCH(QString, closer);
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        QCOMPARE(rig.log.calls.first(), QString("DSR.StopListening"));
        // The fake recognizer's hear gives false while listening is stopped. The same phrase is
        // taken again once the editor has closed.
        QVERIFY(!rig.dsr.hear("what time is it", "what time is it"));
        rig.log.clear();
        if (closer.isEmpty())
            rig.editor->close();
        else
            QTest::mouseClick(rig.button(closer.toLatin1()), Qt::LeftButton);
        QVERIFY(!rig.editor->isVisible());
        // These calls come however the editor closes. The two buttons first close and clear both
        // recorders themselves, so MM2 is closed twice with them, and MM is not touched at all by
        // the close box.
        const QStringList unload{"MM2.CloseDevice", "MM2.SetFile()", "DSR.StartListening"};
        if (closer.isEmpty())
            QCOMPARE(rig.log.calls, unload);
        else
            QCOMPARE(rig.log.calls, QStringList({"MM.CloseDevice", "MM.SetFile()",
                                                 "MM2.CloseDevice", "MM2.SetFile()"}) +
                                        unload);
        QVERIFY(rig.dsr.hear("what time is it", "what time is it"));
        rig.log.clear();
        // Destroying an editor that was already closed must not unload again, or listening would
        // be started a second time.
        rig.editor.reset();
        QVERIFY(rig.log.calls.isEmpty()); // already unloaded
    }

    void shutdownClosesBothPanelsAndStaysQuiet()
    {
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        // A recording is left unsaved on purpose, to show that shutdown leaves no .wav file behind
        // either.
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        rig.mm.record(kRecording);
        rig.log.clear();
        rig.editor->CloseForShutdown();
        QVERIFY(!rig.editor->isVisible());
        // The main window's shutdown order, then the editor's own unload; listening has
        // already stopped for good and is not started again.
        QCOMPARE(rig.log.calls, (QStringList{"MM.CloseDevice", "MM2.CloseDevice", "MM.SetFile()",
                                             "MM2.SetFile()", "MM2.CloseDevice", "MM2.SetFile()"}));
        QVERIFY(!rig.dsr.listening);
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.wav"}), QStringList());
        rig.log.clear();
        rig.editor.reset();
        QVERIFY(rig.log.calls.isEmpty());
    }

    void editorDestroyedWithoutClosingListensAgain()
    {
        Rig rig;
        rig.editor.reset();
        // The log still holds the calls made on opening, so only its last three are compared. With
        // no close beforehand, the destructor does the unloading and turns listening back on.
        QCOMPARE(rig.log.calls.mid(rig.log.calls.size() - 3),
                 (QStringList{"MM2.CloseDevice", "MM2.SetFile()", "DSR.StartListening"}));
        QVERIFY(rig.dsr.listening);
    }

    // 12 AM becomes hour 0 and 12 PM stays 12, while 07 PM becomes 19. A stored hour has no
    // leading zero but a minute keeps it, so 07:05 is written as 7:05.
    void saveFromTheListsAndRows_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("amPm");
        QTest::addColumn<QString>("row");
        QTest::newRow("12:15 AM is 0:15") << "h:mm AMPM"
                                          << "12"
                                          << "15"
                                          << "AM"
                                          << "Jan 06, 2001 0:15";
        QTest::newRow("12:15 PM is 12:15") << "h:mm AMPM"
                                           << "12"
                                           << "15"
                                           << "PM"
                                           << "Jan 06, 2001 12:15";
        QTest::newRow("7:30 PM is 19:30") << "h:mm AMPM"
                                          << "07"
                                          << "30"
                                          << "PM"
                                          << "Jan 06, 2001 19:30";
        QTest::newRow("24-hour 07:05") << "hh:mm"
                                       << "07"
                                       << "05" << QString() << "Jan 06, 2001 7:05";
        QTest::newRow("24-hour 23:59") << "hh:mm"
                                       << "23"
                                       << "59" << QString() << "Jan 06, 2001 23:59";
    }
    void saveFromTheListsAndRows()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, amPm);
        QFETCH(QString, row);
        Rig rig(Line("Jan 09, 2001 7:00", ""), pattern);
        BoxAnswerer boxes;
        rig.choose(kToday.addDays(1), hour, minute, amPm);
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList()); // no message confirms the save
        // The new alarm is on 6 January, before the one already stored, yet its row comes last:
        // rows are not sorted by date.
        QCOMPARE(rig.rows(), (QStringList{"Jan 09, 2001 7:00", row}));
        // The loaded alarm has slot 0 and the new one gets slot 2, not 1. After loading n alarms
        // the next one takes n + 1, as with slot 4 after three alarms in
        // recordCancelSaveThroughTheButtons.
        QCOMPARE(rig.editor->rowSlot(), (QList<int>{0, 2}));
        QCOMPARE(rig.store(), Line("Jan 09, 2001 7:00", "") + Line(row, ""));
        // The choices stay, so the same moment can be saved once more: two rows.
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.rows(), (QStringList{"Jan 09, 2001 7:00", row, row}));
    }

    void currentMinuteRefusedNextAccepted()
    {
        Rig rig;
        // A choice has whole minutes, so at 9:41:07 the choice 09:41 means a moment 7 seconds ago
        // and is refused, while 09:42, 53 seconds ahead, is accepted.
        rig.clock.set(kToday, QTime(9, 41, 7));
        BoxAnswerer boxes;
        rig.choose(kToday, "09", "41");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{"You can only set future alarms"});
        QCOMPARE(boxes.titles, QStringList{"Horvik"});
        QCOMPARE(rig.rows(), QStringList());
        QCOMPARE(rig.store(), QByteArray());
        rig.choose(kToday, "09", "42");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        // Still the one box from the refusal: the accepted save adds none.
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(rig.rows(), QStringList{"Jan 05, 2001 9:42"});
    }

    void buttonStatesFollowTheWorkflow()
    {
        Rig rig;
        const QString rec0 = rig.dir.file("rec0.wav");
        rig.load(Line("Jan 07, 2001 7:00", rec0) + Line("Jan 08, 2001 7:00", ""), {rec0});
        rig.open("hh:mm");
        BoxAnswerer boxes;
        // The buttons that stay enabled in each state below; every check names only what comes on
        // top of them.
        const QString always = "Command5 axButton2 axButton3 btnSave";
        QCOMPARE(rig.enabled(), States(always));
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        QCOMPARE(rig.enabled(), States(always + " axButton1"));
        QVERIFY(rig.mm.enabled);
        rig.choose(kToday.addDays(3), "08", "00");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.enabled(), States(always));
        QVERIFY(rig.mm.enabled); // Save does not switch the panel off

        rig.find<QTabWidget>("SSTab1")->setCurrentIndex(1);
        rig.clickRow(0);
        QCOMPARE(rig.enabled(), States(always + " Command1 Command2 Command3 Command4"));
        QCOMPARE(rig.mm2.GetFile(), rec0);
        QVERIFY(rig.mm2.open);
        rig.clickRow(1);
        // This alarm has no message, so there is nothing to delete or to save until a recording is
        // started with Command4.
        QCOMPARE(rig.enabled(), States(always + " Command1 Command4"));
        QCOMPARE(rig.mm2.GetFile(), QString());
        QTest::mouseClick(rig.button("Command4"), Qt::LeftButton);
        QCOMPARE(rig.enabled(), States(always + " Command1 Command3 Command4"));
        // The file is named after the alarm's slot, 1 for the second loaded alarm, not after the
        // next free slot as for a new alarm.
        QCOMPARE(rig.mm2.GetFile(), rig.dir.file("rec1.wav"));
        QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
        QCOMPARE(rig.list()->selectedItems().size(), 0);
        // Deleting clears the selection but leaves the buttons as they were, which is the state
        // noItemSelected starts from.
        QCOMPARE(rig.enabled(), States(always + " Command1 Command3 Command4"));
        // The deleted alarm is the one at 7:00 on 8 January. The one at 8:00 was saved earlier in
        // this test, three days after 5 January.
        QCOMPARE(rig.rows(), (QStringList{"Jan 07, 2001 7:00", "Jan 08, 2001 8:00"}));
        QCOMPARE(boxes.texts, QStringList());
    }

    void noItemSelected_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("afterDelete"); // else after the watcher's refresh
        // Each of the four buttons is tried after both ways of losing the selection, which makes
        // eight rows.
        for (bool afterDelete : {false, true}) {
            const char* how = afterDelete ? "after Delete alarm" : "after a refresh";
            QTest::addRow("Delete alarm %s", how) << "Command1" << afterDelete;
            QTest::addRow("Delete voice %s", how) << "Command2" << afterDelete;
            QTest::addRow("Record voice %s", how) << "Command4" << afterDelete;
            QTest::addRow("Save voice %s", how) << "Command3" << afterDelete;
        }
    }
    void noItemSelected()
    {
        QFETCH(QString, button);
        QFETCH(bool, afterDelete);
        Rig rig;
        const QString rec0 = rig.dir.file("rec0.wav");
        const QString rec2 = rig.dir.file("rec2.wav");
        rig.load(Line("Jan 07, 2001 7:00", rec0) + Line("Jan 08, 2001 7:00", "") +
                     Line("Jan 09, 2001 7:00", rec2),
                 {rec0, rec2});
        rig.open("hh:mm");
        BoxAnswerer boxes;
        // A click on a row with a message enables all four buttons; the deletion or the
        // watcher's refresh then takes the selection away while they stay enabled.
        if (afterDelete) {
            rig.clickRow(2);
            QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
            QVERIFY(!QFile::exists(rec2));
        } else {
            rig.clickRow(0);
            rig.editor->FillAlarmList();
        }
        QVERIFY(rig.list()->selectedItems().isEmpty());
        QVERIFY(rig.button(button.toLatin1())->isEnabled());
        // Store and rows are noted after the deletion or refresh and the log is emptied, so the
        // checks below see only what the click with no selection does, which must be nothing but
        // the box.
        const QByteArray store = rig.store();
        const QStringList rows = rig.rows();
        rig.log.clear();
        QTest::mouseClick(rig.button(button.toLatin1()), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{"no item selected"});
        QCOMPARE(boxes.titles, QStringList{"Horvik"});
        QVERIFY(rig.log.calls.isEmpty());
        QCOMPARE(rig.store(), store);
        QCOMPARE(Read(rec0), kRecording);
        QCOMPARE(rig.rows(), rows);
    }

    void keyboardRowChoiceIsARowClick()
    {
        // MM2 must follow the selected row, or Save voice would give the second alarm
        // the first one's message file.
        Rig rig;
        const QString rec0 = rig.dir.file("rec0.wav");
        rig.load(Line("Jan 07, 2001 7:00", rec0) + Line("Jan 08, 2001 7:00", ""), {rec0});
        rig.open("hh:mm");
        rig.find<QTabWidget>("SSTab1")->setCurrentIndex(1);
        rig.clickRow(0);
        QCOMPARE(rig.mm2.GetFile(), rec0);
        // The key moves the selection from row 0 to row 1, whose alarm has no message, so MM2 must
        // let go of rec0.wav and Save voice must go off.
        QTest::keyClick(rig.list(), Qt::Key_Down);
        QCOMPARE(rig.list()->selectedItems().size(), 1);
        QCOMPARE(rig.list()->currentRow(), 1);
        QCOMPARE(rig.mm2.GetFile(), QString());
        QVERIFY(!rig.button("Command3")->isEnabled());
    }

    void closingWithAnUnsavedRecordingStoresNothing()
    {
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        // One alarm is loaded, so the recording is named for slot 2, the one the new alarm would
        // take if it were saved.
        QCOMPARE(rig.mm.GetFile(), rig.dir.file("rec2.wav"));
        rig.mm.record(kRecording);
        QTest::mouseClick(rig.button("axButton2"), Qt::LeftButton);
        QVERIFY(!rig.mm.open);
        QCOMPARE(rig.mm.GetFile(), QString());
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.wav"}), QStringList());
        QCOMPARE(rig.store(), Line("Jan 07, 2001 7:00", ""));
        QCOMPARE(rig.table.LiveSlots(), QList<int>{0});
    }

    void recordCancelSaveThroughTheButtons()
    {
        Rig rig(Line("Jan 07, 2001 7:00", "") + Line("Jan 07, 2001 8:00", "") +
                Line("Jan 07, 2001 9:00", ""));
        BoxAnswerer boxes;
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        rig.mm.record(kRecording);
        rig.choose(kToday, "08", "00"); // already past: refused, the recording stays
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{"You can only set future alarms"});
        // Even a refused save turns the cancel button off, although the recording is kept and goes
        // with the next save that succeeds.
        QVERIFY(!rig.button("axButton1")->isEnabled());
        rig.choose(kToday, "10", "00");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        // Three alarms were loaded, so the new one has slot 4, and its message file carries the
        // same number.
        QCOMPARE(rig.table.slot(4).voicePath, rig.dir.file("rec4.wav"));
        QCOMPARE(Read(rig.dir.file("rec4.wav")), kRecording);
        QVERIFY(rig.store().endsWith("\"Jan 05, 2001 10:00\",\"" +
                                     rig.dir.file("rec4.wav").toUtf8() + "\"\r\n"));
        // Again, this time cancelled: the next alarm takes slot 5 and has no message.
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        QCOMPARE(rig.mm.GetFile(), rig.dir.file("rec5.wav"));
        rig.mm.record(kRecording);
        QTest::mouseClick(rig.button("axButton1"), Qt::LeftButton);
        // Cancelling switches the panel off but leaves the cancel button on. The save that follows
        // uses the date and time still chosen, so it adds a second alarm at 10:00.
        QVERIFY(!rig.mm.enabled);
        QVERIFY(rig.button("axButton1")->isEnabled());
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.table.slot(5).voicePath, QString());
        QVERIFY(!QFile::exists(rig.dir.file("rec5.wav")));
        QVERIFY(rig.store().endsWith("\"Jan 05, 2001 10:00\",\"\"\r\n"));
    }

    void existingAlarmMessageButtons()
    {
        Rig rig(Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", ""));
        BoxAnswerer boxes;
        rig.find<QTabWidget>("SSTab1")->setCurrentIndex(1);
        rig.clickRow(1);
        QTest::mouseClick(rig.button("Command4"), Qt::LeftButton);
        rig.mm2.record(kRecording);
        // Command4 gave MM2 the file for this alarm's slot; Command3 now puts that path into the
        // table and the store.
        QTest::mouseClick(rig.button("Command3"), Qt::LeftButton);
        const QString rec1 = rig.dir.file("rec1.wav");
        QCOMPARE(rig.table.slot(1).voicePath, rec1);
        QCOMPARE(rig.store(), Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", rec1));
        QCOMPARE(rig.list()->selectedItems().size(), 1); // the row stays selected
        rig.clickRow(1);                                 // to hear the new message
        QCOMPARE(rig.mm2.GetFile(), rec1);
        QVERIFY(rig.button("Command2")->isEnabled());
        // Deleting the message removes its file and empties the path in the store, but the alarm
        // itself stays, so there are still two rows.
        QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);
        QVERIFY(!QFile::exists(rec1));
        QCOMPARE(rig.rows().size(), 2);
        QCOMPARE(rig.store(), Line("Jan 07, 2001 7:00", "") + "\"Jan 08, 2001 7:00\",\"\"\r\n");
        QCOMPARE(boxes.texts, QStringList());
    }

    void watcherRefreshesTheOpenEditor()
    {
        Rig rig(Line("Jan 05, 2001 9:00", "") + Line("Jan 05, 2001 9:30", ""));
        // The watcher's device gets a log of its own, so its calls do not mix with those of the
        // editor's recorders.
        CallLog playLog;
        RecordingWaveDevice mmc1("MMC1", &playLog);
        AlarmWatcher watcher(rig.table, mmc1, rig.clock);
        rig.clickRow(1);
        QCOMPARE(rig.list()->selectedItems().size(), 1);
        rig.clock.set(kToday, QTime(9, 0, 20));
        // The watcher is given the table and not the editor, and the test calls nothing on the
        // editor, so the refresh has to come through what the two share.
        watcher.CheckDueAlarms();
        QCOMPARE(rig.rows(), QStringList{"Jan 05, 2001 9:30"});
        // Slots are not renumbered: with the 9:00 alarm gone from slot 0, the first row now stands
        // for slot 1.
        QCOMPARE(rig.editor->rowSlot(), QList<int>{1});
        QCOMPARE(rig.list()->selectedItems().size(), 0);
        QCOMPARE(mmc1.played.size(), 3);
    }

    void failedStoreWriteIsTold()
    {
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        QVERIFY(QFile::remove(rig.dir.file("alarms")));
        // A folder in the place of the store file makes the write fail. The table was loaded
        // before, so its alarms are still in memory.
        QVERIFY(QDir(rig.dir.path()).mkdir("alarms"));
        rig.choose(kToday, "10", "00");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        // The click has returned with the box still open, so this box does not block, and no
        // BoxAnswerer is needed.
        QMessageBox* box = VisibleMessageBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("Horvik"));
        QVERIFY(box->text().contains("could not be stored"));
        box->button(QMessageBox::Ok)->click();
        // The new alarm stays in the list although it did not reach the disk.
        QCOMPARE(rig.rows(), (QStringList{"Jan 07, 2001 7:00", "Jan 05, 2001 10:00"}));
    }

    // A folder where the recording should go: the alarm is saved, the message is not,
    // and the user is told which file could not be written.
    void failedRecordingWriteIsTold()
    {
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        // The name has to be worked out before saving: the new alarm takes the slot after
        // topSlot(), and the folder must be there before the recording is written.
        const QString message = rig.table.VoiceFileFor(rig.table.topSlot() + 1);
        QVERIFY(QDir().mkdir(message));
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        rig.mm.record(kRecording);
        rig.choose(kToday, "10", "00");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        auto* box = rig.editor->findChild<QMessageBox*>("messageNotSavedBox");
        QVERIFY(box);
        // Waits for the box, which may come up only once the event loop runs again.
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QString("Horvik"));
        // Rich text, so that the path is never broken across lines: read as the user does.
        const QString text = QTextDocumentFragment::fromHtml(box->text()).toPlainText();
        QVERIFY(text.startsWith("Your voice message could not be saved"));
        QVERIFY(text.contains(QDir::toNativeSeparators(message)));
        QVERIFY(text.contains("The alarm is set without it."));
        box->button(QMessageBox::Ok)->click();
        QCOMPARE(rig.rows(), (QStringList{"Jan 07, 2001 7:00", "Jan 05, 2001 10:00"}));
        // The stored path is empty, so the alarm does not point at the folder that stands where
        // its message would be.
        QCOMPARE(rig.store(), Line("Jan 07, 2001 7:00", "") + Line("Jan 05, 2001 10:00", ""));
    }
};

// Supplies a main that creates the QApplication the widgets need. The include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAlarmEditor)
#include "tst_alarmeditor.moc"
