#include "atomicfile.h"
#include "flitesynthesizer.h"
#include "flowstrictness.h"
#include "grammar.h"
#include "mixtureweights.h"
#include "pocketsphinxdecoder.h"
#include "pocketsphinxrecognizer.h"
#include "smalldisk.h"
#include "testdirs.h"
#include "trainingscript.h"
#include "userline.h"
#include "utterance.h"
#include "voiceadaptation.h"
#include "voicestore.h"
#include "wavedata.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kToolsTimeoutMs = 120000;

// Sentences in one flite voice, written as the training dialog writes them.
QList<VoiceAdaptation::Recording> Record(const QString& dir, const QStringList& sentences,
                                         int voice = FliteSynthesizer::Rms)
{
    FliteSynthesizer flite;
    flite.UseVoice(voice);
    QList<VoiceAdaptation::Recording> out;
    for (int i = 0; i < sentences.size(); ++i) {
        const FliteSynthesizer::Clip clip = flite.Render(sentences[i]);
        WaveData wave{UtteranceAudio{200, 300, 40, std::uint32_t(i + 1)}.Make(clip.samples),
                      clip.sampleRate, 1};
        const QString path = dir + QStringLiteral("/%1.wav").arg(i);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(EncodeWave(wave)) <= 0)
            return {};
        out.append({path, sentences[i]});
    }
    return out;
}

QStringList Sentences(int n)
{
    const std::optional<Grammar> start = Grammar::Load(BuiltProgramDir() + "/start.grm");
    return start ? TrainingSentences({*start}, 1).mid(0, n) : QStringList{};
}

// Runs the adaptation to its end.
bool Adapt(VoiceAdaptation& a, const QList<VoiceAdaptation::Recording>& recordings,
           QString* message = nullptr)
{
    QSignalSpy finished(&a, &VoiceAdaptation::Finished);
    a.Start(recordings);
    if (finished.isEmpty() && !finished.wait(kToolsTimeoutMs))
        return false;
    if (message)
        *message = finished.at(0).at(1).toString();
    return finished.at(0).at(0).toBool();
}

// A recognizer fed directly, with its voice store in dir.
struct Listener
{
    explicit Listener(const QString& voiceDir)
    {
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.useMicrophone = false;
        o.settingsPath = voiceDir + "-recognition.ini";
        o.voiceDir = voiceDir;
        // Which voice and line are in use is under test, not how readily a command is heard.
        WriteFlowRecognitionSettings(o.settingsPath);
        recognizer = std::make_unique<PocketSphinxRecognizer>(o);
        loaded =
            std::make_unique<QSignalSpy>(recognizer.get(), &PocketSphinxRecognizer::VoiceLoaded);
        heard = std::make_unique<QSignalSpy>(recognizer.get(), &SpeechRecognizer::PhraseHeard);
        recognizer->LoadGrammarFile(BuiltProgramDir() + "/start.grm");
        recognizer->StartListening();
        recognizer->WaitIdle();
    }

    // The last VoiceLoaded after a reload, as "adapted ok".
    QString Reload()
    {
        loaded->clear();
        recognizer->ReloadVoice();
        recognizer->WaitIdle();
        return Loaded();
    }
    QString Loaded() const
    {
        if (loaded->isEmpty())
            return "nothing";
        return QString("%1 %2").arg(loaded->last().at(0).toBool() ? "adapted" : "shipped",
                                    loaded->last().at(1).toBool() ? "ok" : "failed");
    }

    QString Hear(const QString& text)
    {
        FliteSynthesizer flite;
        flite.UseVoice(FliteSynthesizer::Rms);
        heard->clear();
        recognizer->Feed(UtteranceAudio{}.Make(flite.Render(text).samples));
        recognizer->WaitIdle();
        return heard->isEmpty() ? QString() : heard->last().at(1).toString();
    }

    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::unique_ptr<QSignalSpy> loaded, heard;
};

} // namespace

