// The natural voices as the clock speaks with them: texts in quick succession all heard,
// in call order, with their captions and before a wave played after them; the told time
// rendered ahead; and flite, with one notice in words, when no whole voice is there.
#include "audiooutput.h"
#include "checkedfolder.h"
#include "commandmatch.h"
#include "listeningmodel.h"
#include "pipersynthesizer.h"
#include "pipervoicefolder.h"
#include "shownsynthesizer.h"
#include "soundcheck.h"
#include "speakingengine.h"
#include "spokentext.h"
#include "testdirs.h"
#include "utterance.h"
#include "voicenotice.h"
#include "whispertranscriber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A voice folder in the layout the download writes, with stand-in files: the checks all
// come before the runtime would read the model.
void WriteStandInVoice(const QString& dir)
{
    QVERIFY(QDir().mkpath(dir));
    QByteArray sums;
    for (const char* name : {"model.onnx", "tokens.txt", "voice.txt"}) {
        const QByteArray bytes = QByteArray("stand-in ") + name;
        WriteFile(dir + '/' + name, bytes);
        sums += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  " + name +
                "\n";
    }
    WriteFile(dir + "/SHA256SUMS", sums);
    QVERIFY(CheckedFolder::MarkChecked(dir));
}

// A variable set for one test, as it was afterwards.
struct Environment
{
    Environment(const char* name, const QString& value) : name(name), old(qgetenv(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~Environment() { qputenv(name, old); }
    const char* name;
    QByteArray old;
};

void WaitUntilQuiet()
{
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 30000);
}

QString Transcribed(const std::vector<qint16>& pcm16k)
{
    const std::optional<ListeningModel> model =
        ListeningModel::Find(BuiltProgramDir(), ListeningModel::kDefaultName);
    if (!model)
        return QStringLiteral("(no listening model)");
    WhisperTranscriber whisper(*model, 2);
    std::vector<float> samples(pcm16k.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = pcm16k[i] / 32768.0f;
    return whisper.Transcribe(samples.data(), samples.size());
}

// The audio cut into `count` pieces at its longest pauses (10 ms frames under a quiet
// level), each with the quiet around it.
std::vector<std::vector<qint16>> SplitAtLongestPauses(const std::vector<qint16>& s, int count)
{
    constexpr std::size_t kFrame = 160;
    std::vector<bool> loud;
    for (std::size_t i = 0; i + kFrame <= s.size(); i += kFrame)
        loud.push_back(soundcheck::FirstLoud(
                           {s.begin() + qint64(i), s.begin() + qint64(i + kFrame)}, 1500) >= 0);
    struct Pause
    {
        std::size_t from, to;
    };
    std::vector<Pause> pauses;
    std::size_t first = 0, last = loud.size();
    while (first < loud.size() && !loud[first])
        ++first;
    while (last > first && !loud[last - 1])
        --last;
    for (std::size_t i = first; i < last;) {
        if (loud[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < last && !loud[j])
            ++j;
        pauses.push_back({i, j});
        i = j;
    }
    std::sort(pauses.begin(), pauses.end(),
              [](const Pause& a, const Pause& b) { return a.to - a.from > b.to - b.from; });
    if (pauses.size() > std::size_t(count - 1))
        pauses.erase(pauses.begin() + (count - 1), pauses.end());
    std::sort(pauses.begin(), pauses.end(),
              [](const Pause& a, const Pause& b) { return a.from < b.from; });
    std::vector<std::vector<qint16>> parts;
    std::size_t from = 0;
    for (const Pause& p : pauses) {
        const std::size_t cut = (p.from + p.to) / 2 * kFrame;
        parts.emplace_back(s.begin() + qint64(from), s.begin() + qint64(cut));
        from = cut;
    }
    parts.emplace_back(s.begin() + qint64(from), s.end());
    for (auto& part : parts)
        part = UtteranceAudio{}.Make(part);
    return parts;
}

} // namespace

class TestPiperSynthesizer : public QObject
{
    Q_OBJECT
private slots:
    // Three texts given at once, then a wave: the texts are captioned in call order and
    // heard whole in that order, and the wave after them.
    void speaksInCallOrder()
    {
        SpeakingEngine engine({.programDir = BuiltProgramDir()});
        engine.UseVoice(engine.FindVoice(QStringLiteral("Mfgname=Microsoft;Gender=1")));
        QStringList captions;
        ShownSynthesizer shown(engine, [&](const QString& text) { captions << text; });
        QString why;
        QVERIFY2(engine.Natural()->WaitLoaded(&why), qPrintable(why));

        soundcheck::SinkRecorder recorder;
        QVERIFY(recorder.Running());
        const QStringList texts = {QStringLiteral("You have no alarms."),
                                   QStringLiteral("the time is 2:05 PM"),
                                   QStringLiteral("no message,")};
        for (const QString& t : texts)
            shown.SayText(t);
        // The places are held at once: the microphone is ignored from the first call.
        QVERIFY(AudioOutput::shared().IsActive());
        const auto tone = soundcheck::Tone(1000, 600, 16000, 0.6);
        const AudioOutput::Ticket wave = AudioOutput::shared().Enqueue(tone, 16000);
        AudioOutput::shared().Wait(wave);
        WaitUntilQuiet();
        const std::vector<qint16> played = recorder.Stop();
        QCOMPARE(captions, texts);

        // The tone is the last sound: what comes before it is the speech.
        const qint64 end = soundcheck::EndOfLoud(played);
        QVERIFY(end > 16000);
        const qint64 toneStart = end - 600 * 16;
        QVERIFY(toneStart > 16000);
        for (qint64 i = toneStart + 800; i < end - 800; i += 160)
            QVERIFY2(std::abs(int(played[std::size_t(i)])) < 0.7 * 32767,
                     "nothing else sounds over the tone");
        const std::vector<qint16> speech(played.begin(), played.begin() + toneStart);
        // The speech splits at its longest pauses into the three texts (one clause each),
        // heard in order.
        const std::vector<std::vector<qint16>> parts = SplitAtLongestPauses(speech, 3);
        QCOMPARE(parts.size(), std::size_t(3));
        const char* const words[] = {"alarm", "time", "message"};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const QString heard = NormalizedTranscript(Transcribed(parts[i]));
            QVERIFY2(heard.contains(QLatin1String(words[i])),
                     qPrintable(QStringLiteral("part %1 heard as \"%2\"").arg(i).arg(heard)));
        }
    }

    // The told time is rendered ahead on the worker; saying it then queues the rendering
    // on the spot, with no place waiting for the worker.
    void preparesTheToldTime()
    {
        PiperSynthesizer voice(
            {BuiltProgramDir(), QString::fromLatin1(PiperVoiceFolder::kFemaleName)}, nullptr);
        QString why;
        QVERIFY2(voice.WaitLoaded(&why), qPrintable(why));
        const QString text = QStringLiteral("the time is 2:05 PM");
        QVERIFY(!voice.IsPrepared(text));
        voice.Prepare(text);
        QTRY_VERIFY_WITH_TIMEOUT(voice.IsPrepared(text), 20000);
        const SpeechClip ahead = voice.Render(text);
        QVERIFY(ahead.samples.size() > std::size_t(ahead.sampleRate / 2));
        voice.SayText(text);
        QVERIFY(AudioOutput::shared().IsActive());
        WaitUntilQuiet();
    }

    // A voice downloaded while the clock runs speaks from the next text on, without a
    // restart; the engine stops saying it is missing.
    void speaksAVoiceInstalledWhileRunning()
    {
        QString why;
        const std::optional<PiperVoiceFolder> real = PiperVoiceFolder::Find(
            BuiltProgramDir(), QString::fromLatin1(PiperVoiceFolder::kFemaleName), &why);
        QVERIFY2(real, qPrintable(why));
        QTemporaryDir home;
        const Environment data("XDG_DATA_HOME", home.filePath("data"));
        const Environment shared("XDG_DATA_DIRS", home.filePath("shared"));

        SpeakingEngine engine({.programDir = home.filePath("program")});
        engine.UseVoice(SpeakingEngine::Female);
        QTRY_VERIFY(engine.Problem().contains(QStringLiteral("is not installed")));
        QCOMPARE(engine.Natural()->Render(QStringLiteral("what time is it")).sampleRate, 16000);

        const QString dir = PiperVoiceFolder::UserRoot() + '/' + PiperVoiceFolder::kFemaleName;
        QVERIFY(QDir().mkpath(dir));
        for (const QFileInfo& file : QDir(real->dir).entryInfoList(QDir::Files))
            QVERIFY(QFile::copy(file.filePath(), dir + '/' + file.fileName()));
        engine.VoicesInstalled();
        QVERIFY2(engine.Natural()->WaitLoaded(&why), qPrintable(why));
        QCOMPARE(engine.Active(), SpeakingEngine::Kind::Natural);
        QVERIFY(engine.Problem().isEmpty());
        QVERIFY(engine.Natural()->Render(QStringLiteral("what time is it")).sampleRate != 16000);
    }

    // No voice, a damaged or unchecked one: flite speaks. A voice that is there but cannot
    // be loaded is told once, in words, however often the clock speaks or the voice is
    // chosen again; one not downloaded is told by the engine's problem, for the options.
    void fallsBackToFlite_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("why");
        QTest::newRow("not installed") << "none"
                                       << "is not installed";
        QTest::newRow("changed byte") << "flip"
                                      << "checksum does not match";
        QTest::newRow("file missing") << "remove"
                                      << "is missing";
        QTest::newRow("never checked") << "unchecked"
                                       << "has not been checked";
        QTest::newRow("sums damaged") << "sums"
                                      << "is damaged";
        QTest::newRow("no settings") << "nosettings"
                                     << "does not hold a whole voice";
    }
    void fallsBackToFlite()
    {
        QFETCH(QString, damage);
        QFETCH(QString, why);
        QTemporaryDir home;
        const Environment data("XDG_DATA_HOME", home.filePath("data"));
        const Environment shared("XDG_DATA_DIRS", home.filePath("shared"));
        const QString dir = PiperVoiceFolder::UserRoot() + '/' + PiperVoiceFolder::kMaleName;
        QVERIFY(dir.startsWith(home.path()));
        if (damage != "none")
            WriteStandInVoice(dir);
        if (damage == "flip")
            WriteFile(dir + "/model.onnx", "stand-in model.onnx!");
        else if (damage == "remove")
            QVERIFY(QFile::remove(dir + "/tokens.txt"));
        else if (damage == "unchecked")
            QVERIFY(QFile::remove(dir + "/checked"));
        else if (damage == "sums")
            WriteFile(dir + "/SHA256SUMS", "garbage\n");
        else if (damage == "nosettings") {
            QFile sums(dir + "/SHA256SUMS");
            QVERIFY(sums.open(QIODevice::ReadOnly));
            QByteArray kept;
            for (const QByteArray& line : sums.readAll().split('\n'))
                if (!line.isEmpty() && !line.endsWith("voice.txt"))
                    kept += line + '\n';
            sums.close();
            WriteFile(dir + "/SHA256SUMS", kept);
            QVERIFY(CheckedFolder::MarkChecked(dir));
        }

        QWidget window;
        SpeakingEngine engine({.programDir = home.filePath("program")});
        TellWhenVoiceFails(engine, &window);
        QSignalSpy failed(&engine, &SpeakingEngine::VoiceFailed);
        engine.UseVoice(engine.FindVoice(QStringLiteral("Mfgname=Microsoft;Gender=2")));
        QCOMPARE(engine.CurrentVoice(), int(SpeakingEngine::Male));
        QTRY_VERIFY(engine.Problem().contains(why));
        QCOMPARE(engine.Active(), SpeakingEngine::Kind::Flite);
        // Not downloaded yet is no fault: the options tell it, no notice interrupts.
        const int notices = damage == "none" ? 0 : 1;
        QCoreApplication::processEvents();
        QCOMPARE(int(failed.size()), notices);
        if (notices)
            QVERIFY2(failed.first().at(0).toString().contains(why),
                     qPrintable(failed.first().at(0).toString()));

        // flite's male voice reads the text, at its own rate.
        const SpeechClip clip = engine.Natural()->Render(QStringLiteral("what time is it"));
        QCOMPARE(clip.sampleRate, 16000);
        FliteSynthesizer rms;
        rms.UseVoice(FliteSynthesizer::Rms);
        QCOMPARE(clip.samples, rms.Render(QStringLiteral("what time is it")).samples);

        // The other voice, not downloaded, interrupts with nothing; the first chosen again,
        // and speaking meanwhile, brings no second notice of it.
        engine.SayText(QStringLiteral("no message,"));
        engine.UseVoice(SpeakingEngine::Female);
        QTRY_VERIFY(engine.Problem().contains(PiperVoiceFolder::kFemaleName));
        engine.UseVoice(SpeakingEngine::Male);
        QTRY_VERIFY(engine.Problem().contains(why));
        QCoreApplication::processEvents();
        QCOMPARE(int(failed.size()), notices);
        const QList<QMessageBox*> boxes =
            window.findChildren<QMessageBox*>(QStringLiteral("voiceMissingBox"));
        QCOMPARE(int(boxes.size()), notices);
        if (notices) {
            QVERIFY(boxes.first()->text().contains(why));
            QVERIFY(boxes.first()->text().contains(QStringLiteral("built-in voice")));
        }
        WaitUntilQuiet();
    }
};

QTEST_MAIN(TestPiperSynthesizer)
#include "tst_pipersynthesizer.moc"
