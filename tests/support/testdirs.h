#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// The build tree's program directory, with the data files the build laid out.
inline QString BuiltProgramDir()
{
    return QStringLiteral(HORVIK_BUILT_PROGRAM_DIR);
}

// A fresh program directory for one test, with copies of the named data files.
class ScratchProgramDir
{
public:
    explicit ScratchProgramDir(const QStringList& dataFiles = {})
    {
        for (const QString& f : dataFiles)
            QFile::copy(BuiltProgramDir() + QLatin1Char('/') + f, file(f));
    }
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    bool isValid() const { return dir.isValid(); }

private:
    QTemporaryDir dir;
};
