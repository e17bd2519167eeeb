/*
 * Turns text into 16-bit samples in two stages: an espeak-ng process writes the IPA, and
 * sherpa-onnx synthesizes from those code points. The constructor reads the voice's settings and
 * loads the model once, and later renders share that handle until the destructor frees it. Failure
 * is reported by state, not by exceptions: a null handle with a reason after construction, an
 * empty vector from a render.
 */
#include "pipervoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <cmath>
#include <cstring>

QString PiperVoice::CacheDir(const QString& name)
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable and one set to nothing both read as empty, so both fall back to the home
    // folder.
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(base).filePath(QStringLiteral("horvik/piper-voices/") + name);
}

bool PiperVoice::Prepared(const QString& name)
{
    const QDir d(CacheDir(name));
    // voice.txt is written last by the prepare step.
    return QFileInfo(d.filePath(QStringLiteral("voice.txt"))).isFile() &&
           QFileInfo(d.filePath(QStringLiteral("model.onnx"))).isFile() &&
           QFileInfo(d.filePath(QStringLiteral("tokens.txt"))).isFile();
}

PiperVoice::PiperVoice(const QString& dir)
{
    const QDir d(dir);
    QFile settings(d.filePath(QStringLiteral("voice.txt")));
    if (!settings.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1 is not prepared").arg(dir);
        return;
    }
    for (const QByteArray& line : settings.readAll().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        // Blank lines and keys without a value are skipped, so the defaults from the header stay
        // in force for them.
        if (f.size() < 2)
            continue;
        if (f[0] == "espeak")
            espeakVoice = QString::fromLatin1(f[1]);
        else if (f[0] == "noise_scale")
            noiseScale = f[1].toFloat();
        else if (f[0] == "noise_w")
            noiseW = f[1].toFloat();
    }
    // The config holds bare pointers into these two arrays, so they need names that live until the
    // create call returns.
    const QByteArray model = d.filePath(QStringLiteral("model.onnx")).toLocal8Bit();
    const QByteArray tokens = d.filePath(QStringLiteral("tokens.txt")).toLocal8Bit();
    SherpaOnnxOfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    config.model.vits.model = model.constData();
    config.model.vits.tokens = tokens.constData();
    config.model.vits.noise_scale = noiseScale;
    config.model.vits.noise_scale_w = noiseW;
    // Neutral here, because each render sets its own pace through the speed field.
    config.model.vits.length_scale = 1.0f;
    // One thread: the corpus renders many voices side by side, and the samples must not
    // depend on how the work is split.
    config.model.num_threads = 1;
    config.model.provider = "cpu";
    config.max_num_sentences = 1;
    tts = SherpaOnnxCreateOfflineTts(&config);
    if (!tts)
        why = QStringLiteral("sherpa-onnx could not load %1").arg(QString::fromLocal8Bit(model));
}

PiperVoice::~PiperVoice()
{
    if (tts)
        SherpaOnnxDestroyOfflineTts(tts);
}

// espeak-ng's IPA, clause by clause, decomposed as piper's own phonemizer leaves it.
QString PiperVoice::Phonemes(const QString& text) const
{
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {QStringLiteral("-q"), QStringLiteral("--ipa"),
                                          QStringLiteral("-v"), espeakVoice, text});
    // Also false when espeak-ng could not be started, so a missing program ends as an empty
    // string.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    QStringList clauses;
    for (const QString& line :
         QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            clauses.append(line.trimmed());
    // Decomposing gives each combining mark its own code point: "ç" becomes "c" followed by
    // U+0327.
    return clauses.join(QLatin1Char(' ')).normalized(QString::NormalizationForm_D);
}

std::vector<qint16> PiperVoice::Render(const QString& text, double lengthScale)
{
    if (!tts)
        return {};
    const QString phonemes = Phonemes(text);
    if (phonemes.isEmpty())
        return {};
    std::vector<int32_t> codepoints;
    for (char32_t c : phonemes.toUcs4())
        codepoints.push_back(int32_t(c));
    const int32_t length = int32_t(codepoints.size());
    SherpaOnnxGenerationConfig g;
    std::memset(&g, 0, sizeof g);
    // Speed is the inverse of length: a lengthScale of 1.25 gives 0.8. It must be above zero.
    g.speed = float(1.0 / lengthScale);
    g.sid = 0;
    g.phoneme_codepoints = codepoints.data();
    g.phoneme_codepoints_lens = &length;
    g.phoneme_codepoints_num_sentences = 1;
    const QByteArray utf8 = text.toUtf8();
    const SherpaOnnxGeneratedAudio* audio =
        SherpaOnnxOfflineTtsGenerateWithConfig(tts, utf8.constData(), &g, nullptr, nullptr);
    if (!audio)
        return {};
    std::vector<qint16> pcm(std::size_t(std::max(0, audio->n)));
    // Full scale 1.0 maps to 32767; an overshoot of 1.2 would give 39320 and is clamped to 32767
    // instead of wrapping.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = qint16(std::clamp(std::lround(audio->samples[i] * 32767.0), -32768L, 32767L));
    // Until a render has succeeded, SampleRate() returns the header's default, so read it
    // afterwards.
    sampleRate = audio->sample_rate;
    SherpaOnnxDestroyOfflineTtsGeneratedAudio(audio);
    return pcm;
}
