/*
 * Plays synthesized speech into a microphone feed and checks which phrases the recognizer signals,
 * both in silence and while the program is itself speaking. One helper renders a sentence to
 * samples; another finds the installed model and returns a recognizer that is already listening.
 * The tests attach signal spies before feeding any sound, then wait on their counts.
 */
#include "audiooutput.h"
#include "flitesynthesizer.h"
#include "listeningmodel.h"
#include "neuralrecognizer.h"
#include "soundcheck.h"
#include "testdirs.h"
#include "utterance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The synthesizer is local to the call, so making a recording leaves the voice that speaks aloud
// in the tests untouched.
std::vector<qint16> Spoken(const QString& text)
{
    FliteSynthesizer s;
    s.UseVoice(FliteSynthesizer::Rms);
    return UtteranceAudio{}.Make(s.Render(text).samples);
}

// The neural engine on the microphone of the private audio server, with the model
// installed for the user.
std::unique_ptr<NeuralRecognizer> Listening(const QTemporaryDir& dir)
{
    const std::optional<ListeningModel> model =
        ListeningModel::Find(BuiltProgramDir(), ListeningModel::kDefaultName);
    // Null stands for a model that was not found. Both tests check for it before they use the
    // pointer, and fail with the command that installs one.
    if (!model)
        return nullptr;
    NeuralRecognizer::Options o;
    o.modelDir = model->dir;
    o.vadModel = BuiltProgramDir() + QStringLiteral("/silero_vad.onnx");
    // The settings file lies in the caller's temporary folder. Callers declare the folder before
    // the recognizer, so that it is destroyed after it.
    o.settingsPath = dir.filePath("recognition.ini");
    auto r = std::make_unique<NeuralRecognizer>(o);
    r->LoadGrammarFile(BuiltProgramDir() + "/start.grm");
    r->StartListening();
    return r;
}

} // namespace

class TestNeuralAudio : public QObject
{
    Q_OBJECT
private slots:
    void hearsACommandThroughTheMicrophone()
    {
        QTemporaryDir dir;
        std::unique_ptr<NeuralRecognizer> r = Listening(dir);
        QVERIFY2(r, "no speech model: run build/program/horvik --download-model");
        QSignalSpy heard(r.get(), &SpeechRecognizer::PhraseHeard);
        {
            soundcheck::MicFeeder mic(Spoken("what time is it"));
            QVERIFY(mic.Opened());
            QTRY_VERIFY_WITH_TIMEOUT(heard.count() == 1, 10000);
        }
        // The signal carries the topic first and the spoken words second; for this phrase the two
        // are the same text.
        QCOMPARE(heard.at(0).at(0).toString(), QString("what time is it"));
        QCOMPARE(heard.at(0).at(1).toString(), QString("what time is it"));
    }

    // What the microphone hears while Horvik speaks is never written down: here the
    // speaker's sound itself and a command said over it. Once Horvik is quiet, the same
    // command is heard.
    void neverHearsItself()
    {
        QTemporaryDir dir;
        std::unique_ptr<NeuralRecognizer> r = Listening(dir);
        QVERIFY2(r, "no speech model: run build/program/horvik --download-model");
        QSignalSpy heard(r.get(), &SpeechRecognizer::PhraseHeard);
        QSignalSpy transcribed(r.get(), &NeuralRecognizer::UtteranceTranscribed);
        FliteSynthesizer voice;
        const QString question = "you missed 2alarms, will you like to hear them ?";
        // More speech is queued here than the microphone is fed below: four sentences against the
        // question and one command. The speaker has to outlast the feed, or part of the feed would
        // fall into silence and could rightly be heard.
        voice.SayText(question);
        voice.SayText("what time is it, what time is it, what time is it");
        voice.SayText(question);
        voice.SayText(question);
        QVERIFY(AudioOutput::shared().IsActive());
        std::vector<qint16> echo = Spoken(question);
        const std::vector<qint16> command = Spoken("what time is it");
        echo.insert(echo.end(), command.begin(), command.end());
        {
            soundcheck::MicFeeder mic(echo);
            QTRY_VERIFY_WITH_TIMEOUT(mic.Done(), 15000);
        }
        QVERIFY2(AudioOutput::shared().IsActive(), "the speech ended before the microphone did");
        QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 15000);
        // Counts of zero mean something only once the recognizer has finished with the sound it
        // was given.
        r->WaitIdle();
        QCOMPARE(transcribed.count(), 0);
        QCOMPARE(heard.count(), 0);
        // No phrase has been heard up to here, so the first entry of the spy must come from this
        // feed.
        soundcheck::MicFeeder mic(command);
        QTRY_VERIFY_WITH_TIMEOUT(heard.count() == 1, 10000);
        QCOMPARE(heard.at(0).at(1).toString(), QString("what time is it"));
    }
};

QTEST_MAIN(TestNeuralAudio)
#include "tst_neuralaudio.moc"
