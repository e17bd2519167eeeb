/*
 * Keeps log-in start as one desktop entry on disk, with no other record of the choice: turning it
 * on writes the whole file anew, turning it off deletes it. AutostartEntryPath finds the place
 * from the environment, and its result is what StartsAtLogin and SetStartAtLogin expect; both
 * return false for an empty path.
 */
#include "autostart.h"

#include "atomicfile.h"
#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QString AutostartEntryPath(const QString& xdgConfigHome, const QString& home)
{
    const QString base = XdgBaseDirectory(xdgConfigHome, home, QStringLiteral(".config"));
    if (base.isEmpty())
        return {};
    return ProgramPath(base, QStringLiteral("autostart/horvik.desktop"));
}

QString AutostartEntryPath()
{
    return AutostartEntryPath(qEnvironmentVariable("XDG_CONFIG_HOME"),
                              qEnvironmentVariable("HOME"));
}

QByteArray AutostartEntry(const QString& program)
{
    // Quoted as desktop entries ask: \ " ` $ take a backslash inside the quotes, then
    // every backslash is doubled as in any string value, and % is written %%.
    QString exec = program;
    // The replacement is the three characters \\1: the first backslash is literal and \1 puts back
    // the matched character. This must come before the doubling below, so that a$b becomes a\$b
    // and then a\\$b.
    exec.replace(QRegularExpression(QStringLiteral("([\\\\\"`$])")), QStringLiteral("\\\\1"));
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Horvik\n"
                          "Comment=A desk clock that speaks the time, listens for spoken "
                          "commands and keeps alarms\n"
                          "Exec=\"%1\"\n"
                          "Icon=horvik\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec)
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
    // Multiline mode lets ^ and $ match at each line, so Hidden=true counts wherever it stands,
    // but X-Hidden=true does not.
    static const QRegularExpression hidden(QStringLiteral("^Hidden\\s*=\\s*true\\s*$"),
                                           QRegularExpression::MultilineOption);
    return !hidden.match(QString::fromUtf8(text)).hasMatch();
}

bool SetStartAtLogin(const QString& entryPath, bool on, const QString& program)
{
    if (entryPath.isEmpty())
        return false;
    // An entry that is already gone counts as success, so switching off twice is no error.
    if (!on)
        return !QFileInfo::exists(entryPath) || QFile::remove(entryPath);
    if (!QDir().mkpath(QFileInfo(entryPath).path()))
        return false;
    return WriteFileAtomically(entryPath, AutostartEntry(program));
}
