/*
 * Runs a private copy of the built program under a chosen wall-clock time and works it from
 * outside through xdotool, as a user would. The constructor copies the program, start prepares its
 * environment, and waitForWindow finds the main window and stores its position, which click needs
 * to turn window coordinates into screen ones. Clicks therefore come only after a successful
 * waitForWindow or startShown. Waits poll with QTest::qWait, so the test's own event loop keeps
 * running. The destructor kills whatever is still running.
 */
#include "horvikrun.h"

#include "testdirs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include <ctime>

namespace {

// The dynamic loader only warns about a preload it cannot find, so without this library the
// program would run on the real time.
const char* const kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

} // namespace

// Output is returned only after a normal exit with code 0; a failed start, a timeout or another
// exit code gives an empty array. Since success can be silent too, callers that must tell the
// difference pass ok. The timeout counts from after the start, which has its own five seconds.
QByteArray RunTool(const QString& program, const QStringList& arguments, int timeoutMs, bool* ok)
{
    QProcess tool;
    tool.start(program, arguments);
    bool fine = tool.waitForStarted(5000);
    QElapsedTimer clock;
    clock.start();
    while (fine && tool.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(1000);
        fine = false;
    }
    fine = fine && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (ok)
        *ok = fine;
    return fine ? tool.readAllStandardOutput() : QByteArray();
}

// xdotool takes the name as a regular expression. Escaping and anchoring it make "Alarm" match
// only that title and not "Missed alarms" or "Alarm 2". A failed search also gives an empty list.
QStringList VisibleWindowsNamed(const QString& name)
{
    const QByteArray out = RunTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')});
    QStringList ids;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids.append(QString::fromLatin1(line.trimmed()));
    return ids;
}

// One timer covers both waits, for the box to appear and for it to go, so the whole call is
// bounded by about timeoutMs plus the time the tools take.
bool AnswerMessageBox(const QString& name, int timeoutMs)
{
    QElapsedTimer since;
    since.start();
    QStringList boxes;
    while ((boxes = VisibleWindowsNamed(name)).isEmpty()) {
        if (since.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), boxes.constFirst(),
             QStringLiteral("key"), QStringLiteral("Return")});
    // The key press is not checked by its exit code: the box vanishing is the proof that it
    // worked.
    while (!VisibleWindowsNamed(name).isEmpty()) {
        if (since.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Inode, time and content together show whether a file was left alone, rewritten in place or
// replaced by another with the same bytes. A path that cannot be examined gives a default stamp.
FileStamp StampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.inode = st.st_ino;
    // Widened before multiplying, so the nanosecond count is worked out in 64 bits.
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        stamp.bytes = f.readAll();
    return stamp;
}

// Problems are gathered in dirValid rather than reported, so a test must check it before starting.
HorvikRun::HorvikRun(const QStringList& leaveOut, const QString& into)
{
    programDir = into.isEmpty() ? temp.path() : into;
    dirValid = into.isEmpty() ? temp.isValid() : QFileInfo(into).isDir();
    const QDir built(BuiltProgramDir());
    for (const QString& name : built.entryList(QDir::Files)) {
        if (leaveOut.contains(name))
            continue;
        // QFile::copy does not overwrite, so a folder passed in that already holds one of these
        // names makes the run invalid. After the first failure no more files are copied.
        dirValid = dirValid && QFile::copy(built.filePath(name), file(name));
    }
    dirValid = dirValid && QFileInfo(file(QStringLiteral("horvik"))).isExecutable();
    process.setProgram(file(QStringLiteral("horvik")));
    // Deliberately not the program's folder, so files are found only if the program looks beside
    // itself and not in the current directory.
    process.setWorkingDirectory(QDir::tempPath());
    process.setStandardOutputFile(QProcess::nullDevice());
}

HorvikRun::~HorvikRun()
{
    kill();
}

// The model is linked, not copied. Its last path component names the link, so modelDir must not
// end in a slash.
bool HorvikRun::lendSpeechModel(const QString& modelDir) const
{
    const QString models = dataHome() + QStringLiteral("/horvik/models");
    return !modelDir.isEmpty() && QDir().mkpath(models) &&
           QFile::link(modelDir, models + QLatin1Char('/') + QFileInfo(modelDir).fileName());
}

QString HorvikRun::file(const QString& name) const
{
    return programDir + QLatin1Char('/') + name;
}

bool HorvikRun::writeFile(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray HorvikRun::readFile(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool HorvikRun::exists(const QString& name) const
{
    return QFileInfo::exists(file(name));
}

bool HorvikRun::start(const QDateTime& now, const QStringList& extraEnvironment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform set for the tests themselves, such as offscreen, would leave xdotool no window to
    // find.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // An invalid time means the real clock.
    if (now.isValid()) {
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kFakeTimeLibrary));
        // The "@" makes the clock start at this time and run on, instead of standing still.
        env.insert(QStringLiteral("FAKETIME"),
                   QLatin1Char('@') + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // Timers and audio keep real time; only the wall clock moves.
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // Keeps processes the program starts on the same running clock, rather than beginning
        // again at the start time.
        env.insert(QStringLiteral("FAKETIME_DONT_RESET"), QStringLiteral("1"));
    }
    // Never the user's own folders: a run's state and autostart entry stay with the run.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), userDirs.filePath(QStringLiteral("config")));
    // Applied last, so a test can override anything set above. Only the first "=" splits: "A=b=c"
    // sets A to "b=c". Entries without a name are skipped.
    for (const QString& pair : extraEnvironment) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(pair.left(eq), pair.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.start();
    return process.waitForStarted(5000);
}

// Gives up early when the program ends, as no window can come any more.
bool HorvikRun::waitForWindow(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && running()) {
        const QByteArray ids = RunTool(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid())});
        // The main window is the one with the clock's caption.
        for (const QByteArray& id : ids.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            const QByteArray name =
                RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())})
                    .trimmed();
            if (name != "Quorvanta Horvik")
                continue;
            window = QString::fromLatin1(id.trimmed());
            // Read once; a window that moves later would be clicked in the wrong place.
            position = WindowPosition(window);
            QTest::qWait(300); // the first paint and the load step's sound have begun
            return position.x() >= 0 && position.y() >= 0;
        }
        QTest::qWait(100);
    }
    return false;
}

