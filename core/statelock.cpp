/*
 * Clears away a lock name that no running copy can be holding, and otherwise explains why it
 * stays. The checks run from the kind of entry, through Qt's own reading of the lock, to a trial
 * flock, and only a regular file that passes them all is unlinked. An empty result therefore means
 * either cleared or left for the usual locking to judge.
 */
#include "statelock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString ClearUnusableLock(const QString& lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    const QString shown = QDir::toNativeSeparators(lockPath);
    struct stat st
    {
    };
    if (::lstat(name.constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode)) {
        // rmdir refuses a folder that still holds something, so no contents are lost.
        if (::rmdir(name.constData()) == 0)
            return {};
        return QStringLiteral("%1 is a folder, not Horvik's lock, and Horvik cannot remove it. "
                              "Remove it, or move what it holds elsewhere.")
            .arg(shown);
    }
    // lstat does not follow links, so a link ends here too, even one to a regular file.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a file, so it cannot be Horvik's lock. Remove it.")
            .arg(shown);
    // A lock Qt can read names its holder and Qt judges it; only the rest is ours to judge.
    {
        QLockFile readable(lockPath);
        if (readable.getLockInfo(nullptr, nullptr, nullptr))
            return {};
    }
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // The user's own file with mode 0000, say, is made readable and tried once more.
    if (fd < 0 && errno == EACCES && st.st_uid == ::geteuid() &&
        ::chmod(name.constData(), 0600) == 0)
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 cannot be read, so Horvik cannot tell whether another copy "
                              "holds it. If no other Horvik runs, remove it.")
            .arg(shown);
    // The copy that holds the lock holds this file locked for as long as it runs.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (held)
        return {};
    // ENOENT means the name has already gone, which is as good as removing it.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return QStringLiteral("%1 is a stale lock that Horvik cannot remove. Remove it.")
            .arg(shown);
    return {};
}
