/*
 * Runs the built program as a separate process under X11 and works it from outside through
 * xdotool, as a user with a mouse would. Program copies the binary into a scratch directory,
 * starts it and hands back the id of its window. The tests click at window coordinates, wait for
 * the process to end, and look at its exit code and the files in that directory.
 */
#include "storefiles.h"
#include "testdirs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Blocks for at most 20 seconds and returns what xdotool printed. A failed start or a search
// without a match gives an empty string, which callers test for.
QString Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    xdotool.waitForFinished(20000);
    return QString::fromLatin1(xdotool.readAllStandardOutput()).trimmed();
}

// The real program, run from a program directory of its own.
struct Program
{
    // Declared before the process and so destroyed after it: the directory outlives the program
    // that runs in it.
    ScratchProgramDir dir{{QStringLiteral("Horvik.hlp")}};
    QProcess process;

    QString start()
    {
        // Running a copy makes the scratch directory the program's own, where the tests place and
        // expect its files.
        const QString binary = dir.file(QStringLiteral("horvik"));
        QFile::copy(BuiltProgramDir() + QStringLiteral("/horvik"), binary);
        QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(binary, {});
        if (!process.waitForStarted(10000))
            return {};
        // The id of the clock's window, once it is shown.
        return Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Quorvanta Horvik$")})
            .section(QLatin1Char('\n'), 0, 0);
    }
    void click(const QString& window, int x, int y)
    {
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QString::number(x), QString::number(y), QStringLiteral("click"),
                 QStringLiteral("1")});
    }
    // A failed QVERIFY leaves the test function early, so the program may still be running at this
    // point.
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestProgramX11 : public QObject
{
    Q_OBJECT
private slots:
    void firstStartAndCloseByX()
    {
        Program program;
        const QString window = program.start();
        QVERIFY(!window.isEmpty());
        for (const char* name : {"alarms", "horvik.ini"}) {
            QFileInfo made(program.dir.file(QLatin1String(name)));
            QVERIFY2(made.isFile(), name);
            QCOMPARE(made.size(), 0);
        }
        // The middle of the X button, which covers 150 to 162 across and 4 to 16 down.
        program.click(window, 156, 10);
        QVERIFY(program.process.waitForFinished(10000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

    void storedFilesUnchangedByARun()
    {
        Program program;
        // The alarms lie in 2099, so none of them is already past when the program starts.
        const QByteArray store("\"Jan 06, 2099 7:05\",\"\"\r\n\"Feb 28, 2099 23:00\",\"\"\r\n");
        const QByteArray ini(
            "\"voice\",\"female\"\r\n\"clock\",\"h:mm ss AMPM\"\r\n\"saytime\",\"2\"\r\n");
        Write(program.dir.file(QStringLiteral("alarms")), store);
        Write(program.dir.file(QStringLiteral("horvik.ini")), ini);
        const QString window = program.start();
        QVERIFY(!window.isEmpty());
        // The help opens in a window of its own and the clock goes on.
        program.click(window, 140, 10);
        QVERIFY(!Xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                          QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Horvik Help$")})
                     .isEmpty());
        QCOMPARE(program.process.state(), QProcess::Running);
        program.click(window, 156, 10);
        QVERIFY(program.process.waitForFinished(10000));
        QCOMPARE(program.process.exitCode(), 0);
        // Read after the process has ended, so that a write during shutdown would show up too.
        QCOMPARE(Read(program.dir.file(QStringLiteral("alarms"))), store);
        QCOMPARE(Read(program.dir.file(QStringLiteral("horvik.ini"))), ini);
    }
};

QTEST_GUILESS_MAIN(TestProgramX11)
#include "tst_program_x11.moc"