QPoint WindowPosition(const QString& id)
{
    const QByteArray geometry =
        RunTool(QStringLiteral("xdotool"),
                {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    // The -1 values remain when the tool fails or a line is absent, and waitForWindow takes them
    // as failure.
    int x = -1, y = -1;
    for (const QByteArray& line : geometry.split('\n')) {
        if (line.startsWith("X="))
            x = line.mid(2).toInt();
        if (line.startsWith("Y="))
            y = line.mid(2).toInt();
    }
    return QPoint(x, y);
}

bool HorvikRun::startShown(const QDateTime& now, const QStringList& extraEnvironment)
{
    if (!start(now, extraEnvironment)) {
        qWarning("horvik did not start: %s", errorOutput().constData());
        return false;
    }
    if (!waitForWindow()) {
        qWarning("horvik showed no window: %s", errorOutput().constData());
        return false;
    }
    return true;
}

bool HorvikRun::closeCleanly()
{
    if (!clickClose()) {
        qWarning("the click on the \"X\" button failed");
        return false;
    }
    if (!waitForCleanExit()) {
        qWarning("horvik did not end cleanly: %s", errorOutput().constData());
        return false;
    }
    return true;
}

// A failing QVERIFY returns from this function only; the caller goes on unless it checks.
void RequireEndToEndEnvironment()
{
    QVERIFY(qEnvironmentVariableIsSet("HORVIK_TEST_PULSE_DIR"));
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server (xvfb-run)");
    // Set here and passed on through the copied environment, so the test and the program read the
    // faked time in the same zone.
    qputenv("TZ", "UTC");
    tzset();
}

bool HorvikRun::click(const QPoint& inWindow, int repeat) const
{
    const QPoint at = position + inWindow;
    bool ok = false;
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"),
             QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")},
            10000, &ok);
    // Gives the program time to act on the click before the test looks at the result.
    QTest::qWait(150);
    return ok;
}

bool HorvikRun::running() const
{
    return process.state() == QProcess::Running;
}

qint64 HorvikRun::pid() const
{
    return process.processId();
}

// A crash, a non-zero exit code and a timeout all count as not clean.
bool HorvikRun::waitForCleanExit(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (running() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    if (running())
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray HorvikRun::errorOutput()
{
    // Reading drains the pipe, so the text is collected to let later calls return all of it.
    stderrSoFar += process.readAllStandardError();
    return stderrSoFar;
}

void HorvikRun::kill()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits for the process to be gone, so its folder is no longer in use when it is removed.
        process.waitForFinished(3000);
    }
}
