// Hostile files and paths met by the built program: a fifo or a device under a data file's
// name, message files that are too large or meet a link, a damaged store whose copies have
// used up every name, program folders whose names the store cannot hold or Qt cannot name,
// and lock names that no running copy holds. Each run has a copy of the program in a folder
// of its own, a private session bus and a private data folder.
#include "sessionbus.h"
#include "testdirs.h"
#include "wavedata.h"

#include <QDateTime>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer reserves terabytes of address space for its shadow memory, which no
// data limit leaves room for: the sanitized build runs without one.
constexpr bool kMayLimitData = false;
#else
constexpr bool kMayLimitData = true;
#endif

namespace {

const QString kService = QStringLiteral("org.quorvanta.Horvik");
const QString kLater = QStringLiteral("Dec 24, 2099 7:30");

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray SmallWave()
{
    WaveData wave;
    wave.sampleRate = 16000;
    wave.channels = 1;
    wave.samples.assign(8000, 1000);
    return EncodeWave(wave);
}

// A wave file of `bytes` in all, its samples silence and sparse on the disk: the header
// says so, the file system holds almost nothing.
bool WriteSparseWave(const QString& path, qint64 bytes)
{
    QByteArray header = SmallWave().left(44);
    const auto put32 = [&header](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = char((v >> (8 * i)) & 0xff);
    };
    put32(4, quint32(bytes - 8));
    put32(40, quint32(bytes - 44));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header) == header.size() && f.resize(bytes);
}

// The most memory the process has held so far, in kB; -1 when it cannot be told.
qint64 PeakMemoryKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Finished
{
    bool ended = false; // by itself, within the time-out
    int code = -1;
    QString err;
};

// The built program and its data files in a folder whose name is given as bytes, so it
// may be one that Qt cannot name; a plainly named link starts it.
class Copy
{
public:
    explicit Copy(const QByteArray& folder = "program")
    {
        root = QFile::encodeName(temp.path());
        folderBytes = root + '/' + folder;
        valid = temp.isValid() && ::mkdir(folderBytes.constData(), 0755) == 0;
        const QByteArray built = QFile::encodeName(BuiltProgramDir());
        for (const char* name : {"horvik", "Horvik.hlp", "start.grm", "miss.grm", "chimes.wav"}) {
            std::error_code failed;
            std::filesystem::copy_file((built + '/' + name).toStdString(),
                                       (folderBytes + '/' + name).toStdString(), failed);
            valid = valid && !failed;
        }
        valid = valid && ::symlink((folderBytes + "/horvik").constData(),
                                   (root + "/horvik").constData()) == 0;
        valid = valid && QDir().mkpath(dataHome());
    }

    // QTemporaryDir cannot remove a folder whose name Qt cannot hold.
    ~Copy() { std::filesystem::remove_all(folderBytes.toStdString(), ignored); }

    bool isValid() const { return valid; }
    // The program folder, for a name Qt can hold.
    QString dir() const { return QFile::decodeName(folderBytes); }
    QString file(const QString& name) const { return dir() + QLatin1Char('/') + name; }
    QString dataHome() const { return temp.path() + QStringLiteral("/data"); }
    QString userStateDir() const { return dataHome() + QStringLiteral("/horvik"); }
    QString launcher() const { return temp.path() + QStringLiteral("/horvik"); }
    QString scratch(const QString& name) const { return temp.path() + QLatin1Char('/') + name; }

    void prepare(QProcess& p, const QString& bus, qint64 dataLimit = 0) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.path() + QStringLiteral("/config"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(temp.path());
        // A reader without a bound fails against the limit instead of filling the machine.
        if (dataLimit > 0 && kMayLimitData)
            p.setChildProcessModifier([dataLimit] {
                const rlimit limit{rlim_t(dataLimit), rlim_t(dataLimit)};
                ::setrlimit(RLIMIT_DATA, &limit);
            });
    }

    Finished run(const QString& bus, const QString& program, const QStringList& arguments,
                 int timeoutMs = 30000, const QStringList& unset = {}) const
    {
        QProcess p;
        prepare(p, bus);
        QProcessEnvironment env = p.processEnvironment();
        for (const QString& name : unset)
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        Finished f;
        f.ended = p.waitForStarted(10000) && p.waitForFinished(timeoutMs) &&
                  p.exitStatus() == QProcess::NormalExit;
        f.code = p.exitCode();
        f.err = QString::fromUtf8(p.readAllStandardError());
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        return f;
    }

private:
    QTemporaryDir temp;
    QByteArray root;
    QByteArray folderBytes;
    bool valid = false;
    std::error_code ignored;
};

