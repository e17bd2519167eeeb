#include "flitesynthesizer.h"
#include "grammar.h"
#include "pocketsphinxdecoder.h"
#include "testdirs.h"
#include "utterance.h"
#include "wavedata.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// espeak-ng speech at 16 kHz mono; empty when espeak-ng is missing or fails.
std::vector<qint16> Espeak(const QString& voice, const QString& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    QProcess p;
    p.start(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), voice, QStringLiteral("-w"), path, text});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    const std::optional<WaveData> wave = ReadWaveFile(path);
    if (!wave)
        return {};
    return ConvertPcm(wave->samples, wave->sampleRate, wave->channels, 16000, 1);
}

} // namespace

class TestDecoder : public QObject
{
    Q_OBJECT
private slots:
    // A quiet room (noise 40 dB below the speech): espeak-ng's voices decode worse there
    // than in some noise, and are at times heard as a shorter phrase ("list alarms" as
    // "alarms") or as another one. The whole phrase must come back.
    void hearsWholePhrasesInAQuietRoom_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QString>("words");
        for (const char* voice :
             {"en-gb+m3", "en-us-nyc+m8", "en-gb-scotland+m1", "en-gb-x-gbcwmd+f3"}) {
            for (const char* words :
                 {"what time is it", "tell me the time", "list alarms", "list my alarms", "help"})
                QTest::addRow("%s %s", voice, words) << voice << "start.grm" << words;
            for (const char* words : {"yes", "no"})
                QTest::addRow("%s %s", voice, words) << voice << "miss.grm" << words;
        }
    }
    void hearsWholePhrasesInAQuietRoom()
    {
        QFETCH(QString, voice);
        QFETCH(QString, grammar);
        QFETCH(QString, words);
        const std::optional<Grammar> g =
            Grammar::Load(BuiltProgramDir() + QLatin1Char('/') + grammar);
        QVERIFY(g);
        PocketSphinxDecoder decoder(PocketSphinxDecoder::DefaultModelDir(), 1);
        QVERIFY(decoder.IsReady());
        QVERIFY(decoder.SetGrammar(*g));
        // Settled first, as the recognizer does, by one utterance of Horvik's own voice.
        FliteSynthesizer flite;
        std::vector<PocketSphinxDecoder::Result> results;
        const std::vector<qint16> warm =
            UtteranceAudio{}.Make(flite.Render(QStringLiteral("what time is it")).samples);
        decoder.Process(warm.data(), warm.size(), results);
        decoder.Finish(results);
        results.clear();

        const std::vector<qint16> speech = Espeak(voice, words);
        QVERIFY2(!speech.empty(), "espeak-ng gave no speech");
        UtteranceAudio room;
        room.snrDb = 40;
        const std::vector<qint16> audio = room.Make(speech);
        decoder.Process(audio.data(), audio.size(), results);
        decoder.Finish(results);
        QStringList heard;
        for (const PocketSphinxDecoder::Result& r : results)
            heard.append(r.hypothesis);
        QCOMPARE(heard, QStringList{words});
    }

    // Talk that goes on far longer than any command gives no result at all, and the
    // command said after it, on its own, is heard as usual.
    void longTalkGivesNoResult()
    {
        const std::optional<Grammar> g =
            Grammar::Load(BuiltProgramDir() + QStringLiteral("/start.grm"));
        QVERIFY(g);
        PocketSphinxDecoder decoder(PocketSphinxDecoder::DefaultModelDir(), 1);
        QVERIFY(decoder.IsReady());
        QVERIFY(decoder.SetGrammar(*g));
        QString talk;
        for (int i = 0; i < 12; ++i)
            talk += QStringLiteral(" the weather was fine and we walked along the river");
        const std::vector<qint16> speech = Espeak(QStringLiteral("en-gb+m3"), talk);
        QVERIFY2(speech.size() > 20 * 16000, "espeak-ng gave no long speech");
        UtteranceAudio room;
        room.snrDb = 40;
        std::vector<qint16> audio = room.Make(speech);
        const std::vector<qint16> command =
            room.Make(Espeak(QStringLiteral("en-gb+m3"), QStringLiteral("what time is it")));
        audio.insert(audio.end(), command.begin(), command.end());
        std::vector<PocketSphinxDecoder::Result> results;
        decoder.Process(audio.data(), audio.size(), results);
        decoder.Finish(results);
        QStringList heard;
        for (const PocketSphinxDecoder::Result& r : results)
            heard.append(r.hypothesis);
        QCOMPARE(heard, QStringList{QStringLiteral("what time is it")});
    }
};

QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
