#include "listeningcycle.h"
#include "voicefixture.h"

#include <QLocale>
#include <QTest>

#include <ctime>

namespace {
const QDate kToday(2001, 1, 5);
}

// Timer1 ticks once a second; the fixture's clock moves with it.
class TestListeningCycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void noQuestionNoTimeOut();
    void timeOut_data();
    void timeOut();
    void alarmFallingDueDuringTheQuestionIsLeftForTheWatcher();
    void editorLoadedAtTheTimeOut();
};

namespace {
void Tick(VoiceFixture& f, ListeningCycle& cycle, int times)
{
    for (int i = 0; i < times; ++i) {
        f.clock.advanceSecs(1);
        cycle.Tick();
    }
}
} // namespace

void TestListeningCycle::noQuestionNoTimeOut()
{
    VoiceFixture f;
    f.loadStore(Line("Jan 04, 2001 8:15") + Line("Jan 06, 2001 9:00"));
    const QByteArray store = f.readFile("alarms");
    ListeningCycle cycle(*f.handler, f.missed);

    Tick(f, cycle, 200);

    QVERIFY(!f.missed.open());
    QCOMPARE(f.missed.ticks(), 0);
    QCOMPARE(f.log.calls, QStringList{});
    QCOMPARE(f.readFile("alarms"), store);
}

void TestListeningCycle::timeOut_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("answerTick");
    QTest::newRow("no answer") << "" << 0;
    QTest::newRow("yes on the 10th tick") << "yes" << 10;
    QTest::newRow("no on the 10th tick") << "no" << 10;
    QTest::newRow("no on the 39th tick") << "no" << 39;
}

void TestListeningCycle::timeOut()
{
    QFETCH(QString, answer);
    QFETCH(int, answerTick);

    VoiceFixture f;
    f.askAtStartUp();
    ListeningCycle cycle(*f.handler, f.missed);
    const QByteArray kept = Line("Jan 06, 2001 9:00");

    int ticked = 0;
    if (!answer.isEmpty()) {
        Tick(f, cycle, answerTick);
        ticked = answerTick;
        QVERIFY(f.dsr.hear(answer, QStringLiteral("miss")));
        // The answer removes the missed alarm and restores the grammar, but the
        // question's flag stays up until the time-out.
        QVERIFY(f.missed.open());
        QCOMPARE(f.missed.ticks(), answerTick);
        QCOMPARE(f.readFile("alarms"), kept);
    }
    Tick(f, cycle, MissedConversation::kTimeoutTicks - 1 - ticked);
    QVERIFY(f.missed.open());
    QCOMPARE(f.missed.ticks(), 39);
    f.log.clear();
    const QStringList spokenBefore = f.dss.spoken;

    Tick(f, cycle, 1); // the 40th

    QVERIFY(!f.missed.open());
    QCOMPARE(f.missed.ticks(), 0);
    QCOMPARE(f.log.calls, f.restoreStartGrammarCalls());
    QCOMPARE(f.dss.spoken, spokenBefore);
    QCOMPARE(f.readFile("alarms"), kept);
    QVERIFY(!QFile::exists(f.path("rec0.wav")));
    QCOMPARE(f.table.topSlot(), 2);
    QCOMPARE(f.saveFailures, 0);

    // At most once per run.
    f.log.clear();
    Tick(f, cycle, 100);
    QCOMPARE(f.log.calls, QStringList{});
    QCOMPARE(f.missed.ticks(), 0);
}

// Asked at 12:00:10 about yesterday's alarm; an alarm for 12:00:40 — still to come when
// asked — falls due before the 40th tick. The time-out leaves it for the watcher.
void TestListeningCycle::alarmFallingDueDuringTheQuestionIsLeftForTheWatcher()
{
    VoiceFixture f;
    f.clock.set(kToday, QTime(11, 59, 45));
    f.loadStore(Line("Jan 04, 2001 8:15") + Line("Jan 05, 2001 12:00", f.path("rec1.wav")),
                {"rec1.wav"});
    f.missed.Asked(int(f.table.MissedSlots(f.clock.now()).size()));
    ListeningCycle cycle(*f.handler, f.missed);

    Tick(f, cycle, MissedConversation::kTimeoutTicks);

    QCOMPARE(f.clock.now().time(), QTime(12, 0, 25));
    QVERIFY(!f.missed.open());
    QVERIFY(!f.table.isLive(0));
    QVERIFY(f.table.isLive(1));
    QVERIFY(QFile::exists(f.path("rec1.wav")));
    QCOMPARE(f.readFile("alarms"), Line("Jan 05, 2001 12:00", f.path("rec1.wav")));
}

// The editor paused listening; the time-out starts it again with the normal grammar,
// and the editor's own start when it closes changes nothing more.
void TestListeningCycle::editorLoadedAtTheTimeOut()
{
    VoiceFixture f;
    f.askAtStartUp();
    ListeningCycle cycle(*f.handler, f.missed);
    Tick(f, cycle, 5);
    f.dsr.StopListening(); // the editor loads
    QVERIFY(!f.dsr.hear(QStringLiteral("yes"), QStringLiteral("miss")));

    Tick(f, cycle, MissedConversation::kTimeoutTicks - 5);
    f.dsr.StartListening(); // the editor unloads

    QCOMPARE(f.log.calls, QStringList{"DSR.StopListening"} + f.restoreStartGrammarCalls() +
                              QStringList{"DSR.StartListening"});
    QCOMPARE(f.dsr.grammar, f.startGrammar());
    QVERIFY(f.dsr.listening);
    QCOMPARE(f.readFile("alarms"), Line("Jan 06, 2001 9:00"));
    QVERIFY(f.dsr.hear(QStringLiteral("what time is it"), QStringLiteral("what time is it")));
    QCOMPARE(f.dss.spoken.last(), QStringLiteral("the time is 12:00"));
}

QTEST_GUILESS_MAIN(TestListeningCycle)
#include "tst_listeningcycle.moc"
