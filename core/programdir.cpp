/*
 * Works out the directories for data and state and joins paths inside them. StateDirectory hands
 * the executable's directory and two environment variables to ChooseStateDirectory, which falls
 * back on XdgBaseDirectory when the first is not writable. Nothing is cached, so each call looks
 * at the disk again.
 */
#include "programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

QString ProgramDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString ChooseStateDirectory(const QString& programDir, const QString& xdgDataHome,
                             const QString& home)
{
    // access() rather than the permission bits: a read-only mount refuses even root.
    if (::access(QFile::encodeName(programDir).constData(), W_OK | X_OK) == 0)
        return programDir;
    const QString base = XdgBaseDirectory(xdgDataHome, home, QStringLiteral(".local/share"));
    if (base.isEmpty())
        return {};
    const QString state = ProgramPath(base, QStringLiteral("horvik"));
    // Private: voice messages are the user's own recordings.
    if (!QFileInfo(state).isDir()) {
        if (!QDir().mkpath(state))
            return {};
        // Only a directory made here has its mode narrowed; one that already exists keeps the mode
        // it has.
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return state;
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
    // The root directory already ends in a slash: "/" and "a" give "/a", not "//a".
    if (directory.endsWith(QLatin1Char('/')))
        return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}
