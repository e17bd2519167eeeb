// Reading data files that may be anything under their name, and writing files where a
// link may wait: a fifo or a device is refused without blocking, a limit holds for what
// is read, and a write replaces a link instead of following it.
#include "atomicfile.h"
#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer reserves terabytes of address space for its shadow memory, which no
// data limit leaves room for: the sanitized build runs without one.
constexpr bool kMayLimitData = false;
#else
// Tested with a plain if in initTestCase, so the limiting call is compiled in both builds and only
// skipped at run time.
constexpr bool kMayLimitData = true;
#endif

namespace {

// Opening truncates a file that is already there. The bytes are flushed when f goes out of scope,
// so a caller can read the file back as soon as this returns.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Follows links, so the tests that care whether a name is still a link ask QFileInfo first.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Lets FileRefusal be a column of the data tables. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(FileRefusal)

class TestRegularFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Listens for as long as the test object lives, so the "socket" kind has a real socket to
    // name.
    QLocalServer socket;

    // Makes a fresh object of the given kind and returns its path. A link kind first makes its
    // target by calling this again. A kind no branch knows, such as "missing", creates nothing,
    // and the path returned leads nowhere.
    QString Make(const QString& kind)
    {
        const QString path = dir.filePath(kind);
        // A row calls this twice with the same kind, and mkfifo and QFile::link both fail on a
        // name already taken. For a link this removes the link, not its target. A folder survives
        // it, which mkpath accepts.
        QFile::remove(path);
        if (kind == QLatin1String("file"))
            Write(path, "twelve bytes");
        else if (kind == QLatin1String("empty"))
            Write(path, QByteArray());
        else if (kind == QLatin1String("fifo"))
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        else if (kind == QLatin1String("folder"))
            QDir().mkpath(path);
        else if (kind == QLatin1String("socket"))
            return socket.fullServerName();
        else if (kind == QLatin1String("link to file"))
            QFile::link(Make(QStringLiteral("file")), path);
        else if (kind == QLatin1String("link to fifo"))
            QFile::link(Make(QStringLiteral("fifo")), path);
        else if (kind.startsWith(QLatin1String("/dev/")))
            return kind;
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // An absolute name puts the socket inside the scratch directory.
        QVERIFY(socket.listen(dir.filePath(QStringLiteral("sock"))));
        // A reader without a bound would fill the memory on a device; here it fails instead.
        const rlimit limit{rlim_t(2) << 30, rlim_t(2) << 30};
        // The limit is 2 GiB, set as both soft and hard limit, and it holds for this whole process
        // and all tests that follow.
        if (kMayLimitData)
            QCOMPARE(::setrlimit(RLIMIT_DATA, &limit), 0);
    }

