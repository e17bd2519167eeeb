#include "calllog.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "testdirs.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return {};
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        QTest::qWait(10);
    QTest::qWait(100);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

QStringList At(const QPoint& p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

} // namespace

// The clock on a desktop with a window manager, which moves it when asked to.
class TestWindowManagerX11 : public QObject
{
    Q_OBJECT

    QProcess windowManager;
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
        windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(windowManager.waitForStarted(5000), "openbox is part of scripts/setup");
        // The window manager announces itself on the root window before it handles
        // windows, and a window mapped while it is still starting can stay unmapped: wait
        // until it has mapped one of ours.
        QTRY_VERIFY_WITH_TIMEOUT(
            Run(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id")),
            10000);
        bool mapped = false;
        for (int attempt = 0; attempt < 5 && !mapped; ++attempt) {
            QWidget probe;
            probe.resize(50, 50);
            probe.show();
            mapped = QTest::qWaitForWindowExposed(&probe, 3000);
        }
        QVERIFY2(mapped, "the window manager never mapped a window");
    }
    void cleanupTestCase()
    {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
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
        Run(QStringLiteral("xdotool"), steps);
        QTRY_VERIFY_WITH_TIMEOUT(form.frameGeometry().topLeft() != start, 3000);
        QTest::qWait(300);
        const QPoint moved = form.frameGeometry().topLeft() - start;
        // The window manager moved it: it follows the pointer from where the move began
        // (80 - 15, 50 - 10). The window's own fallback would have gone the whole 80, 50.
        QVERIFY2((moved - QPoint(65, 40)).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("moved by %1,%2").arg(moved.x()).arg(moved.y())));
        // Still the clock: the outline survives the move, and "X" still closes it.
        QVERIFY(!form.mask().isEmpty());
        Run(QStringLiteral("xdotool"),
            At(form.mapToGlobal(QPoint(156, 10))) +
                QStringList{QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestWindowManagerX11)
#include "test_windowmanager_x11.moc"
