// Talking with the real program: the built horvik, unchanged, under Xvfb with the
// private audio server and its clock moved by libfaketime. What it proves is what a user
// meets: the program as it starts from its own files asks and answers aloud, in the
// words expected, understood at the sink by a recognizer of the test's own, and the
// store on disk ends as it should. It sees nothing inside the program; the texts, the
// phrases heard and the state behind the same talk are checked in this process by
// tst_e2e_voice_inprocess.cpp.
#include "flowstrictness.h"
#include "heard.h"
#include "horvikrun.h"
#include "listener.h"
#include "listeningmodel.h"
#include "spokentext.h"
#include "storefiles.h"

#include <QTest>

using namespace listener;

namespace {

constexpr double kMessageHz = 2750.0;
const QDate kToday(2026, 12, 18);

// A grammar topic per sentence, named after the sentence as the program gives it.
QString GrammarOf(const QStringList& sentences)
{
    QString text;
    for (const QString& s : sentences) {
        QString words = SpokenText(s).toLower();
        words.replace(QRegularExpression(QStringLiteral("[^a-z' ]")), QStringLiteral(" "));
        text += QStringLiteral("topic: %1\n%2\n").arg(s, words.simplified());
    }
    return text;
}

// The flows hold for both engines: the neural one with the model installed for the user
// (scripts/test downloads it), and pocketsphinx, which needs none.
void AddEngines(const std::function<void(const char* engine)>& rows)
{
    rows("neural");
    rows("pocketsphinx");
}

// Sets the run up to listen with that engine.
bool ChooseEngine(HorvikRun& run, const QString& engine)
{
    QByteArray settings = FlowRecognitionSettings() + "engine=" + engine.toLatin1() + "\n";
    if (engine == QLatin1String("neural")) {
        QString why;
        const std::optional<ListeningModel> model =
            ListeningModel::Find(BuiltProgramDir(), ListeningModel::kDefaultName, &why);
        if (!model) {
            qWarning("%s Run build/program/horvik --download-model.", qPrintable(why));
            return false;
        }
        if (!run.lendSpeechModel(model->dir))
            return false;
    }
    return run.writeFile(QStringLiteral("recognition.ini"), settings);
}

QStringList Topics(const QStringList& heard)
{
    QStringList topics;
    for (const QString& h : heard)
        topics.append(h.section(QLatin1Char('='), 0, 0));
    return topics;
}

} // namespace

