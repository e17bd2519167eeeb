#include "voicestore.h"

#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

VoiceStore VoiceStore::In(const QString& stateDir)
{
    return VoiceStore(ProgramPath(stateDir, QStringLiteral("voice")));
}

VoiceStore VoiceStore::InProgramDirectory()
{
    return In(ProgramDirectory());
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

bool VoiceStore::KeepNewRecordings() const
{
    // The old recordings go aside first, so a rename that fails loses neither set.
    QDir d(dir);
    const QString aside = QStringLiteral("recordings.old");
    QDir(d.filePath(aside)).removeRecursively();
    const bool hadOld = QFileInfo::exists(RecordingsDir());
    if (hadOld && !d.rename(QStringLiteral("recordings"), aside))
        return false;
    if (!d.rename(QStringLiteral("recordings.new"), QStringLiteral("recordings"))) {
        if (hadOld)
            d.rename(aside, QStringLiteral("recordings"));
        return false;
    }
    QDir(d.filePath(aside)).removeRecursively();
    return true;
}

bool VoiceStore::Forget() const
{
    if (QFileInfo::exists(TransformPath()) && !QFile::remove(TransformPath()))
        return false;
    QDir d(dir);
    return !d.exists() || d.removeRecursively();
}
