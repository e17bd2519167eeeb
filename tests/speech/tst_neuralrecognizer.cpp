/*
 * Feeds synthesized speech to the recognizer as samples and compares the phrases it reports,
 * written as "topic=words", with those expected. The first tests run through the grammars' own
 * phrases and through talk that must get no answer; the next ones change the grammar and the
 * listening state, or join two commands. The last test needs no speech: it builds a small model
 * folder, damages it in one way per row and checks the reason given for refusing it.
 */
#include "grammar.h"
#include "neuralrig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

namespace {

QString Data(const char* name)
{
    return BuiltProgramDir() + QLatin1Char('/') + QLatin1String(name);
}

// What whisper-tiny.en writes down wrong in Horvik's own flite voices ("List of arms.",
// "What can I see?"): these phrases may go unanswered, but never answered as another.
// bench_speech measures how often each phrase is answered, on voices it was not tuned on.
const char* const kMayGoUnheard[] = {
    "start.grm cmu_us_slt list alarms",      "start.grm cmu_us_slt alarms",
    "start.grm cmu_us_slt help",             "start.grm cmu_us_rms list alarms",
    "start.grm cmu_us_rms list my alarms",   "start.grm cmu_us_rms alarms",
    "start.grm cmu_us_awb tell me the time", "start.grm cmu_us_awb list alarms",
    "start.grm cmu_us_awb alarms",           "start.grm cmu_us_awb what can I say",
    "miss.grm cmu_us_awb what can I say",
};

// The tag must equal a whole entry, file, voice and words together, so "start.grm cmu_us_slt help"
// excuses no other voice and no longer phrase. The entries follow the row names built in
// understandsItself_data; if that format changes, the list has to change with it.
bool MayGoUnheard(const char* tag)
{
    for (const char* c : kMayGoUnheard)
        if (QLatin1String(tag) == QLatin1String(c))
            return true;
    return false;
}

} // namespace

class TestNeuralRecognizer : public QObject
{
    Q_OBJECT
private slots:
    // The clock understands itself: every phrase of both shipped grammars, spoken by
    // Horvik's own voices, comes back with its topic and the grammar's spelling.
    void understandsItself_data()
    {
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<int>("voice");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("topic");
        for (const char* file : {"start.grm", "miss.grm"}) {
            const std::optional<Grammar> g = Grammar::Load(Data(file));
            // A grammar that does not load fails here, before it is dereferenced, instead of
            // quietly yielding no rows.
            QVERIFY(g);
            for (int voice : {FliteSynthesizer::Slt, FliteSynthesizer::Rms, FliteSynthesizer::Awb})
                for (const Grammar::Match& m : g->Phrases())
                    QTest::newRow(qPrintable(
                        QStringLiteral("%1 %2 %3")
                            .arg(QLatin1String(file), FliteSynthesizer::VoiceName(voice), m.words)))
                        << QString::fromLatin1(file) << voice << m.words << m.topic;
        }
    }
    void understandsItself()
    {
        QFETCH(QString, grammar);
        QFETCH(int, voice);
        QFETCH(QString, words);
        QFETCH(QString, topic);
        NeuralRig rig;
        REQUIRE_RIG(rig);
        rig.recognizer->LoadGrammarFile(Data(qPrintable(grammar)));
        rig.recognizer->StartListening();
        // Topic and words can differ: "list my alarms" is expected as "list alarms=list my
        // alarms".
        const QStringList expected{topic + '=' + words};
        const QStringList heard = rig.Hear(words, voice);
        // Only silence is excused. A listed phrase that comes back as something else still reaches
        // the comparison and fails.
        if (MayGoUnheard(QTest::currentDataTag()) && heard.isEmpty())
            return;
        COMPARE_TRANSCRIBED(rig, heard, expected);
    }

    // Ordinary talk, the phrases inside sentences and near-misses get no reply.
    void answersNoTalk_data()
    {
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QString>("sentence");
        // Several of these contain a whole command, such as "what time is it" in the Tokyo
        // sentence, or differ from one by a word, as "what time was it" does. Finding a phrase
        // somewhere inside an utterance is therefore not enough for a reply.
        for (const char* s : {"what a nice day", "what did you say", "hello", "stop",
                              "tell me a story", "this is a list of things",
                              "I asked him what time is it in Tokyo",
                              "what time is it going to be when we arrive", "help me carry this",
                              "the alarms went off all night", "what time was it"})
            QTest::newRow(qPrintable(QStringLiteral("start.grm ") + s)) << "start.grm" << s;
        for (const char* s : {"yesterday", "nobody knows", "yes I think so", "no way",
                              "maybe later"})
            QTest::newRow(qPrintable(QStringLiteral("miss.grm ") + s)) << "miss.grm" << s;
    }
    void answersNoTalk()
    {
        QFETCH(QString, grammar);
        QFETCH(QString, sentence);
        NeuralRig rig;
        REQUIRE_RIG(rig);
        rig.recognizer->LoadGrammarFile(Data(qPrintable(grammar)));
        rig.recognizer->StartListening();
        for (int voice : {FliteSynthesizer::Slt, FliteSynthesizer::Rms})
            COMPARE_TRANSCRIBED(rig, rig.Hear(sentence, voice), QStringList());
    }

