/*
 * Builds a recognizer on an installed model, without a microphone, and turns each clip of speech
 * into a list of "topic=words" strings that a test can compare. The constructor finds or verifies
 * the model and waits for it to load; a missing model or a failed load is kept as text, which
 * REQUIRE_RIG turns into a test failure, so that macro goes before the first clip. Hear renders
 * text, adds noise and passes the samples to HearAudio, which feeds, flushes and waits before it
 * reads the signal spy.
 */
#pragma once

#include "flitesynthesizer.h"
#include "listeningmodel.h"
#include "neuralrecognizer.h"
#include "testdirs.h"
#include "utterance.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The neural engine with the model the user's set-up installed (scripts/test downloads
// it), fed PCM directly, and Horvik's own synthesizer to speak to it.
class NeuralRig
{
public:
    NeuralRig()
    {
        QString why;
        // Another model for a comparison by hand; the suite uses the installed one.
        const QString other = qEnvironmentVariable("HORVIK_TEST_MODEL");
        model = other.isEmpty()
                    ? ListeningModel::Find(BuiltProgramDir(), ListeningModel::kDefaultName, &why)
                    : ListeningModel::Verify(other, &why);
        // Returning here leaves recognizer and spy null, so nothing may be heard on a rig whose
        // problem is set.
        if (!model) {
            problem = why + QStringLiteral(" Run build/program/horvik --download-model.");
            return;
        }
        NeuralRecognizer::Options o;
        o.modelDir = model->dir;
        o.vadModel = BuiltProgramDir() + QStringLiteral("/silero_vad.onnx");
        o.useMicrophone = false;
        o.threads = 1;
        o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
        recognizer = std::make_unique<NeuralRecognizer>(o);
        spy = std::make_unique<QSignalSpy>(recognizer.get(), &SpeechRecognizer::PhraseHeard);
        QObject::connect(recognizer.get(), &NeuralRecognizer::UtteranceTranscribed,
                         [this](const QString& text, const QString& topic) {
                             trace += QStringLiteral("[%1] -> %2\n").arg(text, topic);
                         });
        // Attached before the wait, so that a load reported during WaitIdle is counted. No report
        // at all is a failure, just like a report of false.
        QSignalSpy loaded(recognizer.get(), &NeuralRecognizer::ModelLoaded);
        recognizer->WaitIdle();
        if (loaded.isEmpty() || !loaded.first().at(0).toBool())
            problem = QStringLiteral("the model did not load");
    }

    QStringList Hear(const QString& text, int voice = FliteSynthesizer::Slt, double snrDb = 30)
    {
        synthesizer.UseVoice(voice);
        UtteranceAudio audio;
        audio.snrDb = snrDb;
        // Seeds run 1, 2, 3 over the calls, so the same calls in the same order get the same seeds
        // in every run.
        audio.seed = seed++;
        return HearAudio(audio.Make(synthesizer.Render(text).samples));
    }

    QStringList HearAudio(const std::vector<qint16>& samples)
    {
        spy->clear();
        trace.clear();
        recognizer->Feed(samples);
        recognizer->Flush();
        recognizer->WaitIdle();
        QStringList out;
        // The signal carries the words first and the topic second; they are swapped here, so "list
        // my alarms" under the topic "list alarms" becomes "list alarms=list my alarms".
        for (const QList<QVariant>& call : *spy)
            out.append(call.at(1).toString() + QLatin1Char('=') + call.at(0).toString());
        return out;
    }

    std::optional<ListeningModel> model;
    QString problem; // why the rig cannot listen; empty when it can
    QString trace;   // what the model wrote down, for failure messages
    QTemporaryDir dir;
    // Members are destroyed in reverse order: the spy goes before the recognizer it watches, and
    // the recognizer before the trace its slot appends to.
    std::unique_ptr<NeuralRecognizer> recognizer;
    std::unique_ptr<QSignalSpy> spy;
    FliteSynthesizer synthesizer;
    std::uint32_t seed = 1;
};

// QFAIL returns from the function it stands in, so this belongs in the test function itself, not
// in a helper.
#define REQUIRE_RIG(rig)                                                                          \
    do {                                                                                           \
        if (!(rig).problem.isEmpty())                                                              \
            QFAIL(qPrintable((rig).problem));                                                      \
    } while (false)

// Evaluates heard once: a second call would feed the audio again and clear the trace that is about
// to be printed.
#define COMPARE_TRANSCRIBED(rig, heard, expected)                                                  \
    do {                                                                                           \
        const QStringList& got = (heard);                                                          \
        if (got != QStringList(expected))                                                          \
            qWarning("%s", qPrintable((rig).trace));                                               \
        QCOMPARE(got, QStringList(expected));                                                      \
    } while (false)
