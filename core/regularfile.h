#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Why a data file was not read.
enum class FileRefusal
{
    None,
    Missing,    // nothing of that name
    NotAFile,   // a fifo, a device, a socket, a folder, or a link where none may be
    TooLarge,   // more bytes than the reader allows, counted as they are read
    Unreadable, // there, but the system would not open or read it
};

enum class Links
{
    Follow,
    Refuse, // a link at the name itself is refused, wherever it points
};

struct RegularFileRead
{
    std::optional<QByteArray> bytes;
    FileRefusal refusal = FileRefusal::None;
};

// Opens a file read-only without ever blocking (a fifo with no writer would wait forever)
// and only when the descriptor is a regular file. Returns the descriptor, which the
// caller closes, or -1 with the reason.
int OpenRegularFile(const QString& path, Links links, FileRefusal* why);

// Reads at most `limit` bytes from a descriptor; a file that turns out longer (it grew,
// or its size was a lie) is refused rather than cut.
RegularFileRead ReadDescriptor(int fd, qint64 limit);

// OpenRegularFile and ReadDescriptor in one.
RegularFileRead ReadRegularFile(const QString& path, qint64 limit, Links links = Links::Follow);

// For readers that open by name themselves (QSettings): true when nothing of that name
// exists or it is a regular file, so opening it cannot block or run without end.
bool AbsentOrRegularFile(const QString& path);

// The words for a refusal, as in "Horvik cannot use <path>: <words>."
QString RefusalText(FileRefusal refusal);
