#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// One run of the built horvik, unchanged, as a user meets it: a fresh program directory
// (a copy of the build's program directory), the clock moved by libfaketime, the private
// audio server, and a real X server. Clicks go through xdotool.
class HorvikRun
{
public:
    // Copies every file of the build's program directory except those named in `leaveOut`
    // into a fresh temporary directory, or into `into` when it is given.
    explicit HorvikRun(const QStringList& leaveOut = {}, const QString& into = {});
    ~HorvikRun();
    HorvikRun(const HorvikRun&) = delete;
    HorvikRun& operator=(const HorvikRun&) = delete;

    bool isValid() const { return dirValid; }
    QString dir() const { return programDir; }
    QString file(const QString& name) const;
    bool writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;
    bool exists(const QString& name) const;
    // The run's own XDG_DATA_HOME: where the program keeps its state when it cannot write
    // its program directory. Each run has its own, so no run meets another's store or lock.
    QString dataHome() const { return userDirs.filePath(QStringLiteral("data")); }
    // Lends the run the speech model installed for the user (a link in the run's own data
    // folder), so the program listens with the neural engine; false when there is none.
    bool lendSpeechModel(const QString& modelDir) const;

    // Starts horvik with the wall clock set to `now` (local time; TZ is passed on), the
    // clock then running on at real speed. An invalid `now` leaves the real clock.
    bool start(const QDateTime& now = {}, const QStringList& extraEnvironment = {});
    // Waits until the program's window is mapped on the X server; its position follows.
    bool waitForWindow(int timeoutMs = 20000);
    // start() and then waitForWindow(), as most runs begin. On failure the test's log
    // shows which failed and what the program wrote to its error output.
    bool startShown(const QDateTime& now = {}, const QStringList& extraEnvironment = {});
    QPoint windowPosition() const { return position; }
    QString windowId() const { return window; }

    // A click of the left mouse button at a point of the main window (window pixels).
    bool click(const QPoint& inWindow, int repeat = 1) const;
    // The main window's "X" button.
    bool clickClose() const { return click(QPoint(156, 10)); }

    bool running() const;
    qint64 pid() const;
    // Waits for the process to end; true when it ended by itself with exit code 0.
    bool waitForCleanExit(int timeoutMs = 10000);
    // clickClose() and then waitForCleanExit(), as most runs end; logged likewise.
    bool closeCleanly();
    int exitCode() const { return process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process.exitStatus(); }
    QByteArray errorOutput();
    void kill();

private:
    QTemporaryDir temp;
    QTemporaryDir userDirs; // XDG_DATA_HOME and XDG_CONFIG_HOME of the run
    QString programDir;
    bool dirValid = false;
    QProcess process;
    QByteArray stderrSoFar;
    QString window;
    QPoint position;
};

// For each end-to-end test's initTestCase: the private audio server and an X server are
// there, and the test's local time, which the program is given, is UTC.
void RequireEndToEndEnvironment();

// Runs an X client tool to its end while the test's event loop goes on; its standard
// output, or nothing when it failed.
QByteArray RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
                   bool* ok = nullptr);

// Every window of the X server that shows `name` as its title, mapped ones only.
QStringList VisibleWindowsNamed(const QString& name);

// Waits for one shown window titled `name` (a message box), answers it with Return and
// waits for it to go; false when none came, or it did not go, within the time-out.
bool AnswerMessageBox(const QString& name, int timeoutMs = 10000);

// Where an X window's corner is on the screen; (-1, -1) when it cannot be told.
QPoint WindowPosition(const QString& id);

// Identity of a file on disk: its bytes, inode and modification time. Two equal stamps
// mean the file was neither rewritten nor replaced.
struct FileStamp
{
    bool exists = false;
    QByteArray bytes;
    quint64 inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& path);
