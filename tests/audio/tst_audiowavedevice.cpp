#include "audiooutput.h"
#include "audiowavedevice.h"
#include "soundcheck.h"
#include "wavefiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace soundcheck;

namespace {

// 500 ms of 440 Hz ending in 150 ms of 1000 Hz, so a lost tail shows.
std::vector<qint16> MarkedClip(int rate)
{
    // 650 ms in all; at 16,000 Hz that is 8,000 samples of the first tone and 2,400 of the second.
    return Concat({Tone(440, 500, rate), Tone(1000, 150, rate)});
}

// Empty when the file cannot be opened, which no real 32-byte digest equals, so a file that
// vanished also shows as changed.
QByteArray FileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A ramp in steps of 7 that stays between 1000 and 20,999, so it fits qint16 and holds no zero:
// sample 2857 is 20,999 and sample 2858 wraps to 1006.
std::vector<qint16> Pattern(int samples)
{
    std::vector<qint16> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[size_t(i)] = qint16(1000 + (i * 7) % 20000);
    return out;
}

// The needle must be there as one unbroken run, sample for sample, so a gap, a resampling or a
// change of volume makes this false.
bool Contains(const std::vector<qint16>& hay, const std::vector<qint16>& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

} // namespace

// The wave device with real files and real sound: what is played is heard whole, what
// the microphone hears is saved, and no broken file or server stops the program.
class AudioWaveDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A failure here keeps the test's body from running, so nothing is tried without the
        // private server or a usable directory.
        QVERIFY(qEnvironmentVariableIsSet("HORVIK_TEST_PULSE_DIR"));
        QVERIFY(dir.isValid());
    }

    // The sequence a voice message is played with: it is heard to its last sample
    // before PlayDevice returns, so the CloseDevice after it cuts nothing.
    void playToTheEndIsHeardWhole_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("format");
        // The cast makes the column's value a plain int, the type that QFETCH(int, format) asks
        // for; the library's constants are enumerators.
        QTest::newRow("16-bit 16 kHz mono") << 16000 << 1 << int(SF_FORMAT_PCM_16);
        QTest::newRow("16-bit 44.1 kHz stereo") << 44100 << 2 << int(SF_FORMAT_PCM_16);
        QTest::newRow("8-bit 11.025 kHz mono") << 11025 << 1 << int(SF_FORMAT_PCM_U8);
        QTest::newRow("24-bit 48 kHz stereo") << 48000 << 2 << int(SF_FORMAT_PCM_24);
        QTest::newRow("float 96 kHz mono") << 96000 << 1 << int(SF_FORMAT_FLOAT);
        QTest::newRow("32-bit 22.05 kHz 4 channels") << 22050 << 4 << int(SF_FORMAT_PCM_32);
    }
    void playToTheEndIsHeardWhole()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, format);
        const QString path = dir.filePath(QStringLiteral("clip.wav"));
        QVERIFY(wavefiles::Write(path, MarkedClip(rate), rate, channels, format));

        AudioWaveDevice mmc1;
        SinkRecorder rec;
        SinkClock sink;
        QVERIFY(sink.Running());
        QElapsedTimer t;
        // Closing before anything is open, and again after SetFile, is part of the sequence and
        // has to leave the device usable.
        mmc1.CloseDevice();
        mmc1.SetFile(path);
        mmc1.CloseDevice();
        mmc1.OpenDevice();
        mmc1.RefreshDevice();
        mmc1.SetWait(true);
        t.start();
        mmc1.PlayDevice();
        // Read before anything else, so that it marks the return of PlayDevice and not the checks
        // after it.
        const auto returned = SinkClock::Clock::now();
        const qint64 blockedMs = t.elapsed();
        QVERIFY(mmc1.LastPlayHeard());
        mmc1.CloseDevice();
        mmc1.SetFile(QString());
        QTest::qWait(300);
        const auto heard = rec.Stop();

        // The clip is 500 + 150 ms long, so a shorter block means PlayDevice returned before the
        // end.
        QVERIFY2(blockedMs >= 650, qPrintable(QString::number(blockedMs)));
        // The CloseDevice right after PlayDevice came after the last sample was rendered.
        const QString fault = PlayedToTheEnd(heard, rec.rate, sink, returned, 500);
        // An empty text means no fault was found; otherwise it is printed as the reason. The 500
        // passed above is where the second tone starts.
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The alarm watcher's chimes: each SetWait(true) makes only the next command wait.
    void waitHoldsForTheNextCommandOnly()
    {
        const QString path = dir.filePath(QStringLiteral("short.wav"));
        QVERIFY(wavefiles::Write(path, Tone(440, 400, 16000), 16000, 1, SF_FORMAT_PCM_16));
        AudioWaveDevice mmc1;
        mmc1.SetFile(path);
        mmc1.SetWait(false);
        mmc1.OpenDevice();
        // Set right before PlayDevice, with no other command between them to use up the wait.
        mmc1.SetWait(true);
        QElapsedTimer t;
        t.start();
        mmc1.PlayDevice();
        // The clip lasts 400 ms; 10 ms are allowed for timing.
        QVERIFY2(t.elapsed() >= 390, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(mmc1.state(), AudioWaveDevice::State::Stopped);

        t.restart();
        // The clip has just run to its end, and playing it again needs no reopening or rewinding.
        mmc1.PlayDevice(); // no SetWait this time
        QVERIFY(t.elapsed() < 100);
        QCOMPARE(mmc1.state(), AudioWaveDevice::State::Playing);
        // Closed while still playing: the state goes to Closed without a Stop first.
        mmc1.CloseDevice();
        QCOMPARE(mmc1.state(), AudioWaveDevice::State::Closed);
    }

    void closeStopsPlayingWithoutWait()
    {
        const QString path = dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(wavefiles::Write(path, Tone(440, 3000, 16000), 16000, 1, SF_FORMAT_PCM_16));
        SinkRecorder rec;
        AudioWaveDevice dev;
        dev.SetFile(path);
        dev.OpenDevice();
        dev.PlayDevice();
        // Waits for real progress, so the close below cuts a sound that is under way.
        QTRY_VERIFY_WITH_TIMEOUT(dev.PositionMs() > 200, 2000);
        QCOMPARE(dev.LengthMs(), 3000);
        dev.CloseDevice();
        QTest::qWait(300);
        const auto heard = rec.Stop();
        QVERIFY(FirstLoud(heard) >= 0);
        // The close comes soon after 200 ms, so under 900 ms of the 3,000 may be heard; the rest
        // of that is room for delays.
        QVERIFY((EndOfLoud(heard) - FirstLoud(heard)) * 1000 / rec.rate < 900);
    }

    // Nothing a file can be makes the device report, crash or hang.
    void brokenFilesPlayNothingOrWhatIsThere_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("audibleMs"); // -1: silence
        QTest::addColumn<bool>("exists");
        // The rows are cut from one good file: a 44-byte header, then 1,000 ms of 16-bit mono,
        // 32,000 bytes.
        const QString path = dir.filePath(QStringLiteral("whole.wav"));
        wavefiles::Write(path, Tone(440, 1000, 16000), 16000, 1, SF_FORMAT_PCM_16);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray whole = f.readAll();
        // This row and the next have the same empty content; the exists flag alone tells no file
        // from an empty one.
        QTest::newRow("missing file") << QByteArray() << -1 << false;
        QTest::newRow("empty file") << QByteArray() << -1 << true;
        QTest::newRow("text") << QByteArray("\"Jan 05, 2001 19:30\",\"\"\n") << -1 << true;
        QTest::newRow("header only") << whole.left(44) << -1 << true;
        QTest::newRow("half a header") << whole.left(20) << -1 << true;
        // 16000 * 2 * 3 / 10 is 9,600 bytes, or 4,800 samples: 300 ms are there although the
        // header promises 1,000.
        QTest::newRow("cut short") << whole.left(44 + 16000 * 2 * 3 / 10) << 300 << true;
        // 16,000 bytes are 8,000 samples, 500 ms; the extra byte is half a sample and adds no
        // sound.
        QTest::newRow("odd byte at the end") << whole.left(44 + 16000 + 1) << 500 << true;
        // The first 12 bytes are the RIFF tag, the size and the WAVE tag, so the file looks like a
        // WAV but has no format or data chunk.
        QByteArray riffJunk = whole.left(12);
        riffJunk += QByteArray(4000, '\x7f');
        QTest::newRow("RIFF header then junk") << riffJunk << -1 << true;
    }
    void brokenFilesPlayNothingOrWhatIsThere()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, audibleMs);
        QFETCH(bool, exists);
        const QString path = dir.filePath(QStringLiteral("broken.wav"));
        // The rows share this name, so the file of the row before must go, or the missing file
        // would be found.
        QFile::remove(path);
        if (exists) {
            // The inner scope closes the file, so its bytes are written out before the device
            // opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        SinkRecorder rec;
        AudioWaveDevice dev;
        dev.SetFile(path);
        dev.OpenDevice();
        dev.RefreshDevice();
        dev.SetWait(true);
        QElapsedTimer t;
        t.start();
        dev.PlayDevice();
        const qint64 blocked = t.elapsed();
        // Nothing to play is nothing heard: the alarm watcher then shows the alarm.
        QCOMPARE(dev.LastPlayHeard(), audibleMs >= 0);
        dev.SaveDevice(); // nothing recorded: leaves the file as it was
        dev.CloseDevice();
        QTest::qWait(100);
        const auto heard = rec.Stop();
        QCOMPARE(QFile::exists(path), exists);
        if (exists) {
            // Compared byte for byte: neither playing nor saving may repair, cut or rewrite a
            // broken file.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
        if (audibleMs < 0) {
            // With nothing to play, SetWait(true) must not hold the caller.
            QVERIFY(blocked < 100);
            QCOMPARE(FirstLoud(heard), qint64(-1));
        } else {
            // For the row cut to 300 ms this asks for a block of at least 290 ms and, below, for
            // 275 to 325 ms of sound.
            QVERIFY(blocked >= audibleMs - 10);
            const qint64 ms = SoundMs(heard, rec.rate);
            QVERIFY2(std::abs(ms - audibleMs) <= 25, qPrintable(QString::number(ms)));
        }
    }

    void recordingHoldsWhatTheMicrophoneHeard()
    {
        const QString path = dir.filePath(QStringLiteral("rec4.wav"));
        QFile::remove(path);
        AudioWaveDevice mm;
        mm.CloseDevice();
        mm.SetPanelMode(1);
        mm.SetFile(path);
        mm.RefreshDevice();
        mm.OpenDevice();
        mm.RefreshDevice();
        QCOMPARE(mm.state(), AudioWaveDevice::State::Stopped);
        // The file was removed above and nothing is recorded yet, so there is nothing to play.
        QVERIFY(!mm.CanPlay());
        mm.Record();
        QCOMPARE(mm.state(), AudioWaveDevice::State::Recording);
        QTest::qWait(300);
        const auto said = Pattern(16000);
        QVERIFY(WriteToMic(said));
        // The pattern is 16,000 samples, 1,000 ms at the 16,000 Hz of a recording.
        QTRY_VERIFY_WITH_TIMEOUT(mm.RecordedMs() >= 1000, 5000);
        // RecordedMs may also count sound from before the pattern, so it does not prove the
        // pattern's end came in. Once the level has dropped to zero, the silence behind the
        // pattern has arrived, and Stop cuts none of it.
        QVERIFY(WriteToMic(std::vector<qint16>(3200, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(mm.InputLevel() == 0.0, 2000); // the silence after it
        mm.Stop();
        QVERIFY(mm.HasRecording());
        // A take in memory is enough to play, though no file exists yet.
        QVERIFY(mm.CanPlay());
        QVERIFY(!QFile::exists(path)); // nothing on disk before the save
        QVERIFY(mm.SaveDevice());
        QCOMPARE(mm.GetFile(), path);
        mm.CloseDevice();
        mm.SetFile(QString());

        const auto back = wavefiles::ReadBack(path);
        QVERIFY(back.ok);
        QCOMPARE(back.info.samplerate, 16000);
        QCOMPARE(back.info.channels, 1);
        // Container and sample format are compared as one value, so another kind of file fails as
        // well.
        QCOMPARE(back.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // Searched for and not compared whole, as the take also holds the silence around the
        // pattern.
        QVERIFY(Contains(back.samples, said));
    }

    void saveWritesOnlyWhatWasRecorded()
    {
        const QString path = dir.filePath(QStringLiteral("kept.wav"));
        QVERIFY(wavefiles::Write(path, Tone(440, 300, 16000), 16000, 1, SF_FORMAT_PCM_16));
        const QByteArray before = FileHash(path);
        AudioWaveDevice dev;

        dev.SaveDevice(); // nothing open
        dev.SetFile(path);
        dev.SaveDevice(); // set, not opened
        dev.OpenDevice();
        dev.SaveDevice(); // opened, nothing recorded
        dev.Record();
        dev.Stop(); // a take with no sound
        dev.SaveDevice();
        // One comparison covers the four saves above, since new content from one of them would
        // still show here.
        QCOMPARE(FileHash(path), before);

        // A take that CloseDevice dropped is never written.
        dev.Record();
        QTest::qWait(300);
        QVERIFY(WriteToMic(Pattern(3200)));
        // 3,200 samples are 200 ms; waiting for them makes sure CloseDevice has a real take to
        // drop.
        QTRY_VERIFY_WITH_TIMEOUT(dev.RecordedMs() >= 200, 5000);
        dev.CloseDevice();
        dev.SaveDevice();
        // The same path is opened again, to show that the dropped take does not come back with it.
        dev.OpenDevice();
        dev.SaveDevice();
        QCOMPARE(FileHash(path), before);
    }

    // A take that cannot be written (a folder where its file should go) is not reported
    // as saved; with nothing to write there is nothing to fail.
    void saveThatCannotWriteSaysSo()
    {
        const QString path = dir.filePath(QStringLiteral("taken.wav"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.wav")));
        AudioWaveDevice dev;
        dev.SetFile(path);
        dev.OpenDevice();
        // True although the path is a folder: nothing was recorded, so no write is tried.
        QVERIFY(dev.SaveDevice());
        dev.Record();
        QTest::qWait(300);
        QVERIFY(WriteToMic(Pattern(3200)));
        QTRY_VERIFY_WITH_TIMEOUT(dev.RecordedMs() >= 200, 5000);
        QVERIFY(!dev.SaveDevice());
        // The failed save must not have replaced or removed the folder.
        QVERIFY(QFileInfo(path).isDir());
        dev.CloseDevice();
    }

    // Recording over an existing message replaces it once saved; saving while still
    // recording ends the take first.
    void recordingOverAFileReplacesIt()
    {
        const QString path = dir.filePath(QStringLiteral("rec2.wav"));
        // Written as 44,100 Hz stereo, unlike a recording's 16,000 Hz mono, so the sample rate
        // read back tells the old message from the new.
        QVERIFY(wavefiles::Write(path, Tone(440, 2000, 44100), 44100, 2, SF_FORMAT_PCM_16));
        AudioWaveDevice mm2;
        mm2.SetFile(path);
        mm2.OpenDevice();
        QCOMPARE(mm2.LengthMs(), 2000);
        mm2.Record();
        QTest::qWait(300);
        const auto said = Pattern(6400);
        QVERIFY(WriteToMic(said));
        QTRY_VERIFY_WITH_TIMEOUT(mm2.RecordedMs() >= 400, 5000);
        // Called without Stop, straight from recording; the state after it must be Stopped.
        mm2.SaveDevice();
        QCOMPARE(mm2.state(), AudioWaveDevice::State::Stopped);
        const auto back = wavefiles::ReadBack(path);
        QVERIFY(back.ok);
        QCOMPARE(back.info.samplerate, 16000);
        QVERIFY(Contains(back.samples, said));
        // 16,000 frames are one second. The take is some 400 ms plus the pauses, so a longer file
        // would still hold part of the old two seconds.
        QVERIFY(back.info.frames < 16000);
    }

    void saveIntoAnUnwritablePlaceWritesNothing_data()
    {
        QTest::addColumn<QString>("path");
        // The folder "gone" is not made anywhere, and saving must not create it either.
        QTest::newRow("missing directory") << dir.filePath(QStringLiteral("gone/rec1.wav"));
        QTest::newRow("a directory") << dir.path();
        QTest::newRow("empty name") << QString();
    }
    void saveIntoAnUnwritablePlaceWritesNothing()
    {
        QFETCH(QString, path);
        AudioWaveDevice dev;
        dev.SetFile(path);
        dev.OpenDevice();
        dev.Record();
        QTest::qWait(300);
        QVERIFY(WriteToMic(Pattern(3200)));
        QTest::qWait(500);
        // The result is left unchecked, as this test looks at what is on disk afterwards.
        dev.SaveDevice();
        dev.CloseDevice();
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("gone"))));
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

    // With no server at all: a file lasts its length in silence, a recording is empty and
    // writes nothing, and the device never reports anything.
    void noServerAtAll()
    {
        const QString clip = dir.filePath(QStringLiteral("quiet.wav"));
        QVERIFY(wavefiles::Write(clip, Tone(440, 500, 16000), 16000, 1, SF_FORMAT_PCM_16));
        const QString rec = dir.filePath(QStringLiteral("rec9.wav"));
        QFile::remove(rec);
        // Kept to be put back at the end: the variable holds for the whole process, and the next
        // test needs the real server.
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/horvik-no-audio");
        QTest::qWait(3500); // the idle connection is let go, so the next play must connect

        AudioWaveDevice dev;
        dev.SetFile(clip);
        dev.OpenDevice();
        dev.SetWait(true);
        QElapsedTimer t;
        t.start();
        dev.PlayDevice();
        // Silence takes the clip's 500 ms too, so a caller that waits is held as long as with
        // sound.
        QVERIFY2(t.elapsed() >= 450 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));
        // Played in silence: the device knows nobody heard it.
        QVERIFY(!dev.LastPlayHeard());
        dev.CloseDevice();

        dev.SetFile(rec);
        dev.OpenDevice();
        dev.Record();
        QTest::qWait(700);
        dev.SaveDevice();
        dev.CloseDevice();
        // Without a server no sound came in, so the take is empty and the save creates no file.
        QVERIFY(!QFile::exists(rec));
        qputenv("PULSE_SERVER", server);
    }

    void serverKilledMidPlayThenBack()
    {
        const QString path = dir.filePath(QStringLiteral("message.wav"));
        QVERIFY(wavefiles::Write(path, Tone(440, 1500, 22050), 22050, 1, SF_FORMAT_PCM_16));
        AudioWaveDevice dev;
        dev.SetFile(path);
        dev.OpenDevice();
        QVERIFY(dev.SoundAvailable());
        dev.PlayDevice();
        // Its end is told on this thread, as not heard: the server went away before it.
        std::optional<bool> endHeard;
        dev.WhenPlayEnds([&](bool heard) { endHeard = heard; });
        QVERIFY(!endHeard);
        QTest::qWait(300);
        KillServer();
        QTRY_VERIFY_WITH_TIMEOUT(dev.state() == AudioWaveDevice::State::Stopped, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(endHeard.has_value(), 3000);
        QCOMPARE(*endHeard, false);
        QVERIFY(!dev.SoundAvailable());
        QVERIFY(StartServer());
        QVERIFY(dev.SoundAvailable());
        QTest::qWait(1100);

        SinkRecorder rec;
        dev.SetWait(true);
        dev.PlayDevice();
        QVERIFY(dev.LastPlayHeard());
        dev.CloseDevice();
        const auto heard = rec.Stop();
        QVERIFY2(FirstLoud(heard) >= 0, "no sound after the server came back");
        const qint64 ms = SoundMs(heard, rec.rate);
        QVERIFY2(ms >= 1475 && ms <= 1515, qPrintable(QString::number(ms)));

        // Played without waiting, to its end: its end is told as heard.
        std::optional<bool> secondHeard;
        dev.OpenDevice();
        dev.PlayDevice();
        dev.WhenPlayEnds([&](bool heard) { secondHeard = heard; });
        QTRY_VERIFY_WITH_TIMEOUT(secondHeard.has_value(), 5000);
        QCOMPARE(*secondHeard, true);
        dev.CloseDevice();
    }

private:
    // Made with the test object, so it is there before the _data functions write into it, and
    // deleted with its files when the object goes.
    QTemporaryDir dir;
};

// Runs without a display, but with an event loop for the waits.
QTEST_GUILESS_MAIN(AudioWaveDeviceTest)
#include "tst_audiowavedevice.moc"
