#include "missedconversation.h"
#include "voicefixture.h"

#include <QTest>

#include <ctime>

namespace {
const QDate kToday(2001, 1, 5);

// Ticks the conversation once a second, as Timer1 does; returns the ticks (counted from
// 1) on which it reported the time-out.
QList<int> Tick(VoiceFixture& f, int times)
{
    QList<int> timedOut;
    for (int i = 1; i <= times; ++i) {
        f.clock.advanceSecs(1);
        if (f.missed.Tick())
            timedOut.append(i);
    }
    return timedOut;
}
} // namespace

class TestMissedConversation : public QObject
{
    Q_OBJECT
private slots:
    // The times below are plain local times, clear of any change of the clocks.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // Without a question nothing is open, nothing times out, and the cut-off is now.
    void noQuestion()
    {
        VoiceFixture f;
        f.clock.set(kToday, QTime(12, 0, 10));
        QVERIFY(!f.missed.open());
        QVERIFY(!f.missed.askedAt());
        QCOMPARE(f.missed.missedCount(), 0);
        QCOMPARE(f.missed.DiscardCutoff(), f.clock.now());

        QCOMPARE(Tick(f, 200), QList<int>{});
        QVERIFY(!f.missed.open());
        QCOMPARE(f.missed.ticks(), 0);
        QCOMPARE(f.missed.DiscardCutoff(), QDateTime(kToday, QTime(12, 3, 30)));
    }

    // The question is open from its asking; the cut-off stays at the asking while the
    // clock runs on, and follows a clock set back before it.
    void questionKeepsWhenItWasAsked()
    {
        VoiceFixture f;
        f.clock.set(kToday, QTime(12, 0, 10));
        f.missed.Asked(2);
        QVERIFY(f.missed.open());
        QCOMPARE(f.missed.missedCount(), 2);
        QCOMPARE(f.missed.askedAt(), std::optional(QDateTime(kToday, QTime(12, 0, 10))));
        QCOMPARE(f.missed.ticks(), 0);

        f.clock.set(kToday, QTime(12, 0, 50));
        QCOMPARE(f.missed.DiscardCutoff(), QDateTime(kToday, QTime(12, 0, 10)));
        f.clock.set(kToday, QTime(11, 0));
        QCOMPARE(f.missed.DiscardCutoff(), QDateTime(kToday, QTime(11, 0)));
    }

    // "yes" and "no" are handled at once and leave the question open: the time-out still
    // comes on the 40th tick after the question, once, and closes it.
    void answerThenTimeOut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("no answer") << "" << QStringList{};
        QTest::newRow("yes") << "yes" << QStringList{"rec0.wav"};
        QTest::newRow("no") << "no" << QStringList{};
    }

    void answerThenTimeOut()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, played);
        VoiceFixture f;
        f.askAtStartUp();
        const QByteArray later = Line("Jan 06, 2001 9:00");

        QCOMPARE(Tick(f, 10), QList<int>{});
        if (!answer.isEmpty()) {
            QVERIFY(f.dsr.hear(answer, QStringLiteral("miss")));
            QCOMPARE(f.readFile("alarms"), later);
        }
        QStringList playedFiles;
        for (const QString& file : played)
            playedFiles << f.path(file);
        QCOMPARE(f.mmc1.played, playedFiles);
        QVERIFY(f.missed.open());
        QCOMPARE(f.missed.ticks(), 10);
        QCOMPARE(f.missed.DiscardCutoff(), QDateTime(kToday, QTime(12, 0, 10)));

        QCOMPARE(Tick(f, 100), QList<int>{MissedConversation::kTimeoutTicks - 10});
        QVERIFY(!f.missed.open());
        QCOMPARE(f.missed.ticks(), 0);
        // The time-out is the conversation's; discarding is the listening cycle's.
        QCOMPARE(f.table.isLive(0), answer.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMissedConversation)
#include "tst_missedconversation.moc"
