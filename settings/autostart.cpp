/*
 * Reads, writes and removes the desktop file that starts the program at login; the file on disk is
 * the only state, read afresh at each call. Switching on runs AutostartCommand, then
 * AutostartEntry, then an atomic write; switching off removes the file once EntryStartsProgram has
 * recognised the program in it. The quoting in AutostartEntry and the unquoting in
 * EntryStartsProgram and ExecProgram mirror each other, so a change to one needs the matching
 * change in the other.
 */
#include "autostart.h"

#include "atomicfile.h"
#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

QString AutostartEntryPath(const QString& xdgConfigHome, const QString& home)
{
    const QString base = XdgBaseDirectory(xdgConfigHome, home, QStringLiteral(".config"));
    // An empty path is what StartsAtLogin and SetStartAtLogin test for when there is no base
    // directory.
    if (base.isEmpty())
        return {};
    return ProgramPath(base, QStringLiteral("autostart/horvik.desktop"));
}

QString AutostartEntryPath()
{
    return AutostartEntryPath(qEnvironmentVariable("XDG_CONFIG_HOME"),
                              qEnvironmentVariable("HOME"));
}

namespace {

const QString kCommand = QStringLiteral("horvik");

QStringList ProcessSearchPath()
{
    // An empty PATH element conventionally means the current directory; it is dropped here, so
    // /usr/bin::/bin gives two folders.
    return qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool SameFile(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath() resolves symlinks and is empty for a missing file; without the empty
    // test two missing files would count as the same.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The first word of an Exec value, its quoting undone as AutostartEntry writes it.
QString ExecProgram(const QString& value)
{
    QString word;
    if (!value.startsWith(QLatin1Char('"')))
        return value.section(QLatin1Char(' '), 0, 0);
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"'))
            return word;
        // An escaped character is taken as it is, so \" does not end the word: "a\"b" yields a"b.
        if (c == QLatin1Char('\\') && i + 1 < value.size())
            word += value[++i];
        else
            word += c;
    }
    return {}; // a quote that never closes starts nothing
}

} // namespace

QString AutostartCommand(const QString& program, const QStringList& searchPath)
{
    // Given an empty list, findExecutable() searches this process's own PATH.
    const QString found = QStandardPaths::findExecutable(kCommand, searchPath);
    return !found.isEmpty() && SameFile(found, program) ? kCommand : program;
}

bool EntryStartsProgram(const QString& entryPath, const QString& program,
                        const QStringList& searchPath)
{
    QFile f(entryPath);
    // isFile() comes first because opening a pipe could wait for a writer.
    if (!QFileInfo(entryPath).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression exec(QStringLiteral("^Exec\\s*=\\s*(.*)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = exec.match(QString::fromUtf8(f.read(64 * 1024)));
    if (!m.hasMatch())
        return false;
    // The string value's own escapes first (\\ for a backslash), then the quoting.
    QString value = m.captured(1).trimmed();
    // A path a\b is stored as "a\\\\b"; this step makes it "a\\b", and ExecProgram then a\b.
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    value.replace(QStringLiteral("%%"), QStringLiteral("%"));
    const QString started = ExecProgram(value);
    if (started == kCommand)
        return true;
    if (started.isEmpty())
        return false;
    return started == program || SameFile(started, program) ||
           (!started.contains(QLatin1Char('/')) &&
            SameFile(QStandardPaths::findExecutable(started, searchPath), program));
}

QByteArray AutostartEntry(const QString& command)
{
    // Quoted as desktop entries ask: \ " ` $ take a backslash inside the quotes, then
    // every backslash is doubled as in any string value, and % is written %%.
    QString exec = command;
    if (command != kCommand) {
        exec.replace(QRegularExpression(QStringLiteral("([\\\\\"`$])")), QStringLiteral("\\\\1"));
        // Must follow the quoting so that the backslashes it added are doubled too: a"b becomes
        // a\"b, then a\\"b.
        exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
        exec = QLatin1Char('"') + exec + QLatin1Char('"');
    }
    QString tryExec = command;
    tryExec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // arg() with both strings fills the places in one pass, so a %2 inside the path is not taken
    // for a place.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Horvik\n"
                          "Comment=A desk clock that speaks the time, listens for spoken "
                          "commands and keeps alarms\n"
                          "TryExec=%1\n"
                          "Exec=%2\n"
                          "Icon=horvik\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(tryExec, exec)
        .toUtf8();
}

bool StartsAtLogin(const QString& entryPath)
{
    if (entryPath.isEmpty() || !QFileInfo(entryPath).isFile())
        return false;
    QFile f(entryPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = f.read(64 * 1024);
    static const QRegularExpression hidden(QStringLiteral("^Hidden\\s*=\\s*true\\s*$"),
                                           QRegularExpression::MultilineOption);
    // Exec is not looked at: a readable file without such a line in its first 64 KiB counts as on.
    return !hidden.match(QString::fromUtf8(text)).hasMatch();
}

bool SetStartAtLogin(const QString& entryPath, bool on, const QString& program)
{
    return SetStartAtLogin(entryPath, on, program, ProcessSearchPath());
}

bool SetStartAtLogin(const QString& entryPath, bool on, const QString& program,
                     const QStringList& searchPath)
{
    if (entryPath.isEmpty())
        return false;
    // Switching off succeeds when there is no entry to remove.
    if (!on) {
        if (!QFileInfo::exists(entryPath))
            return true;
        return EntryStartsProgram(entryPath, program, searchPath) && QFile::remove(entryPath);
    }
    if (!QDir().mkpath(QFileInfo(entryPath).path()))
        return false;
    // The new text has no Hidden line, so writing it also switches a hidden entry back on.
    return WriteFileAtomically(entryPath, AutostartEntry(AutostartCommand(program, searchPath)));
}
