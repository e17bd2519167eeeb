#include "flitesynthesizer.h"
#include "grammar.h"
#include "inputgate.h"
#include "pocketsphinxdecoder.h"
#include "speechcases.h"
#include "testdirs.h"
#include "utterance.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr int kRate = 16000;

std::vector<qint16> Gaussian(std::size_t n, double sigma, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<qint16> out(n);
    for (qint16& s : out)
        s = qint16(std::clamp(std::lround(g(rng)), -32768L, 32767L));
    return out;
}

// Mains hum with its harmonics over a little hiss, as a badly grounded microphone gives.
std::vector<qint16> Hum(std::size_t n, double amplitude, std::uint32_t seed)
{
    std::vector<qint16> out = Gaussian(n, amplitude / 100, seed);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * std::numbers::pi * 50 * h * double(i) / kRate) / h;
        out[i] = qint16(std::clamp(out[i] + amplitude * v, -32768.0, 32767.0));
    }
    return out;
}

struct Stream
{
    std::vector<qint16> samples;
    std::vector<std::pair<std::size_t, std::size_t>> speech; // [first, end) of each phrase
};

// Quiet, then each phrase with a pause after it, all under one continuous background.
// The background is `noise` at `snrDb` below the speech, or as it is when snrDb is NaN.
Stream Spoken(const QStringList& phrases, const std::vector<qint16>& noise, double snrDb,
              int leadMs = 3000, int pauseMs = 2500)
{
    FliteSynthesizer voice;
    Stream s;
    std::vector<qint16> speechOnly;
    s.samples.assign(std::size_t(leadMs) * 16, 0);
    for (const QString& p : phrases) {
        std::vector<qint16> spoken = voice.Render(p).samples;
        // The synthesizer's own silence at either end is no part of the speech.
        const auto loud = [](qint16 v) { return std::abs(int(v)) >= 300; };
        const auto first = std::find_if(spoken.begin(), spoken.end(), loud);
        const auto last = std::find_if(spoken.rbegin(), spoken.rend(), loud).base();
        spoken.assign(first, last);
        s.speech.push_back({s.samples.size(), s.samples.size() + spoken.size()});
        s.samples.insert(s.samples.end(), spoken.begin(), spoken.end());
        speechOnly.insert(speechOnly.end(), spoken.begin(), spoken.end());
        s.samples.resize(s.samples.size() + std::size_t(pauseMs) * 16, 0);
    }
    std::vector<qint16> bed = noise;
    bed.resize(s.samples.size());
    for (std::size_t i = noise.size(); i < bed.size(); ++i)
        bed[i] = noise[i % noise.size()];
    if (std::isnan(snrDb)) {
        for (std::size_t i = 0; i < s.samples.size(); ++i)
            s.samples[i] = qint16(std::clamp(int(s.samples[i]) + int(bed[i]), -32768, 32767));
    } else {
        MixNoise(s.samples, bed, snrDb, LevelDb(speechOnly));
    }
    return s;
}

// Which samples of the stream the gate handed on (frame by frame, in the decoder's
// 20 ms pieces), with the decoder taken as never busy.
std::vector<bool> Passed(const std::vector<qint16>& samples, InputGate& gate)
{
    std::vector<bool> passed(samples.size(), false);
    std::vector<qint16> out;
    for (std::size_t at = 0; at < samples.size(); at += 320) {
        const std::size_t n = std::min<std::size_t>(320, samples.size() - at);
        out.clear();
        gate.Admit(samples.data() + at, n, false, out);
        const std::size_t heard = at + n - (at + n) % InputGate::kFrameSamples;
        // What came out is the newest stretch before `heard` that the gate let through.
        for (std::size_t i = 0; i < out.size(); ++i)
            passed[heard - out.size() + i] = true;
    }
    return passed;
}

struct Heard
{
    QStringList hypotheses;
    qint64 fed = 0;
};

