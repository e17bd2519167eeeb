#include "heard.h"
#include "horvikrun.h"
#include "storefiles.h"

#include <QTest>

using namespace soundcheck;

namespace {

constexpr double kMessageHz = 2750.0;

} // namespace

// Alarms sounded by the running program, heard at the test sink.
class E2eAlarm : public QObject
{
    Q_OBJECT

    std::vector<qint16> chime;

private slots:
    void initTestCase()
    {
        RequireEndToEndEnvironment();
        chime = heard::ChimeAt16k();
        QVERIFY2(chime.size() > heard::kRate / 4, "the build's chimes.wav is missing or short");
    }

    // Two alarms for the next minute, the first with a message, and one for next year: in
    // the minute's first watcher tick the first sounds one chime and its message, the
    // second three chimes, and both leave the store; the later one stays, and nothing
    // sounds again at the minute's second tick.
    void alarmsForTheNextMinuteSoundOnceAndLeaveTheStore()
    {
        HorvikRun run;
        QVERIFY(run.isValid());
        const QString message = run.file(QStringLiteral("rec0.wav"));
        QVERIFY(run.writeFile(QStringLiteral("rec0.wav"), heard::ToneWave(kMessageHz, 800)));
        const QByteArray later = Line(QStringLiteral("Jan 05, 2027 7:30"), QString());
        QVERIFY(run.writeFile(QStringLiteral("alarms"),
                              Line(QStringLiteral("Dec 18, 2026 10:13"), message) +
                                  Line(QStringLiteral("Dec 18, 2026 10:13"), QString()) + later));

        SinkRecorder sink;
        QVERIFY(sink.Running());
        // Timer2's first tick comes 20 s after the start, at 10:13:05; its second at 10:13:25.
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45))));
        QTRY_VERIFY_WITH_TIMEOUT(run.readFile(QStringLiteral("alarms")) == later, 40000);
        QVERIFY(!run.exists(QStringLiteral("rec0.wav")));
        QTest::qWait(24000); // past the second tick of the minute
        const auto heard = sink.Stop();
        QVERIFY(run.running());
        QCOMPARE(run.readFile(QStringLiteral("alarms")), later);

        const auto onsets = heard::ChimeOnsets(heard, chime);
        QCOMPARE(onsets.size(), size_t(4));
        const qint64 chimeLength = qint64(chime.size());
        // The message tone plays after the first chime, and not during the others.
        const qint64 afterFirst = onsets[0] + chimeLength;
        QVERIFY(ToneStrength(heard, afterFirst, afterFirst + heard::kRate / 2, kMessageHz,
                             heard::kRate) > 0.1);
        QVERIFY(ToneStrength(heard, onsets[1], onsets[3] + chimeLength, kMessageHz, heard::kRate) <
                0.02);
        for (size_t i = 2; i < onsets.size(); ++i)
            QVERIFY(onsets[i] - onsets[i - 1] >= chimeLength * 80 / 100);
        // Nothing after the last chime: the second tick sounded nothing.
        QVERIFY(heard::Peak(heard, onsets[3] + chimeLength + heard::kRate / 2) < 300);

        QVERIFY(run.closeCleanly());
        QCOMPARE(run.readFile(QStringLiteral("alarms")), later);
    }
};

QTEST_MAIN(E2eAlarm)
#include "tst_e2e_alarm.moc"
