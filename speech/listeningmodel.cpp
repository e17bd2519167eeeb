/*
 * Sorts a verified model folder into the paths the neural engine loads, and tells whether that
 * folder may be used. Search roots, checksums and the stamp are left to CheckedFolder. Find asks
 * for both a whole folder and a stamp, whereas LoadAndTry is the trial that comes before the stamp
 * and so asks only for a whole folder.
 */
#include "listeningmodel.h"

#include "checkedfolder.h"
#include "flitesynthesizer.h"
#include "voicedetector.h"
#include "whispertranscriber.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kModels = QStringLiteral("models");
}

QStringList ListeningModel::SearchRoots(const QString& programDir)
{
    return CheckedFolder::SearchRoots(programDir, kModels);
}

QString ListeningModel::UserRoot()
{
    return CheckedFolder::UserRoot(kModels);
}

std::optional<ListeningModel> ListeningModel::Verify(const QString& dir, QString* why)
{
    const std::optional<QStringList> names = CheckedFolder::Verify(dir, why);
    if (!names)
        return std::nullopt;
    ListeningModel model;
    model.dir = dir;
    const QDir d(dir);
    // Names are matched by their start and end, so "encoder.int8.onnx" is taken as the encoder. A
    // name that fits no part is passed over, and of two that fit the same part the later one
    // stays.
    for (const QString& name : *names) {
        const QString path = d.filePath(name);
        if (name.startsWith(QLatin1String("encoder")) && name.endsWith(QLatin1String(".onnx")))
            model.encoder = path;
        else if (name.startsWith(QLatin1String("decoder")) && name.endsWith(QLatin1String(".onnx")))
            model.decoder = path;
        else if (name == QLatin1String("tokens.txt"))
            model.tokens = path;
    }
    // Matching checksums are not enough: the list itself may lack one of the three parts.
    if (model.encoder.isEmpty() || model.decoder.isEmpty() || model.tokens.isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 does not hold a whole model (an encoder, a decoder and "
                                  "tokens.txt).")
                       .arg(QDir::toNativeSeparators(dir));
        return std::nullopt;
    }
    return model;
}

bool ListeningModel::IsChecked(const QString& dir)
{
    return CheckedFolder::IsChecked(dir);
}

bool ListeningModel::MarkChecked(const QString& dir, QString* why)
{
    return CheckedFolder::MarkChecked(dir, why);
}

QString ListeningModel::CheckedDir(const QString& programDir, const QString& name)
{
    return CheckedFolder::CheckedDir(SearchRoots(programDir), name);
}

std::optional<ListeningModel> ListeningModel::Find(const QString& programDir, const QString& name,
                                                   QString* why)
{
    // Stands only when no root has a folder of this name.
    QString reason = QStringLiteral("No speech model is installed.");
    for (const QString& root : SearchRoots(programDir)) {
        const QString dir = QDir(root).filePath(name);
        if (!QFileInfo(dir).isDir())
            continue;
        QString r;
        std::optional<ListeningModel> m = Verify(dir, &r);
        if (m && IsChecked(dir))
            return m;
        // The search goes on, so a damaged or unchecked folder does not hide a good one in a later
        // root. If none is good, the last folder's reason is the one told.
        reason = m ? QStringLiteral("The speech model in %1 has not been checked yet.")
                         .arg(QDir::toNativeSeparators(dir))
                   : r;
    }
    if (why)
        *why = reason;
    return std::nullopt;
}

bool ListeningModel::LoadAndTry(const QString& dir, const QString& vadModel, QString* why)
{
    std::optional<ListeningModel> model = Verify(dir, why);
    if (!model)
        return false;
    VoiceDetector vad(vadModel, VoiceDetector::Settings{});
    if (!vad.IsReady()) {
        if (why)
            *why = QStringLiteral("The voice detector's model %1 is missing.")
                       .arg(QDir::toNativeSeparators(vadModel));
        return false;
    }
    WhisperTranscriber transcriber(*model, 1);
    if (!transcriber.IsReady()) {
        if (why)
            *why = QStringLiteral("The speech model in %1 could not be loaded.")
                       .arg(QDir::toNativeSeparators(dir));
        return false;
    }
    FliteSynthesizer voice;
    const FliteSynthesizer::Clip clip = voice.Render(QStringLiteral("what time is it"));
    std::vector<float> samples(clip.samples.size());
    // From 16-bit samples to floats between -1 and 1: 16384 becomes 0.5 and -32768 becomes -1.0.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = clip.samples[i] / 32768.0f;
    // The text is not looked at; the trial is passed when the call returns and the process is
    // still alive.
    transcriber.Transcribe(samples.data(), samples.size());
    return true;
}
