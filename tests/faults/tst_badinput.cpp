#include "alarmtable.h"
#include "horvikrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

const QDateTime kNow(QDate(2026, 12, 18), QTime(10, 12, 5));
const QByteArray kMissedAndLater = "\"Dec 17, 2026 9:00\",\"\"\r\n\"Jan 05, 2027 7:30\",\"\"\r\n";

QByteArray Garbage(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

void DismissBoxes(const QStringList& boxes)
{
    for (const QString& box : boxes)
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                            box, QStringLiteral("key"), QStringLiteral("Return")});
}

// The load step moves each message to its slot's own name and rewrites the store to say
// so: the same alarms in the same order, each naming rec<slot>.wav in `dir` where it named
// any message before, and nothing else changed.
bool SameAlarmsWithOwnMessageNames(const QByteArray& before, const QByteArray& after,
                                   const QString& dir)
{
    const QList<QByteArray> was = before.split('\n');
    const QList<QByteArray> now = after.split('\n');
    if (was.size() != now.size())
        return false;
    for (int i = 0; i < was.size(); ++i) {
        const qsizetype cutWas = was[i].indexOf("\",\"");
        const qsizetype cutNow = now[i].indexOf("\",\"");
        if (was[i].left(cutWas) != now[i].left(cutNow))
            return false;
        if (cutWas < 0)
            continue;
        const QByteArray message = now[i].mid(cutNow + 3);
        const QByteArray own =
            was[i].mid(cutWas + 3).startsWith('"')
                ? QByteArray("\"\r")
                : QFile::encodeName(QStringLiteral("%1/rec%2.wav").arg(dir).arg(i)) + "\"\r";
        if (message != own)
            return false;
    }
    return true;
}

// Starts the program, lets it run, and closes it by its "X" button: it must come up,
// stay up, end cleanly, and leave the settings as they were and the store as it was, or
// only with its messages moved to their slots' names.
// A store with damaged lines is told in one box, which is closed first.
void RunAndClose(HorvikRun& run, bool damagedStore = false, int runMs = 1500)
{
    const FileStamp store = StampOf(run.file(QStringLiteral("alarms")));
    const FileStamp ini = StampOf(run.file(QStringLiteral("horvik.ini")));
    QVERIFY(run.startShown(kNow));
    if (damagedStore) {
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Horvik")).size(), 1, 20000);
        DismissBoxes(VisibleWindowsNamed(QStringLiteral("Horvik")));
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Horvik")).isEmpty(), 20000);
    }
    QTest::qWait(runMs);
    QVERIFY2(run.running(), run.errorOutput().constData());
    QVERIFY(run.closeCleanly());
    if (store.exists) {
        const QByteArray now = run.readFile(QStringLiteral("alarms"));
        // Unchanged means not even rewritten.
        if (now == store.bytes)
            QVERIFY(StampOf(run.file(QStringLiteral("alarms"))) == store);
        else
            QVERIFY2(SameAlarmsWithOwnMessageNames(
                         store.bytes, now, QFileInfo(run.file(QStringLiteral("alarms"))).path()),
                     now.constData());
    }
    if (ini.exists)
        QVERIFY(StampOf(run.file(QStringLiteral("horvik.ini"))) == ini);
}

} // namespace

