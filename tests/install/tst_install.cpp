// Installs the build with `cmake --install` into scratch prefixes and starts the installed
// Horvik through bin/horvik on a real X server, as a user who picked it from the menu.
#include "artwork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// WaitForWindows gets this title between ^ and $ as a regular expression, so it must stay free of
// characters with a meaning there. The anchors also keep it apart from the message box, whose
// title is just "Horvik".
const QString kTitle = QStringLiteral("Quorvanta Horvik");
// What a first run creates. The tests require these files to be absent before that run and present
// after it, and leave them out when they compare the installed directory with the build tree.
const QStringList kStateFiles = {QStringLiteral("alarms"), QStringLiteral("horvik.ini")};

struct Result
{
    // Stays false when the program could not be started, so a caller that checks ok needs no
    // separate case for that.
    bool ok = false;
    QString out;
    QString err;
};

// Runs a program to its end; ok when it exited normally with status 0.
Result Run(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Result r;
    // A program that cannot be started gives a Result with ok false and both texts empty.
    if (!p.waitForStarted(5000))
        return r;
    // A program still running after 60 seconds is killed. It then counts as crashed, which makes
    // ok false below, but what it printed until then is still returned for the failure message.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    // The exit code means something only after a normal exit, so both are tested.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// With a destdir the files land under destdir + prefix, while the installed texts still name the
// prefix alone: stage /tmp/s and prefix /usr give files in /tmp/s/usr.
Result Install(const QString& prefix, const QString& destdir = {})
{
    // DESTDIR is set or removed explicitly. One inherited from the caller's environment would
    // otherwise divert a plain install away from the prefix in which the tests look.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (destdir.isEmpty())
        env.remove(QStringLiteral("DESTDIR"));
    else
        env.insert(QStringLiteral("DESTDIR"), destdir);
    return Run(QStringLiteral(HORVIK_CMAKE_COMMAND),
               {QStringLiteral("--install"), QStringLiteral(HORVIK_BUILD_DIR),
                QStringLiteral("--prefix"), prefix},
               env);
}

Result Xdotool(const QStringList& arguments)
{
    return Run(QStringLiteral("xdotool"), arguments);
}

// The shown windows whose title matches the pattern, or none within the time-out.
QStringList WaitForWindows(const QString& titlePattern, int timeoutMs = 20000)
{
    // The search runs at least once, whatever the time-out, and again about every 100 ms. What
    // counts is the printed list of window ids, one to a line, not the exit status of xdotool.
    QElapsedTimer since;
    since.start();
    do {
        const Result r = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), titlePattern});
        const QStringList ids = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            return ids;
        QTest::qWait(100);
    } while (since.elapsed() < timeoutMs);
    return {};
}

// Whether no shown window matches the pattern any more, within the time-out.
bool WaitForNoWindow(const QString& titlePattern, int timeoutMs = 10000)
{
    // The counterpart of WaitForWindows: it polls in the same way until the search prints nothing,
    // and gives false if a match is still there when the time is up.
    QElapsedTimer since;
    since.start();
    do {
        const Result r = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), titlePattern});
        if (r.out.trimmed().isEmpty())
            return true;
        QTest::qWait(100);
    } while (since.elapsed() < timeoutMs);
    return false;
}

// x and y are relative to the window's top left corner. Move and click go in one xdotool call, and
// --sync holds the click back until the pointer has moved. With clicks = 2 the presses are 80 ms
// apart, which makes a double click; the last argument, 1, is the left button.
bool ClickAt(const QString& window, int x, int y, int clicks = 1)
{
    return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                    QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")})
        .ok;
}

