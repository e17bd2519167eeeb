// The alarm watcher heard for real: the chime file the build makes and a recorded message
// are played by the real wave device to the private audio server, and what reaches its
// sink is recorded back and examined.
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "audiowavedevice.h"
#include "fakeclock.h"
#include "soundcheck.h"
#include "storefiles.h"
#include "testdirs.h"
#include "wavedata.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <ctime>

namespace {
constexpr int kRate = 16000;
constexpr double kMessageHz = 2750.0; // a tone that stands apart from the chime
const QDate kDay(2001, 1, 5);

using soundcheck::ChimeAt16k;
using soundcheck::ChimeOnsets;

QByteArray MessageWave(int ms)
{
    WaveData w;
    w.sampleRate = kRate;
    w.channels = 1;
    w.samples = soundcheck::Tone(kMessageHz, ms, kRate, 0.4);
    return EncodeWave(w);
}
} // namespace

class TestAlarmWatcherAudio : public QObject
{
    Q_OBJECT

    struct Rig
    {
        explicit Rig(bool withChime) : dir(withChime ? QStringList{"chimes.wav"} : QStringList{}) {}
        ScratchProgramDir dir;
        AudioWaveDevice mmc1;
        FakeClock clock{QDateTime(kDay, QTime(7, 29, 50))};
        AlarmTable table{dir.path()};
        AlarmWatcher watcher{table, mmc1, clock};

        void load(const QByteArray& store)
        {
            Write(dir.file("alarms"), store);
            table.LoadAlarms();
        }
        // Ticks at 7:30:10 with the sink recorded; returns what was heard.
        std::vector<qint16> tick()
        {
            soundcheck::SinkRecorder recorder(kRate);
            clock.set(kDay, QTime(7, 30, 10));
            watcher.CheckDueAlarms();
            // The sounds play on while the event loop runs; the walk is over once the last
            // has ended.
            if (!QTest::qWaitFor([this] { return !watcher.sounding(); }, 30000))
                qWarning("the alarms were still sounding after 30 s");
            QTest::qWait(300);
            return recorder.Stop();
        }
    };

    std::vector<qint16> chime;

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Oslo");
        tzset();
        chime = ChimeAt16k();
        QVERIFY2(chime.size() > kRate / 4, "the build's chimes.wav is missing or too short");
    }

    void threeChimesWithoutMessage()
    {
        Rig rig(true);
        rig.load(Line("Jan 05, 2001 7:30", "") + Line("Jan 05, 2001 9:00", ""));
        const auto heard = rig.tick();
        const auto onsets = ChimeOnsets(heard, chime);
        QCOMPARE(onsets.size(), size_t(3));
        // One after another, each played to its end before the next begins (the margin
        // is for the monitor recording, which drops a little sound on a busy machine).
        for (size_t i = 1; i < onsets.size(); ++i)
            QVERIFY2(onsets[i] - onsets[i - 1] >= qint64(chime.size()) * 80 / 100,
                     qPrintable(QString::number(onsets[i] - onsets[i - 1])));
        QCOMPARE(Read(rig.dir.file("alarms")), Line("Jan 05, 2001 9:00", ""));

        // Later ticks of the same minute are silent.
        soundcheck::SinkRecorder recorder(kRate);
        rig.clock.set(kDay, QTime(7, 30, 30));
        rig.watcher.CheckDueAlarms();
        QTest::qWait(300);
        QCOMPARE(soundcheck::FirstLoud(recorder.Stop()), -1);
    }

    void oneChimeThenTheMessage()
    {
        Rig rig(true);
        const QString message = rig.dir.file("rec0.wav");
        Write(message, MessageWave(600));
        rig.load(Line("Jan 05, 2001 7:30", message));
        const auto heard = rig.tick();
        const auto onsets = ChimeOnsets(heard, chime);
        QCOMPARE(onsets.size(), size_t(1));
        const qint64 chimeEnd = onsets[0] + qint64(chime.size());
        // The message follows the chime, and only then.
        QVERIFY(soundcheck::ToneStrength(heard, chimeEnd, chimeEnd + kRate / 2, kMessageHz, kRate) >
                0.15);
        QVERIFY(soundcheck::ToneStrength(heard, onsets[0], chimeEnd - kRate / 10, kMessageHz,
                                         kRate) < 0.05);
        QVERIFY(!QFile::exists(message));
        QCOMPARE(Read(rig.dir.file("alarms")), QByteArray());
    }

    void missingChimeStillRetires()
    {
        Rig rig(false);
        const QString message = rig.dir.file("rec1.wav");
        Write(message, MessageWave(600));
        rig.load(Line("Jan 05, 2001 7:30", "") + Line("Jan 05, 2001 7:30", message) +
                 Line("Jan 06, 2001 7:30", ""));
        const auto heard = rig.tick();
        QCOMPARE(ChimeOnsets(heard, chime).size(), size_t(0));
        // Only the message is heard.
        const qint64 first = soundcheck::FirstLoud(heard);
        QVERIFY(first >= 0);
        QVERIFY(soundcheck::ToneStrength(heard, first, first + kRate / 2, kMessageHz, kRate) >
                0.15);
        QVERIFY(!QFile::exists(message));
        QCOMPARE(rig.table.LiveSlots(), QList<int>{2});
        QCOMPARE(Read(rig.dir.file("alarms")), Line("Jan 06, 2001 7:30", ""));
    }
};

QTEST_GUILESS_MAIN(TestAlarmWatcherAudio)
#include "tst_alarmwatcher_audio.moc"