class TestVoiceAdaptation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!VoiceAdaptation::MissingTools().isEmpty())
            QFAIL(qPrintable("missing: " + VoiceAdaptation::MissingTools().join(' ')));
    }

    // The real tools learn a voice from a few sentences; the transform loads into the
    // decoder, which still hears a command of that voice right.
    void learnsAVoiceAndTheTransformLoads()
    {
        QTemporaryDir dir;
        const QString transform = dir.filePath("voice/mllr_matrix");
        VoiceAdaptation a(dir.filePath("voice"), transform);
        a.SetGrammars({BuiltProgramDir() + "/start.grm"});
        QSignalSpy progress(&a, &VoiceAdaptation::Progress);
        QString message;
        const QStringList sentences = Sentences(16);
        QVERIFY2(Adapt(a, Record(dir.path(), sentences), &message), qPrintable(message));
        QVERIFY(QFile::exists(transform));
        // The recordings were heard through the new transform, each command as its phrase,
        // and the line chosen from them is stored with the transform.
        const std::optional<Grammar> start = Grammar::Load(BuiltProgramDir() + "/start.grm");
        QVERIFY(start);
        const auto commands =
            std::count_if(sentences.begin(), sentences.end(),
                          [&](const QString& s) { return bool(start->Interpret(s)); });
        QVERIFY(commands > 0 && commands < sentences.size());
        QCOMPARE(qsizetype(a.Scores().commands.size()), commands);
        QCOMPARE(qsizetype(a.Scores().sentences.size()), sentences.size() - commands);
        QVERIFY(std::count_if(a.Scores().commands.begin(), a.Scores().commands.end(),
                              [](double s) { return s > 0; }) > commands / 2);
        QCOMPARE(a.LineOffset(), ChooseUserLine(a.Scores().commands, a.Scores().sentences));
        QCOMPARE(VoiceStore(dir.filePath("voice")).LineOffset(), a.LineOffset());
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        // The model's rebuilt files stay for the next run; the work folder does not.
        QVERIFY(QFile::exists(dir.filePath("voice/mixture_weights")));
        QVERIFY(QFile::exists(dir.filePath("voice/mdef.txt")));
        QCOMPARE(QDir(dir.filePath("voice")).entryList({"work-*"}, QDir::Dirs).size(), 0);

        PocketSphinxDecoder decoder(PocketSphinxDecoder::DefaultModelDir(), 1, true, transform);
        QVERIFY(decoder.IsReady());
        const std::optional<Grammar> g = Grammar::Load(BuiltProgramDir() + "/start.grm");
        QVERIFY(g && decoder.SetGrammar(*g));
        FliteSynthesizer flite;
        flite.UseVoice(FliteSynthesizer::Rms);
        std::vector<PocketSphinxDecoder::Result> results;
        // The first utterance settles a fresh decoder, as in the recognizer.
        bool settled = false;
        for (const char* phrase : {"what time is it", "what time is it", "list my alarms"}) {
            results.clear();
            const std::vector<qint16> audio =
                UtteranceAudio{}.Make(flite.Render(QString::fromLatin1(phrase)).samples);
            decoder.Process(audio.data(), audio.size(), results);
            decoder.Finish(results);
            QStringList heard;
            for (const PocketSphinxDecoder::Result& r : results)
                if (!r.hypothesis.isEmpty())
                    heard << r.hypothesis;
            if (std::exchange(settled, true))
                QCOMPARE(heard.join('|'), QString::fromLatin1(phrase));
        }
    }

    // The recognizer takes up a new transform at once and at its next start, goes back to
    // the model as shipped when the training is forgotten, and never loads a broken
    // transform: it keeps listening as before.
    void theRecognizerTakesUpTheVoice()
    {
        QTemporaryDir dir;
        const VoiceStore store(dir.filePath("voice"));
        VoiceAdaptation a(store.Dir(), store.TransformPath());
        QString message;
        QVERIFY2(Adapt(a, Record(dir.path(), Sentences(16)), &message), qPrintable(message));
        QFile good(store.TransformPath());
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray transform = good.readAll();
        good.close();
        const auto put = [&](const QByteArray& bytes) {
            QFile f(store.TransformPath());
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };

        {
            Listener started(store.Dir()); // a transform in place at the start
            QCOMPARE(started.Loaded(), QString("adapted ok"));
            QVERIFY(started.recognizer->IsAdapted());
            QCOMPARE(started.Hear("what time is it"), QString("what time is it"));

            QVERIFY(put("1\n3\n13\n0.5 0.5\n")); // half written
            QCOMPARE(started.Reload(), QString("adapted failed"));
            QVERIFY(started.recognizer->IsAdapted());
            QCOMPARE(started.Hear("what time is it"), QString("what time is it"));

            QVERIFY(store.Forget());
            QVERIFY(!QFileInfo::exists(store.Dir()));
            QCOMPARE(started.Reload(), QString("shipped ok"));
            QVERIFY(!started.recognizer->IsAdapted());
            QCOMPARE(started.Hear("list my alarms"), QString("list alarms"));

            QVERIFY(QDir().mkpath(store.Dir()) && put(transform));
            QCOMPARE(started.Reload(), QString("adapted ok"));
            QCOMPARE(started.Hear("what time is it"), QString("what time is it"));

            // The user's line comes with the transform: one far above the common line
            // refuses the command, a damaged one is the common line.
            QVERIFY(WriteFileAtomically(store.LinePath(),
                                        store.LinesWith(VoiceStore::kMaxLineOffset, transform)));
            QCOMPARE(started.Reload(), QString("adapted ok"));
            QCOMPARE(started.Hear("what time is it"), QString());
            QVERIFY(WriteFileAtomically(store.LinePath(), "damaged"));
            QCOMPARE(started.Reload(), QString("adapted ok"));
            QCOMPARE(started.Hear("what time is it"), QString("what time is it"));
            QVERIFY(WriteFileAtomically(store.LinePath(),
                                        store.LinesWith(VoiceStore::kMaxLineOffset, transform)));
        }
        {
            Listener strict(store.Dir()); // and is loaded with it at the start
            QCOMPARE(strict.Loaded(), QString("adapted ok"));
            QCOMPARE(strict.Hear("what time is it"), QString());
        }
        QVERIFY(put("not a transform\n"));
        Listener broken(store.Dir()); // a broken one at the start: the model as shipped
        QCOMPARE(broken.Loaded(), QString("shipped failed"));
        QVERIFY(!broken.recognizer->IsAdapted());
        QCOMPARE(broken.Hear("what time is it"), QString("what time is it"));
    }

    // Each line names its transform: a training that stopped before its transform was in
    // place leaves the line of the one before in use; forgetting removes both.
    void theLineBelongsToItsTransform()
    {
        QTemporaryDir dir;
        const VoiceStore store(dir.filePath("voice"));
        QVERIFY(QDir().mkpath(store.Dir()));
        const QByteArray first = "first transform\n", second = "second transform\n";
        QCOMPARE(store.LineOffset(), 0.0); // nothing stored
        QVERIFY(WriteFileAtomically(store.LinePath(), store.LinesWith(1.5, first)));
        QCOMPARE(store.LineOffset(), 0.0); // a line without its transform
        QVERIFY(WriteFileAtomically(store.TransformPath(), first));
        QCOMPARE(store.LineOffset(), 1.5);
        QVERIFY(WriteFileAtomically(store.LinePath(), store.LinesWith(-0.125, second)));
        QCOMPARE(store.LineOffset(), 1.5); // the new transform not yet in place
        QVERIFY(WriteFileAtomically(store.TransformPath(), second));
        QCOMPARE(store.LineOffset(), -0.125);
        QVERIFY(WriteFileAtomically(store.TransformPath(), "a third, without its line\n"));
        QCOMPARE(store.LineOffset(), 0.0);
        QVERIFY(WriteFileAtomically(store.TransformPath(), second));
        QVERIFY(store.Forget());
        QVERIFY(!QFileInfo::exists(store.LinePath()));
        QCOMPARE(store.LineOffset(), 0.0);
    }

    // A damaged line file is the common line.
    void aDamagedLineIsTheCommonLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("offset");
        const QByteArray digest =
            QCryptographicHash::hash("transform\n", QCryptographicHash::Sha256).toHex();
        QTest::newRow("whole") << digest + " 0.75\n" << 0.75;
        QTest::newRow("empty") << QByteArray() << 0.0;
        QTest::newRow("cut short") << digest.left(20) << 0.0;
        QTest::newRow("no offset") << digest + "\n" << 0.0;
        QTest::newRow("not a number") << digest + " high\n" << 0.0;
        QTest::newRow("not finite") << digest + " nan\n" << 0.0;
        QTest::newRow("far beyond any line chosen") << digest + " 1e6\n" << 0.0;
        QTest::newRow("more words") << digest + " 0.75 1\n" << 0.0;
        QTest::newRow("another transform's") << QByteArray(64, 'a') + " 0.75\n" << 0.0;
    }
    void aDamagedLineIsTheCommonLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, offset);
        QTemporaryDir dir;
        const VoiceStore store(dir.path());
        QVERIFY(WriteFileAtomically(store.TransformPath(), "transform\n"));
        QVERIFY(WriteFileAtomically(store.LinePath(), line));
        QCOMPARE(store.LineOffset(), offset);
    }

    // A run that fails or is cancelled leaves the transform before it as it was.
    void aFailedRunKeepsTheTransformBefore_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a recording that is not sound") << "noise";
        QTest::newRow("no recordings") << "empty";
        QTest::newRow("a recording that is not there") << "missing";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("a tool fails") << "model";
    }
    void aFailedRunKeepsTheTransformBefore()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString transform = dir.filePath("voice/mllr_matrix");
        QVERIFY(QDir().mkpath(dir.filePath("voice")));
        const QByteArray before = "the transform before\n";
        {
            QFile f(transform);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
        }
        QList<VoiceAdaptation::Recording> recordings = Record(dir.path(), Sentences(6));
        QVERIFY(!recordings.isEmpty());
        if (fault == "noise") {
            QFile f(recordings[2].file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("RIFF and nothing more") > 0);
        } else if (fault == "empty")
            recordings.clear();
        else if (fault == "missing")
            recordings[1].file += ".gone";
        // The model with its definition spoilt: the tools give up.
        QString modelDir;
        if (fault == "model") {
            const QString shipped = PocketSphinxDecoder::DefaultModelDir();
            modelDir = dir.filePath("model");
            QVERIFY(QDir().mkpath(modelDir + "/en-us"));
            QVERIFY(QFile::link(shipped + "/cmudict-en-us.dict", modelDir + "/cmudict-en-us.dict"));
            for (const QString& f : QDir(shipped + "/en-us").entryList(QDir::Files))
                if (f != "mdef")
                    QVERIFY(QFile::link(shipped + "/en-us/" + f, modelDir + "/en-us/" + f));
            QFile definition(modelDir + "/en-us/mdef");
            QVERIFY(definition.open(QIODevice::WriteOnly) && definition.write("BMDF\n") > 0);
        }
        VoiceAdaptation a(dir.filePath("voice"), transform, modelDir);
        QSignalSpy finished(&a, &VoiceAdaptation::Finished);
        a.Start(recordings);
        if (fault == "cancel") {
            QVERIFY(a.IsRunning());
            a.Cancel();
        }
        QVERIFY(!finished.isEmpty() || finished.wait(kToolsTimeoutMs));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!finished.at(0).at(1).toString().isEmpty());
        QVERIFY(!a.IsRunning());
        QFile f(transform);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A folder that cannot be written is reported, not pretended to.
    void aReadOnlyFolderIsReported()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("needs root to mount a small disk");
        QTemporaryDir dir;
        const QList<VoiceAdaptation::Recording> recordings = Record(dir.path(), Sentences(4));
        QVERIFY(disk.remountReadOnly());
        VoiceAdaptation a(disk.file("voice"), disk.file("voice/mllr_matrix"));
        QString message;
        QVERIFY(!Adapt(a, recordings, &message));
        QVERIFY2(message.contains(disk.path()), qPrintable(message));
        QVERIFY(!QFile::exists(disk.file("voice/mllr_matrix")));
    }

    // A transform that is half written or not one at all is never used: the decoder
    // built with it is not ready, so the caller keeps the one it has.
    void aBrokenTransformDoesNotLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("1\n3\n13\n1.37 -0.03 0.09\n");
        QTest::newRow("not a transform") << QByteArray("hello\n");
    }
    void aBrokenTransformDoesNotLoad()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile f(dir.filePath("mllr_matrix"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        PocketSphinxDecoder decoder(PocketSphinxDecoder::DefaultModelDir(), 1, true, f.fileName());
        QVERIFY(!decoder.IsReady());
        PocketSphinxDecoder missing(PocketSphinxDecoder::DefaultModelDir(), 1, true,
                                    dir.filePath("nothing"));
        QVERIFY(!missing.IsReady());
    }

    // Weights from a file that is not the model's are refused and nothing is written.
    void refusesWeightsFromAnotherFile()
    {
        QTemporaryDir dir;
        const QString model = PocketSphinxDecoder::DefaultModelDir() + "/en-us/";
        QFile whole(model + "sendump");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        for (const QByteArray& broken :
             {bytes.left(bytes.size() / 2), bytes + "x", QByteArray("not weights")}) {
            QFile f(dir.filePath("sendump"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(broken) == broken.size());
            f.close();
            QString error;
            QVERIFY(!RebuildMixtureWeights(f.fileName(), dir.filePath("out"), &error));
            QVERIFY(!error.isEmpty());
            QVERIFY(!QFile::exists(dir.filePath("out")));
        }
        QVERIFY(!RebuildMixtureWeights(model + "means", dir.filePath("out")));
    }
};

QTEST_GUILESS_MAIN(TestVoiceAdaptation)
#include "tst_voiceadaptation.moc"