// Broken data files, hand-edited stores and settings, and messages that are not Horvik's:
// the real program meets each at start and neither crashes nor loses anything.
class BadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server (xvfb-run)");
        qputenv("TZ", "UTC");
        tzset();
    }

    void brokenDataFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("damage");
        for (const char* name : {"start.grm", "miss.grm", "chimes.wav", "Horvik.hlp"})
            for (const char* damage : {"missing", "empty", "garbage"})
                QTest::addRow("%s %s", name, damage)
                    << QString::fromLatin1(name) << QString::fromLatin1(damage);
    }

    // A missed alarm in the store makes the program load miss.grm and speak; the help is
    // asked for with the "?" button, which shows the help or says it cannot.
    void brokenDataFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, damage);
        HorvikRun run(damage == QLatin1String("missing") ? QStringList{name} : QStringList{});
        QVERIFY(run.isValid());
        if (damage == QLatin1String("empty"))
            QVERIFY(run.writeFile(name, QByteArray()));
        if (damage == QLatin1String("garbage"))
            QVERIFY(run.writeFile(name, Garbage(4096, qHash(name))));
        QVERIFY(run.writeFile(QStringLiteral("alarms"), kMissedAndLater));
        QVERIFY(run.writeFile(QStringLiteral("horvik.ini"), QByteArray()));

        const FileStamp store = StampOf(run.file(QStringLiteral("alarms")));
        QVERIFY(run.startShown(kNow));
        QVERIFY(run.click(QPoint(140, 10))); // "?"
        // The click is answered by the help window or, when the help cannot be read, by a
        // message box.
        QTRY_VERIFY_WITH_TIMEOUT(!VisibleWindowsNamed(QStringLiteral("Horvik Help")).isEmpty() ||
                                     !VisibleWindowsNamed(QStringLiteral("Horvik")).isEmpty(),
                                 20000);
        QVERIFY2(run.running(), run.errorOutput().constData());
        // A help file that cannot be read is told in a message box; close it first.
        const QStringList boxes = VisibleWindowsNamed(QStringLiteral("Horvik"));
        if (name == QLatin1String("Horvik.hlp") && damage == QLatin1String("missing"))
            QCOMPARE(boxes.size(), 1);
        else
            QCOMPARE(boxes.size(), 0);
        DismissBoxes(boxes);
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Horvik")).isEmpty(), 20000);
        QVERIFY(run.closeCleanly());
        QVERIFY(StampOf(run.file(QStringLiteral("alarms"))) == store);
        QCOMPARE(run.readFile(QStringLiteral("horvik.ini")), QByteArray());
    }

    // A damaged line in the store: the program says so once, in a box of its own, keeps
    // the file as found, and rings the alarms around the line. At the next start, with the
    // same file still there, it says nothing more: the "?" button's box (no help file)
    // is the only one.
    void damagedStoreIsToldOnce()
    {
        HorvikRun run({QStringLiteral("Horvik.hlp")});
        const QByteArray later = "\"Jan 05, 2027 7:30\",\"\"\r\n";
        const QByteArray store =
            "\"Dec 18, 2026 10:13\",\"\"\r\n\"Dec 18, 2026 10:13\",\"\",\"x\"\r\n" + later;
        QVERIFY(run.writeFile(QStringLiteral("alarms"), store));
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45))));
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Horvik")).size(), 1, 20000);
        QCOMPARE(run.readFile(QStringLiteral("alarms.damaged")), store);
        DismissBoxes(VisibleWindowsNamed(QStringLiteral("Horvik")));
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindowsNamed(QStringLiteral("Horvik")).isEmpty(), 20000);
        // Timer2's first tick comes 20 s after the start, within 10:13: the alarm before
        // the damaged line rings. With no audio server here it goes unheard, and so is
        // shown in a box of its own and kept, with the file as found.
        QVERIFY(AnswerMessageBox(QStringLiteral("Horvik"), 40000));
        QVERIFY(run.running());
        QCOMPARE(run.readFile(QStringLiteral("alarms")), store);
        QVERIFY(run.closeCleanly());

        QVERIFY(run.writeFile(QStringLiteral("alarms"), store));
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45))));
        QVERIFY(run.click(QPoint(140, 10))); // "?"
        QTRY_VERIFY_WITH_TIMEOUT(!VisibleWindowsNamed(QStringLiteral("Horvik")).isEmpty(), 20000);
        QCOMPARE(VisibleWindowsNamed(QStringLiteral("Horvik")).size(), 1);
        DismissBoxes(VisibleWindowsNamed(QStringLiteral("Horvik")));
        QVERIFY(run.closeCleanly());
    }

    // A chime that cannot be played, with no audio server either, leaves the alarm silent:
    // the program runs on, tells it unheard (here, with no session bus, in a message box)
    // and keeps it for when sound works.
    void garbageChimeLeavesTheAlarmUnheard()
    {
        HorvikRun run;
        QVERIFY(run.writeFile(QStringLiteral("chimes.wav"), Garbage(4096, 3)));
        const QByteArray store = "\"Dec 18, 2026 10:13\",\"\"\r\n\"Jan 05, 2027 7:30\",\"\"\r\n";
        QVERIFY(run.writeFile(QStringLiteral("alarms"), store));
        // Timer2's first tick comes 20 s after the start, within 10:13.
        QVERIFY(run.startShown(QDateTime(QDate(2026, 12, 18), QTime(10, 12, 45))));
        QVERIFY(AnswerMessageBox(QStringLiteral("Horvik"), 40000));
        QVERIFY(run.running());
        QCOMPARE(run.readFile(QStringLiteral("alarms")), store);
        QVERIFY(run.closeCleanly());
    }

    void fuzzCorpusOnDiskAtStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        const QDir corpus(QStringLiteral(HORVIK_FUZZ_CORPUS));
        const QHash<QString, QString> fileFor{
            {QStringLiteral("alarms"), QStringLiteral("alarms")},
            {QStringLiteral("settings"), QStringLiteral("horvik.ini")},
            {QStringLiteral("grammar"), QStringLiteral("start.grm")}};
        for (const char* kind : {"alarms", "settings", "grammar"}) {
            const QDir dir(corpus.filePath(QLatin1String(kind)));
            const QStringList files = dir.entryList(QDir::Files, QDir::Name);
            QVERIFY(!files.isEmpty());
            for (const QString& f : files)
                QTest::addRow("%s/%s", kind, qPrintable(f))
                    << fileFor.value(QLatin1String(kind)) << dir.filePath(f);
        }
    }

    void fuzzCorpusOnDiskAtStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        HorvikRun run;
        QFile in(source);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QVERIFY(run.writeFile(name, bytes));
        RunAndClose(run, name == QLatin1String("alarms") && ReadAlarmStore(bytes).damagedLines > 0);
    }

    // Messages named in the store that are not Horvik's own recordings: another program's
    // file, a text file, and a link under a recording's name. They are copied into the
    // program directory under their slot's name at start, and never deleted or changed.
    void voicePathsToFilesHorvikDoesNotOwn()
    {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString song = elsewhere.filePath(QStringLiteral("song.wav"));
        const QString notes = elsewhere.filePath(QStringLiteral("notes.txt"));
        const QString target = elsewhere.filePath(QStringLiteral("target.wav"));
        const QString link = elsewhere.filePath(QStringLiteral("rec5.wav"));
        for (const QString& f : {song, notes, target}) {
            QFile out(f);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(f.toUtf8());
        }
        QVERIFY(QFile::link(target, link));
        QByteArray store;
        for (const QString& f : {song, notes, link})
            store += "\"Jan 05, 2027 7:30\",\"" + f.toUtf8() + "\"\r\n";

        HorvikRun run;
        QVERIFY(run.writeFile(QStringLiteral("alarms"), store));
        RunAndClose(run);
        for (const QString& f : {song, notes, target}) {
            QFile back(f);
            QVERIFY2(back.open(QIODevice::ReadOnly), qPrintable(f));
            QCOMPARE(back.readAll(), f.toUtf8());
        }
        QVERIFY(QFileInfo(link).isSymLink());
        // The copies under the slots' names are Horvik's.
        QCOMPARE(run.readFile(QStringLiteral("rec0.wav")), song.toUtf8());
        QCOMPARE(run.readFile(QStringLiteral("rec1.wav")), notes.toUtf8());
    }
};

QTEST_MAIN(BadInput)
#include "tst_badinput.moc"