    void readsOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("links"); // 0 follow, 1 refuse
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<FileRefusal>("refusal");
        QTest::addColumn<QByteArray>("bytes");
        const qint64 mb = 1024 * 1024;
        QTest::newRow("file") << "file" << 0 << mb << FileRefusal::None
                              << QByteArray("twelve bytes");
        // "twelve bytes" is 12 bytes long, so a limit of 12 still lets it through: the limit is
        // inclusive. The next row, at 11, is refused outright and gives no partial content.
        QTest::newRow("file at its limit")
            << "file" << 0 << qint64(12) << FileRefusal::None << QByteArray("twelve bytes");
        QTest::newRow("file over its limit")
            << "file" << 0 << qint64(11) << FileRefusal::TooLarge << QByteArray();
        QTest::newRow("empty file") << "empty" << 0 << mb << FileRefusal::None << QByteArray();
        QTest::newRow("missing") << "missing" << 0 << mb << FileRefusal::Missing << QByteArray();
        // Nobody writes to this fifo, so an ordinary blocking open for reading would hang the test
        // here.
        QTest::newRow("fifo") << "fifo" << 0 << mb << FileRefusal::NotAFile << QByteArray();
        QTest::newRow("folder") << "folder" << 0 << mb << FileRefusal::NotAFile << QByteArray();
        QTest::newRow("socket") << "socket" << 0 << mb << FileRefusal::NotAFile << QByteArray();
        QTest::newRow("/dev/zero")
            << "/dev/zero" << 0 << mb << FileRefusal::NotAFile << QByteArray();
        QTest::newRow("/dev/urandom")
            << "/dev/urandom" << 0 << mb << FileRefusal::NotAFile << QByteArray();
        QTest::newRow("link to file followed")
            << "link to file" << 0 << mb << FileRefusal::None << QByteArray("twelve bytes");
        // With links refused, the link itself is judged, so the answer is NotAFile although the
        // target is a regular file.
        QTest::newRow("link to file refused")
            << "link to file" << 1 << mb << FileRefusal::NotAFile << QByteArray();
        QTest::newRow("link to fifo")
            << "link to fifo" << 0 << mb << FileRefusal::NotAFile << QByteArray();
    }

    void readsOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, links);
        QFETCH(qint64, limit);
        QFETCH(FileRefusal, refusal);
        QFETCH(QByteArray, bytes);
        const RegularFileRead read =
            ReadRegularFile(Make(kind), limit, links ? Links::Refuse : Links::Follow);
        QCOMPARE(read.refusal, refusal);
        // Bytes are present exactly when nothing was refused. An empty file therefore gives a
        // present but empty array, which differs from a refusal.
        QCOMPARE(read.bytes.has_value(), refusal == FileRefusal::None);
        if (read.bytes)
            QCOMPARE(*read.bytes, bytes);
        // This check takes neither a limit nor a link policy. A file over its limit still counts
        // as regular, and so does a link to a file, even in the row where reading refuses links.
        // Fifos, folders, sockets and devices must fail it.
        QCOMPARE(AbsentOrRegularFile(Make(kind)),
                 refusal == FileRefusal::None || refusal == FileRefusal::TooLarge ||
                     refusal == FileRefusal::Missing ||
                     (links == 1 && kind == QLatin1String("link to file")));
        // Each refusal needs a text to show; None is let off.
        QVERIFY(!RefusalText(refusal).isEmpty() || refusal == FileRefusal::None);
    }

    // The limit holds for the bytes read, not for the size the file gave when opened.
    void limitHoldsForWhatIsRead()
    {
        const QString path = dir.filePath(QStringLiteral("growing"));
        QVERIFY(Write(path, QByteArray(100, 'a')));
        // Starts as a refusal, so the check below proves that a successful open sets it to None.
        FileRefusal why = FileRefusal::Missing;
        const int fd = OpenRegularFile(path, Links::Follow, &why);
        QVERIFY(fd >= 0);
        QCOMPARE(why, FileRefusal::None);
        QFile more(path);
        QVERIFY(more.open(QIODevice::Append));
        QCOMPARE(more.write(QByteArray(200, 'b')), qint64(200));
        more.close();
        // The file had 100 bytes when opened and has 300 now. A limit of 150 lies between the two,
        // so a reader that trusted the size at opening would let it pass.
        const RegularFileRead read = ReadDescriptor(fd, 150);
        ::close(fd);
        QCOMPARE(read.refusal, FileRefusal::TooLarge);
        QVERIFY(!read.bytes);
    }

    // The link leads to a file, to nothing or to a folder, since following it would do different
    // harm in each case: overwrite, create or fail.
    void writeReplacesALink_data()
    {
        QTest::addColumn<QString>("target"); // what the link points at
        QTest::newRow("a file outside") << "outside/precious.txt";
        QTest::newRow("nothing") << "outside/absent";
        QTest::newRow("a folder") << "outside";
    }

    void writeReplacesALink()
    {
        QFETCH(QString, target);
        QTemporaryDir here;
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("outside")));
        const QString precious = here.filePath(QStringLiteral("outside/precious.txt"));
        QVERIFY(Write(precious, "keep me"));
        const QString link = here.filePath(QStringLiteral("rec1.wav"));
        QVERIFY(QFile::link(here.filePath(target), link));
        // The name must end up as a plain file with the new bytes, while what the link pointed at
        // stays as it was.
        QVERIFY(WriteFileAtomically(link, "new message"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(Read(link), QByteArray("new message"));
        QCOMPARE(Read(precious), QByteArray("keep me"));
        // Writing through the dangling link would have created this file.
        QVERIFY(!QFileInfo::exists(here.filePath(QStringLiteral("outside/absent"))));
        QCOMPARE(QDir(here.filePath(QStringLiteral("outside"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("precious.txt")});
    }

    // Before QSettings writes by name: a link becomes a file of what it led to, so the
    // write stays in the folder and keeps the options the link held.
    void linkDetachedBeforeAWriteByName_data()
    {
        QTest::addColumn<QString>("target"); // empty: no link, a file of its own
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("a file outside") << "outside/options.ini" << QByteArray("strictness=0.5\n");
        QTest::newRow("nothing") << "outside/absent" << QByteArray();
        QTest::newRow("a device") << "/dev/zero" << QByteArray();
        QTest::newRow("no link") << "" << QByteArray("mine\n");
    }

    // After detaching, the name is a file of its own in every row. Only a regular target's content
    // is carried over; an absent target or a device leaves nothing to keep, and a file that was
    // never a link keeps its bytes.
    void linkDetachedBeforeAWriteByName()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, kept);
        QTemporaryDir here;
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("outside")));
        const QString options = here.filePath(QStringLiteral("outside/options.ini"));
        QVERIFY(Write(options, "strictness=0.5\n"));
        const QString name = here.filePath(QStringLiteral("recognition.ini"));
        // An empty target means no link, one with a leading slash is used as it stands, and the
        // rest are taken inside the scratch folder.
        if (target.isEmpty())
            QVERIFY(Write(name, "mine\n"));
        else
            QVERIFY(QFile::link(
                target.startsWith(QLatin1Char('/')) ? target : here.filePath(target), name));
        // The limit of 1024 is well above the 15 bytes of options, so the size plays no part here.
        QVERIFY(DetachLink(name, 1024));
        QVERIFY(!QFileInfo(name).isSymLink());
        QCOMPARE(Read(name), kept);
        QCOMPARE(Read(options), QByteArray("strictness=0.5\n"));
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
