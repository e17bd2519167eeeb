/*
 * Maps a state folder to the paths of the voice training and keeps transform, line and recordings
 * matched on disk. A line is tied to its transform by the SHA-256 of the transform's bytes:
 * LinesWith puts that digest in front of each offset and LineOffset looks it up, so the two files
 * need not be replaced in one step. Nothing is cached; each query looks at the disk anew.
 */
#include "voicestore.h"

#include "programdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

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

QString VoiceStore::LinePath() const
{
    return QDir(dir).filePath(QStringLiteral("line"));
}

namespace {

QByteArray TransformDigest(const QByteArray& transform)
{
    return QCryptographicHash::hash(transform, QCryptographicHash::Sha256).toHex();
}

// One line per transform: "<SHA-256 of the transform> <offset>".
QByteArray LineFor(double offset, const QByteArray& transform)
{
    return TransformDigest(transform) + ' ' + QByteArray::number(offset, 'g', 17) + '\n';
}

} // namespace

QByteArray VoiceStore::LinesWith(double offset, const QByteArray& transform) const
{
    QByteArray lines = LineFor(offset, transform);
    QFile current(TransformPath());
    if (current.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = current.readAll();
        // When the same transform is learnt again the old line is left out, as both would carry
        // one digest.
        if (TransformDigest(bytes) != TransformDigest(transform))
            lines += LineFor(LineOffset(), bytes);
    }
    return lines;
}

double VoiceStore::LineOffset() const
{
    QFile lines(LinePath()), transform(TransformPath());
    if (!lines.open(QIODevice::ReadOnly) || !transform.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray digest = TransformDigest(transform.readAll());
    // A line file is a few lines; anything longer is not one Horvik wrote.
    for (const QByteArray& line : lines.read(4096).split('\n')) {
        // The empty piece after the last newline gives a single word and is skipped here.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 2 || words[0] != digest)
            continue;
        bool ok = false;
        const double offset = words[1].toDouble(&ok);
        return ok && std::abs(offset) <= kMaxLineOffset ? offset : 0;
    }
    return 0;
}

bool VoiceStore::KeepNewRecordings() const
{
    // The old recordings go aside first, so a rename that fails loses neither set.
    QDir d(dir);
    const QString aside = QStringLiteral("recordings.old");
    // Clears what an interrupted earlier call left, since renaming onto a folder with files in it
    // fails.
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
    // A transform already gone passes this test, so Forget can be called again after a removal
    // that stopped half way.
    if (QFileInfo::exists(TransformPath()) && !QFile::remove(TransformPath()))
        return false;
    QDir d(dir);
    return !d.exists() || d.removeRecursively();
}
