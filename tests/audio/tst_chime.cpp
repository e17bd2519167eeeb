#include "soundcheck.h"
#include "testdirs.h"
#include "wavefiles.h"

#include <QTest>

using namespace soundcheck;

// The chime the build made beside the program: a real wave file of about a second,
// a two-note bell that starts and ends without a click.
class ChimeTest : public QObject
{
    Q_OBJECT

private slots:
    void chimeIsAWaveOfAboutASecond()
    {
        const auto chime = wavefiles::ReadBack(BuiltProgramDir() + QStringLiteral("/chimes.wav"));
        QVERIFY(chime.ok);
        QCOMPARE(chime.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        QCOMPARE(chime.info.channels, 1);
        const double seconds = double(chime.info.frames) / chime.info.samplerate;
        QVERIFY2(seconds >= 0.8 && seconds <= 1.5, qPrintable(QString::number(seconds)));

        int peak = 0;
        for (qint16 s : chime.samples)
            peak = std::max(peak, std::abs(int(s)));
        QVERIFY2(peak > 16000 && peak < 32000,
                 qPrintable(QString::number(peak))); // audible, not clipped

        // Soft edges: the first and last millisecond stay far below the peak.
        const qint64 edge = chime.info.samplerate / 1000;
        const std::vector<qint16> head(chime.samples.begin(), chime.samples.begin() + edge);
        const std::vector<qint16> tail(chime.samples.end() - edge, chime.samples.end());
        QCOMPARE(FirstLoud(head, peak / 10), qint64(-1));
        QCOMPARE(FirstLoud(tail, peak / 10), qint64(-1));
    }

    void chimeIsTwoNotesHighThenLow()
    {
        const auto chime = wavefiles::ReadBack(BuiltProgramDir() + QStringLiteral("/chimes.wav"));
        QVERIFY(chime.ok);
        const int rate = chime.info.samplerate;
        const double highEarly =
            ToneStrength(chime.samples, rate / 20, rate * 3 / 10, 783.99, rate);
        const double lowEarly = ToneStrength(chime.samples, rate / 20, rate * 3 / 10, 659.25, rate);
        const double lowLate =
            ToneStrength(chime.samples, rate * 35 / 100, rate * 6 / 10, 659.25, rate);
        QVERIFY(highEarly > 5 * lowEarly);
        QVERIFY(lowLate > 2 * lowEarly);
    }
};

QTEST_GUILESS_MAIN(ChimeTest)
#include "tst_chime.moc"
