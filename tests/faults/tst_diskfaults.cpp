#include "alarmtable.h"
#include "horvikrun.h"
#include "settingsfile.h"
#include "smalldisk.h"

#include <QFile>
#include <QTest>

#include <ctime>

namespace {

const QByteArray kStore = "\"Jan 05, 2027 7:30\",\"\"\r\n\"Mar 02, 2027 19:05\",\"\"\r\n";
const QByteArray kSettings =
    "\"voice\",\"female\"\r\n\"clock\",\"h:mm AMPM\"\r\n\"saytime\",\"2\"\r\n";
const QDateTime kNow(QDate(2026, 12, 18), QTime(11, 12, 5));

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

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
            while (Write(disk.file(QStringLiteral("f%1").arg(n)), QByteArray()) && n < 1000)
                ++n;
            QVERIFY(n < 1000);
        }
        AlarmTable table(disk.path());
        QVERIFY(!table.EnsureAlarmFile());
        QCOMPARE(table.LoadAlarms(), 0);
        QVERIFY(!EnsureSettingsFile(disk.path()));
        QVERIFY(ReadSettings(disk.path()).isEmpty());
    }

    // The real program in such a folder: it comes up, runs, and closes by its "X" button,
    // and its stored files are those it found.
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
        SmallDisk disk(64 * 1024);
        if (!disk.mounted())
            QSKIP("cannot mount a small tmpfs here (needs root and mount rights)");
        HorvikRun run({}, disk.path());
        QVERIFY(run.isValid());
        if (withFiles) {
            QVERIFY(run.writeFile(QStringLiteral("alarms"), kStore));
            QVERIFY(run.writeFile(QStringLiteral("horvik.ini"), kSettings));
        }
        QVERIFY(readOnly ? disk.remountReadOnly() : disk.fill());
        const FileStamp store = StampOf(run.file(QStringLiteral("alarms")));
        const FileStamp ini = StampOf(run.file(QStringLiteral("horvik.ini")));

        QVERIFY(run.startShown(kNow));
        QTest::qWait(2500);
        QVERIFY(run.running());
        QVERIFY(run.closeCleanly());
        if (readOnly || withFiles) {
            QVERIFY(StampOf(run.file(QStringLiteral("alarms"))) == store);
            QVERIFY(StampOf(run.file(QStringLiteral("horvik.ini"))) == ini);
        }
        QCOMPARE(store.exists, withFiles);
    }
};

QTEST_MAIN(DiskFaults)
#include "tst_diskfaults.moc"
