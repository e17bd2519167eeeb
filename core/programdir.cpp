/*
 * Chooses the folder that holds the program's state, and builds, checks and displays paths.
 * StateDirectory hands the executable's folder and two environment variables to
 * ChooseStateDirectory, which tries the program folder first and then a per-user one built by
 * XdgBaseDirectory. Nothing is cached, so each call looks at the file system again and may create
 * the per-user folder. An empty result means no folder: joining a name to it with ProgramPath
 * would give a path at the root.
 */
#include "programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

QString ProgramDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString ChooseStateDirectory(const QString& programDir, const QString& xdgDataHome,
                             const QString& home)
{
    // access() rather than the permission bits: a read-only mount refuses even root.
    if (StorablePath(programDir) &&
        ::access(QFile::encodeName(programDir).constData(), W_OK | X_OK) == 0)
        return programDir;
    const QString base = XdgBaseDirectory(xdgDataHome, home, QStringLiteral(".local/share"));
    if (base.isEmpty() || !StorablePath(base))
        return {};
    const QString state = ProgramPath(base, QStringLiteral("horvik"));
    // Private: voice messages are the user's own recordings. A folder found open to others
    // (made by hand, or by a tool with a loose umask) is closed as Horvik would make it.
    if (!QFileInfo(state).isDir() && !QDir().mkpath(state))
        return {};
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(state);
    // Also closes a folder that mkpath has just made: under umask 022 it has mode 0755, and 0755 &
    // 077 is 055, so it becomes 0700. A folder of another owner is left as it is.
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::chmod(name.constData(), 0700);
    return state;
}

bool StorablePath(const QString& path)
{
    // The round trip alone would pass a path already decoded from bad bytes, since U+FFFD encodes
    // and decodes to itself; hence the separate test for it.
    return !path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('\n')) &&
           !path.contains(QLatin1Char('\r')) &&
           QFile::decodeName(QFile::encodeName(path)) == path &&
           !path.contains(QChar::ReplacementCharacter);
}

QString XdgBaseDirectory(const QString& value, const QString& home, const QString& defaultUnderHome)
{
    if (!value.isEmpty() && !QDir::isRelativePath(value))
        return QDir::cleanPath(value);
    if (home.isEmpty() || QDir::isRelativePath(home))
        return {};
    return QDir::cleanPath(ProgramPath(home, defaultUnderHome));
}

QString StateDirectory()
{
    return ChooseStateDirectory(ProgramDirectory(), qEnvironmentVariable("XDG_DATA_HOME"),
                                qEnvironmentVariable("HOME"));
}

QString ProgramPath(const QString& directory, const QString& fileName)
{
    // The root already ends in a slash: "/" and "a" give "/a", not "//a".
    if (directory.endsWith(QLatin1Char('/')))
        return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}

bool NameSurvivesDecoding(const QByteArray& bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QString ShownBytes(const QByteArray& bytes)
{
    QString shown;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative; as uchar, 0xE9 shows as
        // \xe9.
        const auto u = uchar(c);
        if (u >= 0x20 && u < 0x7f)
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return shown;
}

QByteArray ProgramDirectoryBytes()
{
    QByteArray path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    // readlink cuts a long target without an error, so a completely filled buffer counts as
    // failure.
    if (n <= 0 || n >= path.size())
        return {};
    path.truncate(n);
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}