// Key=value lines of one group of a desktop entry, by default [Desktop Entry].
QHash<QString, QString> ReadDesktopEntry(const QString& path,
                                         const QString& group = QStringLiteral("Desktop Entry"))
{
    // A file that cannot be opened gives an empty table. Looking up a key then yields an empty
    // string, and the caller's comparison fails on that.
    QHash<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    // Each line that begins with [ switches this on or off, so a key such as Name or Exec, which
    // occurs in several groups, is taken from the wanted group alone.
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // The line is split at its first = and the rest is kept whole: "Exec=a=b" gives the key
        // "Exec" and the value "a=b". Values stay as written in the file, with quotes and escapes,
        // and a repeated key keeps its last value.
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        else if (inGroup && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

QStringList Files(const QString& dir)
{
    // Hidden files are listed too, so a stray dot file shows up as a difference. Subdirectories
    // are not listed.
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    // A fixed order lets callers compare two listings directly with QCOMPARE.
    files.sort();
    return files;
}

// The installed Horvik started through bin/horvik, as the menu entry starts it.
class Started
{
public:
    // An empty dataHome leaves the environment as inherited. readOnlyProgramDir picks one of two
    // ways to make the directory unwritable, depending on whether the test runs as root.
    explicit Started(const QString& prefix, bool readOnlyProgramDir = false,
                     const QString& dataHome = {})
    {
        if (!dataHome.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
            process.setProcessEnvironment(env);
        }
        const QString bin = prefix + QStringLiteral("/bin/horvik");
        const QString programDir = prefix + QStringLiteral("/lib/horvik");
        // Horvik's output goes straight to the test's own, where it can be read beside a failure.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!readOnlyProgramDir) {
            process.start(bin, {});
        } else if (geteuid() != 0) {
            // Taking the write permission from the directory keeps files from being created,
            // renamed or removed in it; the modes of the files inside are not changed. The test
            // that asks for this must give the permission back before its scratch directory can be
            // deleted.
            QFile::setPermissions(programDir, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther);
            process.start(bin, {});
        } else {
            // Root writes through any permission bits: a private read-only bind mount
            // is what a system directory is to a user. The shell execs Horvik, so the
            // process keeps its id.
            process.start(QStringLiteral("unshare"),
                          {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount --bind -o ro \"$1\" \"$1\" && exec \"$2\""),
                           QStringLiteral("sh"), programDir, bin});
        }
        // The result is not passed on: callers check that process.state() is Running, then wait
        // for the window, which is what shows that Horvik itself came up.
        process.waitForStarted(5000);
    }
    ~Started()
    {
        // A failed QVERIFY or QCOMPARE returns from the test at once, with Horvik still running.
        // Killing it here keeps its window from being found by the next test's search.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Public because the tests read its state, process id and exit status directly.
    QProcess process;
};

} // namespace

// The tests share one installation and run in the order of declaration. That order matters:
// installedProgramStartsAndCloses leaves state files in the shared prefix, so the comparison of
// whole directory listings has to come before it.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    // A directory inside scratch, set in initTestCase. Tests that need another layout or change
    // permissions install into directories of their own.
    QString prefix;

