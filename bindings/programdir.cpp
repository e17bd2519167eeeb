#include "programdir.h"

#include <QCoreApplication>

QString ProgramDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString ProgramPath(const QString& directory, const QString& fileName)
{
    if (directory.endsWith(QLatin1Char('/')))
        return directory + fileName;
    return directory + QLatin1Char('/') + fileName;
}
