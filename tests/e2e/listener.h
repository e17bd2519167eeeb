#pragma once

#include "flitesynthesizer.h"
#include "pocketsphinxrecognizer.h"
#include "soundcheck.h"
#include "utterance.h"
#include "wavedata.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

// Hearing the running program as a person would: what reached the test sink, recorded
// while it plays, and understood by Horvik's own recognizer against a grammar of the
// sentences the test expects (and some it must not hear).
namespace listener {

constexpr int kRate = 16000;

// Records the sink's monitor, 16 kHz mono, readable while the recording goes on.
class LiveSink
{
public:
    LiveSink()
    {
        file = dir.filePath(QStringLiteral("sink.raw"));
        proc.start(QStringLiteral("parecord"),
                   {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"),
                    QStringLiteral("testsink.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                    QStringLiteral("--channels=1"), file});
        proc.waitForStarted();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && QFile(file).size() < kRate / 10)
            QTest::qWait(10);
    }
    ~LiveSink() { Stop(); }

    bool Running() const { return proc.state() == QProcess::Running; }

    std::vector<qint16> Samples() const
    {
        QFile f(file);
        std::vector<qint16> out;
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            out.resize(size_t(bytes.size()) / 2);
            std::memcpy(out.data(), bytes.constData(), out.size() * 2);
        }
        return out;
    }
    qint64 Position() const { return QFile(file).size() / 2; }

    std::vector<qint16> Stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000))
                proc.kill();
            proc.waitForFinished(1000);
        }
        return Samples();
    }

    // Waits until something louder than `threshold` was heard after `from` and was then
    // followed by `quietMs` of quiet; returns where the sound ended, or -1.
    qint64 WaitForSoundThenQuiet(qint64 from, int timeoutMs, int quietMs = 1000,
                                 int threshold = 800) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const auto s = Samples();
            qint64 lastLoud = -1;
            for (qint64 i = std::max<qint64>(0, from); i < qint64(s.size()); ++i)
                if (std::abs(int(s[size_t(i)])) > threshold)
                    lastLoud = i;
            if (lastLoud >= 0 && qint64(s.size()) - lastLoud > qint64(kRate) * quietMs / 1000)
                return lastLoud + 1;
            QTest::qWait(100);
        }
        return -1;
    }

private:
    QTemporaryDir dir;
    QString file;
    QProcess proc;
};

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
    o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
    PocketSphinxRecognizer recognizer(o);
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
// clock's own, with a little fixed-seed noise, fed at the pace of real time.
inline std::vector<qint16> UserSays(const QString& text)
{
    FliteSynthesizer voice;
    voice.UseVoice(FliteSynthesizer::Rms);
    const FliteSynthesizer::Clip clip = voice.Render(text);
    UtteranceAudio audio;
    audio.snrDb = 30;
    return audio.Make(clip.sampleRate == kRate
                          ? clip.samples
                          : ConvertPcm(clip.samples, clip.sampleRate, 1, kRate, 1));
}

inline bool Say(const QString& text)
{
    soundcheck::MicFeeder feeder(UserSays(text));
    if (!feeder.Opened())
        return false;
    QElapsedTimer t;
    t.start();
    while (!feeder.Done() && t.elapsed() < 15000)
        QTest::qWait(20);
    return feeder.Done();
}

} // namespace listener
