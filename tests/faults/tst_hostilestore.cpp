#include "alarmtable.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root reads any file whatever its mode; for as long as this lives the process does not
// override file permissions, as an ordinary user's would not.
class PermissionsApply
{
public:
    PermissionsApply()
    {
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~PermissionsApply()
    {
        if (active)
            ::syscall(SYS_capset, &header, saved);
    }
    bool isActive() const { return active; }

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool active = false;
};

QStringList LiveRecords(const AlarmTable& table)
{
    QStringList out;
    for (int slot : table.LiveSlots())
        out << table.slot(slot).whenText + '|' + QFileInfo(table.slot(slot).voicePath).fileName();
    return out;
}

} // namespace

// Stores that a hand edit, another program or a crafted file left behind: no alarm is
// lost or shifted, a store that cannot be read is never written over, and no file
// outside the program directory is ever deleted.
class HostileStore : public QObject
{
    Q_OBJECT

private slots:
    void damagedLineShiftsNothingAndIsKept_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("three fields") << QByteArray("\"Jan 07, 2030 9:00\",\"\",\"extra\"\r\n");
        QTest::newRow("nul bytes") << QByteArray("\"Jan 07, 2030 9:00\",\"\0\0\"\r\n", 26);
        QTest::newRow("unclosed quote") << QByteArray("\"Jan 07, 2030 9:00\",\"/x/rec\r\n");
        QTest::newRow("path as its time") << QByteArray("\"/home/someone/rec7.wav\"\r\n");
        QTest::newRow("unquoted when-text") << QByteArray("Jan 07, 2030 9:00,\"\"\r\n");
        QTest::newRow("not UTF-8") << QByteArray("\"Jan 07, 2030 9:00\",\"/x/\xff\xfe.wav\"\r\n");
        QTest::newRow("quote inside a field")
            << QByteArray("\"Jan 07, 2030 9:00\",/x/a\"b.wav\r\n");
    }

    // The damaged line stays out of the table, the alarms around it keep their own times
    // and messages, the original file is kept aside before the first rewrite, and after a
    // due alarm's rewrite the store holds every other alarm exactly.
    void damagedLineShiftsNothingAndIsKept()
    {
        QFETCH(QByteArray, damaged);
        ScratchProgramDir dir;
        Write(dir.file("rec2.wav"), "message of the second alarm");
        const QByteArray original = Line("Jan 05, 2030 7:30") + damaged +
                                    Line("Jan 06, 2030 8:00", dir.file("rec2.wav")) +
                                    Line("Feb 01, 2030 12:15");
        Write(dir.file("alarms"), original);

        AlarmTable table(dir.path());
        table.LoadAlarms();
        QCOMPARE(LiveRecords(table),
                 (QStringList{"Jan 05, 2030 7:30|", "Jan 06, 2030 8:00|rec1.wav",
                              "Feb 01, 2030 12:15|"}));
        QCOMPARE(Read(dir.file("rec1.wav")), QByteArray("message of the second alarm"));

        // The first alarm rings and leaves the store.
        table.ClearSlot(table.LiveSlots().front());
        QVERIFY(table.SaveAlarms());
        QCOMPARE(Read(dir.file("alarms")),
                 Line("Jan 06, 2030 8:00", dir.file("rec1.wav")) + Line("Feb 01, 2030 12:15"));
        QCOMPARE(Read(dir.file("alarms.damaged")), original);
    }

    // A store the program cannot read is not an empty one: writing the table over it
    // would lose every alarm in it. Saving fails, so the user is told.
    void unreadableStoreIsNeverWrittenOver()
    {
        ScratchProgramDir dir;
        const QByteArray store = Line("Jan 05, 2030 7:30") + Line("Jan 06, 2030 8:00");
        Write(dir.file("alarms"), store);
        QVERIFY(::chmod(QFile::encodeName(dir.file("alarms")).constData(), 0200) == 0);
        {
            PermissionsApply permissions;
            QVERIFY(permissions.isActive() || ::geteuid() != 0);
            AlarmTable table(dir.path());
            QVERIFY(table.EnsureAlarmFile());
            QCOMPARE(table.LoadAlarms(), 0);
            table.AddAlarm(QStringLiteral("Mar 01, 2030 9:00"), QString());
            QVERIFY(!table.SaveAlarms());
        }
        QVERIFY(::chmod(QFile::encodeName(dir.file("alarms")).constData(), 0600) == 0);
        QCOMPARE(Read(dir.file("alarms")), store);
    }

    // Messages a store names in another folder, under names Horvik itself uses: they are
    // copied in under the slots' names and stay where they were, and clearing an alarm
    // that still names one (its copy failed) deletes nothing there either.
    void filesOutsideTheProgramDirectoryAreNeverDeleted()
    {
        ScratchProgramDir dir, elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkdir(QStringLiteral("sub")));
        const QString five = elsewhere.file("rec5.wav"), one = elsewhere.file("sub/rec1.wav");
        Write(five, "five");
        Write(one, "one");
        Write(dir.file("alarms"), Line("Jan 05, 2030 7:30", five) + Line("Jan 06, 2030 8:00", one));

        AlarmTable table(dir.path());
        QCOMPARE(table.LoadAlarms(), 2);
        QCOMPARE(Read(dir.file("rec0.wav")), QByteArray("five"));
        QCOMPARE(Read(dir.file("rec1.wav")), QByteArray("one"));
        QCOMPARE(Read(five), QByteArray("five"));
        QCOMPARE(Read(one), QByteArray("one"));

        table.SetVoice(0, five);
        table.ClearSlot(0);
        table.SetVoice(1, one);
        table.ClearVoice(1);
        QCOMPARE(Read(five), QByteArray("five"));
        QCOMPARE(Read(one), QByteArray("one"));
        // Its own recordings the program still deletes.
        table.SetVoice(1, dir.file("rec1.wav"));
        table.ClearVoice(1);
        QVERIFY(!QFileInfo::exists(dir.file("rec1.wav")));
    }
};

QTEST_GUILESS_MAIN(HostileStore)
#include "tst_hostilestore.moc"
