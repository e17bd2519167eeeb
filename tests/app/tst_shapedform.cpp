/*
 * Tests the main window as its user and its timers drive it, with recording engines, a recording
 * wave device and a settable clock in place of real ones. A test builds a Window, writes the
 * settings or alarms it needs into the scratch folder and then calls open, because the form takes
 * up its start state while it is constructed. From there the test ticks or clicks and compares
 * label texts, spoken words and the shared call log. Modal dialogs block the call that opens them,
 * so a ModalWatch has to be set up beforehand.
 */
#include "calllog.h"
#include "fakeclock.h"
#include "form2.h"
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
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QTextBrowser>
#include <QTimer>
#include <sys/stat.h>

#include <memory>

namespace {

const QDateTime kNow(QDate(2001, 1, 5), QTime(9, 0, 45));

// A main window over recording engines in a fresh program directory.
struct Window
{
    explicit Window(const QStringList& dataFiles = {}) : dir(dataFiles) {}
    // Members are destroyed in reverse order, so the form goes first, while the engines and the
    // clock it holds pointers to still exist. The log stands before the engines because they take
    // its address.
    ScratchProgramDir dir;
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock{kNow};
    std::unique_ptr<ShapedForm> form;

    // The form is built here and not with the struct, so that a test can first write files into
    // `dir` and set the clock. The returned reference is valid until `form` is reset or replaced.
    ShapedForm& open()
    {
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        return *form;
    }
    // Gives null when the form has no child of that name and type, so tests that use the result
    // directly rely on the form's object names.
    template <typename T> T* child(const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }
};

} // namespace

