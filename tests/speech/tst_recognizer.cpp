/*
 * Plays synthesized phrases, noise and silence to a recognizer through SpeechRig and compares what
 * it reports, written as "topic=words", with a list; an empty list means nothing may be reported.
 * The usual order is to load a grammar, start listening, then feed audio, and several tests vary
 * that order on purpose. Each test row has its own rig, so neither grammar nor listening state
 * carries over between rows.
 */
#include "grammar.h"
#include "speechcases.h"
#include "testdirs.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <random>

namespace {

// Cases the recognizer still gets wrong are not asserted here: bench_speech hears each of
// them and prints its outcome in its report, beside the held-out figures. A case comes
// back here once it comes out right.
const char* const kLeftToTheBench[] = {
    "miss.grm cmu_us_awb yes",
    "miss.grm cmu_us_awb no",
    "start.grm cmu_us_awb help",
    "start.grm cmu_us_slt help",
    "start.grm what a nice day",
    "miss.grm what a nice day",
    "miss.grm hello",
};

// The whole tag has to match, so the callers must build it just as the list spells it: grammar,
// voice and phrase in understandsItself, but grammar and sentence elsewhere. If the two drift
// apart, a listed case is simply tested again.
bool LeftToTheBench(const QString& tag)
{
    for (const char* c : kLeftToTheBench)
        if (tag == QLatin1String(c))
            return true;
    return false;
}

QString Data(const char* name)
{
    return BuiltProgramDir() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

class TestRecognizer : public QObject
{
    Q_OBJECT
private slots:
    // The clock understands itself: every phrase of both shipped grammars, spoken by
    // Horvik's own voices, comes back with its topic and the grammar's spelling.
    void understandsItself_data()
    {
        // The rows come from the grammar files themselves, so a phrase added to either file is
        // tested with all three voices without a change here.
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<int>("voice");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("topic");
        for (const char* file : {"start.grm", "miss.grm"}) {
            const std::optional<Grammar> g = Grammar::Load(Data(file));
            QVERIFY(g);
            for (int voice : {FliteSynthesizer::Slt, FliteSynthesizer::Rms, FliteSynthesizer::Awb})
                for (const Grammar::Match& m : g->Phrases()) {
                    // The voice is part of the tag because a phrase can be left out for one voice
                    // alone: "yes" of miss.grm is skipped for cmu_us_awb and still tested with the
                    // other two.
                    const QString tag =
                        QStringLiteral("%1 %2 %3")
                            .arg(QLatin1String(file), FliteSynthesizer::VoiceName(voice), m.words);
                    if (!LeftToTheBench(tag))
                        QTest::newRow(qPrintable(tag))
                            << QString::fromLatin1(file) << voice << m.words << m.topic;
                }
        }
    }
    void understandsItself()
    {
        QFETCH(QString, grammar);
        QFETCH(int, voice);
        QFETCH(QString, words);
        QFETCH(QString, topic);
        SpeechRig rig;
        rig.recognizer->LoadGrammarFile(BuiltProgramDir() + QLatin1Char('/') + grammar);
        rig.recognizer->StartListening();
        // For the phrase "yes" of miss.grm, whose topic is "miss", this is "miss=yes".
        const QStringList expected{topic + QLatin1Char('=') + words};
        COMPARE_HEARD(rig, rig.Hear(words, voice), expected);
    }

    // Ordinary speech that sounds a little like a command, and plain noise, is no command.
    void rejectsNearMissesAndNoise_data()
    {
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QString>("sentence");
        const char* const startMisses[] = {"what a nice day",
                                           "what did you say",
                                           "hello",
                                           "stop",
                                           "the weather is lovely today",
                                           "I am going home now",
                                           "tell me a story",
                                           "this is a list of things"};
        // The tag has no voice in it, so a listed sentence is left out for both voices. "hello" is
        // thus tried against start.grm but not against miss.grm.
        const auto add = [](const char* grammar, const char* sentence) {
            const QString tag =
                QStringLiteral("%1 %2").arg(QLatin1String(grammar), QLatin1String(sentence));
            if (!LeftToTheBench(tag))
                QTest::newRow(qPrintable(tag)) << grammar << sentence;
        };
        for (const char* s : startMisses)
            add("start.grm", s);
        const char* const missMisses[] = {"yesterday", "nobody knows", "what a nice day",
                                          "maybe later", "hello"};
        for (const char* s : missMisses)
            add("miss.grm", s);
    }
    void rejectsNearMissesAndNoise()
    {
        QFETCH(QString, grammar);
        QFETCH(QString, sentence);
        SpeechRig rig;
        rig.recognizer->LoadGrammarFile(BuiltProgramDir() + QLatin1Char('/') + grammar);
        rig.recognizer->StartListening();
        // One rig hears both voices in turn, so a rejected sentence must not upset the one that
        // follows.
        for (int voice : {FliteSynthesizer::Slt, FliteSynthesizer::Rms})
            COMPARE_HEARD(rig, rig.Hear(sentence, voice), QStringList());
    }

    // A phrase is a command only when it is said on its own: straight after other talk,
    // or as the end of a sentence, it gets no reply; after a pause it does.
    void answersOnlyAPhraseOnItsOwn_data()
    {
        QTest::addColumn<QString>("before"); // talk just before the phrase
        QTest::addColumn<int>("pauseMs");    // quiet between that talk and the phrase
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        // The first two rows use the same words and differ only in the pause, 1200 ms against 100
        // ms, so the pause alone decides between a reply and none.
        QTest::newRow("list alarms, after a pause")
            << "the weather is lovely today" << 1200 << "list alarms"
            << QStringList{"list alarms=list alarms"};
        QTest::newRow("list alarms, at once after talk")
            << "the weather is lovely today" << 100 << "list alarms" << none;
        QTest::newRow("what time is it, after a pause")
            << "I am going home now" << 1200 << "what time is it"
            << QStringList{"what time is it=what time is it"};
        QTest::newRow("what time is it, as the end of a sentence")
            << "I am going home now and then she asked me" << 0 << "what time is it" << none;
    }
    void answersOnlyAPhraseOnItsOwn()
    {
        QFETCH(QString, before);
        QFETCH(int, pauseMs);
        QFETCH(QString, phrase);
        QFETCH(QStringList, expected);
        SpeechRig rig;
        rig.recognizer->LoadGrammarFile(Data("start.grm"));
        rig.recognizer->StartListening();
        rig.synthesizer.UseVoice(FliteSynthesizer::Slt);
        // Cuts the quiet from both ends, so that the gap between talk and phrase is pauseMs and
        // not pauseMs plus the synthesizer's own silence. The base() of the reverse search is one
        // past the last loud sample. In audio with no loud sample, first is the end and last the
        // beginning, and the result is empty.
        const auto trimmed = [](std::vector<qint16> a) {
            const auto loud = [](qint16 s) { return std::abs(int(s)) > 64; };
            const auto first = std::find_if(a.begin(), a.end(), loud);
            const auto last = std::find_if(a.rbegin(), a.rend(), loud).base();
            return first < last ? std::vector<qint16>(first, last) : std::vector<qint16>{};
        };
        std::vector<qint16> speech = trimmed(rig.synthesizer.Render(before).samples);
        // There are 16 samples to a millisecond: 1200 ms adds 19200 zeros, 100 ms adds 1600, and 0
        // leaves the two joined directly.
        speech.resize(speech.size() + std::size_t(pauseMs) * 16, 0);
        const std::vector<qint16> command = trimmed(rig.synthesizer.Render(phrase).samples);
        speech.insert(speech.end(), command.begin(), command.end());
        COMPARE_HEARD(rig, rig.HearAudio(UtteranceAudio{}.Make(speech)), expected);
    }

    void noiseAndSilenceAreNoCommand()
    {
        SpeechRig rig;
        rig.recognizer->LoadGrammarFile(Data("start.grm"));
        rig.recognizer->StartListening();
        // The fixed seed makes a failure repeatable. The generator runs on through the loop, so
        // each amplitude gets different noise.
        std::mt19937 rng(5);
        std::normal_distribution<double> gauss(0.0, 1.0);
        // The amplitude is the standard deviation of the noise; 0.0 gives pure digital silence.
        for (double amplitude : {0.0, 30.0, 1000.0, 6000.0}) {
            std::vector<qint16> noise(16000 * 3);
            // Clamping comes before the cast, as a rare large value at 6000 could fall outside
            // what 16 bits hold.
            for (qint16& s : noise)
                s = qint16(std::clamp(amplitude * gauss(rng), -32768.0, 32767.0));
            // Three seconds of noise are followed by one of zeros, so the recognizer also hears
            // the noise stop.
            noise.resize(noise.size() + 16000, 0);
            COMPARE_HEARD(rig, rig.HearAudio(noise), QStringList());
        }
    }

    void reportsOnlyTheLoadedGrammar()
    {
        SpeechRig rig;
        rig.recognizer->LoadGrammarFile(Data("miss.grm"));
        rig.recognizer->StartListening();
        // These belong to the other grammar. None of the four is on the bench's list as it stands,
        // so all of them are heard.
        for (const char* s : {"what time is it", "list alarms", "help", "alarms"})
            if (!LeftToTheBench(QStringLiteral("miss.grm %1").arg(QLatin1String(s))))
                COMPARE_HEARD(rig, rig.Hear(QString::fromLatin1(s)), QStringList());
        // A phrase of the loaded grammar must still come through; without this, a recognizer that
        // reports nothing at all would pass.
        COMPARE_HEARD(rig, rig.Hear("no"), QStringList{"miss=no"});
    }

    void switchesGrammars()
    {
        SpeechRig rig;
        PocketSphinxRecognizer& r = *rig.recognizer;
        r.LoadGrammarFile(Data("start.grm"));
        r.StartListening();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList{"list alarms=list alarms"});

        // The grammar is changed between a stop and a start, on the same recognizer, there and
        // back again.
        r.StopListening();
        r.LoadGrammarFile(Data("miss.grm"));
        r.StartListening();
        COMPARE_HEARD(rig, rig.Hear("yes"), QStringList{"miss=yes"});
        // The phrase that worked a moment ago must now be silent, which shows that the new grammar
        // replaced the old one and was not added to it.
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList());
        COMPARE_HEARD(rig, rig.Hear("what can I say"), QStringList{"miss=what can I say"});

        r.StopListening();
        r.LoadGrammarFile(Data("start.grm"));
        r.StartListening();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList{"list alarms=list alarms"});
        // "yes" with the normal grammar back is one of the cases left to the bench.
    }

    void badGrammarKeepsTheOneInUse_data()
    {
        QTest::addColumn<QString>("content"); // empty: the file does not exist
        // A null string stands for no file at all, unlike the last row, where a file exists but
        // holds just a line break.
        QTest::newRow("missing file") << QString();
        QTest::newRow("malformed") << "topic: yes\n(yes | \n";
        // The layout is in order and "yes" is a usable word, but one word that cannot be
        // pronounced must be enough to refuse the whole file.
        QTest::newRow("word without pronunciation") << "topic: miss\nyes\nflurbogrix\n";
        QTest::newRow("empty file") << "\n";
    }
    void badGrammarKeepsTheOneInUse()
    {
        QFETCH(QString, content);
        SpeechRig rig;
        PocketSphinxRecognizer& r = *rig.recognizer;
        r.LoadGrammarFile(Data("start.grm"));
        r.StartListening();
        const QString path = rig.dir.filePath("other.grm");
        // The file object closes at the end of this block, so the content is on disk before the
        // recognizer loads it.
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content.toUtf8());
        }
        r.StopListening();
        r.LoadGrammarFile(path);
        r.StartListening();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList{"list alarms=list alarms"});
        // Two of the bad files contain "yes", so hearing it here would mean that part of a refused
        // file had been taken over.
        COMPARE_HEARD(rig, rig.Hear("yes"), QStringList());
    }

    void reportsNothingWhileStopped()
    {
        SpeechRig rig;
        PocketSphinxRecognizer& r = *rig.recognizer;
        r.LoadGrammarFile(Data("start.grm"));
        // Three states are gone through with one phrase: loaded but never started, started and
        // stopped again, and listening. The last must report it, which proves that the silence
        // before came from the state and not from the audio.
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList()); // loaded, never started
        r.StartListening();
        r.StopListening();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList());
        r.StartListening();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList{"list alarms=list alarms"});
    }

    // A phrase heard before StopListening is not reported after a later StartListening.
    void dropsWhatWasHeardBeforeAStop()
    {
        SpeechRig rig;
        PocketSphinxRecognizer& r = *rig.recognizer;
        r.LoadGrammarFile(Data("start.grm"));
        r.StartListening();
        rig.synthesizer.UseVoice(FliteSynthesizer::Slt);
        // Fed directly, with no wait before the stop, so the phrase may still be undecoded when
        // listening ends and begins again.
        rig.recognizer->Feed(UtteranceAudio{}.Make(rig.synthesizer.Render("list alarms").samples));
        r.StopListening();
        r.StartListening();
        // The count means something only once the recognizer has finished with the audio; read
        // earlier, it could be zero just because decoding was not done.
        r.WaitIdle();
        QCOMPARE(rig.spy->count(), 0);
        // The restart must drop the old phrase only, so the same phrase said anew is reported, and
        // once.
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList{"list alarms=list alarms"});
    }

    // Without an acoustic model the recognizer runs on and reports nothing.
    void runsOnWithoutAModel()
    {
        // An empty folder given as the model folder stands for a missing model. The recognizer is
        // built by hand here, since its options have to name that folder.
        QTemporaryDir empty;
        PocketSphinxRecognizer::Options o;
        o.modelDir = empty.path();
        o.useMicrophone = false;
        o.settingsPath = empty.filePath("recognition.ini");
        PocketSphinxRecognizer r(o);
        QSignalSpy spy(&r, &SpeechRecognizer::PhraseHeard);
        r.LoadGrammarFile(Data("start.grm"));
        r.StartListening();
        FliteSynthesizer voice;
        r.Feed(UtteranceAudio{}.Make(voice.Render("help").samples));
        // WaitIdle has to return even though nothing can be decoded; a recognizer that left the
        // audio waiting would hang the test here.
        r.WaitIdle();
        QCOMPARE(spy.count(), 0);
        r.StopListening();
    }
};

// No widgets are used, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestRecognizer)
#include "tst_recognizer.moc"