    // Phrases are delivered only while listening, and only under the grammar loaded last.
    void deliversOnlyWhileListening()
    {
        NeuralRig rig;
        REQUIRE_RIG(rig);
        rig.recognizer->LoadGrammarFile(Data("start.grm"));
        // The grammar is loaded but listening has not started, so even a phrase it contains gives
        // nothing.
        COMPARE_TRANSCRIBED(rig, rig.Hear(QStringLiteral("what time is it")), QStringList());
        rig.recognizer->StartListening();
        COMPARE_TRANSCRIBED(rig, rig.Hear(QStringLiteral("list my alarms")),
                            QStringList{QStringLiteral("list alarms=list my alarms")});
        // The grammar is exchanged without stopping. The phrase answered a moment ago must now be
        // ignored, and "yes" must be answered without another call to StartListening.
        rig.recognizer->LoadGrammarFile(Data("miss.grm"));
        COMPARE_TRANSCRIBED(rig, rig.Hear(QStringLiteral("list my alarms")), QStringList());
        COMPARE_TRANSCRIBED(rig, rig.Hear(QStringLiteral("yes"), FliteSynthesizer::Rms),
                            QStringList{"miss=yes"});
        rig.recognizer->StopListening();
        // The same word in the same voice was answered just before, so the silence here comes from
        // StopListening and not from a misheard voice.
        COMPARE_TRANSCRIBED(rig, rig.Hear(QStringLiteral("yes"), FliteSynthesizer::Rms),
                            QStringList());
    }

    // Two commands with a pause between are two replies, in order.
    void hearsCommandsInARow()
    {
        NeuralRig rig;
        REQUIRE_RIG(rig);
        rig.recognizer->LoadGrammarFile(Data("start.grm"));
        rig.recognizer->StartListening();
        FliteSynthesizer& voice = rig.synthesizer;
        voice.UseVoice(FliteSynthesizer::Rms);
        // The two recordings are joined and handed over in one call, so the engine itself has to
        // find where one command ends and the next begins.
        std::vector<qint16> audio = UtteranceAudio{}.Make(voice.Render("what time is it").samples);
        const std::vector<qint16> second =
            UtteranceAudio{}.Make(voice.Render("what can I say").samples);
        audio.insert(audio.end(), second.begin(), second.end());
        // The parentheses around the list keep the comma between its braces from splitting the
        // macro's arguments.
        COMPARE_TRANSCRIBED(rig, rig.HearAudio(audio),
                            (QStringList{"what time is it=what time is it", "what can I say=what can I say"}));
    }

    // A model folder that is not whole, or whose files changed since it was checked, is
    // never loaded: the engine says why, and the process lives on.
    void refusesModelsNotVerified_data()
    {
        // The second column is a fragment looked for in the reason the engine reports, so
        // rewording those messages means changing these rows too.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("why");
        QTest::newRow("changed byte") << "flip" << "checksum does not match";
        QTest::newRow("file missing") << "remove" << "is missing";
        QTest::newRow("never checked") << "unchecked" << "has not been checked";
        QTest::newRow("sums damaged") << "sums" << "is damaged";
    }
    void refusesModelsNotVerified()
    {
        QFETCH(QString, damage);
        QFETCH(QString, why);
        // A small stand-in: the check reads the list of sums before any model file.
        QTemporaryDir dir;
        // Opening for writing only empties an existing file, so the same helper creates the files
        // and later replaces them. The file is closed when the helper returns, which puts the
        // bytes on disk before they are hashed.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("encoder.int8.onnx", "not really an encoder");
        write("decoder.int8.onnx", "not really a decoder");
        write("tokens.txt", "a 0\n");
        QByteArray sums;
        for (const char* name : {"encoder.int8.onnx", "decoder.int8.onnx", "tokens.txt"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Each line holds the SHA-256 in hex, two spaces and the file name, the layout the
            // sha256sum tool writes.
            sums += QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() +
                    "  " + name + "\n";
        }
        write("SHA256SUMS", sums);
        // The folder is shown to be whole and is marked as checked first, so a refusal later on
        // can only come from the damage done below.
        QVERIFY(ListeningModel::Verify(dir.path()));
        QVERIFY(ListeningModel::MarkChecked(dir.path()));
        QVERIFY(ListeningModel::IsChecked(dir.path()));
        // Each case spoils one thing and leaves the rest as it was. The changed decoder, for one,
        // keeps its old line in SHA256SUMS and the folder keeps its mark, so the mark alone must
        // not be enough to load it. Removing a file returns false if it was not there, which also
        // proves that marking the folder had created "checked".
        if (damage == "flip")
            write("decoder.int8.onnx", "not really a decoder!");
        else if (damage == "remove")
            QVERIFY(QFile::remove(dir.filePath("tokens.txt")));
        else if (damage == "unchecked")
            QVERIFY(QFile::remove(dir.filePath("checked")));
        else
            write("SHA256SUMS", sums + "garbage\n");

        NeuralRecognizer::Options o;
        o.modelDir = dir.path();
        o.vadModel = BuiltProgramDir() + QStringLiteral("/silero_vad.onnx");
        o.useMicrophone = false;
        o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
        NeuralRecognizer r(o);
        // The spy can be attached only after the constructor has returned, so the test relies on
        // the result of loading being signalled later than that.
        QSignalSpy loaded(&r, &NeuralRecognizer::ModelLoaded);
        r.WaitIdle();
        QCOMPARE(loaded.size(), 1);
        // The signal carries success first and the reason second. Exactly one is expected, so a
        // refusal is neither silent nor repeated.
        QCOMPARE(loaded.first().at(0).toBool(), false);
        const QString reason = loaded.first().at(1).toString();
        QVERIFY2(reason.contains(why), qPrintable(reason));
        QVERIFY(!r.IsReady());
    }
};

QTEST_GUILESS_MAIN(TestNeuralRecognizer)
#include "tst_neuralrecognizer.moc"