// Decodes a stream with a fresh decoder, straight or through a gate.
Heard Decode(const Stream& s, const Grammar& grammar, bool gated)
{
    PocketSphinxDecoder decoder(PocketSphinxDecoder::DefaultModelDir(), 1);
    decoder.SetGrammar(grammar);
    // The same settling phrase the recognizer decodes first.
    const std::vector<qint16> warmUp =
        UtteranceAudio{}.Make(FliteSynthesizer{}.Render(QStringLiteral("what time is it")).samples);
    std::vector<PocketSphinxDecoder::Result> results;
    decoder.Process(warmUp.data(), warmUp.size(), results);
    decoder.Finish(results);
    results.clear();

    InputGate gate;
    Heard h;
    std::vector<qint16> passed;
    qint64 skipped = 0;
    for (std::size_t at = 0; at < s.samples.size(); at += 320) {
        const std::size_t n = std::min<std::size_t>(320, s.samples.size() - at);
        passed.assign(s.samples.begin() + std::ptrdiff_t(at),
                      s.samples.begin() + std::ptrdiff_t(at + n));
        if (gated) {
            passed.clear();
            gate.Admit(s.samples.data() + at, n, decoder.InSpeech(), passed);
            // As the recognizer does: what the gate left out counts as heard quiet.
            if (!passed.empty()) {
                decoder.Skip(gate.SkippedSamples() - skipped);
                skipped = gate.SkippedSamples();
            }
        }
        h.fed += qint64(passed.size());
        decoder.Process(passed.data(), passed.size(), results);
    }
    decoder.Finish(results);
    for (const PocketSphinxDecoder::Result& r : results)
        if (!r.hypothesis.isEmpty())
            h.hypotheses << r.hypothesis;
    return h;
}

} // namespace

class TestInputGate : public QObject
{
    Q_OBJECT

private:
    void backgrounds()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("snrDb");
        const double asIs = std::nan("");
        QTest::newRow("quiet room, -60 dB") << "room" << asIs;
        QTest::newRow("white noise 30 dB below") << "white" << 30.0;
        QTest::newRow("white noise 20 dB below") << "white" << 20.0;
        QTest::newRow("loud hum 10 dB below") << "hum" << 10.0;
    }

    static std::vector<qint16> Background(const QString& kind, std::size_t n)
    {
        if (kind == QLatin1String("hum"))
            return Hum(n, 4000, 3);
        return Gaussian(n, kind == QLatin1String("room") ? 30 : 3000, 5);
    }

