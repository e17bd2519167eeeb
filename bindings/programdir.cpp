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
    // The base directory specification: a relative XDG_DATA_HOME is invalid and ignored.
    QString base = xdgDataHome;
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        if (home.isEmpty() || QDir::isRelativePath(home))
            return {};
        base = ProgramPath(home, QStringLiteral(".local/share"));
    }
    const QString state = ProgramPath(QDir::cleanPath(base), QStringLiteral("horvik"));
    // Private: voice messages are the user's own recordings.
    if (!QFileInfo(state).isDir()) {
        if (!QDir().mkpath(state))
            return {};
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return state;
}

QString StateDirectory()
{
    return ChooseStateDirectory(ProgramDirectory(), qEnvironmentVariable("XDG_DATA_HOME"),
                                qEnvironmentVariable("HOME"));
}

QString ProgramPath(const QString& directory, const QString& fileName)
{
    if (directory.endsWith(QLatin1Char('/')))
        return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}