// Talking with the running program: its questions and answers are recognized at the
// test sink; the user's words are spoken into the test microphone.
class E2eVoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireEndToEndEnvironment(); }

    // Two alarms were missed while the program was closed (one with a message), one is
    // still to come. The program asks aloud; "yes" plays the missed alarms and removes
    // them, "no" removes them without a word, and no answer removes them after the
    // question's time-out. The alarm still to come stays.
    void missedAlarmsAreAskedAboutAloud_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("answer");
        AddEngines([](const char* engine) {
            for (const char* answer : {"yes", "no", ""})
                QTest::addRow("%s %s", engine, *answer ? answer : "no answer")
                    << QString::fromLatin1(engine) << QString::fromLatin1(answer);
        });
    }

    void missedAlarmsAreAskedAboutAloud()
    {
        QFETCH(QString, engine);
        QFETCH(QString, answer);
        HorvikRun run;
        QVERIFY(run.isValid());
        // What follows a command heard is under test, not how readily one is heard.
        QVERIFY(ChooseEngine(run, engine));
        const QString message = run.file(QStringLiteral("rec0.wav"));
        QVERIFY(run.writeFile(QStringLiteral("rec0.wav"), heard::ToneWave(kMessageHz, 800)));
        const QString first = QStringLiteral("Dec 17, 2026 9:00");
        const QString second = QStringLiteral("Dec 18, 2026 8:15");
        const QByteArray later = Line(QStringLiteral("Jan 05, 2027 7:30"), QString());
        const QByteArray store = Line(first, message) + Line(second, QString()) + later;
        QVERIFY(run.writeFile(QStringLiteral("alarms"), store));

        SinkRecorder sink;
        QVERIFY(sink.Running());
        QVERIFY(run.startShown(QDateTime(kToday, QTime(10, 12, 5))));
        const qint64 questionEnd = sink.WaitForSoundThenQuiet(0, 15000);
        QVERIFY2(questionEnd > 0, "no question was heard");
        const QStringList question = UnderstandEach(
            sink.Samples(),
            GrammarOf({QStringLiteral("you missed 2alarms, will you like to hear them ?"),
                       QStringLiteral("you missed 1alarm, will you like to hear it ?"),
                       QStringLiteral("what time is it")}));
        QCOMPARE(Topics(question),
                 QStringList{QStringLiteral("you missed 2alarms, will you like to hear them ?")});
        // Asking removes nothing.
        QCOMPARE(run.readFile(QStringLiteral("alarms")), store);
        QVERIFY(run.exists(QStringLiteral("rec0.wav")));

        const qint64 answerAt = sink.Position();
        if (!answer.isEmpty())
            QVERIFY(Say(answer));
        // The time-out comes 40 seconds after the question.
        QTRY_VERIFY_WITH_TIMEOUT(run.readFile(QStringLiteral("alarms")) == later,
                                 answer.isEmpty() ? 50000 : 20000);
        QVERIFY(!run.exists(QStringLiteral("rec0.wav")));
        const qint64 removedAt = sink.Position();
        QTest::qWait(answer == QLatin1String("yes") ? 500 : 3000);
        // The store is saved once the messages have played, while the last words may
        // still be spoken: wait for a long quiet.
        if (answer == QLatin1String("yes"))
            QVERIFY(sink.WaitForSoundThenQuiet(answerAt, 20000, 2500) > 0);
        const auto all = sink.Stop();

        // The reply may begin while the microphone still hears the end of the answer.
        const auto reply = Slice(all, answerAt);
        if (answer == QLatin1String("yes")) {
            // Each missed alarm's date and time, the first one's message, then "no message,"
            // for the second.
            const QStringList said =
                UnderstandEach(reply, GrammarOf({first, second, QStringLiteral("Jan 05, 2027 7:30"),
                                                 QStringLiteral("no message,")}));
            QVERIFY2(Topics(said) == (QStringList{first, second, QStringLiteral("no message,")}),
                     qPrintable(said.join(QStringLiteral(" | "))));
            bool toneHeard = false;
            for (qint64 at = 0; at + heard::kRate / 4 < qint64(reply.size());
                 at += heard::kRate / 8)
                toneHeard = toneHeard || soundcheck::ToneStrength(reply, at, at + heard::kRate / 4,
                                                                  kMessageHz, heard::kRate) > 0.1;
            QVERIFY(toneHeard);
        } else {
            // Not a word from the answer (or the question) on.
            QVERIFY2(heard::Peak(all, answerAt) < 300,
                     qPrintable(QString::number(heard::Peak(all, answerAt))));
            QVERIFY(removedAt > answerAt);
        }

        QVERIFY(run.closeCleanly());
        QCOMPARE(run.readFile(QStringLiteral("alarms")), later);
    }

    // "what time is it" is answered with the time, in the clock pattern's 12- or 24-hour
    // form.
    void whatTimeIsItIsAnswered_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("others");
        AddEngines([](const char* engine) {
            QTest::addRow("%s 24-hour clock", engine)
                << QString::fromLatin1(engine) << QByteArray() << QTime(14, 5, 3)
                << QStringLiteral("the time is 14:05")
                << QStringList{QStringLiteral("the time is 2:05 PM"),
                               QStringLiteral("the time is 14:06")};
            QTest::addRow("%s 12-hour clock", engine)
                << QString::fromLatin1(engine)
                << QByteArray("\"voice\",\"male\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"1\"\r\n")
                << QTime(14, 5, 3) << QStringLiteral("the time is 2:05 PM")
                << QStringList{QStringLiteral("the time is 14:05"),
                               QStringLiteral("the time is 2:06 PM")};
        });
    }

    void whatTimeIsItIsAnswered()
    {
        QFETCH(QString, engine);
        QFETCH(QByteArray, settings);
        QFETCH(QTime, now);
        QFETCH(QString, expected);
        QFETCH(QStringList, others);
        HorvikRun run;
        // What follows a command heard is under test, not how readily one is heard.
        QVERIFY(ChooseEngine(run, engine));
        QVERIFY(run.writeFile(QStringLiteral("horvik.ini"), settings));
        SinkRecorder sink;
        QVERIFY(run.startShown(QDateTime(kToday, now)));
        QTest::qWait(1500);                         // the recognizer has settled
        QVERIFY(heard::Peak(sink.Samples()) < 300); // nothing is said unasked
        const qint64 asked = sink.Position();
        QVERIFY(Say(QStringLiteral("what time is it")));
        QVERIFY2(sink.WaitForSoundThenQuiet(asked, 10000) > 0, "no answer was heard");
        const QStringList said =
            UnderstandEach(Slice(sink.Stop(), asked), GrammarOf(QStringList{expected} + others));
        QCOMPARE(Topics(said), QStringList{expected});
        QVERIFY(run.closeCleanly());
    }
};

QTEST_MAIN(E2eVoice)
#include "tst_e2e_voice.moc"
