#include "alarmtable.h"
#include "savegeneration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// A program killed at any moment while it saves the alarm store leaves a store that
// holds either the old records or the new ones, whole, and always reads back.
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
    }
};

QTEST_GUILESS_MAIN(KilledSaves)
#include "tst_killedsaves.moc"