private slots:
    // Qt Test runs this first, and a failure here keeps the other tests from running, since they
    // all rely on the Qt platform and the installation checked here.
    void initTestCase()
    {
        // xdotool finds and clicks windows through the X server, so another Qt platform, such as
        // offscreen, would leave it nothing to work on.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(scratch.isValid());
        prefix = scratch.filePath(QStringLiteral("prefix"));
        const Result r = Install(prefix);
        QVERIFY2(r.ok, qPrintable(r.out + r.err));
    }

    void programDirectoryHoldsTheBuiltProgram()
    {
        // Everything the build lays out beside the binary, less any state files a run
        // of the build tree's Horvik may have left there (the recognizer keeps its
        // options in recognition.ini).
        QStringList expected;
        // The pattern drops recordings such as rec1.wav from the build tree's list but keeps
        // chimes.wav, which is part of the program.
        for (const QString& f : Files(QStringLiteral(HORVIK_BUILT_PROGRAM_DIR)))
            if (!kStateFiles.contains(f) && f != QStringLiteral("recognition.ini") &&
                f != QStringLiteral("alarms.lock") &&
                !QRegularExpression(QStringLiteral("^rec.*\\.wav$")).match(f).hasMatch())
                expected << f;
        const QString installed = prefix + QStringLiteral("/lib/horvik");
        // Equal lists rule out both a file left out of the install and one added to it.
        QCOMPARE(Files(installed), expected);
        // Guards the comparison above: a build directory that lacks one of these would otherwise
        // match an install that lacks it too.
        for (const QString& f :
             {QStringLiteral("horvik"), QStringLiteral("start.grm"), QStringLiteral("miss.grm"),
              QStringLiteral("chimes.wav"), QStringLiteral("Horvik.hlp")})
            QVERIFY2(expected.contains(f), qPrintable(f));
        QVERIFY(QFileInfo(installed + QStringLiteral("/horvik")).isExecutable());
        // Compares sizes, not contents.
        for (const QString& f : expected)
            QCOMPARE(QFileInfo(installed + QLatin1Char('/') + f).size(),
                     QFileInfo(QStringLiteral(HORVIK_BUILT_PROGRAM_DIR "/") + f).size());
    }

    void binLinksToTheProgramDirectory()
    {
        const QFileInfo link(prefix + QStringLiteral("/bin/horvik"));
        QVERIFY(link.isSymLink());
        // symLinkTarget() gives an absolute path even for a relative link, so this shows where the
        // link leads but not how it is written. The readlink below settles that.
        QCOMPARE(link.symLinkTarget(), prefix + QStringLiteral("/lib/horvik/horvik"));
        // Relative, so the prefix can be staged or moved.
        char target[4096] = {};
        // readlink adds no terminating zero, hence the zeroed buffer with one byte held back. On
        // failure n is -1, the text is read up to the first zero and comes out empty, and the
        // comparison fails.
        const ssize_t n =
            readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1);
        QCOMPARE(QString::fromLocal8Bit(target, int(n)), QStringLiteral("../lib/horvik/horvik"));
    }

    void desktopEntry()
    {
        const QString path = prefix + QStringLiteral("/share/applications/horvik.desktop");
        const QHash<QString, QString> keys = ReadDesktopEntry(path);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Horvik"));
        QVERIFY(!keys.value(QStringLiteral("Comment")).isEmpty());
        // The value is compared as it stands in the file, including the double quotes around the
        // path.
        QCOMPARE(keys.value(QStringLiteral("Exec")),
                 QLatin1Char('"') + prefix + QStringLiteral("/bin/horvik\""));
        QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("horvik"));
        QCOMPARE(keys.value(QStringLiteral("Categories")), QStringLiteral("Utility;Clock;"));
        // A menu action speaks the time through the running clock.
        QCOMPARE(keys.value(QStringLiteral("Actions")), QStringLiteral("TellTime;"));
        const QHash<QString, QString> action =
            ReadDesktopEntry(path, QStringLiteral("Desktop Action TellTime"));
        QCOMPARE(action.value(QStringLiteral("Name")), QStringLiteral("Tell the time"));
        QCOMPARE(action.value(QStringLiteral("Exec")),
                 QLatin1Char('"') + prefix + QStringLiteral("/bin/horvik\" --tell-time"));
        const QString validator =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A missing validator fails the test instead of skipping it.
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing: run scripts/setup");
        // The validator may print warnings and still exit with 0, so its output has to be empty as
        // well.
        const Result r = Run(validator, {path});
        QVERIFY2(r.ok && r.out.trimmed().isEmpty(), qPrintable(r.out + r.err));
    }

    void iconIsTheWindowIcon()
    {
        const QIcon icon = PaintClockIcon();
        // Without any size the loop below would check nothing and the test would pass.
        QVERIFY(!icon.availableSizes().isEmpty());
        for (const QSize& size : icon.availableSizes()) {
            // The size picks the directory: 48 by 48 would be looked up in hicolor/48x48/apps.
            const QString path =
                prefix + QStringLiteral("/share/icons/hicolor/%1x%2/apps/horvik.png")
                             .arg(size.width())
                             .arg(size.height());
            QImage installed(path);
            QVERIFY2(!installed.isNull(), qPrintable(path));
            QCOMPARE(installed.size(), size);
            QVERIFY(installed.hasAlphaChannel());
            // Transparent around the clock, opaque on its face.
            QCOMPARE(qAlpha(installed.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(installed.pixel(size.width() / 2, size.height() / 2)), 255);
            // Both images are brought to one format first, because QImage treats images of
            // different formats as unequal even when they look the same.
            const QImage painted = icon.pixmap(size).toImage();
            QCOMPARE(installed.convertToFormat(QImage::Format_ARGB32),
                     painted.convertToFormat(QImage::Format_ARGB32));
        }
    }

    void stagedInstall_data()
    {
        QTest::addColumn<QString>("finalPrefix");
        // The expected Exec value as raw file text. In the second row the four backslashes of the
        // C++ literal are two in the file: one level for the quoted argument, one for the entry's
        // own string escaping. The percent sign is doubled because a single one begins a field
        // code.
        QTest::addColumn<QString>("exec");
        QTest::newRow("system") << QStringLiteral("/usr") << QStringLiteral("\"/usr/bin/horvik\"");
        // A desktop entry quotes the path and escapes $ and %, so none of it is expanded.
        QTest::newRow("blanks, dollar, percent")
            << QStringLiteral("/opt/my $HOME 100%")
            << QStringLiteral("\"/opt/my \\\\$HOME 100%%/bin/horvik\"");
    }

    void stagedInstall()
    {
        QFETCH(QString, finalPrefix);
        QFETCH(QString, exec);
        QTemporaryDir stage;
        const Result r = Install(finalPrefix, stage.path());
        QVERIFY2(r.ok, qPrintable(r.out + r.err));
        // finalPrefix begins with a slash, so plain joining gives the staged path.
        const QString root = stage.path() + finalPrefix;
        const QFileInfo link(root + QStringLiteral("/bin/horvik"));
        QVERIFY(link.isSymLink());
        // This also shows that the link is relative: an absolute one would lead to finalPrefix
        // itself, outside the stage.
        QCOMPARE(link.symLinkTarget(), root + QStringLiteral("/lib/horvik/horvik"));
        QVERIFY(QFileInfo(link.symLinkTarget()).isExecutable());
        // The entry has to name the place where the program will finally live, with no trace of
        // the stage.
        QCOMPARE(ReadDesktopEntry(root + QStringLiteral("/share/applications/horvik.desktop"))
                     .value(QStringLiteral("Exec")),
                 exec);
        const Result valid = Run(QStringLiteral("desktop-file-validate"),
                                 {root + QStringLiteral("/share/applications/horvik.desktop")});
        QVERIFY2(valid.ok && valid.out.trimmed().isEmpty(), qPrintable(valid.out + valid.err));
        // Nothing lands outside the stage.
        if (finalPrefix != QStringLiteral("/usr"))
            QVERIFY(!QFileInfo::exists(finalPrefix));
    }

    void installedProgramStartsAndCloses()
    {
        const QString programDir = prefix + QStringLiteral("/lib/horvik");
        // Makes the later check meaningful: state files found after the start were made by this
        // run.
        for (const QString& f : kStateFiles)
            QVERIFY(!QFileInfo::exists(programDir + QLatin1Char('/') + f));

        Started horvik(prefix);
        QCOMPARE(horvik.process.state(), QProcess::Running);
        const QStringList windows = WaitForWindows(QLatin1Char('^') + kTitle + QLatin1Char('$'));
        QCOMPARE(windows.size(), 1);
        // Ties the window to the process started here, so that a Horvik already open on the same
        // display is not tested by mistake.
        QCOMPARE(Xdotool({QStringLiteral("getwindowpid"), windows[0]}).out.trimmed(),
                 QString::number(horvik.process.processId()));

        // The installed program keeps its state in its own directory.
        for (const QString& f : kStateFiles)
            QVERIFY2(QFileInfo::exists(programDir + QLatin1Char('/') + f), qPrintable(f));

        // Closed with its "X" button.
        QVERIFY(ClickAt(windows[0], 156, 10));
        QVERIFY(horvik.process.waitForFinished(10000));
        QCOMPARE(horvik.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(horvik.process.exitCode(), 0);
        // The state has to outlast the program, not just exist while it runs.
        for (const QString& f : kStateFiles)
            QVERIFY(QFileInfo::exists(programDir + QLatin1Char('/') + f));
    }

    void readOnlyProgramDirectory()
    {
        // A system-wide install that the user cannot write: Horvik keeps the user's state
        // in $XDG_DATA_HOME/horvik instead, and the program directory stays as installed.
        QTemporaryDir dir;
        const QString roPrefix = dir.filePath(QStringLiteral("system"));
        const QString dataHome = dir.filePath(QStringLiteral("data"));
        const QString state = dataHome + QStringLiteral("/horvik");
        const Result r = Install(roPrefix);
        QVERIFY2(r.ok, qPrintable(r.out + r.err));
        const QString programDir = roPrefix + QStringLiteral("/lib/horvik");
        // Taken before the start and compared again after the start, after saving the options and
        // after closing, the points at which Horvik might write.
        const QStringList before = Files(programDir);
        // Root needs a private mount namespace for the read-only bind (see Started);
        // some containers and chroots allow none.
        if (geteuid() == 0 &&
            QProcess::execute(QStringLiteral("unshare"),
                              {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
            QSKIP("no private mount namespace here, so no read-only program directory for root");

        // Declared after dir, so it is destroyed first: on an early return Horvik is killed before
        // the directory it runs from is removed.
        Started horvik(roPrefix, true, dataHome);
        QCOMPARE(horvik.process.state(), QProcess::Running);
        const QStringList windows = WaitForWindows(QLatin1Char('^') + kTitle + QLatin1Char('$'));
        QCOMPARE(windows.size(), 1);
        QCOMPARE(Files(programDir), before);
        // Made on first use, with the same files a program directory would hold.
        for (const QString& f : kStateFiles)
            QVERIFY2(QFileInfo::exists(state + QLatin1Char('/') + f), qPrintable(f));
        // Other users may neither read nor write the state directory. Group permissions are not
        // looked at.
        QCOMPARE(QFileInfo(state).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        // The options dialog opens on a double click on the time; Save and Close writes
        // horvik.ini there and says when the change takes effect.
        QVERIFY(ClickAt(windows[0], 146, 73, 2));
        const QStringList options = WaitForWindows(QStringLiteral("^Options$"));
        QCOMPARE(options.size(), 1);
        QVERIFY(ClickAt(options[0], 100, 196));
        // The anchored pattern matches the message box alone; the main window's title has another
        // word before "Horvik".
        const QStringList box = WaitForWindows(QStringLiteral("^Horvik$"));
        QCOMPARE(box.size(), 1);
        // The key press below goes to whichever window has the focus, so the box is given it
        // first.
        QVERIFY(Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box[0]}).ok);
        QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("Return")}).ok);
        // The box has to go before the options dialog does, and both before the file is read, so
        // that the save is complete by then.
        QVERIFY(WaitForNoWindow(QStringLiteral("^Horvik$")));
        QVERIFY(WaitForNoWindow(QStringLiteral("^Options$")));
        QFile ini(state + QStringLiteral("/horvik.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\"clock\""));
        QCOMPARE(Files(programDir), before);

        QVERIFY(ClickAt(windows[0], 156, 10));
        QVERIFY(horvik.process.waitForFinished(10000));
        QCOMPARE(horvik.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(horvik.process.exitCode(), 0);
        // Checked once more after the exit, since closing could write files too.
        QCOMPARE(Files(programDir), before);
        // Let the scratch directory be removed after a permission-bits run.
        QFile::setPermissions(programDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Creates the GUI application that platformName(), the icon's pixmaps and the event handling in
// qWait() need.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
