/*
 * Generated tones and hand-built sample lists go through ConvertPcm, ReadWaveFile and EncodeWave,
 * and the results are checked for length, pitch, clipping and refusal. The conversion tests work
 * purely in memory, two of them from data tables whose columns are the source and target formats.
 * The file tests write into a temporary directory of their own, some through libsndfile directly
 * so that the container and sample type can be chosen freely. A file is closed before it is read
 * back, since its header and data are complete only then.
 */
#include "soundcheck.h"
#include "wavedata.h"
#include "wavefiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace soundcheck;

// Reading wave files and converting their samples, without a sound server.
class WaveDataTest : public QObject
{
    Q_OBJECT

private slots:
    void convertKeepsLengthAndPitch_data()
    {
        // The column names must match the QFETCH names in the test of the same name without _data,
        // and each row fills the columns in this order.
        QTest::addColumn<int>("fromRate");
        QTest::addColumn<int>("fromChannels");
        QTest::addColumn<int>("toRate");
        QTest::addColumn<int>("toChannels");
        QTest::newRow("16 kHz mono to 48 kHz stereo") << 16000 << 1 << 48000 << 2;
        QTest::newRow("44.1 kHz stereo to 48 kHz stereo") << 44100 << 2 << 48000 << 2;
        QTest::newRow("96 kHz 4 channels to 16 kHz mono") << 96000 << 4 << 16000 << 1;
        QTest::newRow("8 kHz stereo to 8 kHz mono") << 8000 << 2 << 8000 << 1;
        QTest::newRow("22.05 kHz mono to 22.05 kHz stereo") << 22050 << 1 << 22050 << 2;
    }
    void convertKeepsLengthAndPitch()
    {
        QFETCH(int, fromRate);
        QFETCH(int, fromChannels);
        QFETCH(int, toRate);
        QFETCH(int, toChannels);
        // Half a second at the source rate, so 16000 gives 8000 mono samples.
        const auto mono = Tone(1000, 500, fromRate);
        std::vector<qint16> in;
        // Repeating each sample once per channel gives interleaved frames with the same tone in
        // every channel, so mixing down must leave its strength unchanged.
        for (qint16 s : mono)
            for (int c = 0; c < fromChannels; ++c)
                in.push_back(s);
        const auto out = ConvertPcm(in, fromRate, fromChannels, toRate, toChannels);
        QCOMPARE(out.size() % size_t(toChannels), size_t(0));
        const qint64 frames = qint64(out.size()) / toChannels;
        // Half a second at the target rate is toRate / 2 frames, 24000 at 48 kHz. Two frames
        // either way are allowed for rounding while resampling.
        QVERIFY2(std::abs(frames - toRate / 2) <= 2, qPrintable(QString::number(frames)));
        for (int c = 0; c < toChannels; ++c) {
            std::vector<qint16> ch;
            for (qint64 f = 0; f < frames; ++f)
                ch.push_back(out[size_t(f * toChannels + c)]);
            // A tenth of a second is left out at both ends, where a resampler has no full
            // neighbourhood of samples. At 16 kHz that measures about frames 1600 to 6400. The
            // 1500 Hz check shows that the strength belongs to the 1000 Hz pitch and not to noise.
            QVERIFY(ToneStrength(ch, toRate / 10, frames - toRate / 10, 1000, toRate) > 0.45);
            QVERIFY(ToneStrength(ch, toRate / 10, frames - toRate / 10, 1500, toRate) < 0.01);
        }
    }

    void mixingDownAverages()
    {
        // Left full positive, right full negative: the mono mix is silence.
        const std::vector<qint16> stereo{20000, -20000, 20000, -20000, 1000, 3000};
        // Equal rates leave only the mixing at work: (20000 - 20000) / 2 is 0 and (1000 + 3000) /
        // 2 is 2000, three frames in all.
        const auto mono = ConvertPcm(stereo, 16000, 2, 16000, 1);
        QCOMPARE(mono, (std::vector<qint16>{0, 0, 2000}));
    }

