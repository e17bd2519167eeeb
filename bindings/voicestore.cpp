/*
 * Maps one voice directory to the paths of its transform and recordings, and replaces or deletes
 * them on disk; nothing is cached, so each query sees the current files.
 */
#include "voicestore.h"

#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

VoiceStore VoiceStore::InProgramDirectory()
{
    return VoiceStore(ProgramPath(ProgramDirectory(), QStringLiteral("voice")));
}

QString VoiceStore::TransformPath() const
{
    return QDir(dir).filePath(QStringLiteral("mllr_matrix"));
}

QString VoiceStore::RecordingsDir() const
{
    return QDir(dir).filePath(QStringLiteral("recordings"));
}

QString VoiceStore::NewRecordingsDir() const
{
    return QDir(dir).filePath(QStringLiteral("recordings.new"));
}

bool VoiceStore::HasTransform() const
{
    return QFileInfo(TransformPath()).isFile();
}

// The new set must be complete beforehand: the old one is deleted first, since a rename does not
// replace an existing directory.
bool VoiceStore::KeepNewRecordings() const
{
    QDir old(RecordingsDir());
    if (old.exists() && !old.removeRecursively())
        return false;
    return QDir(dir).rename(QStringLiteral("recordings.new"), QStringLiteral("recordings"));
}

// Succeeds when there is nothing to delete, so it can be repeated.
bool VoiceStore::Forget() const
{
    if (QFileInfo::exists(TransformPath()) && !QFile::remove(TransformPath()))
        return false;
    QDir d(dir);
    return !d.exists() || d.removeRecursively();
}
