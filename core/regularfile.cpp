/*
 * Opens and reads files while refusing whatever is not a regular file or exceeds a size limit.
 * OpenRegularFile turns a failed open into a FileRefusal and checks the type on the open
 * descriptor; ReadDescriptor then reads to the end, counting bytes. ReadRegularFile joins the two
 * and closes the descriptor, which ReadDescriptor leaves open. In a read result, bytes are set
 * only when the refusal is None.
 */
#include "regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const QString& path, Links links, FileRefusal* why)
{
    // Stands in when the caller passes a null `why`, so the code below can set the reason
    // unconditionally.
    FileRefusal ignored;
    FileRefusal& refusal = why ? *why : ignored;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        // O_NOFOLLOW reports a link as ELOOP, and opening a socket gives ENXIO. A folder opens
        // read-only without an error and is refused by the type check below.
        refusal = errno == ENOENT                                       ? FileRefusal::Missing
                  : errno == ELOOP || errno == ENXIO || errno == EISDIR ? FileRefusal::NotAFile
                                                                        : FileRefusal::Unreadable;
        return -1;
    }
    struct stat st
    {
    };
    // Asking the descriptor rather than the name means that a file swapped in after the open
    // cannot change the answer.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refusal = FileRefusal::NotAFile;
        return -1;
    }
    refusal = FileRefusal::None;
    return fd;
}

RegularFileRead ReadDescriptor(int fd, qint64 limit)
{
    RegularFileRead out;
    QByteArray bytes;
    struct stat st
    {
    };
    // The size refuses a file early and sizes the first allocation; the limit still holds
    // for what is read, which a growing file or a device can make more.
    if (::fstat(fd, &st) == 0 && st.st_size > limit) {
        out.refusal = FileRefusal::TooLarge;
        return out;
    }
    if (st.st_size > 0)
        bytes.reserve(qsizetype(std::min<qint64>(st.st_size, limit) + 1));
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            out.refusal = FileRefusal::Unreadable;
            return out;
        }
        if (got == 0)
            break;
        // Tested before appending, so the buffer never outgrows the limit: with a limit of 10 and
        // 8 bytes held, 2 more pass and 3 are refused.
        if (bytes.size() + got > limit) {
            out.refusal = FileRefusal::TooLarge;
            return out;
        }
        bytes.append(block, qsizetype(got));
    }
    out.bytes = std::move(bytes);
    return out;
}

RegularFileRead ReadRegularFile(const QString& path, qint64 limit, Links links)
{
    RegularFileRead out;
    const int fd = OpenRegularFile(path, links, &out.refusal);
    if (fd < 0)
        return out;
    out = ReadDescriptor(fd, limit);
    ::close(fd);
    return out;
}

bool AbsentOrRegularFile(const QString& path)
{
    FileRefusal why = FileRefusal::None;
    const int fd = OpenRegularFile(path, Links::Follow, &why);
    if (fd >= 0)
        ::close(fd);
    // A link that leads nowhere also opens with ENOENT, so it counts as absent here.
    return fd >= 0 || why == FileRefusal::Missing;
}

QString RefusalText(FileRefusal refusal)
{
    switch (refusal) {
    case FileRefusal::None:
        return {};
    case FileRefusal::Missing:
        return QStringLiteral("there is no such file");
    case FileRefusal::NotAFile:
        return QStringLiteral("it is not a regular file");
    case FileRefusal::TooLarge:
        return QStringLiteral("it is too large");
    case FileRefusal::Unreadable:
        return QStringLiteral("it cannot be read");
    }
    return {};
}
