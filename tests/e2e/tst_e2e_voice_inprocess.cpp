#include "alarmtable.h"
#include "audiooutput.h"
#include "audiowavedevice.h"
#include "fakeclock.h"
#include "flitesynthesizer.h"
#include "pocketsphinxrecognizer.h"
#include "settingsfile.h"
#include "shapedform.h"
#include "testdirs.h"
#include "utterance.h"
#include "wavedata.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <memory>

namespace {
// The program's real voice, with every text it is given written down, so a test can
// compare what was said by its text while the sound still goes to the speakers.
class SpokenTexts : public SpeechSynthesizer
{
public:
    void SayText(const QString& text) override
    {
        texts.append(text);
        real.SayText(text);
    }
    int FindVoice(const QString& attributes) override { return real.FindVoice(attributes); }
    void UseVoice(int voice) override { real.UseVoice(voice); }

    FliteSynthesizer real;
    QStringList texts;
};

QString PulseDir()
{
    return qEnvironmentVariable("HORVIK_TEST_PULSE_DIR");
}

QByteArray Line(const QString& when, const QString& voice = QString())
{
    return '"' + when.toUtf8() + "\",\"" + voice.toUtf8() + "\"\r\n";
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What the test sink plays, recorded back from its monitor at 16 kHz mono.
class SinkRecorder
{
public:
    SinkRecorder()
    {
        rec.start(QStringLiteral("parecord"),
                  {"--device=testsink.monitor", "--raw", "--format=s16le", "--rate=16000",
                   "--channels=1", "--latency-msec=10"});
        rec.waitForStarted();
    }
    ~SinkRecorder() { stop(); }
    // Milliseconds of the recording, in 20 ms frames, louder than -45 dB of full scale.
    int stop()
    {
        if (rec.state() != QProcess::NotRunning) {
            rec.terminate();
            rec.waitForFinished(3000);
        }
        bytes += rec.readAllStandardOutput();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype n = bytes.size() / 2;
        int loudMs = 0;
        for (qsizetype i = 0; i + 320 <= n; i += 320) {
            double sum = 0;
            for (int k = 0; k < 320; ++k)
                sum += double(s[i + k]) * s[i + k];
            if (10 * std::log10(sum / 320 / (32768.0 * 32768.0) + 1e-12) > -45)
                loudMs += 20;
        }
        return loudMs;
    }

private:
    QProcess rec;
    QByteArray bytes;
};

// The user, speaking into the test microphone in another voice than Horvik's.
class User
{
public:
    void Say(const QString& phrase)
    {
        // Horvik does not listen while it speaks or plays; a user waits for it too.
        QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 30000);
        voice.UseVoice(FliteSynthesizer::Rms);
        UtteranceAudio audio;
        audio.seed = ++seed;
        const std::vector<qint16> pcm = audio.Make(voice.Render(phrase).samples);
        QProcess writer;
        writer.start(QStringLiteral("timeout"), {"-s", "KILL", "20", "sh", "-c", "cat > \"$1\"",
                                                 "sh", PulseDir() + QStringLiteral("/mic.fifo")});
        QVERIFY(writer.waitForStarted());
        writer.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
        writer.closeWriteChannel();
        QVERIFY(writer.waitForFinished(25000));
        QCOMPARE(writer.exitCode(), 0);
    }

private:
    FliteSynthesizer voice;
    std::uint32_t seed = 0;
};

QStringList PactlShort(const QString& what)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {"list", "short", what});
    p.waitForFinished(3000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// True once something records from the named source (the program from the microphone,
// the test from the sink's monitor).
bool Recording(const QString& source)
{
    QString index;
    for (const QString& line : PactlShort(QStringLiteral("sources")))
        if (line.section('\t', 1, 1) == source)
            index = line.section('\t', 0, 0);
    for (const QString& line : PactlShort(QStringLiteral("source-outputs")))
        if (!index.isEmpty() && line.section('\t', 1, 1) == index)
            return true;
    return false;
}

// Speakers next to the microphone: what the sink plays goes on into the microphone.
// timeout passes a terminate on to parecord, and ends it should the test die.
struct Loopback
{
    QProcess process;
    Loopback()
    {
        process.setStandardOutputFile(PulseDir() + QStringLiteral("/mic.fifo"));
        process.start(QStringLiteral("timeout"),
                      {"-s", "KILL", "90", "parecord", "--device=testsink.monitor", "--raw",
                       "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=10"});
    }
    ~Loopback() { stop(); }
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

// Closes a dialog the program opened when it should not have (a phrase it took from its
// own voice), so the test ends with a failed check instead of waiting; counts them.
struct DialogWatchdog
{
    QTimer timer;
    QStringList closed;
    DialogWatchdog()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                closed.append(w->objectName());
                w->close();
            }
        });
        timer.start(500);
    }
};
} // namespace

class TestVoiceEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(!PulseDir().isEmpty());
    }
    void tellsTheTime_data();
    void tellsTheTime();
    void missedAlarmQuestionAnswered_data();
    void missedAlarmQuestionAnswered();
    void neverHearsItself();
};

// A program directory, the real engines over the private audio server, and the real
// main window on a clock that stands still.
struct Program
{
    ScratchProgramDir dir{{"start.grm", "miss.grm"}};
    FakeClock clock{QDateTime(QDate(2001, 1, 5), QTime(14, 5, 10))};
    SpokenTexts dss;
    std::unique_ptr<PocketSphinxRecognizer> dsr;
    std::unique_ptr<AudioWaveDevice> mmc1;
    std::unique_ptr<ShapedForm> window;
    std::unique_ptr<QSignalSpy> heard;

    QString file(const QString& name) const { return dir.file(name); }

    void start()
    {
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.settingsPath = file(QStringLiteral("recognition.ini"));
        dsr = std::make_unique<PocketSphinxRecognizer>(o);
        heard = std::make_unique<QSignalSpy>(dsr.get(), &SpeechRecognizer::PhraseHeard);
        mmc1 = std::make_unique<AudioWaveDevice>();
        window = std::make_unique<ShapedForm>(&dss, dsr.get(), mmc1.get(), &clock, dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(Recording(QStringLiteral("pipemic")), 10000);
    }

    // A voice message as the editor would have recorded it: a real wave file.
    void recordMessage(const QString& name, const QString& text)
    {
        FliteSynthesizer voice;
        voice.UseVoice(FliteSynthesizer::Awb);
        const FliteSynthesizer::Clip clip = voice.Render(text);
        QVERIFY(WriteFile(file(name), EncodeWave({clip.samples, clip.sampleRate, 1})));
    }
};

void TestVoiceEndToEnd::tellsTheTime_data()
{
    QTest::addColumn<QString>("clockPattern");
    QTest::addColumn<QString>("answer");
    QTest::newRow("24-hour") << "hh:mm"
                             << "the time is 14:05";
    QTest::newRow("12-hour") << "h:mm AMPM"
                             << "the time is 2:05 PM";
}

void TestVoiceEndToEnd::tellsTheTime()
{
    QFETCH(QString, clockPattern);
    QFETCH(QString, answer);

    Program p;
    QVERIFY(WriteSettings(p.dir.path(), std::nullopt, clockPattern, std::nullopt));
    QVERIFY(WriteFile(p.file("alarms"), QByteArray()));
    p.start();
    QCOMPARE(p.dss.texts, QStringList{});

    SinkRecorder sink;
    User user;
    user.Say(QStringLiteral("what time is it"));

    QTRY_COMPARE_WITH_TIMEOUT(p.dss.texts, QStringList{answer}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    const int loudMs = sink.stop();
    QVERIFY2(loudMs >= 500,
             qPrintable(QStringLiteral("%1 ms of the answer at the sink").arg(loudMs)));
    QCOMPARE(p.heard->count(), 1);
    QCOMPARE(p.heard->at(0).at(1).toString(), QStringLiteral("what time is it"));
}

void TestVoiceEndToEnd::missedAlarmQuestionAnswered_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("yes") << "yes";
    QTest::newRow("no") << "no";
}

// Yesterday's alarm with a message was missed; tomorrow's is still to come.
void TestVoiceEndToEnd::missedAlarmQuestionAnswered()
{
    QFETCH(QString, answer);
    const bool hear = answer == QLatin1String("yes");

    Program p;
    p.recordMessage(QStringLiteral("rec0.wav"), QStringLiteral("buy bread on the way home"));
    const int messageMs = int(ReadWaveFile(p.file("rec0.wav")).value().durationMs());
    const QByteArray later = Line("Jan 06, 2001 9:00");
    QVERIFY(WriteFile(p.file("alarms"), Line("Jan 04, 2001 8:15", p.file("rec0.wav")) + later));
    p.start();
    const QString question = QStringLiteral("you missed 1alarm, will you like to hear it ?");
    QCOMPARE(p.dss.texts, QStringList{question});
    QCOMPARE(p.window->missedPrompt, 1);

    User user;
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    SinkRecorder sink;
    user.Say(answer);

    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(p.file("alarms")), later, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    const int loudMs = sink.stop();
    QVERIFY(!QFile::exists(p.file("rec0.wav")));
    QCOMPARE(p.window->missedPrompt, 1);
    if (hear) {
        QCOMPARE(p.dss.texts, QStringList({question, "Jan 04, 2001 8:15"}));
        // The when-text and the whole message were heard.
        QVERIFY2(
            loudMs >= messageMs,
            qPrintable(QStringLiteral("%1 ms heard, message %2 ms").arg(loudMs).arg(messageMs)));
    } else {
        QCOMPARE(p.dss.texts, QStringList{question});
        QVERIFY2(loudMs == 0, qPrintable(QStringLiteral("%1 ms heard after no").arg(loudMs)));
    }

    // Normal commands are back.
    user.Say(QStringLiteral("what time is it"));
    QTRY_COMPARE_WITH_TIMEOUT(p.dss.texts.last(), QStringLiteral("the time is 14:05"), 20000);
    QCOMPARE(ReadFile(p.file("alarms")), later);
}

// Speakers next to the microphone: whatever the sink plays, the microphone hears. A
// voice message that says a command, played by "list alarms", must not be obeyed.
void TestVoiceEndToEnd::neverHearsItself()
{
    Program p;
    p.recordMessage(QStringLiteral("rec0.wav"), QStringLiteral("what time is it"));
    const int messageMs = int(ReadWaveFile(p.file("rec0.wav")).value().durationMs());
    QVERIFY(WriteFile(p.file("alarms"), Line("Jan 06, 2001 9:00", p.file("rec0.wav"))));
    p.start();

    Loopback loop;
    QVERIFY(loop.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Recording(QStringLiteral("testsink.monitor")), 10000);
    DialogWatchdog watchdog;

    // The user's command reaches the microphone the same way: played on the sink.
    FliteSynthesizer user;
    user.UseVoice(FliteSynthesizer::Rms);
    const FliteSynthesizer::Clip clip = user.Render(QStringLiteral("list alarms"));
    const QString said = p.file("user.wav");
    QVERIFY(WriteFile(said, EncodeWave({clip.samples, clip.sampleRate, 1})));
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    SinkRecorder sink;
    QCOMPARE(QProcess::execute(QStringLiteral("paplay"), {"--device=testsink", said}), 0);

    QTRY_COMPARE_WITH_TIMEOUT(p.dss.texts, QStringList{"Jan 06, 2001 9:00"}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    const int loudMs = sink.stop();

    // The microphone's sound is decoded in order: once a last command, said through the
    // loop after the message, is heard, everything the loop carried before it has been.
    const FliteSynthesizer::Clip last = user.Render(QStringLiteral("tell me the time"));
    const QString lastSaid = p.file("last.wav");
    QVERIFY(WriteFile(lastSaid, EncodeWave({last.samples, last.sampleRate, 1})));
    QCOMPARE(QProcess::execute(QStringLiteral("paplay"), {"--device=testsink", lastSaid}), 0);
    const auto heardWords = [&p] {
        QStringList words;
        for (const QList<QVariant>& h : std::as_const(*p.heard))
            words << h.at(0).toString();
        return words;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heardWords().contains(QStringLiteral("tell me the time")), 30000);
    loop.stop();

    // The command, the when-text and the message all went through the loop.
    QVERIFY2(loudMs >= messageMs + 1000,
             qPrintable(QStringLiteral("%1 ms heard, message %2 ms").arg(loudMs).arg(messageMs)));
    QCOMPARE(watchdog.closed, QStringList{});
    QCOMPARE(heardWords(), (QStringList{"list alarms", "tell me the time"}));
    QCOMPARE(p.dss.texts.first(), QStringLiteral("Jan 06, 2001 9:00"));
    QVERIFY(QFile::exists(p.file("rec0.wav")));
}

QTEST_MAIN(TestVoiceEndToEnd)
#include "tst_e2e_voice_inprocess.moc"
