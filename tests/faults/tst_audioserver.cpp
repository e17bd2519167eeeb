#include "horvikrun.h"
#include "listener.h"
#include "soundcheck.h"
#include "spokentext.h"

#include <QProcess>
#include <QTest>

using namespace listener;

namespace {

const QDate kToday(2026, 12, 18);

QStringList Topics(const QStringList& heard)
{
    QStringList topics;
    for (const QString& h : heard)
        topics.append(h.section(QLatin1Char('='), 0, 0));
    return topics;
}

QString TimeGrammar(const QStringList& times)
{
    QString text;
    for (const QString& t : times)
        text += QStringLiteral("topic: %1\n%2\n")
                    .arg(t, SpokenText(QStringLiteral("the time is ") + t).toLower());
    return text;
}

// The streams that record from the audio server (the program's microphone among them);
// -1 when no server answers.
int RecordingStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                          QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0)
        return -1;
    const QByteArray streams = pactl.readAllStandardOutput().trimmed();
    return streams.isEmpty() ? 0 : int(streams.count('\n')) + 1;
}

} // namespace

// The program without an audio server, and with one that dies under it and comes back.
class AudioServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireEndToEndEnvironment(); }

    void cleanup()
    {
        // The next test finds a running server, whatever happened here.
        QVERIFY(soundcheck::StartServer());
    }

    // No server at all: the question cannot be heard and the chime cannot sound, but the
    // program runs, the due alarm is told as not heard (no session bus here, so in a
    // message box) and kept for when sound works, and it closes at once.
    void noServerAtAll()
    {
        HorvikRun run;
        const QByteArray later = "\"Jan 05, 2027 7:30\",\"\"\r\n";
        const QByteArray store =
            "\"Dec 17, 2026 9:00\",\"\"\r\n\"Dec 18, 2026 10:13\",\"\"\r\n" + later;
        QVERIFY(run.writeFile(QStringLiteral("alarms"), store));
        QVERIFY(run.startShown(QDateTime(kToday, QTime(10, 12, 45)),
                               {QStringLiteral("PULSE_SERVER=unix:/nonexistent/horvik-no-audio")}));
        // The watcher's first tick, at 10:13:05, sounds the alarm of 10:13 into no server;
        // the missed one waits for the answer that cannot come, and the time-out later.
        QVERIFY(AnswerMessageBox(QStringLiteral("Horvik"), 30000));
        QVERIFY(run.running());
        QCOMPARE(run.readFile(QStringLiteral("alarms")), store);
        QElapsedTimer closing;
        closing.start();
        QVERIFY(run.closeCleanly());
        qInfo("closed %lld ms after the click", closing.elapsed());
    }

    // The server is killed while the program runs and a fresh one starts: the program
    // hears the next question on the new server's microphone and answers on its sink.
    void serverDiesAndComesBack()
    {
        HorvikRun run;
        QVERIFY(run.startShown(QDateTime(kToday, QTime(14, 5, 3))));
        // The program listens: its microphone stream is on the server.
        QTRY_VERIFY_WITH_TIMEOUT(RecordingStreams() > 0, 30000);
        soundcheck::KillServer();
        QTRY_COMPARE_WITH_TIMEOUT(RecordingStreams(), -1, 30000);
        QVERIFY(run.running());
        QVERIFY(soundcheck::StartServer());
        // The program finds the new server and listens on it.
        QTRY_VERIFY_WITH_TIMEOUT(RecordingStreams() > 0, 30000);
        QVERIFY(run.running());

        SinkRecorder sink;
        QVERIFY(sink.Running());
        const qint64 asked = sink.Position();
        QVERIFY(Say(QStringLiteral("what time is it")));
        QVERIFY2(sink.WaitForSoundThenQuiet(asked, 10000) > 0, "no answer was heard");
        const QStringList said =
            Understand(Slice(sink.Stop(), asked),
                       TimeGrammar({QStringLiteral("14:05"), QStringLiteral("14:06"),
                                    QStringLiteral("2:05 PM")}));
        QCOMPARE(Topics(said), QStringList{QStringLiteral("14:05")});
        QVERIFY(run.closeCleanly());
    }
};

QTEST_MAIN(AudioServer)
#include "tst_audioserver.moc"
