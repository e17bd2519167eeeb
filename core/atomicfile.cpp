#include "atomicfile.h"

#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void SyncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to the end of a chain of links: a link planted under one of
    // Horvik's names would have it replace a file anywhere. The link goes instead, and the
    // new file takes its name.
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::unlink(name.constData()) != 0)
        return false;
    QSaveFile file(path);
    // A temporary file beside the target is what makes the replacement atomic; never
    // fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a short write (a full disk) is seen here: a buffered QSaveFile
    // flushes inside commit() and renames a cut-short file into place all the same.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit())
        return false;
    SyncDirectory(QFileInfo(path).absolutePath());
    return true;
}

bool CreateEmptyFileIfMissing(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return info.exists();
    QFile file(path);
    // NewOnly: never truncate a file that appeared meanwhile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(path);
    file.close();
    return true;
}

int RemoveInterruptedSaves(const QString& directory, const QStringList& fileNames)
{
    // Qt 6 links its unnamed temporary file in as "<name>.XXXXXX", six random letters,
    // then renames it over the target; a kill between the two leaves it behind. Suffixes
    // in one case or a capitalised word ("alarms.backup", "alarms.Before") are kept: they
    // may be a user's copy, and a stray temporary file costs nothing but its space.
    static const QRegularExpression suffix(
        QStringLiteral("^\\.(?=[A-Za-z]*[a-z])(?=[A-Za-z]*[A-Z])(?![A-Z][a-z]{5}$)[A-Za-z]{6}$"));
    int removed = 0;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        for (const QString& own : fileNames) {
            if (!name.startsWith(own) || !suffix.match(name.mid(own.size())).hasMatch())
                continue;
            // Removing a name never follows a link, so even a file swapped for one since the
            // listing only loses that name.
            if (!entry.isSymLink() && entry.isFile() && QFile::remove(entry.filePath()))
                ++removed;
            break;
        }
    }
    return removed;
}

bool DetachLink(const QString& path, qint64 limit)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    const RegularFileRead led = ReadRegularFile(path, limit);
    return WriteFileAtomically(path, led.bytes.value_or(QByteArray()));
}