class TestShapedForm : public QObject
{
    Q_OBJECT
private slots:
    // Texts such as "Friday, Jan 05, 2001" and "2:29 PM" are compared literally and could differ
    // under the locale of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("?") << QStringLiteral("Command2") << QRect(134, 4, 13, 13);
        QTest::newRow("X") << QStringLiteral("Command1") << QRect(150, 4, 13, 13);
        QTest::newRow("alarm") << QStringLiteral("btnAlarm") << QRect(134, 102, 26, 21);
        QTest::newRow("time") << QStringLiteral("Label1") << QRect(66, 56, 161, 35);
        QTest::newRow("date") << QStringLiteral("Label2") << QRect(72, 32, 153, 15);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        Window w;
        w.open();
        auto* control = w.form->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
    }

    void windowAndControls()
    {
        Window w;
        ShapedForm& form = w.open();
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvanta Horvik"));
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form.size(), QSize(286, 195));
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(w.child<QPushButton>("Command2")->text(), QStringLiteral("?"));
        QCOMPARE(w.child<QPushButton>("Command1")->text(), QStringLiteral("X"));
        QCOMPARE(w.child<QLabel>("Label1")->palette().color(QPalette::Window),
                 QColor(128, 128, 255));
        QCOMPARE(w.child<QLabel>("Label2")->palette().color(QPalette::Window),
                 QColor(128, 255, 128));
        QVERIFY(w.child<QLabel>("Label1")->font().bold());
        QVERIFY(w.child<QLabel>("Label1")->font().italic());
        QCOMPARE(w.child<QLabel>("Label1")->font().pointSize(), 18);
        QCOMPARE(w.child<QLabel>("Label2")->font().pointSizeF(), 8.25);
        // The labels show nothing before the first tick.
        QVERIFY(w.child<QLabel>("Label1")->text().isEmpty());
        // The outline, as a mask on the window.
        QVERIFY(form.mask().contains(QPoint(144, 100)));
        // (144, 170) lies on the stand below the ellipse, and (5, 5) in a corner that has to stay
        // cut away.
        QVERIFY(form.mask().contains(QPoint(144, 170)));
        QVERIFY(!form.mask().contains(QPoint(5, 5)));
        QCOMPARE(form.mask(), form.windowRegion());
    }

    void longestTextsFitTheirLabels()
    {
        Window w;
        w.open();
        auto* time = w.child<QLabel>("Label1");
        auto* date = w.child<QLabel>("Label2");
        // QFontInfo tells which font was really found, while QFont holds just the request. The
        // widths measured below depend on the family, so a substitute font fails here first, with
        // its name in the message.
        QVERIFY2(QFontInfo(time->font()).family().startsWith(QStringLiteral("DejaVu Sans")),
                 qPrintable(QFontInfo(time->font()).family()));
        QVERIFY(QFontInfo(time->font()).italic());
        QVERIFY(QFontInfo(date->font()).bold());
        const int timeWidth = time->fontMetrics().horizontalAdvance(QStringLiteral("12:58 58 PM"));
        const int dateWidth =
            date->fontMetrics().horizontalAdvance(QStringLiteral("Wednesday, Sep 30, 2026"));
        QVERIFY2(timeWidth <= time->width(), qPrintable(QString::number(timeWidth)));
        QVERIFY2(dateWidth <= date->width(), qPrintable(QString::number(dateWidth)));
        QVERIFY(time->fontMetrics().height() <= time->height());
        // One pixel of grace: the date label is 15 high, so a line height of 16 still passes.
        QVERIFY(date->fontMetrics().height() <= date->height() + 1);
    }

    void shippedHelpCoversWhatHorvikDoes()
    {
        Window w({QStringLiteral("Horvik.hlp")});
        ShapedForm& form = w.open();
        form.show();
        form.ShowHelpContents();
        QVERIFY(form.helpWindow() && form.helpWindow()->isVisible());
        const QString text = form.helpWindow()->browser()->toPlainText();
        // The search is case-sensitive and runs over the rendered text, so tags in the help file
        // do not count. On failure the message is the topic that was not found.
        for (const char* topic :
             {"what time is it", "list alarms", "what can I say", "help", "yes", "no", "Alarm",
              "Options", "Save and Close", "horvik.ini", "alarms", "rec0.wav", "start.grm",
              "miss.grm", "chimes.wav", "Grammar files", "You have no alarms.", "Shift+F10"})
            QVERIFY2(text.contains(QLatin1String(topic)), topic);
    }

    // Intervals are in milliseconds. The form is not shown in this test, so the timers have to be
    // running once its constructor is done.
    void timersRunFromCreation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        QTest::newRow("Timer1") << QStringLiteral("Timer1") << 1000;
        QTest::newRow("Timer2") << QStringLiteral("Timer2") << 20000;
        QTest::newRow("Timer3") << QStringLiteral("Timer3") << 1000;
    }
    void timersRunFromCreation()
    {
        QFETCH(QString, name);
        QFETCH(int, interval);
        Window w;
        w.open();
        auto* timer = w.form->findChild<QTimer*>(name);
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), interval);
    }

    void tickShowsTimeAndDateAndAnnounces()
    {
        Window w;
        Write(w.dir.file(QStringLiteral("horvik.ini")),
              "\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n");
        w.clock.set(QDate(2001, 1, 5), QTime(14, 29, 59));
        ShapedForm& form = w.open();
        // Ticks are called by hand and the event loop does not run, so the form's own timer cannot
        // add to the count. 14:29:59 is shown as 2:29 PM without a word; one second later 2:30 PM
        // is spoken, and the second tick at that same time must not repeat it.
        form.Timer3Tick();
        QCOMPARE(w.child<QLabel>("Label1")->text(), QStringLiteral("2:29 PM"));
        QCOMPARE(w.child<QLabel>("Label2")->text(), QStringLiteral("Friday, Jan 05, 2001"));
        QVERIFY(w.dss.spoken.isEmpty());
        w.clock.advanceSecs(1);
        form.Timer3Tick();
        form.Timer3Tick();
        QCOMPARE(w.child<QLabel>("Label1")->text(), QStringLiteral("2:30 PM"));
        QCOMPARE(w.dss.spoken, QStringList{QStringLiteral("2:30 PM")});
        QCOMPARE(form.announced, 1);
    }

    void timer3TicksByItself()
    {
        Window w;
        w.open();
        auto* label = w.child<QLabel>("Label1");
        // Here the real timer does the work: at one tick a second, three seconds leave room for a
        // slow machine. The fake clock does not advance by itself, so 09:01 can appear only after
        // the set below.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("09:00"), 3000);
        w.clock.set(QDate(2001, 1, 5), QTime(9, 1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("09:01"), 3000);
    }

    void startStateReachesTheWindow()
    {
        Window w;
        // 19:30 on the evening before kNow, so the alarm is past when the form is built. It is
        // reported as missed yet keeps its place in the table, hence the one live slot.
        Write(w.dir.file(QStringLiteral("alarms")), "\"Jan 04, 2001 19:30\",\"\"\r\n");
        ShapedForm& form = w.open();
        QVERIFY(form.missedConversation().open());
        QCOMPARE(form.alarmTable().LiveSlots().size(), 1);
        QCOMPARE(w.dsr.grammar, w.dir.file(QStringLiteral("miss.grm")));
        QCOMPARE(w.dss.spoken,
                 QStringList{QStringLiteral("you missed 1alarm, will you like to hear it ?")});
        QVERIFY(w.mmc1.hidden);
    }

    void closeWithoutOptionsEverOpened()
    {
        Window w;
        // This alarm lies a day ahead of kNow, so it is not a missed one. Both files are kept as
        // raw bytes to be compared after the close.
        const QByteArray store("\"Jan 06, 2001 7:05\",\"\"\r\n");
        const QByteArray ini(
            "\"voice\",\"female\"\r\n\"clock\",\"hh:mm ss\"\r\n\"saytime\",\"3\"\r\n");
        Write(w.dir.file(QStringLiteral("alarms")), store);
        Write(w.dir.file(QStringLiteral("horvik.ini")), ini);
        ShapedForm& form = w.open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Drops the calls made at start, so that the list compared below holds the shutdown alone,
        // in its exact order.
        w.log.clear();
        QTest::mouseClick(w.child<QPushButton>("Command1"), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(w.log.calls, (QStringList{QStringLiteral("DSR.StopListening"),
                                           QStringLiteral("MMC1.CloseDevice"),
                                           QStringLiteral("MMC1.SetFile()")}));
        // Nothing is written at shutdown, and the unload step runs once.
        w.form.reset();
        QCOMPARE(w.log.calls.size(), 3);
        QCOMPARE(Read(w.dir.file(QStringLiteral("alarms"))), store);
        QCOMPARE(Read(w.dir.file(QStringLiteral("horvik.ini"))), ini);
    }

    void closeClosesTheOptionsDialog()
    {
        Window w;
        ShapedForm& form = w.open();
        form.show();
        bool optionsWereOpen = false;
        // Label1DblClick does not return while the dialog is up, so the close request has to come
        // from this callback, inside the dialog's own event loop. The callback does not close the
        // dialog itself: closing the form must bring it down, or the call below would not return.
        ModalWatch watch([&](QWidget* modal) {
            optionsWereOpen = modal->objectName() == QLatin1String("Form2");
            // The windowing system's close request while the dialog is up.
            form.close();
        });
        form.Label1DblClick();
        QVERIFY(watch.seen);
        QVERIFY(optionsWereOpen);
        QVERIFY(!form.isVisible());
        // The dialog may be cleared away only once the event loop runs again, so this retries
        // instead of testing the pointer at once.
        QTRY_VERIFY(!form.form2());
        QVERIFY(w.log.calls.contains(QStringLiteral("DSR.StopListening")));
    }

    void doubleClickOnTheTimeOpensOptions()
    {
        Window w;
        ShapedForm& form = w.open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* label = w.child<QLabel>("Label1");
        QString opened;
        ModalWatch watch([&](QWidget* modal) {
            opened = modal->windowTitle();
            CloseModal(modal);
        });
        QTest::mouseClick(label, Qt::LeftButton);
        // Gives a dialog opened with a delay the time to appear before its absence is tested.
        QTest::qWait(50);
        QVERIFY(!watch.seen);
        QTest::mouseDClick(label, Qt::LeftButton);
        QVERIFY(watch.seen);
        QCOMPARE(opened, QStringLiteral("Options"));
    }

    void clicksOnTheDateDoNothing()
    {
        Window w;
        ShapedForm& form = w.open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ModalWatch watch(CloseModal, 300);
        QTest::mouseClick(w.child<QLabel>("Label2"), Qt::LeftButton);
        QTest::mouseDClick(w.child<QLabel>("Label2"), Qt::LeftButton);
        QTest::qWait(350);
        QVERIFY(!watch.seen);
        QVERIFY(form.isVisible());
    }

    void alarmButtonOpensAModalEditor()
    {
        Window w;
        ShapedForm& form = w.open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* label = w.child<QLabel>("Label1");
        QStringList seenTimes;
        // A failed QCOMPARE in here leaves just the lambda, not the test. `seenTimes` is filled
        // near the end of the callback, so comparing it afterwards shows that the earlier steps
        // passed.
        ModalWatch watch([&](QWidget* modal) {
            QCOMPARE(modal->objectName(), QStringLiteral("frmAlarm"));
            QCOMPARE(modal->parentWidget(), &form);
            // The display goes on while the editor is open.
            w.clock.set(QDate(2001, 1, 5), QTime(9, 7, 0));
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("09:07"), 3000);
            seenTimes.append(label->text());
            CloseModal(modal);
        });
        QTest::mouseClick(w.child<QWidget>("btnAlarm"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QCOMPARE(seenTimes, QStringList{QStringLiteral("09:07")});
        QVERIFY(form.isVisible());
    }

    void helpShowsTheFileFromTheTop()
    {
        Window w;
        // The 400 paragraphs put the end of the text far from its start, so that the later jump to
        // the end is a real move.
        Write(w.dir.file(QStringLiteral("Horvik.hlp")),
              "<html><body><h1>Horvik help</h1><p>First words.</p>" +
                  QByteArray("<p>More.</p>").repeated(400) + "</body></html>");
        ShapedForm& form = w.open();
        form.show();
        QTest::mouseClick(w.child<QPushButton>("Command2"), Qt::LeftButton);
        HelpWindow* help = form.helpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QCOMPARE(help->parentWidget(), &form);
        QVERIFY(help->browser()->toPlainText().startsWith(QStringLiteral("Horvik help")));
        QCOMPARE(help->browser()->textCursor().position(), 0);
        // Asked again after scrolling away, it opens at the top once more.
        help->browser()->moveCursor(QTextCursor::End);
        // `help` is read again after this call, so the form is expected to reuse its window and
        // not to build another.
        form.ShowHelpContents();
        QCOMPARE(help->browser()->textCursor().position(), 0);
        form.close();
        QVERIFY(!help->isVisible());
    }

    // A fifo would stop the clock until something wrote to it, a device would be read
    // without end: both are refused as any bad help file is, in words.
    void helpThatIsNoFileIsTold_data()
    {
        // `kind` is either "fifo" or the very path that the link made in the test points to.
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to /dev/zero") << "/dev/zero";
        QTest::newRow("link to /dev/urandom") << "/dev/urandom";
    }
    void helpThatIsNoFileIsTold()
    {
        QFETCH(QString, kind);
        Window w;
        const QString help = w.dir.file(QStringLiteral("Horvik.hlp"));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(help).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(kind, help));
        ShapedForm& form = w.open();
        form.show();
        QString text;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            // Copied out here because the box may be gone once the modal call has returned.
            text = box->text();
            CloseModal(box);
        });
        QTest::mouseClick(w.child<QPushButton>("Command2"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QVERIFY2(text.contains(QLatin1String("not a regular file")), qPrintable(text));
        QVERIFY(!form.helpWindow() || !form.helpWindow()->isVisible());
    }

    // The first row needs no set-up, since its Window is made without naming a help file. Its
    // reason is the system's usual text for ENOENT.
    void helpThatCannotBeReadIsTold_data()
    {
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << false << QStringLiteral("No such file or directory");
        QTest::newRow("a folder") << true << QStringLiteral("is a folder");
    }
    void helpThatCannotBeReadIsTold()
    {
        QFETCH(bool, asFolder);
        QFETCH(QString, reason);
        Window w;
        if (asFolder)
            QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("Horvik.hlp")));
        ShapedForm& form = w.open();
        form.show();
        QString title, text;
        QMessageBox::StandardButtons buttons;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            CloseModal(box);
        });
        QTest::mouseClick(w.child<QPushButton>("Command2"), Qt::LeftButton);
        QVERIFY(watch.seen);
        QCOMPARE(title, QStringLiteral("Horvik"));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The program goes on.
        QVERIFY(form.isVisible());
        QVERIFY(!form.helpWindow() || !form.helpWindow()->isVisible());
        form.Timer3Tick();
        QCOMPARE(w.child<QLabel>("Label1")->text(), QStringLiteral("09:00"));
    }

    // `at` counts from the corner of the pressed widget, and an empty `pressOn` means the form
    // itself. The point (80, 17) on Label1, which stands at (66, 56), is thus (146, 73) in the
    // window.
    void dragOnTheSurfaceMovesTheWindow_data()
    {
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("ellipse") << QString() << QPoint(40, 70) << Qt::LeftButton << true;
        QTest::newRow("stand") << QString() << QPoint(144, 170) << Qt::LeftButton << true;
        QTest::newRow("right button") << QString() << QPoint(144, 170) << Qt::RightButton << true;
        QTest::newRow("the time") << QStringLiteral("Label1") << QPoint(80, 17) << Qt::LeftButton
                                  << false;
        QTest::newRow("the date") << QStringLiteral("Label2") << QPoint(20, 7) << Qt::LeftButton
                                  << false;
        // The release at (46, 31) falls outside this 13 by 13 button, so it makes no click and the
        // form stays open.
        QTest::newRow("X") << QStringLiteral("Command1") << QPoint(6, 6) << Qt::LeftButton << false;
    }
    void dragOnTheSurfaceMovesTheWindow()
    {
        QFETCH(QString, pressOn);
        QFETCH(QPoint, at);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, moves);
        Window w;
        ShapedForm& form = w.open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QWidget* target = pressOn.isEmpty() ? &form : w.form->findChild<QWidget*>(pressOn);
        const QPoint start = form.pos();
        QTest::mousePress(target, button, {}, at);
        // Less than the drag distance is no move yet: a double-click can still arrive.
        QTest::mouseMove(target, at + QPoint(1, 0));
        QCOMPARE(form.pos(), start);
        QTest::mouseMove(target, at + QPoint(40, 25));
        QTest::mouseRelease(target, button, {}, at + QPoint(40, 25));
        // The windowing system may apply a move later, hence the retry; where no move is expected,
        // the position is compared at once.
        if (moves)
            QTRY_COMPARE(form.pos(), start + QPoint(40, 25));
        else
            QCOMPARE(form.pos(), start);
        QVERIFY(form.isVisible());
    }
};

QTEST_MAIN(TestShapedForm)
#include "tst_shapedform.moc"
