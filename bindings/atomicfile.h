#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's content so that it holds either the old bytes or the new ones,
// never a mixture, even after a crash or on a full disk: the bytes go to a temporary
// file beside it, are synced, renamed over the old file, and the directory is synced.
// Returns false when the new content could not be put in place (the old file is then
// left whole).
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Creates an empty file when nothing of that name exists. Never follows or replaces a
// link. Returns whether a file of that name exists afterwards.
bool CreateEmptyFileIfMissing(const QString& path);
