#pragma once

#include "flitesynthesizer.h"
#include "flowstrictness.h"
#include "pocketsphinxrecognizer.h"
#include "utterance.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Compares what was heard and shows the decoder's measures when it differs.
#define COMPARE_HEARD(rig, heard, expected)                                                        \
    do {                                                                                           \
        const QStringList got = (heard);                                                           \
        if (got != QStringList(expected))                                                          \
            qWarning("%s", qPrintable((rig).trace));                                               \
        QCOMPARE(got, QStringList(expected));                                                      \
    } while (false)

// A fresh recognizer with a fixed dither seed, fed PCM directly, and Horvik's own
// synthesizer to speak to it.
class SpeechRig
{
public:
    // Flow: for a test of what follows a command heard rather than of how readily one is.
    enum class Line
    {
        Default,
        Flow
    };
    explicit SpeechRig(Line line = Line::Default)
    {
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.useMicrophone = false;
        o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
        if (line == Line::Flow)
            WriteFlowRecognitionSettings(o.settingsPath);
        recognizer = std::make_unique<PocketSphinxRecognizer>(o);
        spy = std::make_unique<QSignalSpy>(recognizer.get(), &SpeechRecognizer::PhraseHeard);
        QObject::connect(
            recognizer.get(), &PocketSphinxRecognizer::UtteranceDecoded,
            [this](const QString& hypothesis, const UtteranceMeasures& m, bool accepted) {
                trace +=
                    QStringLiteral("[%1] %2 %3\n")
                        .arg(hypothesis, accepted ? "accepted" : "rejected", Verifier::Describe(m));
            });
    }

    // Speaks the text (30 dB below it, a little fixed-seed noise) and returns what was
    // reported, as "topic=words" items.
    QStringList Hear(const QString& text, int voice = FliteSynthesizer::Slt, double snrDb = 30)
    {
        synthesizer.UseVoice(voice);
        UtteranceAudio audio;
        audio.snrDb = snrDb;
        audio.seed = seed++;
        return HearAudio(audio.Make(synthesizer.Render(text).samples));
    }

    QStringList HearAudio(const std::vector<qint16>& samples)
    {
        spy->clear();
        trace.clear();
        recognizer->Feed(samples);
        recognizer->WaitIdle();
        QStringList out;
        for (const QList<QVariant>& call : *spy)
            out.append(call.at(1).toString() + QLatin1Char('=') + call.at(0).toString());
        return out;
    }

    // What the decoder made of the last utterance, for failure messages.
    QString trace;
    QTemporaryDir dir;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::unique_ptr<QSignalSpy> spy;
    FliteSynthesizer synthesizer;
    std::uint32_t seed = 1;
};