    void refusesWhatCannotBeConverted_data()
    {
        QTest::addColumn<int>("fromRate");
        QTest::addColumn<int>("fromChannels");
        QTest::addColumn<int>("toRate");
        QTest::addColumn<int>("toChannels");
        // The first three rows spoil one argument each; the last makes the source rate and the
        // target channel count negative together.
        QTest::newRow("no rate") << 0 << 1 << 48000 << 2;
        QTest::newRow("no channels") << 16000 << 0 << 48000 << 2;
        QTest::newRow("no target rate") << 16000 << 1 << 0 << 2;
        QTest::newRow("negative") << -16000 << 1 << 48000 << -2;
    }
    void refusesWhatCannotBeConverted()
    {
        QFETCH(int, fromRate);
        QFETCH(int, fromChannels);
        QFETCH(int, toRate);
        QFETCH(int, toChannels);
        // The input holds 1600 samples, so an empty result can only come from the refusal and not
        // from empty input.
        QVERIFY(
            ConvertPcm(Tone(440, 100, 16000), fromRate, fromChannels, toRate, toChannels).empty());
    }

    // A float file may hold values past full scale; they are clipped, never wrapped round.
    void loudFloatFileIsClipped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("loud.wav"));
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
        QVERIFY(sf);
        const float samples[] = {0.5f, 1.5f, -2.0f, 0.0f};
        QCOMPARE(sf_writef_float(sf, samples, 4), sf_count_t(4));
        sf_close(sf);
        const auto wave = ReadWaveFile(path);
        QVERIFY(wave);
        QCOMPARE(wave->samples.size(), size_t(4));
        // Half of full scale is 16384 when scaled by 32768 and 16383.5 by 32767, so a difference
        // of 1 accepts either factor.
        QVERIFY2(std::abs(wave->samples[0] - 16384) <= 1, qPrintable(QStringLiteral("%1 %2 %3")
                                                                         .arg(wave->samples[0])
                                                                         .arg(wave->samples[1])
                                                                         .arg(wave->samples[2])));
        // Wrapped round, 1.5 would be 49152 and turn into -16384 in 16 bits.
        QVERIFY(wave->samples[1] >= 32766);
        QCOMPARE(wave->samples[2], qint16(-32768));
        QCOMPARE(wave->samples[3], qint16(0));
    }

    void readsOnlyWaveFiles()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("a.wav"));
        QVERIFY(wavefiles::Write(wav, Tone(440, 250, 8000), 8000, 2, SF_FORMAT_PCM_U8));
        const auto wave = ReadWaveFile(wav);
        QVERIFY(wave);
        QCOMPARE(wave->sampleRate, 8000);
        QCOMPARE(wave->channels, 2);
        // A quarter second at 8000 is 2000 frames. The count is per frame, not per sample, so the
        // second channel must not double it.
        QCOMPARE(wave->frames(), qint64(2000));
        QCOMPARE(wave->durationMs(), qint64(250));

        // Sound, but not a wave file: a user's "message" must be a wave.
        const QString aiff = dir.filePath(QStringLiteral("b.wav"));
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        // libsndfile takes the container from this format and not from the file name, so b.wav
        // holds AIFF data and the reader has to judge by content.
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open(aiff.toLocal8Bit().constData(), SFM_WRITE, &info);
        QVERIFY(sf);
        const auto tone = Tone(440, 100, 8000);
        sf_writef_short(sf, tone.data(), sf_count_t(tone.size()));
        sf_close(sf);
        QVERIFY(!ReadWaveFile(aiff));
        QVERIFY(!ReadWaveFile(dir.filePath(QStringLiteral("missing.wav"))));
        QVERIFY(!ReadWaveFile(dir.path()));
    }

    void encodeReadsBack()
    {
        WaveData wave;
        wave.sampleRate = 16000;
        wave.channels = 1;
        wave.samples = Tone(440, 100, 16000);
        const QByteArray bytes = EncodeWave(wave);
        QVERIFY(bytes.startsWith("RIFF"));
        // The header of a plain PCM wave file takes 44 bytes. The 1600 samples add 2 bytes each,
        // which makes 3244.
        QCOMPARE(bytes.size(), 44 + qsizetype(wave.samples.size() * 2));
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("e.wav")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const auto back = ReadWaveFile(f.fileName());
        QVERIFY(back);
        QCOMPARE(back->samples, wave.samples);
        // A default WaveData must give no bytes at all, not a header with no sound behind it.
        QVERIFY(EncodeWave(WaveData{}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(WaveDataTest)
#include "tst_wavedata.moc"
