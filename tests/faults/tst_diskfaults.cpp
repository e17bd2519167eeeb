#include "alarmtable.h"
#include "horvikrun.h"
#include "settingsfile.h"
#include "smalldisk.h"
#include "storefiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <ctime>

namespace {

const QByteArray kStore = "\"Jan 05, 2027 7:30\",\"\"\r\n\"Mar 02, 2027 19:05\",\"\"\r\n";
const QByteArray kSettings =
    "\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n";
const QDateTime kNow(QDate(2026, 12, 18), QTime(11, 12, 5));

} // namespace

// A full disk and a read-only program directory, made for real on a small tmpfs: no
// stored alarm is lost, a failed save says so, and the program starts and closes.
class DiskFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void savesFailWithoutLosingTheOldFiles_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("disk full") << false;
        QTest::newRow("folder read-only") << true;
    }

    void savesFailWithoutLosingTheOldFiles()
    {
        QFETCH(bool, readOnly);
        SmallDisk disk(256);
        if (!disk.mounted())
            QSKIP("cannot mount a small tmpfs here (needs root and mount rights)");
        QVERIFY(Write(disk.file(QStringLiteral("alarms")), kStore));
        QVERIFY(Write(disk.file(QStringLiteral("horvik.ini")), kSettings));
        QVERIFY(readOnly ? disk.remountReadOnly() : disk.fill());

        AlarmTable table(disk.path());
        QVERIFY(table.EnsureAlarmFile());
        QCOMPARE(table.LoadAlarms(), 2);
        table.AddAlarm(QStringLiteral("Apr 01, 2027 8:00"), QString());
        table.ClearSlot(0);
        QVERIFY(!table.SaveAlarms());
        QVERIFY(!WriteSettings(disk.path(), QStringLiteral("male"), QStringLiteral("hh:mm"),
                               QStringLiteral("1")));
        QCOMPARE(Read(disk.file(QStringLiteral("alarms"))), kStore);
        QCOMPARE(Read(disk.file(QStringLiteral("horvik.ini"))), kSettings);
        QCOMPARE(ReadSettings(disk.path()).size(), 3);

        // Room again: the same table saves, and holds the change.
        QVERIFY(readOnly ? disk.remountWritable() : disk.unfill());
        QVERIFY(table.SaveAlarms());
        QCOMPARE(Read(disk.file(QStringLiteral("alarms"))),
                 QByteArray("\"Mar 02, 2027 19:05\",\"\"\r\n\"Apr 01, 2027 8:00\",\"\"\r\n"));
    }

    void missingFilesCannotBeCreated_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("disk full of inodes") << false;
        QTest::newRow("folder read-only") << true;
    }

    void missingFilesCannotBeCreated()
    {
        QFETCH(bool, readOnly);
        SmallDisk disk(256, 16);
        if (!disk.mounted())
            QSKIP("cannot mount a small tmpfs here (needs root and mount rights)");
        if (readOnly) {
            QVERIFY(disk.remountReadOnly());
        } else {
            // A tmpfs out of inodes refuses new files as a full disk does.
            int n = 0;
            while (QFile(disk.file(QStringLiteral("f%1").arg(n))).open(QIODevice::WriteOnly) &&
                   n < 1000)
                ++n;
            QVERIFY(n < 1000);
        }
        AlarmTable table(disk.path());
        QVERIFY(!table.EnsureAlarmFile());
        QCOMPARE(table.LoadAlarms(), 0);
        QVERIFY(!EnsureSettingsFile(disk.path()));
        QVERIFY(ReadSettings(disk.path()).isEmpty());
    }

    // The real program in such a folder: it comes up, runs, and closes by its "X" button.
    // It has the private audio server, so the alarm is heard and the only box is the store's.
    // With a store, an alarm falls due at the first tick of Timer2 and rings; the rewrite
    // that retires it fails, the user is told in a "Horvik" box, and the file keeps every
    // alarm it had (the rung one is found as missed at the next start). Without files,
    // nothing it could not write appears.
    void programRunsInAFolderItCannotWrite_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("withFiles");
        QTest::newRow("read-only, no files") << true << false;
        QTest::newRow("read-only, store and settings") << true << true;
        QTest::newRow("disk full, no files") << false << false;
        QTest::newRow("disk full, store and settings") << false << true;
    }

    void programRunsInAFolderItCannotWrite()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, withFiles);
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server (xvfb-run)");
        // Room for the program and its files: the sanitized build is near 70 MB.
        SmallDisk disk(160 * 1024);
        if (!disk.mounted())
            QSKIP("cannot mount a small tmpfs here (needs root and mount rights)");
        HorvikRun run({}, disk.path());
        QVERIFY(run.isValid());
        // A program directory it cannot write sends the state to the data home: there, the
        // state folder is this same read-only disk.
        QVERIFY(QDir().mkpath(run.dataHome()));
        QVERIFY(QFile::link(disk.path(), run.dataHome() + QStringLiteral("/horvik")));
        const QByteArray store = "\"Dec 18, 2026 11:13\",\"\"\r\n" + kStore;
        if (withFiles) {
            QVERIFY(run.writeFile(QStringLiteral("alarms"), store));
            QVERIFY(run.writeFile(QStringLiteral("horvik.ini"), kSettings));
        }
        QVERIFY(readOnly ? disk.remountReadOnly() : disk.fill());

        // Timer2's first tick comes 20 s after the start, within 11:13.
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(11, 12, 45))));
        const QString title = QStringLiteral("Horvik");
        if (withFiles) {
            QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsNamed(title).size(), 1, 60000);
            QCOMPARE(run.readFile(QStringLiteral("alarms")), store);
            for (const QString& box : VisibleWindowsNamed(title))
                RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box,
                         QStringLiteral("key"), QStringLiteral("Return")});
            QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsNamed(title).isEmpty(), 20000);
        }
        QVERIFY2(run.running(), run.errorOutput().constData());
        QVERIFY(run.closeCleanly());
        if (withFiles) {
            QCOMPARE(run.readFile(QStringLiteral("alarms")), store);
            QCOMPARE(run.readFile(QStringLiteral("horvik.ini")), kSettings);
        } else {
            // A full disk may still take an empty file (it needs no block); nothing more.
            for (const QString& name : {QStringLiteral("alarms"), QStringLiteral("horvik.ini")}) {
                if (readOnly)
                    QVERIFY(!run.exists(name));
                else if (run.exists(name))
                    QCOMPARE(run.readFile(name), QByteArray());
            }
        }
    }
};

QTEST_MAIN(DiskFaults)
#include "tst_diskfaults.moc"
