#include "pocketsphinxrecognizer.h"
#include "testdirs.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = 16000;

// A second of what the microphone hears, made afresh each second from a fixed seed.
using Source = std::function<void(std::vector<qint16>&, QRandomGenerator&, qint64 second)>;

void Silence(std::vector<qint16>& s, QRandomGenerator&, qint64)
{
    std::fill(s.begin(), s.end(), 0);
}

void Noise(std::vector<qint16>& s, QRandomGenerator& random, double amplitude)
{
    for (qint16& x : s)
        x = qint16(std::lround(amplitude * (random.generateDouble() * 2 - 1)));
}

// Mains hum with its harmonics, as a badly grounded microphone gives.
void Hum(std::vector<qint16>& s, QRandomGenerator& random, qint64 second)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(second) + double(i) / kRate;
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * std::numbers::pi * 50 * h * t) / h;
        s[i] = qint16(std::lround(4000 * v + 200 * (random.generateDouble() * 2 - 1)));
    }
}

// Noise driven far past full scale: every sample at one rail or the other, in bursts
// that come and go like a knocked or overloaded microphone.
void Clipped(std::vector<qint16>& s, QRandomGenerator& random, qint64 second)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const bool burst = (second % 3 != 2) && ((i / 1600) % 2 == 0);
        const double v = random.generateDouble() * 2 - 1;
        s[i] = burst ? (v > 0 ? qint16(32767) : qint16(-32768)) : qint16(v * 300);
    }
}

} // namespace

// What a microphone hears when nobody speaks, for a long time: silence, hum, quiet and
// loud noise, clipped bursts. Fed straight into Horvik's recognizer, faster than real
// time, with each of its grammars: no command is heard. HORVIK_SOAK_MINUTES sets how
// long each runs (an hour is 60, with QTEST_FUNCTION_TIMEOUT=3600000 for the clipped
// bursts, which take about six minutes an hour; the default suite runs three minutes).
class QuietMicrophone : public QObject
{
    Q_OBJECT

private slots:
    void noCommandFromNoSpeech_data()
    {
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QString>("kind");
        for (const char* grammar : {"start.grm", "miss.grm"})
            for (const char* kind : {"silence", "hum", "quiet noise", "loud noise", "clipped"})
                QTest::addRow("%s, %s", grammar, kind)
                    << QString::fromLatin1(grammar) << QString::fromLatin1(kind);
    }

    void noCommandFromNoSpeech()
    {
        QFETCH(QString, grammar);
        QFETCH(QString, kind);
        const int minutes = qEnvironmentVariableIsSet("HORVIK_SOAK_MINUTES")
                                ? qEnvironmentVariableIntValue("HORVIK_SOAK_MINUTES")
                                : 3;
        Source source = Silence;
        if (kind == QLatin1String("hum"))
            source = Hum;
        if (kind == QLatin1String("quiet noise"))
            source = [](auto& s, auto& r, qint64) { Noise(s, r, 100); };
        if (kind == QLatin1String("loud noise"))
            source = [](auto& s, auto& r, qint64) { Noise(s, r, 12000); };
        if (kind == QLatin1String("clipped"))
            source = Clipped;

        QTemporaryDir dir;
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.useMicrophone = false;
        o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
        PocketSphinxRecognizer recognizer(o);
        QSignalSpy heard(&recognizer, &SpeechRecognizer::PhraseHeard);
        int utterances = 0;
        connect(&recognizer, &PocketSphinxRecognizer::UtteranceDecoded, this,
                [&](const QString&, const UtteranceMeasures&, bool) { ++utterances; });
        recognizer.LoadGrammarFile(BuiltProgramDir() + QLatin1Char('/') + grammar);
        recognizer.StartListening();
        QVERIFY(recognizer.IsListening());

        QRandomGenerator random(42);
        std::vector<qint16> second(kRate);
        QElapsedTimer clock;
        clock.start();
        for (qint64 s = 0; s < qint64(minutes) * 60; ++s) {
            source(second, random, s);
            recognizer.Feed(second);
            if (s % 30 == 29) {
                recognizer.WaitIdle();
                QCoreApplication::processEvents();
            }
        }
        recognizer.WaitIdle();
        QTest::qWait(50);
        QVERIFY2(heard.isEmpty(), qPrintable(heard.value(0).value(1).toString() + QLatin1Char('=') +
                                             heard.value(0).value(0).toString()));
        qInfo("%d min of %s: %d utterances decoded, none taken as a command, in %.1f s", minutes,
              qPrintable(kind), utterances, clock.elapsed() / 1000.0);
    }
};

QTEST_GUILESS_MAIN(QuietMicrophone)
#include "tst_quietmicrophone.moc"
