/*
 * Builds recordings with known qualities and checks the reason RecordingProblem gives for refusing
 * them, if any. A table row sets the text, gain, noise and length; the test slot turns these into
 * 16-bit samples, either hiss alone or flite speech with noise, and has them judged. The noise
 * seeds are constants, so a failing row can be run again alone on the same noise.
 */
#include "flitesynthesizer.h"
#include "recordingcheck.h"
#include "utterance.h"

#include <QTest>

#include <algorithm>
#include <random>

namespace {

// A quiet room's hiss at the given level (dB of full scale).
std::vector<qint16> Hiss(int ms, double db)
{
    std::minstd_rand random(5);
    // The deviation is an amplitude: -55 dB gives 32768 * 10^(-2.75), about 58 sample steps.
    std::normal_distribution<double> noise(0.0, 32768.0 * std::pow(10.0, db / 20.0));
    std::vector<qint16> out(std::size_t(ms) * 16);
    for (qint16& s : out)
        s = qint16(std::clamp(noise(random), -32768.0, 32767.0));
    return out;
}

} // namespace

class TestRecordingCheck : public QObject
{
    Q_OBJECT
private slots:
    // What reason, if any, a recording is refused for ("" for none).
    void judgesRecordings_data()
    {
        QTest::addColumn<QString>("text"); // what flite says in a quiet room; empty: nobody
        QTest::addColumn<double>("gain");  // on the speech
        QTest::addColumn<double>("snrDb"); // room noise below the speech
        QTest::addColumn<int>("keepMs");   // the recording's length; 0 for all of it
        QTest::addColumn<QString>("reason");
        QTest::newRow("a sentence")
            << "the birch canoe slid on the smooth planks" << 1.0 << 30.0 << 0 << "";
        QTest::newRow("a short word") << "no" << 1.0 << 30.0 << 0 << "";
        QTest::newRow("a soft sentence") << "tell me the time" << 0.05 << 30.0 << 0 << "";
        // With no text and a length of 0, Hiss returns an empty vector, so this row covers input
        // without a single sample.
        QTest::newRow("nothing") << "" << 1.0 << 30.0 << 0 << "Nothing was recorded";
        QTest::newRow("a tenth of a second")
            << "what time is it" << 1.0 << 30.0 << 100 << "Nothing was recorded";
        QTest::newRow("the room alone") << "" << 1.0 << 30.0 << 2000 << "Nothing was heard";
        QTest::newRow("whispered") << "what time is it" << 0.003 << 30.0 << 0 << "too quiet";
        QTest::newRow("drowned in noise") << "what time is it" << 1.0 << 8.0 << 0 << "too quiet";
        QTest::newRow("clipped") << "what time is it" << 10.0 << 30.0 << 0 << "clipped";
    }
    void judgesRecordings()
    {
        QFETCH(QString, text);
        QFETCH(double, gain);
        QFETCH(double, snrDb);
        QFETCH(int, keepMs);
        QFETCH(QString, reason);
        std::vector<qint16> audio;
        if (text.isEmpty()) {
            audio = Hiss(keepMs, -55);
        } else {
            FliteSynthesizer flite;
            flite.UseVoice(FliteSynthesizer::Rms);
            audio = UtteranceAudio{300, 500, snrDb, 3}.Make(flite.Render(text).samples);
            // The gain scales speech and noise alike, so their ratio stays as set. At gain 10,
            // samples beyond about 3276 are pinned at the limit, which makes the clipped row.
            for (qint16& s : audio)
                s = qint16(std::clamp(s * gain, -32768.0, 32767.0));
            if (keepMs > 0)
                audio.resize(std::size_t(keepMs) * 16);
        }
        const QString problem = RecordingProblem(audio);
        // No reason needs its own branch: contains("") is true of every string, so a wrongly
        // refused recording would pass.
        if (reason.isEmpty())
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        else
            QVERIFY2(problem.contains(reason), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestRecordingCheck)
#include "tst_recordingcheck.moc"
