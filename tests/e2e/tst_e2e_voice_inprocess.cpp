// Talking with Horvik in this process: the real engines (flite speaking, pocketsphinx
// listening, the PulseAudio wave device) under the real main window, over the private
// audio server, on a fake clock that stands still. What it proves: a phrase said into
// the microphone is recognized and handled, and the answer is spoken and reaches the
// sink, while the test watches from inside: the texts given to the synthesizer, the
// phrases the recognizer heard, the missed-alarm prompt and the store, at an exact
// time. What it cannot prove is that the built program starts, finds its files and
// joins the same parts up: tst_e2e_voice.cpp runs the program itself for that.
#include "alarmtable.h"
#include "audiooutput.h"
#include "audiowavedevice.h"
#include "fakeclock.h"
#include "flitesynthesizer.h"
#include "flowstrictness.h"
#include "heard.h"
#include "listener.h"
#include "pocketsphinxrecognizer.h"
#include "settingsfile.h"
#include "shapedform.h"
#include "soundcheck.h"
#include "storefiles.h"
#include "testdirs.h"
#include "wavedata.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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
    void Prepare(const QString& text) override { real.Prepare(text); }
    int FindVoice(const QString& attributes) override { return real.FindVoice(attributes); }
    void UseVoice(int voice) override { real.UseVoice(voice); }

    FliteSynthesizer real;
    QStringList texts;
};

// The user, speaking into the test microphone in another voice than Horvik's. Horvik
// does not listen while it speaks or plays; a user waits for it too. Each phrase has
// noise of a seed of its own.
class User
{
public:
    bool Say(const QString& phrase)
    {
        if (!QTest::qWaitFor([] { return !AudioOutput::shared().IsActive(); }, 30000))
            return false;
        return listener::Say(phrase, ++seed);
    }

private:
    std::uint32_t seed = 0;
};

// Speakers next to the microphone: what the sink plays goes on into the microphone.
// timeout passes a terminate on to parecord, and ends it should the test die.
struct Loopback
{
    QProcess process;
    Loopback()
    {
        process.setStandardOutputFile(soundcheck::PulseDir() + QStringLiteral("/mic.fifo"));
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
        QVERIFY(!soundcheck::PulseDir().isEmpty());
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
        // What follows a command heard is under test, not how readily one is heard.
        QVERIFY(WriteFlowRecognitionSettings(o.settingsPath));
        dsr = std::make_unique<PocketSphinxRecognizer>(o);
        heard = std::make_unique<QSignalSpy>(dsr.get(), &SpeechRecognizer::PhraseHeard);
        mmc1 = std::make_unique<AudioWaveDevice>();
        window = std::make_unique<ShapedForm>(&dss, dsr.get(), mmc1.get(), &clock, dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(soundcheck::Recording(QStringLiteral("pipemic")), 10000);
    }

    // A voice message as the editor would have recorded it: a real wave file.
    void recordMessage(const QString& name, const QString& text)
    {
        FliteSynthesizer voice;
        voice.UseVoice(FliteSynthesizer::Awb);
        const FliteSynthesizer::Clip clip = voice.Render(text);
        QVERIFY(Write(file(name), EncodeWave({clip.samples, clip.sampleRate, 1})));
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
    QVERIFY(Write(p.file("alarms"), QByteArray()));
    p.start();
    QCOMPARE(p.dss.texts, QStringList{});

    soundcheck::SinkRecorder sink;
    User user;
    QVERIFY(user.Say(QStringLiteral("what time is it")));

    QTRY_COMPARE_WITH_TIMEOUT(p.dss.texts, QStringList{answer}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    const int loudMs = heard::LoudMs(sink.Stop());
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
    QVERIFY(Write(p.file("alarms"), Line("Jan 04, 2001 8:15", p.file("rec0.wav")) + later));
    p.start();
    const QString question = QStringLiteral("you missed 1alarm, will you like to hear it ?");
    QCOMPARE(p.dss.texts, QStringList{question});
    QVERIFY(p.window->missedConversation().open());

    User user;
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    soundcheck::SinkRecorder sink;
    QVERIFY(user.Say(answer));

    QTRY_COMPARE_WITH_TIMEOUT(Read(p.file("alarms")), later, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    const int loudMs = heard::LoudMs(sink.Stop());
    QVERIFY(!QFile::exists(p.file("rec0.wav")));
    QVERIFY(p.window->missedConversation().open());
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
    QVERIFY(user.Say(QStringLiteral("what time is it")));
    QTRY_COMPARE_WITH_TIMEOUT(p.dss.texts.last(), QStringLiteral("the time is 14:05"), 20000);
    QCOMPARE(Read(p.file("alarms")), later);
}

// Speakers next to the microphone: whatever the sink plays, the microphone hears. A
// voice message that says a command, played by "list alarms", must not be obeyed.
void TestVoiceEndToEnd::neverHearsItself()
{
    Program p;
    p.recordMessage(QStringLiteral("rec0.wav"), QStringLiteral("what time is it"));
    const int messageMs = int(ReadWaveFile(p.file("rec0.wav")).value().durationMs());
    QVERIFY(Write(p.file("alarms"), Line("Jan 06, 2001 9:00", p.file("rec0.wav"))));
    p.start();

    Loopback loop;
    QVERIFY(loop.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(soundcheck::Recording(QStringLiteral("testsink.monitor")), 10000);
    DialogWatchdog watchdog;

    // The user's command reaches the microphone the same way: played on the sink.
    FliteSynthesizer user;
    user.UseVoice(FliteSynthesizer::Rms);
    const FliteSynthesizer::Clip clip = user.Render(QStringLiteral("list alarms"));
    const QString said = p.file("user.wav");
    QVERIFY(Write(said, EncodeWave({clip.samples, clip.sampleRate, 1})));
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    soundcheck::SinkRecorder sink;
    QCOMPARE(QProcess::execute(QStringLiteral("paplay"), {"--device=testsink", said}), 0);

    QTRY_COMPARE_WITH_TIMEOUT(p.dss.texts, QStringList{"Jan 06, 2001 9:00"}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!AudioOutput::shared().IsActive(), 20000);
    const int loudMs = heard::LoudMs(sink.Stop());

    // The microphone's sound is decoded in order: once a last command, said through the
    // loop after the message, is heard, everything the loop carried before it has been.
    const FliteSynthesizer::Clip last = user.Render(QStringLiteral("tell me the time"));
    const QString lastSaid = p.file("last.wav");
    QVERIFY(Write(lastSaid, EncodeWave({last.samples, last.sampleRate, 1})));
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