private slots:
    // The gated decoder hears the same phrases as one that decodes everything, from
    // streams whose quiet stretches are long enough for the gate to shut.
    void decodesTheSameAsWithoutIt_data() { backgrounds(); }
    void decodesTheSameAsWithoutIt()
    {
        QFETCH(QString, kind);
        QFETCH(double, snrDb);
        const std::optional<Grammar> grammar =
            Grammar::Load(BuiltProgramDir() + QStringLiteral("/start.grm"));
        QVERIFY(grammar);
        const QStringList phrases = {QStringLiteral("what time is it"),
                                     QStringLiteral("list alarms"), QStringLiteral("help")};
        const Stream s = Spoken(phrases, Background(kind, 20 * kRate), snrDb);

        const Heard straight = Decode(s, *grammar, false);
        const Heard gated = Decode(s, *grammar, true);
        QCOMPARE(gated.hypotheses, straight.hypotheses);
        // In a quiet background every phrase is heard; in noise the decoder misses some
        // either way, and what it does hear must still be the same.
        if (std::isnan(snrDb) || snrDb >= 30)
            QCOMPARE(gated.hypotheses, phrases);
        else
            QVERIFY(!gated.hypotheses.isEmpty());
        // The pauses were really skipped: less than half the stream was decoded.
        QVERIFY2(
            gated.fed < qint64(s.samples.size()) / 2,
            qPrintable(
                QStringLiteral("%1 of %2 samples decoded").arg(gated.fed).arg(s.samples.size())));
    }

    // Every phrase reaches the decoder whole, with at least the decoder's own 200 ms of
    // lead-in before its first sound and its 300 ms of trailing quiet after the last.
    void keepsEachOnsetAndEnd_data() { backgrounds(); }
    void keepsEachOnsetAndEnd()
    {
        QFETCH(QString, kind);
        QFETCH(double, snrDb);
        const Stream s =
            Spoken({QStringLiteral("what time is it"), QStringLiteral("yes"), QStringLiteral("no")},
                   Background(kind, 20 * kRate), snrDb);
        InputGate gate;
        const std::vector<bool> passed = Passed(s.samples, gate);
        for (const auto& [first, end] : s.speech) {
            const std::size_t from = first - 200 * 16, to = end + 300 * 16;
            const auto gap = std::find(passed.begin() + std::ptrdiff_t(from),
                                       passed.begin() + std::ptrdiff_t(to), false);
            QVERIFY2(gap == passed.begin() + std::ptrdiff_t(to),
                     qPrintable(QStringLiteral("speech at %1..%2 ms, sample at %3 ms held back")
                                    .arg(first / 16)
                                    .arg(end / 16)
                                    .arg((gap - passed.begin()) / 16)));
        }
        // ...and the quiet in between was shut out, apart from the pre-roll and the hold.
        const auto [lastFirst, lastEnd] = s.speech.back();
        (void)lastFirst;
        const std::size_t settled = lastEnd + 1500 * 16;
        QCOMPARE(std::count(passed.begin() + std::ptrdiff_t(settled), passed.end(), true), 0);
    }

    // Silence, a quiet room, steady hum and steady loud noise shut the gate within a
    // few seconds, even when the background starts or grows abruptly.
    void shutsOnSteadyBackgrounds_data()
    {
        QTest::addColumn<std::vector<qint16>>("audio");
        const std::size_t ten = 10 * kRate;
        QTest::newRow("digital silence") << std::vector<qint16>(ten, 0);
        QTest::newRow("quiet room") << Gaussian(ten, 30, 1);
        QTest::newRow("loud noise") << Gaussian(ten, 6000, 2);
        QTest::newRow("hum") << Hum(ten, 4000, 3);
        std::vector<qint16> growing = Gaussian(ten, 30, 4);
        const std::vector<qint16> hum = Hum(ten, 3000, 5);
        for (std::size_t i = 2 * kRate; i < ten; ++i)
            growing[i] = qint16(std::clamp(growing[i] + hum[i], -32768, 32767));
        QTest::newRow("hum that starts after two seconds of quiet") << growing;
    }
    void shutsOnSteadyBackgrounds()
    {
        QFETCH(std::vector<qint16>, audio);
        InputGate gate;
        const std::vector<bool> passed = Passed(audio, gate);
        const auto lastPassed = std::find(passed.rbegin(), passed.rend(), true);
        const qint64 openMs =
            lastPassed == passed.rend() ? 0 : qint64(passed.rend() - lastPassed) / 16;
        QVERIFY2(openMs <= 7000, qPrintable(QStringLiteral("open until %1 ms").arg(openMs)));
        QVERIFY(!gate.IsOpen());
        // Every sample was handed on, skipped, or still waits in the pre-roll.
        QCOMPARE(qint64(std::count(passed.begin(), passed.end(), true)) + gate.SkippedSamples() +
                     500 * 16,
                 qint64(audio.size()));
    }

    // While the decoder is inside an utterance the gate stays open however quiet it is,
    // and it shuts once the decoder is done and the hold has passed.
    void staysOpenWhileTheDecoderIsBusy()
    {
        InputGate gate;
        std::vector<qint16> out;
        const std::vector<qint16> quiet = Gaussian(5 * kRate, 30, 6);
        gate.Admit(quiet.data(), quiet.size(), false, out);
        QVERIFY(!gate.IsOpen());
        const std::vector<qint16> loud = Gaussian(320, 3000, 7);
        out.clear();
        gate.Admit(loud.data(), loud.size(), false, out);
        QVERIFY(gate.IsOpen());
        QCOMPARE(out.size(), std::size_t(500 * 16 + 320)); // the pre-roll, then the sound
        for (int i = 0; i < 100; ++i) {                    // two seconds
            out.clear();
            gate.Admit(quiet.data() + i * 320, 320, true, out);
            QCOMPARE(out.size(), std::size_t(320));
        }
        out.clear();
        gate.Admit(quiet.data(), 320, false, out);
        QVERIFY(!gate.IsOpen());
        QVERIFY(out.empty());
    }

    // Pieces of any size come out as whole frames, in order, nothing lost or repeated.
    void oddPiecesComeOutInOrder()
    {
        InputGate gate;
        std::vector<qint16> in(3 * kRate);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = qint16(2000 + 3000 * std::sin(double(i) * 0.05) + (i % 7) * 300);
        std::vector<qint16> out;
        for (std::size_t at = 0, n = 1; at < in.size(); at += n, n = n % 331 + 17)
            gate.Admit(in.data() + at, std::min(n, in.size() - at), true, out);
        const std::size_t whole = in.size() - in.size() % InputGate::kFrameSamples;
        QCOMPARE(out.size(), whole);
        QVERIFY(std::equal(out.begin(), out.end(), in.begin()));
    }

    // Through the recognizer itself: a command after a long quiet stretch is heard.
    void recognizerHearsACommandAfterLongQuiet()
    {
        SpeechRig rig(SpeechRig::Line::Flow); // the gate is under test, not the verifier
        rig.recognizer->LoadGrammarFile(BuiltProgramDir() + QStringLiteral("/start.grm"));
        rig.recognizer->StartListening();
        const Stream s = Spoken({QStringLiteral("what time is it")}, Gaussian(kRate, 30, 8),
                                std::nan(""), 20000, 1500);
        COMPARE_HEARD(rig, rig.HearAudio(s.samples), {"what time is it=what time is it"});
    }
};

QTEST_GUILESS_MAIN(TestInputGate)
#include "tst_inputgate.moc"
