#include "calllog.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "testdirs.h"
#include "windowmanager.h"

#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

QStringList At(const QPoint& p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

} // namespace

// The clock on a desktop with a window manager, which moves it when asked to.
class TestWindowManagerX11 : public QObject
{
    Q_OBJECT

    WindowManager windowManager;
    ScratchProgramDir dir;
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock{QDateTime(QDate(2001, 1, 5), QTime(9, 0, 0))};

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(windowManager.start(), "openbox (part of scripts/setup) never mapped a window");
    }

    void dragIsHandedToTheWindowManager()
    {
        ShapedForm form(&dss, &dsr, &mmc1, &clock, dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(300);
        const QPoint start = form.frameGeometry().topLeft();
        const QPoint from = form.mapToGlobal(QPoint(40, 70));
        QStringList steps = At(from);
        steps << QStringLiteral("mousedown") << QStringLiteral("1");
        // The move starts at the first step past the drag distance; the window manager
        // then follows the pointer from there.
        for (const QPoint& by : {QPoint(2, 1), QPoint(15, 10), QPoint(40, 25), QPoint(80, 50)})
            steps << At(from + by) << QStringLiteral("sleep") << QStringLiteral("0.1");
        steps << QStringLiteral("mouseup") << QStringLiteral("1");
        RunTool(QStringLiteral("xdotool"), steps);
        QTRY_VERIFY_WITH_TIMEOUT(form.frameGeometry().topLeft() != start, 3000);
        QTest::qWait(300);
        const QPoint moved = form.frameGeometry().topLeft() - start;
        // The window manager moved it: it follows the pointer from where the move began
        // (80 - 15, 50 - 10). The window's own fallback would have gone the whole 80, 50.
        QVERIFY2((moved - QPoint(65, 40)).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("moved by %1,%2").arg(moved.x()).arg(moved.y())));
        // Still the clock: the outline survives the move, and "X" still closes it.
        QVERIFY(!form.mask().isEmpty());
        RunTool(QStringLiteral("xdotool"),
                At(form.mapToGlobal(QPoint(156, 10))) +
                    QStringList{QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestWindowManagerX11)
#include "tst_windowmanager_x11.moc"