// A copy that keeps running, ended with the test however the test ends.
struct Running : QProcess
{
    ~Running() override
    {
        if (state() == QProcess::NotRunning)
            return;
        kill();
        waitForFinished(5000);
    }
};

} // namespace

class HostilePaths : public QObject
{
    Q_OBJECT

    SessionBus bus;
    QDBusConnection test = QDBusConnection(QString());

    QDBusMessage Call(const QString& method, const QVariantList& arguments = {},
                      int timeoutMs = 20000)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(kService, QStringLiteral("/Horvik"), kService, method);
        m.setArguments(arguments);
        return test.call(m, QDBus::Block, timeoutMs);
    }

    // Starts the copy and waits until it answers on the bus: a start that hangs, or dies,
    // never does.
    bool StartAnswering(const Copy& copy, Running& clock, qint64 dataLimit = 0)
    {
        copy.prepare(clock, bus.address, dataLimit);
        clock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        clock.start(copy.launcher(), {});
        if (!clock.waitForStarted(10000))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    return test.interface()->isServiceRegistered(kService) ||
                           clock.state() == QProcess::NotRunning;
                },
                30000))
            return false;
        const QDBusMessage alarms = Call(QStringLiteral("Alarms"));
        if (alarms.type() != QDBusMessage::ReplyMessage)
            qWarning() << "the clock did not answer:" << alarms.errorName()
                       << alarms.errorMessage();
        return alarms.type() == QDBusMessage::ReplyMessage;
    }

    bool QuitCleanly(Running& clock)
    {
        Call(QStringLiteral("Quit"));
        return clock.waitForFinished(20000) && clock.exitStatus() == QProcess::NormalExit &&
               clock.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(bus.isValid(), "dbus-daemon did not start: run scripts/setup");
        test = bus.connect(QStringLiteral("hostile"));
        QVERIFY(test.isConnected());
    }

    // The start reads each of these files; none of them may stop it or fill the memory.
    void dataFilesThatAreNotFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("what"); // "fifo", or the device a link points at
        for (const char* name : {"start.grm", "recognition.ini", "voice/line", "horvik.ini",
                                 "alarms", "voice/mllr_matrix"})
            QTest::addRow("%s is a fifo", name) << QString::fromLatin1(name) << "fifo";
        for (const char* device : {"/dev/zero", "/dev/urandom"})
            for (const char* name : {"start.grm", "recognition.ini", "voice/line", "horvik.ini"})
                QTest::addRow("%s -> %s", name, device)
                    << QString::fromLatin1(name) << QString::fromLatin1(device);
    }

    void dataFilesThatAreNotFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, what);
        Copy copy;
        QVERIFY(copy.isValid());
        QVERIFY(QDir().mkpath(copy.file(QStringLiteral("voice"))));
        // The voice store's line is read only beside a transform.
        if (name == QLatin1String("voice/line"))
            QVERIFY(Write(copy.file(QStringLiteral("voice/mllr_matrix")), "0\n"));
        QFile::remove(copy.file(name));
        if (what == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(copy.file(name)).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(what, copy.file(name)));
        Running clock;
        QVERIFY(StartAnswering(copy, clock, qint64(2) * 1024 * 1024 * 1024));
        // The start has read every one of these files by now; a device read without a bound
        // would have taken the memory up to the limit before failing.
        const qint64 peakKb = PeakMemoryKb(clock.processId());
        QVERIFY(peakKb > 0);
        QVERIFY2(peakKb < 512 * 1024, qPrintable(QString::number(peakKb)));
        QVERIFY(QuitCleanly(clock));
    }

    void messageFilesRefused_data()
    {
        QTest::addColumn<qint64>("size"); // of a sparse wave file; 0: a fifo
        QTest::addColumn<QString>("error");
        QTest::newRow("101 MB") << qint64(101) * 1024 * 1024 << "MessageTooLarge";
        QTest::newRow("2 GB") << qint64(2047) * 1024 * 1024 << "MessageTooLarge";
        QTest::newRow("fifo") << qint64(0) << "InvalidMessage";
    }

    // Refused with the limit named, and nothing left behind: no alarm, no message file.
    void messageFilesRefused()
    {
        QFETCH(qint64, size);
        QFETCH(QString, error);
        Copy copy;
        QVERIFY(copy.isValid());
        const QString message = copy.scratch(QStringLiteral("message.wav"));
        if (size > 0)
            QVERIFY(WriteSparseWave(message, size));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(message).constData(), 0600), 0);
        Running clock;
        QVERIFY(StartAnswering(copy, clock));
        const QDBusMessage added = Call(QStringLiteral("AddAlarm"), {kLater, message});
        QCOMPARE(added.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(added.errorName(), QStringLiteral("org.quorvanta.Horvik.Error.") + error);
        if (size > 0)
            QVERIFY2(added.errorMessage().contains(QLatin1String("100 MB")),
                     qPrintable(added.errorMessage()));
        QCOMPARE(Call(QStringLiteral("Alarms")).arguments().value(0).toString(), QString());
        QCOMPARE(Read(copy.file(QStringLiteral("alarms"))), QByteArray());
        QVERIFY(!QFileInfo::exists(copy.file(QStringLiteral("rec1.wav"))));
        QVERIFY(QuitCleanly(clock));
    }

    // A link planted under the name the new message takes: the link goes, the message
    // takes its name, and the file it pointed at is untouched.
    void messageNeverWrittenThroughALink()
    {
        Copy copy;
        QVERIFY(copy.isValid());
        const QString precious = copy.scratch(QStringLiteral("precious.txt"));
        QVERIFY(Write(precious, "keep me\n"));
        QVERIFY(QFile::link(precious, copy.file(QStringLiteral("rec1.wav"))));
        const QString message = copy.scratch(QStringLiteral("message.wav"));
        QVERIFY(Write(message, SmallWave()));
        Running clock;
        QVERIFY(StartAnswering(copy, clock));
        const QDBusMessage added = Call(QStringLiteral("AddAlarm"), {kLater, message});
        QVERIFY2(added.type() == QDBusMessage::ReplyMessage, qPrintable(added.errorMessage()));
        QCOMPARE(Read(precious), QByteArray("keep me\n"));
        const QFileInfo rec(copy.file(QStringLiteral("rec1.wav")));
        QVERIFY(!rec.isSymLink());
        QCOMPARE(Read(rec.filePath()), SmallWave());
        QVERIFY(QuitCleanly(clock));
    }

    // alarms.damaged and alarms.damaged2 to alarms.damaged100 all hold other copies: the
    // oldest gives way, the store is saved, and the others are untouched.
    void damagedStoreWithEveryCopyNameTaken()
    {
        Copy copy;
        QVERIFY(copy.isValid());
        const QByteArray store = "\"Jan 05, 2099 7:30\",\"\"\r\nnot an alarm\r\n";
        QVERIFY(Write(copy.file(QStringLiteral("alarms")), store));
        const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        const int oldest = 57;
        for (int n = 1; n <= 100; ++n) {
            const QString path = copy.file(QStringLiteral("alarms.damaged") +
                                           (n == 1 ? QString() : QString::number(n)));
            QVERIFY(Write(path, "copy " + QByteArray::number(n) + "\r\n"));
            const qint64 at = base.addDays(n == oldest ? -1 : n).toSecsSinceEpoch();
            const timeval times[2] = {{at, 0}, {at, 0}};
            QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0);
        }
        Running clock;
        QVERIFY(StartAnswering(copy, clock));
        const QDBusMessage added = Call(QStringLiteral("AddAlarm"), {kLater, QString()});
        QVERIFY2(added.type() == QDBusMessage::ReplyMessage, qPrintable(added.errorMessage()));
        QCOMPARE(Read(copy.file(QStringLiteral("alarms.damaged57"))), store);
        for (int n : {1, 2, 56, 58, 100})
            QCOMPARE(Read(copy.file(QStringLiteral("alarms.damaged") +
                                    (n == 1 ? QString() : QString::number(n)))),
                     "copy " + QByteArray::number(n) + "\r\n");
        QCOMPARE(Read(copy.file(QStringLiteral("alarms"))),
                 QByteArray("\"Jan 05, 2099 7:30\",\"\"\r\n\"") + kLater.toLatin1() +
                     "\",\"\"\r\n");
        QVERIFY(QuitCleanly(clock));
    }

    void programFolderTheStoreCannotName_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("double quote") << QByteArray("say \"hello\"");
        QTest::newRow("line feed") << QByteArray("two\nlines");
        QTest::newRow("carriage return") << QByteArray("two\rlines");
    }

    // The alarm and its message survive a restart: the state is kept in the user's data
    // folder, whose name the store can hold.
    void programFolderTheStoreCannotName()
    {
        QFETCH(QByteArray, folder);
        Copy copy(folder);
        QVERIFY(copy.isValid());
        const QString message = copy.scratch(QStringLiteral("message.wav"));
        QVERIFY(Write(message, SmallWave()));
        {
            Running clock;
            QVERIFY(StartAnswering(copy, clock));
            const QDBusMessage added = Call(QStringLiteral("AddAlarm"), {kLater, message});
            QVERIFY2(added.type() == QDBusMessage::ReplyMessage, qPrintable(added.errorMessage()));
            QVERIFY(QuitCleanly(clock));
        }
        Running clock;
        QVERIFY(StartAnswering(copy, clock));
        QCOMPARE(Call(QStringLiteral("Alarms")).arguments().value(0).toString(),
                 kLater + QStringLiteral(", with a voice message\n"));
        QVERIFY(QuitCleanly(clock));
        QCOMPARE(Read(copy.userStateDir() + QStringLiteral("/rec0.wav")), SmallWave());
        QVERIFY(!QFileInfo::exists(copy.file(QStringLiteral("alarms"))));
    }

    // With no folder of the user's own either, the copy refuses to start rather than keep
    // alarms whose messages the store would lose, and names the folder.
    void programFolderTheStoreCannotNameAndNoOtherFolder()
    {
        Copy copy("say \"hi\"");
        QVERIFY(copy.isValid());
        const Finished f =
            copy.run(bus.address, copy.launcher(), {QStringLiteral("--alarms")}, 20000,
                     {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("HOME")});
        QVERIFY2(f.ended, qPrintable(f.err));
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains(QLatin1String("say \"hi\"\": its name holds a double quote")),
                 qPrintable(f.err));
        QVERIFY(!QFileInfo::exists(copy.file(QStringLiteral("alarms"))));
    }

    // Qt would name another folder: Horvik refuses to start there and names the folder as
    // a shell shows it.
    void programFolderQtCannotName()
    {
        Copy copy("n\xffu");
        QVERIFY(copy.isValid());
        const Finished f =
            copy.run(bus.address, copy.launcher(), {QStringLiteral("--tell-time")}, 20000);
        QVERIFY2(f.ended, qPrintable(f.err));
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains(QLatin1String("n\\xffu\"")), qPrintable(f.err));
        QVERIFY2(f.err.contains(QLatin1String("not UTF-8")), qPrintable(f.err));
        QVERIFY(!test.interface()->isServiceRegistered(kService));
    }

    // A message file whose name is not UTF-8 is refused by that name before anything runs.
    void messageNameQtCannotName()
    {
        Copy copy;
        QVERIFY(copy.isValid());
        const QByteArray name = QFile::encodeName(copy.scratch(QString())) + "n\xffu.wav";
        {
            FILE* out = std::fopen(name.constData(), "wb");
            QVERIFY(out);
            const QByteArray bytes = SmallWave();
            QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out),
                     size_t(bytes.size()));
            std::fclose(out);
        }
        const Finished f = copy.run(
            bus.address, QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" --add-alarm \"$1\" --message \"$(printf 'n\\377u.wav')\""),
             copy.launcher(), kLater},
            20000);
        QVERIFY2(f.ended, qPrintable(f.err));
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains(QLatin1String("n\\xffu.wav")), qPrintable(f.err));
        QVERIFY(!QFileInfo::exists(copy.file(QStringLiteral("alarms"))));
    }

    void lockNamesNoCopyHolds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty folder") << "folder";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("garbled file") << "garbled";
        QTest::newRow("unreadable garbled file") << "unreadable";
    }

    // Stale, whatever made them: the clock starts at once, and takes the lock.
    void lockNamesNoCopyHolds()
    {
        QFETCH(QString, kind);
        Copy copy;
        QVERIFY(copy.isValid());
        const QString lock = copy.file(QStringLiteral("alarms.lock"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(lock));
        else
            QVERIFY(Write(lock, kind == QLatin1String("empty") ? QByteArray() : "\x01\x02zz\n"));
        if (kind == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(lock, QFile::Permissions()));
        Running clock;
        QVERIFY(StartAnswering(copy, clock));
        QVERIFY(QFileInfo(lock).isFile());
        QVERIFY(QuitCleanly(clock));
    }

    // A folder with something in it is not removed: the copy closes, and says why.
    void lockFolderThatIsNotEmpty()
    {
        Copy copy;
        QVERIFY(copy.isValid());
        const QString lock = copy.file(QStringLiteral("alarms.lock"));
        QVERIFY(QDir().mkdir(lock));
        QVERIFY(Write(lock + QStringLiteral("/keep"), "mine"));
        const Finished f = copy.run(bus.address, copy.launcher(), {QStringLiteral("--alarms")});
        QVERIFY2(f.ended, qPrintable(f.err));
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains(lock + QStringLiteral(" is a folder")), qPrintable(f.err));
        QVERIFY2(!f.err.contains(QLatin1String("process 0")), qPrintable(f.err));
        QCOMPARE(Read(lock + QStringLiteral("/keep")), QByteArray("mine"));
    }
};

QTEST_GUILESS_MAIN(HostilePaths)
#include "tst_hostilepaths.moc"
