#include "alarmtable.h"
#include "fakeclock.h"
#include "loadstep.h"
#include "savegeneration.h"
#include "storefiles.h"
#include "testdirs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Qt's temporary files beside the store: its name, a dot and six letters.
QStringList TemporaryFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("alarms.??????")}, QDir::Files | QDir::Hidden);
}

} // namespace

// A program killed at any moment while it saves the alarm store leaves a store that
// holds either the old records or the new ones, whole, and always reads back; the next
// start removes the temporary files such kills leave, and nothing else.
class KilledSaves : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomMomentsDuringAThousandSaves()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(GenerationTable(dir.path(), 0).SaveAlarms());
        QByteArray onDisk = GenerationTable(dir.path(), 0).serialized();

        QRandomGenerator random(20261218);
        int onDiskGeneration = 0;
        int saves = 0;
        int killsAfterASave = 0;
        int runs = 0;
        while (saves < 1000) {
            ++runs;
            QProcess loop;
            loop.start(
                QStringLiteral(HORVIK_SAVELOOP),
                {dir.path(), QString::number(onDiskGeneration + 1), QStringLiteral("1000000")});
            QVERIFY(loop.waitForStarted(5000));
            // Most runs are killed only once a save has returned, at a random moment of the
            // saves after it; the others while starting. Waiting for the first save, not a
            // fixed time, keeps that so on a slow machine too.
            if (random.bounded(4) != 0)
                loop.waitForReadyRead(5000);
            ::usleep(random.bounded(20000));
            loop.kill();
            QVERIFY(loop.waitForFinished(5000));
            QCOMPARE(loop.exitStatus(), QProcess::CrashExit);

            const QList<QByteArray> printed = loop.readAllStandardOutput().split('\n');
            int lastDone = onDiskGeneration;
            for (const QByteArray& line : printed)
                if (!line.isEmpty())
                    lastDone = line.toInt();
            if (lastDone > onDiskGeneration)
                ++killsAfterASave;
            saves += lastDone - onDiskGeneration;

            QFile store(dir.filePath(QStringLiteral("alarms")));
            QVERIFY(store.open(QIODevice::ReadOnly));
            onDisk = store.readAll();
            // The last save that returned, or the one the kill interrupted: whole.
            const QByteArray done = GenerationTable(dir.path(), lastDone).serialized();
            const QByteArray next = GenerationTable(dir.path(), lastDone + 1).serialized();
            QVERIFY2(onDisk == done || onDisk == next,
                     qPrintable(QStringLiteral("run %1, after generation %2: %3")
                                    .arg(runs)
                                    .arg(lastDone)
                                    .arg(QString::fromLatin1(onDisk.left(200)))));
            onDiskGeneration = onDisk == done ? lastDone : lastDone + 1;
            if (onDisk == next)
                ++saves;

            // It reads back as the records of that generation.
            const AlarmTable expected = GenerationTable(dir.path(), onDiskGeneration);
            const QList<AlarmSlot> records = ParseAlarmRecords(onDisk);
            QCOMPARE(records.size(), expected.LiveSlots().size());
            for (qsizetype i = 0; i < records.size(); ++i) {
                const AlarmSlot want = expected.slot(expected.LiveSlots()[i]);
                QCOMPARE(records[i].whenText, want.whenText);
                QCOMPARE(records[i].voicePath, want.voicePath);
            }
        }
        // The kills did fall between saves, not only before the first one.
        QVERIFY2(killsAfterASave > runs / 4,
                 qPrintable(QStringLiteral("%1 of %2 runs").arg(killsAfterASave).arg(runs)));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        qInfo("%d saves in %d killed runs; files left in the directory: %s", saves, runs,
              qPrintable(left.join(QLatin1Char(' '))));

        // A kill between Qt linking the new file in and renaming it over the store leaves
        // one whole save under a temporary name. Whether the runs above hit that moment is
        // chance, so one such file is added as that kill would leave it, and one for each
        // of the other files saved the same way.
        const int leftByKills = int(TemporaryFiles(dir.path()).size());
        Write(dir.filePath(QStringLiteral("alarms.KqTzwB")),
              GenerationTable(dir.path(), onDiskGeneration + 1).serialized());
        Write(dir.filePath(QStringLiteral("horvik.ini.pXrLma")), "\"voice\",\"male\"\r\n");
        Write(dir.filePath(QStringLiteral("recognition.ini.GhUeQs")), "[recognizer]\n");

        AlarmTable table(dir.path());
        const FakeClock clock(QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
        // Qt's random suffix comes out in one case or as a capitalised word now and then;
        // the start keeps those, as it keeps a user's copy of that form.
        static const QRegularExpression wordLike(
            QStringLiteral("\\.([a-z]{6}|[A-Z]{6}|[A-Z][a-z]{5})$"));
        QStringList kept;
        for (const QString& name : TemporaryFiles(dir.path()))
            if (wordLike.match(name).hasMatch())
                kept << name;
        RunLoadStep(table, Engines{}, clock, dir.path());
        QStringList expectedFiles{QStringLiteral("alarms"), QStringLiteral("horvik.ini")};
        expectedFiles << kept;
        expectedFiles.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expectedFiles);
        // The store is the one the kills left, and the start read all of it; it rewrote it
        // only so that each line names its own slot's message file.
        const QList<AlarmSlot> killedStore = ParseAlarmRecords(onDisk);
        const QList<AlarmSlot> after =
            ParseAlarmRecords(Read(dir.filePath(QStringLiteral("alarms"))));
        QCOMPARE(after.size(), killedStore.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].whenText, killedStore[i].whenText);
            QCOMPARE(after[i].voicePath,
                     killedStore[i].voicePath.isEmpty() ? QString() : table.VoiceFileFor(int(i)));
        }
        const AlarmTable expected = GenerationTable(dir.path(), onDiskGeneration);
        QCOMPARE(table.LiveSlots().size(), expected.LiveSlots().size());
        for (qsizetype i = 0; i < table.LiveSlots().size(); ++i)
            QCOMPARE(table.slot(table.LiveSlots()[i]).whenText,
                     expected.slot(expected.LiveSlots()[i]).whenText);
        qInfo("temporary files left by the kills: %d; kept by the start as word-like: %d",
              leftByKills, int(kept.size()));
    }

    void startRemovesOnlyInterruptedSaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        const auto row = [](const char* tag, const char* name, const char* kind, bool removed) {
            QTest::newRow(tag) << QString::fromLatin1(name) << QString::fromLatin1(kind) << removed;
        };
        row("the store's", "alarms.ChAhqp", "file", true);
        row("the settings'", "horvik.ini.XyZabc", "file", true);
        row("the recognizer's", "recognition.ini.QwErTy", "file", true);
        row("a link of that name", "alarms.ChAhqp", "link", false);
        row("a directory of that name", "alarms.ChAhqp", "directory", false);
        row("five letters", "alarms.ChAhq", "file", false);
        row("seven letters", "alarms.ChAhqpX", "file", false);
        row("a digit among the letters", "alarms.ChAh1p", "file", false);
        row("no dot", "alarmsXChAhqp", "file", false);
        row("another case", "Alarms.ChAhqp", "file", false);
        row("another file's name", "notes.ChAhqp", "file", false);
        row("a part of a name", "arms.ChAhqp", "file", false);
        row("a voice message's", "rec1.wav.ChAhqp", "file", false);
        row("a lock file", "recognition.ini.lock", "file", false);
        row("a user's copy", "alarms.backup", "file", false);
        row("a user's copy, capitalised", "alarms.Before", "file", false);
        row("a user's copy, in capitals", "horvik.ini.BACKUP", "file", false);
        row("a capital inside", "alarms.backUp", "file", true);
    }

    void startRemovesOnlyInterruptedSaves()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        ScratchProgramDir dir;
        QTemporaryDir elsewhere;
        QVERIFY(dir.isValid() && elsewhere.isValid());
        const QString path = dir.file(name);
        const QString target = elsewhere.filePath(QStringLiteral("precious"));
        const QByteArray bytes = "\"Jan 05, 2001 19:30\",\"\"\r\n";
        Write(target, bytes);
        if (kind == QLatin1String("file"))
            Write(path, bytes);
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(target, path));
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkdir(path));

        AlarmTable table(dir.path());
        const FakeClock clock;
        RunLoadStep(table, Engines{}, clock, dir.path());
        const QFileInfo after(path);
        QCOMPARE(after.exists() || after.isSymLink(), !removed);
        if (!removed && kind == QLatin1String("file"))
            QCOMPARE(Read(path), bytes);
        // What a link points to is never touched.
        QCOMPARE(Read(target), bytes);
    }
};

QTEST_GUILESS_MAIN(KilledSaves)
#include "tst_killedsaves.moc"
