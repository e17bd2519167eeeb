// The alarm editor driven with the real mouse on a real X server: the pointer is moved
// and clicked by xdotool, as a user would, not by events posted inside the program.
#include "alarmeditor.h"
#include "alarmtable.h"
#include "calllog.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "recordingwavedevice.h"
#include "testdirs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <ctime>

namespace {
// Adds an alarm and deletes it again through pointer clicks that xdotool sends to the X server.
// The helpers build on each other: an item's text becomes a point in its view, then a point on the
// screen, then a click. Their result says only that the click was sent, so the test waits for the
// visible effect before it takes the next step. The editor is built directly on a table, a fixed
// clock and recording devices, without a main window.
bool ClickAt(const QPoint& global)
{
    // Blocks until xdotool has ended, so the program handles the click only when its event loop
    // runs again. A start failure or a crash gives a negative code and counts as failed too.
    const int rc = QProcess::execute("xdotool", {"mousemove", QString::number(global.x()),
                                                 QString::number(global.y()), "click", "1"});
    return rc == 0;
}
bool Click(QWidget* w, QPoint at = {})
{
    // A default QPoint is (0, 0), so asking for the top left corner also gives the centre.
    if (at.isNull())
        at = w->rect().center();
    return ClickAt(w->mapToGlobal(at));
}
// Clicks the row of an item view whose text is given; the row must be in sight.
bool ClickItem(QAbstractItemView* view, const QString& text)
{
    QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(view->rootIndex()); ++r)
        for (int c = 0; c < m->columnCount(view->rootIndex()); ++c) {
            const QModelIndex i = m->index(r, c, view->rootIndex());
            // The first match wins, row by row. A month page also shows days of its neighbours: in
            // January 2027, "30" would find December 30 first, while "15" is safely inside the
            // month.
            if (m->data(i).toString() != text)
                continue;
            // Only the part in sight can be clicked. Of a row 20 pixels high, 9 visible pixels are
            // refused and 10 are enough; a row scrolled out of sight has none.
            const QRect rect = view->visualRect(i).intersected(view->viewport()->rect());
            if (rect.height() < view->visualRect(i).height() / 2)
                return false;
            // Item rectangles are in viewport coordinates, so the point is mapped from the
            // viewport and not from the view with its frame.
            return Click(view->viewport(), rect.center());
        }
    return false;
}
} // namespace

class TestAlarmEditorX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // xdotool reaches only windows on an X server, so on another platform the test stops here
        // instead of failing at the first click.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    }

    void addAnAlarmWithTheMouse()
    {
        ScratchProgramDir dir;
        CallLog log;
        RecordingRecognizer dsr(&log);
        RecordingWaveDevice mm("MM", &log);
        RecordingWaveDevice mm2("MM2", &log);
        FakeClock clock(QDateTime(QDate(2026, 12, 18), QTime(9, 0, 0)));
        AlarmTable table(dir.path());
        table.EnsureAlarmFile();
        table.LoadAlarms();
        PanelFactory panels = [&](const QString& name, QWidget* parent) {
            return EditorPanel{name == "MM" ? &mm : &mm2, new QWidget(parent)};
        };
        // Declared after the table, clock, devices and factory it uses, so it is destroyed before
        // them.
        frmAlarm editor(table, clock, &dsr, "hh:mm", panels);
        editor.move(100, 100);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));

        // The date: open the calendar, go to next month, pick the 15th.
        auto* picker = editor.findChild<QDateEdit*>("DTPicker1");
        QCOMPARE(picker->date(), QDate(2026, 12, 18));
        // Eight pixels in from the right edge is the drop-down button; the centre would hit the
        // date text.
        QVERIFY(Click(picker, QPoint(picker->width() - 8, picker->height() / 2)));
        QCalendarWidget* calendar = picker->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        // Qt calls the popup visible before the X server has necessarily shown it, and a real
        // click needs it on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(calendar->window()));
        QVERIFY(Click(calendar->findChild<QToolButton*>("qt_calendar_nextmonth")));
        // The step from December also crosses the year, so month 1 must come with 2027.
        QTRY_COMPARE(calendar->monthShown(), 1);
        QCOMPARE(calendar->yearShown(), 2027);
        QVERIFY(ClickItem(calendar->findChild<QTableView*>("qt_calendar_calendarview"), "15"));
        QTRY_VERIFY(!calendar->isVisible());
        QCOMPARE(picker->date(), QDate(2027, 1, 15));

        // The hour and the minute from their lists.
        auto choose = [&](const char* name, const QString& item) {
            auto* combo = editor.findChild<QComboBox*>(name);
            // The lambda returns a bool, so failures are passed back to a QVERIFY in the test
            // function.
            if (!Click(combo))
                return false;
            if (!QTest::qWaitFor([&] { return combo->view()->isVisible(); }))
                return false;
            QTest::qWait(50); // the popup's opening click must not land on an item
            if (!ClickItem(combo->view(), item))
                return false;
            return QTest::qWaitFor([&] { return !combo->view()->isVisible(); }) &&
                   combo->currentText() == item;
        };
        QVERIFY(choose("Combo1", "05"));
        QVERIFY(choose("Combo2", "07"));

        QVERIFY(Click(editor.findChild<QPushButton*>("btnSave")));
        QTRY_COMPARE(table.LiveSlots(), QList<int>{1});

        auto* tabs = editor.findChild<QTabWidget*>("SSTab1");
        // Tab rectangles are relative to the tab bar, so the bar is the widget clicked; index 1 is
        // the second tab.
        QVERIFY(Click(tabs->tabBar(), tabs->tabBar()->tabRect(1).center()));
        QTRY_COMPARE(tabs->currentIndex(), 1);
        auto* list = editor.findChild<QListWidget*>("List1");
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("Jan 15, 2027 5:07"));
        QFile store(dir.file("alarms"));
        QVERIFY(store.open(QIODevice::ReadOnly));
        // "05" and "07" become 5:07: the hour loses its zero and the minute keeps it. The empty
        // second field is quoted too, and the line ends in CR LF.
        QCOMPARE(store.readAll(), QByteArray("\"Jan 15, 2027 5:07\",\"\"\r\n"));

        // A click on the row enables Delete alarm; a click on that deletes it.
        QVERIFY(Click(list->viewport(), list->visualItemRect(list->item(0)).center()));
        auto* deleteAlarm = editor.findChild<QPushButton*>("Command1");
        // A disabled button ignores clicks, so the selection must have taken effect first.
        QTRY_VERIFY(deleteAlarm->isEnabled());
        QVERIFY(Click(deleteAlarm));
        QTRY_COMPARE(list->count(), 0);
        // The row going is not enough; the table behind the list must have dropped the alarm as
        // well.
        QVERIFY(table.LiveSlots().isEmpty());
    }
};

QTEST_MAIN(TestAlarmEditorX11)
#include "tst_alarmeditor_x11.moc"
