#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Replaces a file's content so that it holds either the old bytes or the new ones,
// never a mixture, even after a crash or on a full disk: the bytes go to a temporary
// file beside it, are synced, renamed over the old file, and the directory is synced.
// Returns false when the new content could not be put in place (the old file is then
// left whole). A link of that name is replaced by the file, never written through.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Removes the temporary files that saves killed half-way left in a directory: regular
// files, never links, named exactly one of the given file names followed by the suffix
// QSaveFile gives its temporary file, a dot and six letters of both cases
// ("alarms.ChAhqp"), except a capitalised word. Nothing else is touched, so a user's
// "alarms.backup" stays. Returns how many were removed.
int RemoveInterruptedSaves(const QString& directory, const QStringList& fileNames);

// Creates an empty file when nothing of that name exists. Never follows or replaces a
// link. Returns whether a file of that name exists afterwards.
bool CreateEmptyFileIfMissing(const QString& path);

// For writers that open by name themselves (QSettings, which writes through a link): a
// link of that name becomes a file of its own holding what the link led to (nothing, when
// that is no regular file), so the write that follows stays in the folder. Returns false
// when the link could not be replaced; true when there was none.
bool DetachLink(const QString& path, qint64 limit);
