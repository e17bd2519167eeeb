#include "audiooutput.h"
#include "flowstrictness.h"
#include "grammar.h"
#include "pocketsphinxdecoder.h"
#include "soundcheck.h"
#include "speechcases.h"
#include "testdirs.h"

#include <QSignalSpy>
#include <QTest>

namespace {

std::vector<qint16> Spoken(const QString& text, int voice = FliteSynthesizer::Slt)
{
    FliteSynthesizer s;
    s.UseVoice(voice);
    return UtteranceAudio{}.Make(s.Render(text).samples);
}

void WaitUntilQuiet(int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (AudioOutput::shared().IsActive() && t.elapsed() < ms)
        QTest::qWait(20);
}

} // namespace

// The engines with real sound: the pipe microphone of the private audio server, and the
// sink that Horvik's speech plays into.
class TestSpeechAudio : public QObject
{
    Q_OBJECT
private slots:
    void hearsACommandThroughTheMicrophone()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.settingsPath = dir.filePath("recognition.ini");
        // The sound's way in is under test, not the verifier.
        QVERIFY(WriteFlowRecognitionSettings(o.settingsPath));
        PocketSphinxRecognizer r(o);
        QSignalSpy heard(&r, &SpeechRecognizer::PhraseHeard);
        r.LoadGrammarFile(BuiltProgramDir() + "/start.grm");
        r.StartListening();
        {
            soundcheck::MicFeeder mic(Spoken("list alarms"));
            QVERIFY(mic.Opened());
            QTRY_VERIFY_WITH_TIMEOUT(heard.count() == 1, 10000);
        }
        QCOMPARE(heard.at(0).at(0).toString(), QString("list alarms"));
        QCOMPARE(heard.at(0).at(1).toString(), QString("list alarms"));
        r.StopListening();
        {
            soundcheck::MicFeeder mic(Spoken("list alarms"));
            QTRY_VERIFY_WITH_TIMEOUT(mic.Done(), 10000);
            QTest::qWait(600);
        }
        QCOMPARE(heard.count(), 1);
    }

    // What the microphone hears while Horvik speaks is never decoded: here the speaker's
    // sound itself and a command said over it.
    void neverHearsItself()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.settingsPath = dir.filePath("recognition.ini");
        // The sound's way in is under test, not the verifier.
        QVERIFY(WriteFlowRecognitionSettings(o.settingsPath));
        PocketSphinxRecognizer r(o);
        QSignalSpy heard(&r, &SpeechRecognizer::PhraseHeard);
        r.LoadGrammarFile(BuiltProgramDir() + "/start.grm");
        r.StartListening();
        FliteSynthesizer voice;
        const QString question = "you missed 2alarms, will you like to hear them ?";
        voice.SayText(question);
        // Longer than what the microphone is fed below, with room to spare on a busy machine.
        voice.SayText("list alarms, list alarms, list alarms");
        voice.SayText(question);
        voice.SayText(question);
        QVERIFY(AudioOutput::shared().IsActive());
        std::vector<qint16> echo = Spoken(question);
        const std::vector<qint16> command = Spoken("list alarms");
        echo.insert(echo.end(), command.begin(), command.end());
        {
            soundcheck::MicFeeder mic(echo);
            QTRY_VERIFY_WITH_TIMEOUT(mic.Done(), 15000);
        }
        QVERIFY2(AudioOutput::shared().IsActive(), "the speech ended before the microphone did");
        WaitUntilQuiet();
        QTest::qWait(500);
        QCOMPARE(heard.count(), 0);
        // The same command once Horvik is quiet is heard.
        soundcheck::MicFeeder mic(command);
        QTRY_VERIFY_WITH_TIMEOUT(heard.count() == 1, 10000);
    }

    // Texts given in quick succession are all spoken, in call order, none cut off.
    void speaksInCallOrder()
    {
        const std::optional<Grammar> numbers = Grammar::Parse(
            "topic: numbers\n(one | two | three) [(one | two | three) [(one | two | three)]]\n");
        QVERIFY(numbers);
        soundcheck::SinkRecorder recorder;
        QVERIFY(recorder.Running());
        FliteSynthesizer voice;
        voice.SayText("one");
        voice.SayText("two");
        voice.SayText("three");
        WaitUntilQuiet();
        QTest::qWait(300);
        std::vector<qint16> played = recorder.Stop();
        QVERIFY(played.size() > 16000);

        PocketSphinxDecoder decoder(PocketSphinxDecoder::DefaultModelDir(), 1);
        QVERIFY(decoder.SetGrammar(*numbers));
        std::vector<qint16> audio = UtteranceAudio{}.Make(played);
        std::vector<PocketSphinxDecoder::Result> results;
        decoder.Process(audio.data(), audio.size(), results);
        decoder.Finish(results);
        QStringList words;
        for (const auto& r : results)
            if (!r.hypothesis.isEmpty())
                words.append(r.hypothesis);
        QCOMPARE(words.join(' '), QString("one two three"));
    }
};

QTEST_GUILESS_MAIN(TestSpeechAudio)
#include "tst_speechaudio.moc"
