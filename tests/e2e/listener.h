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

#include <memory>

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
