/*
 * Keeps the learnt voice as files in one folder. The object holds nothing but the folder's path,
 * so each call looks at the disk anew. The transform and its line offset are separate files tied
 * by a digest: the line file names the SHA-256 of the transform an offset belongs to, and
 * LineOffset accepts only a line that matches the transform in place.
 */
#include "voicestore.h"

#include "programdir.h"
#include "regularfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <unistd.h>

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
    // The decoder opens it by name: a fifo there would stop the start.
    const int fd = OpenRegularFile(TransformPath(), Links::Follow, nullptr);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

QString VoiceStore::LinePath() const
{
    return QDir(dir).filePath(QStringLiteral("line"));
}

namespace {

QByteArray TransformDigest(const QByteArray& transform)
{
    return QCryptographicHash::hash(transform, QCryptographicHash::Sha256).toHex();
}

// A transform is a few kilobytes; a line file a few lines.
constexpr qint64 kMaxTransformBytes = 1024 * 1024;
constexpr qint64 kMaxLineBytes = 4096;

// One line per transform: "<SHA-256 of the transform> <offset>".
QByteArray LineFor(double offset, const QByteArray& transform)
{
    // 17 significant digits bring a double back exactly when it is read again.
    return TransformDigest(transform) + ' ' + QByteArray::number(offset, 'g', 17) + '\n';
}

} // namespace

QByteArray VoiceStore::LinesWith(double offset, const QByteArray& transform) const
{
    QByteArray lines = LineFor(offset, transform);
    const RegularFileRead current = ReadRegularFile(TransformPath(), kMaxTransformBytes);
    // Call this while the old transform and line file are still in place, since LineOffset reads
    // both. Saving the transform that is already there gives one line, not two with the same
    // digest.
    if (current.bytes && TransformDigest(*current.bytes) != TransformDigest(transform))
        lines += LineFor(LineOffset(), *current.bytes);
    return lines;
}

double VoiceStore::LineOffset() const
{
    const RegularFileRead lines = ReadRegularFile(LinePath(), kMaxLineBytes);
    const RegularFileRead transform = ReadRegularFile(TransformPath(), kMaxTransformBytes);
    // Anything longer is not a line file Horvik wrote.
    if (!lines.bytes || !transform.bytes)
        return 0;
    const QByteArray digest = TransformDigest(*transform.bytes);
    for (const QByteArray& line : lines.bytes->split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // A line for another transform, or one without exactly two words, is passed over. The
        // first match decides, even if its number is damaged.
        if (words.size() != 2 || words[0] != digest)
            continue;
        bool ok = false;
        const double offset = words[1].toDouble(&ok);
        // An offset of -10 is kept, while 10.5 or nan fails the comparison and gives 0.
        return ok && std::abs(offset) <= kMaxLineOffset ? offset : 0;
    }
    return 0;
}

bool VoiceStore::KeepNewRecordings() const
{
    // The old recordings go aside first, so a rename that fails loses neither set.
    QDir d(dir);
    const QString aside = QStringLiteral("recordings.old");
    // A filled folder left from an earlier call would block the rename below.
    QDir(d.filePath(aside)).removeRecursively();
    const bool hadOld = QFileInfo::exists(RecordingsDir());
    if (hadOld && !d.rename(QStringLiteral("recordings"), aside))
        return false;
    // Without a new set this rename fails too, and the old recordings are moved back.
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
    // A folder that is already gone counts as forgotten.
    return !d.exists() || d.removeRecursively();
}
