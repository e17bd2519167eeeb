/*
 * Runs the real program on a directory of its own and looks only at what is visible from outside:
 * the two files, the recorded sink and a clean close. One test starts without files and expects
 * empty ones and silence; the other writes them first and expects their stamps to be the same
 * after closing.
 */
#include "horvikrun.h"
#include "soundcheck.h"

#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace soundcheck;

namespace {

// The fixed start time decides which alarms below count as missed: those of Dec 17 do, those of
// Dec 31 and January do not.
const QDateTime kMorning(QDate(2026, 12, 18), QTime(10, 12, 5));

// Returns 0 for an empty recording too, so silence means something only once the length has been
// checked.
int Peak(const std::vector<qint16>& samples)
{
    int peak = 0;
    for (qint16 s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

} // namespace

// Starting and closing the real program, as a user does.
class E2eStartStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireEndToEndEnvironment(); }

    void firstStartCreatesBothFilesAndSpeaksNothing()
    {
        HorvikRun run;
        QVERIFY(run.isValid());
        QVERIFY(!run.exists(QStringLiteral("alarms")));
        QVERIFY(!run.exists(QStringLiteral("horvik.ini")));

        // Recording begins before the program starts, so a sound made during start-up would be
        // caught as well.
        SinkRecorder sink;
        QVERIFY(sink.Running());
        QVERIFY(run.startShown(kMorning));
        QTest::qWait(3000);
        const auto heard = sink.Stop();

        QVERIFY(run.exists(QStringLiteral("alarms")));
        QVERIFY(run.exists(QStringLiteral("horvik.ini")));
        QCOMPARE(run.readFile(QStringLiteral("alarms")).size(), 0);
        QCOMPARE(run.readFile(QStringLiteral("horvik.ini")).size(), 0);
        // More than three seconds reached the recorder, all of it silence.
        QVERIFY2(heard.size() > 3 * 16000, qPrintable(QString::number(heard.size())));
        QVERIFY2(Peak(heard) < 300, qPrintable(QString::number(Peak(heard))));

        QVERIFY(run.closeCleanly());
    }

    void closingWithXLeavesBothFilesUnchanged_data()
    {
        QTest::addColumn<QByteArray>("alarms");
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("empty files") << QByteArray() << QByteArray();
        // The alarms are deliberately not in date order here: a save that sorted them would change
        // the file.
        QTest::newRow("future alarms, every setting")
            << QByteArray("\"Jan 05, 2027 7:30\",\"\"\r\n\"Dec 31, 2026 23:05\",\"\"\r\n")
            << QByteArray(
                   "\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"1\"\r\n");
        // A store with a missed alarm: the question is open when the window closes.
        QTest::newRow("missed alarm, question open")
            << QByteArray("\"Dec 17, 2026 9:00\",\"\"\r\n\"Jan 05, 2027 7:30\",\"\"\r\n")
            << QByteArray("\"voice\",\"male\"\r\n");
    }

    void closingWithXLeavesBothFilesUnchanged()
    {
        QFETCH(QByteArray, alarms);
        QFETCH(QByteArray, settings);
        HorvikRun run;
        QVERIFY(run.writeFile(QStringLiteral("alarms"), alarms));
        QVERIFY(run.writeFile(QStringLiteral("horvik.ini"), settings));
        // Stamped after the test's own writes and before the start, so a difference later comes
        // from the run.
        const FileStamp store = StampOf(run.file(QStringLiteral("alarms")));
        const FileStamp ini = StampOf(run.file(QStringLiteral("horvik.ini")));

        QVERIFY(run.startShown(kMorning));
        QTest::qWait(1500);
        // Tells a program that ended by itself from one that was closed by the next step.
        QVERIFY(run.running());
        QVERIFY(run.closeCleanly());

        QVERIFY(StampOf(run.file(QStringLiteral("alarms"))) == store);
        QVERIFY(StampOf(run.file(QStringLiteral("horvik.ini"))) == ini);
    }
};

QTEST_MAIN(E2eStartStop)
#include "tst_e2e_startstop.moc"
