#include "artwork.h"
#include "calllog.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"
#include "shapedform.h"
#include "testdirs.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTransform>

// The clock on a screen that Qt scales by 2: the outline, the picture and the controls
// grow together, and the picture is painted at the screen's resolution.
class TestShapedFormHiDpi : public QObject
{
    Q_OBJECT
private slots:
    void scaledTwiceAndSharp()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        ScratchProgramDir dir;
        CallLog log;
        RecordingSynthesizer dss(&log);
        RecordingRecognizer dsr(&log);
        RecordingWaveDevice mmc1(QStringLiteral("MMC1"), &log);
        FakeClock clock;
        ShapedForm form(&dss, &dsr, &mmc1, &clock, dir.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(200);

        // The screen's own pixels, twice the window's units in each direction.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QCOMPARE(shot.devicePixelRatio(), 2.0);
        const QImage sharp = PaintClockPicture(2.0);
        const QPoint origin = form.mapToGlobal(QPoint(0, 0)) * 2;
        for (const QPoint& p : {QPoint(10, 10), QPoint(560, 10), QPoint(10, 380), QPoint(560, 380)})
            QCOMPARE(shot.pixelColor(origin + p).rgb(), QColor(Qt::black).rgb());
        // Points of the picture with fine detail: the word mark, the rim, an hour mark.
        for (const QPoint& p : {QPoint(288, 340), QPoint(289, 337), QPoint(30, 140),
                                QPoint(417, 42), QPoint(288, 200)})
            QCOMPARE(shot.pixelColor(origin + p).rgb(), sharp.pixelColor(p).rgb());

        // Along the outline, inside it, no light fringe: every screen pixel of the window
        // that touches the outside is dark.
        const QRegion inside = QTransform::fromScale(2, 2).map(form.mask());
        QStringList light;
        for (const QRect& r : inside) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QPoint p(x, y);
                    const bool edge =
                        !inside.contains(p + QPoint(1, 0)) || !inside.contains(p - QPoint(1, 0)) ||
                        !inside.contains(p + QPoint(0, 1)) || !inside.contains(p - QPoint(0, 1));
                    if (edge && qGray(shot.pixel(origin + p)) > 150)
                        light << QStringLiteral("(%1,%2)").arg(x).arg(y);
                }
            }
        }
        QVERIFY2(light.isEmpty(), qPrintable(QString::number(light.size()) +
                                             " light: " + light.mid(0, 20).join(' ')));
    }
};

int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestShapedFormHiDpi test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shapedform_hidpi_x11.moc"
