#pragma once

#include "flitesynthesizer.h"
#include "pocketsphinxrecognizer.h"
#include "soundcheck.h"
#include "utterance.h"
#include "wavedata.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// Hearing the running program as a person would: what reached the test sink, recorded
// while it plays, and understood by Horvik's own recognizer against a grammar of the
// sentences the test expects (and some it must not hear).
namespace listener {

constexpr int kRate = 16000;

// The sink's monitor, 16 kHz mono, readable while the recording goes on.
using soundcheck::SinkRecorder;

// What Horvik's recognizer understands in `samples`, as "topic=words" items in order,
// against a grammar written in Horvik's grammar-file form.
inline QStringList Understand(const std::vector<qint16>& samples, const QString& grammarText)
{
    QTemporaryDir dir;
    const QString grammar = dir.filePath(QStringLiteral("heard.grm"));
    QFile g(grammar);
    if (!g.open(QIODevice::WriteOnly))
        return {QStringLiteral("<no grammar file>")};
    g.write(grammarText.toUtf8());
    g.close();
    PocketSphinxRecognizer::Options o;
    o.seed = 1;
    o.useMicrophone = false;
    o.roomHiss = false; // the sink's monitor is a digital line: its pauses are silent
    o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
    PocketSphinxRecognizer recognizer(o);
    // The sentences are far longer than any command the verifier was fitted on, and the
    // question is which of them was said, not whether it was speech for the clock: the
    // listener is as lenient as the recognizer's settings allow.
    if (!recognizer.SetOptions(QString(), 0.0))
        return {QStringLiteral("<no recognizer settings>")};
    QSignalSpy spy(&recognizer, &SpeechRecognizer::PhraseHeard);
    recognizer.LoadGrammarFile(grammar);
    recognizer.StartListening();
    // Quiet after the recording, so a last sentence is closed.
    std::vector<qint16> padded = samples;
    padded.resize(padded.size() + kRate, 0);
    recognizer.Feed(padded);
    recognizer.WaitIdle();
    QTest::qWait(50);
    QStringList out;
    for (const QList<QVariant>& call : spy)
        out.append(call.at(1).toString() + QLatin1Char('=') + call.at(0).toString());
    return out;
}

inline std::vector<qint16> Slice(const std::vector<qint16>& s, qint64 from, qint64 to = -1)
{
    from = std::clamp<qint64>(from, 0, qint64(s.size()));
    to = to < 0 ? qint64(s.size()) : std::clamp<qint64>(to, from, qint64(s.size()));
    return std::vector<qint16>(s.begin() + from, s.begin() + to);
}

// The stretches of sound in a recording from a digital line, each from its first to its
// last loud sample, apart where the quiet between them lasts at least `gapMs`: longer
// than the pause at a comma, shorter than the one between two sentences.
inline std::vector<std::pair<qint64, qint64>> Stretches(const std::vector<qint16>& s,
                                                        int gapMs = 250, int threshold = 64)
{
    std::vector<std::pair<qint64, qint64>> out;
    const qint64 gap = qint64(kRate) * gapMs / 1000;
    for (qint64 i = 0; i < qint64(s.size()); ++i) {
        if (std::abs(int(s[std::size_t(i)])) <= threshold)
            continue;
        if (!out.empty() && i - out.back().second < gap)
            out.back().second = i + 1;
        else
            out.emplace_back(i, i + 1);
    }
    return out;
}

// What the recognizer understands in each stretch of sound heard on its own, after the
// same quiet: so the outcome follows from what was played alone, not from where in the
// recording's frames it fell, nor from the sounds before it.
inline QStringList UnderstandEach(const std::vector<qint16>& samples, const QString& grammarText)
{
    QStringList out;
    for (const auto& [from, to] : Stretches(samples)) {
        std::vector<qint16> heard(kRate / 2, 0);
        heard.insert(heard.end(), samples.begin() + from, samples.begin() + to);
        out += Understand(heard, grammarText);
    }
    return out;
}

// A user speaking into the microphone: Horvik's synthesizer in a voice other than the
// clock's own, with a little noise of a fixed seed, fed at the pace of real time.
inline std::vector<qint16> UserSays(const QString& text, std::uint32_t seed = 1)
{
    FliteSynthesizer voice;
    voice.UseVoice(FliteSynthesizer::Rms);
    const FliteSynthesizer::Clip clip = voice.Render(text);
    UtteranceAudio audio;
    audio.snrDb = 30;
    audio.seed = seed;
    return audio.Make(clip.sampleRate == kRate
                          ? clip.samples
                          : ConvertPcm(clip.samples, clip.sampleRate, 1, kRate, 1));
}

inline bool Say(const QString& text, std::uint32_t seed = 1)
{
    soundcheck::MicFeeder feeder(UserSays(text, seed));
    if (!feeder.Opened())
        return false;
    QElapsedTimer t;
    t.start();
    while (!feeder.Done() && t.elapsed() < 15000)
        QTest::qWait(20);
    return feeder.Done();
}

} // namespace listener
