/*
 * Drives a real ShapedForm on an X11 screen with xdotool, so presses and clicks come from the X
 * server and not from synthesized Qt events. One coloured desktop window stays up for the whole
 * run, while each data row gets a new form from init() and loses it in cleanup(). Tests name
 * points in window coordinates, which onScreen() maps to the screen, At() turns into xdotool
 * arguments and Xdotool() plays while events go on being handled. Outcomes are read from grabbed
 * pixels, from the form's position and visibility and from the windows ModalWatch reports.
 */
#include "artwork.h"
#include "calllog.h"
#include "fakeclock.h"
#include "modalwatch.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "testdirs.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

const QColor kDesktop(255, 0, 255);

// Runs xdotool while the event loop goes on, so the window sees the input as it comes.
bool Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    // waitForFinished() would block this thread, which is also the one the form handles its events
    // in; qWait() keeps them flowing between polls.
    while (xdotool.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        QTest::qWait(10);
    QTest::qWait(100); // let the last events arrive
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A prefix for a chain: xdotool runs several commands from one argument list, so callers append
// clicks, button presses and sleeps.
QStringList At(const QPoint& p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

} // namespace

class TestShapedFormX11 : public QObject
{
    Q_OBJECT

    QWidget desktop;
    ScratchProgramDir dir{{QStringLiteral("Horvik.hlp")}};
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock{QDateTime(QDate(2001, 1, 5), QTime(9, 0, 0))};
    // Declared last so that it is destroyed first, while the devices and the clock it was given
    // pointers to still exist.
    std::unique_ptr<ShapedForm> form;

    QPoint onScreen(const QPoint& inWindow) const { return form->mapToGlobal(inWindow); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A plain coloured desktop behind the clock, so what shows through is known.
        desktop.setWindowFlags(Qt::FramelessWindowHint);
        desktop.setAutoFillBackground(true);
        QPalette palette = desktop.palette();
        palette.setColor(QPalette::Window, kDesktop);
        desktop.setPalette(palette);
        desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desktop));
    }

    void init()
    {
        form = std::make_unique<ShapedForm>(&dss, &dsr, &mmc1, &clock, dir.path());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Timer3Tick();
        QTest::qWait(200);
    }
    void cleanup() { form.reset(); }

    void desktopShowsThroughAroundTheClock_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("clock");
        QTest::newRow("top left") << QPoint(5, 5) << false;
        QTest::newRow("top right") << QPoint(280, 5) << false;
        QTest::newRow("bottom left") << QPoint(5, 190) << false;
        QTest::newRow("bottom right") << QPoint(280, 190) << false;
        QTest::newRow("ellipse") << QPoint(144, 100) << true;
        QTest::newRow("stand") << QPoint(144, 170) << true;
    }
    void desktopShowsThroughAroundTheClock()
    {
        QFETCH(QPoint, pixel);
        QFETCH(bool, clock);
        // Grabs the whole screen, since the form's own grab() would paint the widget alone and
        // could not tell what lies behind it.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QColor seen = screen.pixelColor(onScreen(pixel));
        const QColor expected = clock ? PaintClockPicture().pixelColor(pixel) : kDesktop;
        QCOMPARE(seen.rgb(), expected.rgb());
        // Holds for the corner rows too: the picture is not magenta there, so seeing magenta on
        // the screen means the corner is cut away and not painted in that colour.
        QVERIFY(PaintClockPicture().pixelColor(pixel) != kDesktop);
    }

    void dragMovesTheWindow_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<bool>("moves");
        QTest::newRow("ellipse") << QPoint(40, 70) << true;
        QTest::newRow("stand") << QPoint(144, 185) << true;
        QTest::newRow("the time") << QPoint(100, 70) << false;
        QTest::newRow("X") << QPoint(156, 10) << false;
    }
    void dragMovesTheWindow()
    {
        QFETCH(QPoint, press);
        QFETCH(bool, moves);
        const QPoint start = form->pos();
        const QPoint from = onScreen(press);
        QStringList steps = At(from);
        steps << QStringLiteral("mousedown") << QStringLiteral("1");
        // Each offset counts from the press, not from the step before, so the pointer ends 60, 40
        // away. The first step, 2 + 1 = 3 pixels, stays below Qt's default drag distance of 10;
        // the second, 15 + 10 = 25, passes it.
        for (const QPoint& by : {QPoint(2, 1), QPoint(15, 10), QPoint(40, 25), QPoint(60, 40)})
            steps << At(from + by) << QStringLiteral("sleep") << QStringLiteral("0.05");
        steps << QStringLiteral("mouseup") << QStringLiteral("1");
        QVERIFY(Xdotool(steps));
        if (moves)
            QTRY_COMPARE(form->pos(), start + QPoint(60, 40));
        else
            QCOMPARE(form->pos(), start);
        QVERIFY(form->isVisible());
    }

    void doubleClickOnTheTimeOpensOptions()
    {
        QString opened;
        // Set up before the click, because the dialog opens while Xdotool() is still running;
        // closing it in the callback lets the test go on.
        ModalWatch watch([&](QWidget* modal) {
            opened = modal->objectName();
            CloseModal(modal);
        });
        const QStringList click = At(onScreen(QPoint(146, 73))) +
                                  QStringList{"click", "--repeat", "2", "--delay", "60", "1"};
        QVERIFY(Xdotool(click));
        QTRY_VERIFY(watch.seen);
        QCOMPARE(opened, QStringLiteral("Form2"));
        QVERIFY(form->isVisible());
    }

    void helpOpensBesideTheClock()
    {
        QVERIFY(Xdotool(At(onScreen(QPoint(140, 10))) + QStringList{"click", "1"}));
        QTRY_VERIFY(form->helpWindow() && form->helpWindow()->isVisible());
        QVERIFY(!form->helpWindow()->frameGeometry().intersects(form->frameGeometry()));
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(
            form->helpWindow()->frameGeometry()));
    }

    void modalEditorBlocksTheWindowNotTheClock()
    {
        auto* label = form->findChild<QLabel*>(QStringLiteral("Label1"));
        bool stillShown = false;
        QString timeWhileOpen;
        ModalWatch watch([&](QWidget* editor) {
            // "X" is blocked while the editor is open.
            Xdotool(At(onScreen(QPoint(156, 10))) + QStringList{"click", "1"});
            // Kept for checking afterwards: a failed QVERIFY in here would leave only the lambda,
            // and the test would go on.
            stillShown = form->isVisible();
            // The form was opened at 09:00 and nothing ticks it by hand from here, so 09:12 on the
            // label shows that it keeps updating itself under the modal window.
            clock.set(QDate(2001, 1, 5), QTime(9, 12, 0));
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("09:12"), 3000);
            timeWhileOpen = label->text();
            CloseModal(editor);
        });
        QVERIFY(Xdotool(At(onScreen(QPoint(147, 112))) + QStringList{"click", "1"}));
        QTRY_VERIFY(watch.seen);
        QVERIFY(stillShown);
        QCOMPARE(timeWhileOpen, QStringLiteral("09:12"));
        QVERIFY(form->isVisible());
        // With the editor closed, "X" closes the window.
        QVERIFY(Xdotool(At(onScreen(QPoint(156, 10))) + QStringList{"click", "1"}));
        QTRY_VERIFY(!form->isVisible());
    }
};

QTEST_MAIN(TestShapedFormX11)
#include "tst_shapedform_x11.moc"
