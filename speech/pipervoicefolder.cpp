/*
 * Finds voice folders and decides which one may be loaded. Find goes through the search roots in
 * order and takes the first folder that both passes Verify and carries the checked stamp.
 * LoadAndTry does not ask for the stamp: it verifies a folder, loads it and renders a phrase.
 * CheckedFolder handles the roots, sums and stamp, while the code here adds what makes a folder a
 * voice.
 */
#include "pipervoicefolder.h"

#include "checkedfolder.h"
#include "piperrenderer.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kVoices = QStringLiteral("voices");
}

QStringList PiperVoiceFolder::Names()
{
    return {QString::fromLatin1(kMaleName), QString::fromLatin1(kFemaleName)};
}

QStringList PiperVoiceFolder::SearchRoots(const QString& programDir)
{
    return CheckedFolder::SearchRoots(programDir, kVoices);
}

QString PiperVoiceFolder::UserRoot()
{
    return CheckedFolder::UserRoot(kVoices);
}

std::optional<PiperVoiceFolder> PiperVoiceFolder::Verify(const QString& dir, QString* why)
{
    const std::optional<QStringList> names = CheckedFolder::Verify(dir, why);
    if (!names)
        return std::nullopt;
    const QDir d(dir);
    PiperVoiceFolder voice;
    voice.dir = dir;
    // Paths are set only for names that CheckedFolder::Verify returned, so one still empty
    // afterwards means the voice lacks that file.
    for (const QString& name : *names) {
        if (name == QLatin1String("model.onnx"))
            voice.model = d.filePath(name);
        else if (name == QLatin1String("tokens.txt"))
            voice.tokens = d.filePath(name);
        else if (name == QLatin1String("voice.txt"))
            voice.settings = d.filePath(name);
    }
    if (voice.model.isEmpty() || voice.tokens.isEmpty() || voice.settings.isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 does not hold a whole voice (model.onnx, tokens.txt and "
                                  "voice.txt).")
                       .arg(QDir::toNativeSeparators(dir));
        return std::nullopt;
    }
    return voice;
}

std::optional<PiperVoiceFolder> PiperVoiceFolder::Find(const QString& programDir,
                                                       const QString& name, QString* why)
{
    // This reason stands when no root has a folder of that name.
    QString reason = QStringLiteral("The voice %1 is not installed.").arg(name);
    for (const QString& root : SearchRoots(programDir)) {
        const QString dir = QDir(root).filePath(name);
        if (!QFileInfo(dir).isDir())
            continue;
        QString r;
        std::optional<PiperVoiceFolder> v = Verify(dir, &r);
        if (v && CheckedFolder::IsChecked(dir))
            return v;
        // A folder that fails does not end the search, and its reason replaces the one before.
        // With an unchecked folder in the first root and a broken one in the second, the caller
        // hears about the second; a good one in the third is returned and *why is left alone.
        reason = v ? QStringLiteral("The voice in %1 has not been checked yet.")
                         .arg(QDir::toNativeSeparators(dir))
                   : r;
    }
    if (why)
        *why = reason;
    return std::nullopt;
}

QString PiperVoiceFolder::CheckedDir(const QString& programDir, const QString& name)
{
    return CheckedFolder::CheckedDir(SearchRoots(programDir), name);
}

bool PiperVoiceFolder::LoadAndTry(const QString& dir, QString* why)
{
    const std::optional<PiperVoiceFolder> voice = Verify(dir, why);
    if (!voice)
        return false;
    PiperRenderer renderer(*voice, 1);
    if (!renderer.IsReady()) {
        if (why)
            *why = renderer.Why();
        return false;
    }
    // A voice can load and still give an empty clip, for instance when no phonemes come back, so
    // loading alone does not pass. Render gives no reason, hence the message here.
    if (renderer.Render(QStringLiteral("what time is it")).samples.empty()) {
        if (why)
            *why = QStringLiteral("The voice in %1 renders no sound.")
                       .arg(QDir::toNativeSeparators(dir));
        return false;
    }
    return true;
}
