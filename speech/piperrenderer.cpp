/*
 * Turns text into 16-bit samples with one voice. The constructor reads the voice's settings, then
 * creates the engine; if either step fails, `tts` stays null, `why` holds the reason and later
 * renders return an empty clip. Render puts the text into words and passes them to RenderWords,
 * which has espeak-ng's phonemes spoken by the engine.
 */
#include "piperrenderer.h"

#include "espeakphonemes.h"
#include "spokentext.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

PiperRenderer::PiperRenderer(const PiperVoiceFolder& voice, int threads)
{
    QFile settings(voice.settings);
    if (!settings.open(QIODevice::ReadOnly) || settings.size() > 4096) {
        why = QStringLiteral("%1 cannot be read.").arg(QDir::toNativeSeparators(voice.settings));
        return;
    }
    for (const QByteArray& line : settings.readAll().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() < 2)
            continue;
        bool ok = false;
        // A number that does not parse, is NaN or lies out of range fails its test below, so the
        // member keeps its default. length_scale has to stay above zero because RenderWords
        // divides by it.
        const float value = f[1].toFloat(&ok);
        if (f[0] == "espeak")
            language = QString::fromLatin1(f[1]);
        else if (f[0] == "noise_scale" && ok && value >= 0 && value < 10)
            noiseScale = value;
        else if (f[0] == "noise_w" && ok && value >= 0 && value < 10)
            noiseW = value;
        else if (f[0] == "length_scale" && ok && value > 0.1f && value < 10)
            lengthScale = value;
    }
    // The config holds bare pointers into these two arrays, so they have to outlive the create
    // call.
    const QByteArray model = QFile::encodeName(voice.model);
    const QByteArray tokens = QFile::encodeName(voice.tokens);
    SherpaOnnxOfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    config.model.vits.model = model.constData();
    config.model.vits.tokens = tokens.constData();
    config.model.vits.noise_scale = noiseScale;
    config.model.vits.noise_scale_w = noiseW;
    config.model.vits.length_scale = 1.0f; // the pace is set per text, below
    config.model.num_threads = std::max(1, threads);
    config.model.provider = "cpu";
    config.max_num_sentences = 1;
    tts = SherpaOnnxCreateOfflineTts(&config);
    if (!tts)
        why = QStringLiteral("The voice in %1 could not be loaded.")
                  .arg(QDir::toNativeSeparators(voice.dir));
}

PiperRenderer::~PiperRenderer()
{
    if (tts)
        SherpaOnnxDestroyOfflineTts(tts);
}

SpeechClip PiperRenderer::Render(const QString& text)
{
    return RenderWords(SpokenText(text));
}

SpeechClip PiperRenderer::RenderWords(const QString& words)
{
    SpeechClip clip;
    if (!tts)
        return clip;
    const QString phonemes = EspeakPhonemes(words.trimmed(), language);
    if (phonemes.isEmpty())
        return clip;
    std::vector<int32_t> codepoints;
    for (char32_t c : phonemes.toUcs4())
        codepoints.push_back(int32_t(c));
    const int32_t length = int32_t(codepoints.size());
    SherpaOnnxGenerationConfig g;
    std::memset(&g, 0, sizeof g);
    // Speed is the inverse of length: a length_scale of 1.25 gives 0.8, slower speech.
    g.speed = 1.0f / lengthScale;
    g.sid = 0;
    g.phoneme_codepoints = codepoints.data();
    g.phoneme_codepoints_lens = &length;
    g.phoneme_codepoints_num_sentences = 1;
    const QByteArray utf8 = words.toUtf8();
    // Phonemes are made before the lock; it covers the engine's run and the copying of its
    // samples.
    const std::lock_guard<std::mutex> lock(m);
    const SherpaOnnxGeneratedAudio* audio =
        SherpaOnnxOfflineTtsGenerateWithConfig(tts, utf8.constData(), &g, nullptr, nullptr);
    if (!audio)
        return clip;
    clip.sampleRate = audio->sample_rate;
    clip.samples.resize(std::size_t(std::max(0, audio->n)));
    // Full scale is 32767: 0.5 becomes 16384, and 1.2 would be 39320 but is held at 32767 instead
    // of wrapping to a negative sample.
    for (std::size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] =
            qint16(std::clamp(std::lround(audio->samples[i] * 32767.0), -32768L, 32767L));
    SherpaOnnxDestroyOfflineTtsGeneratedAudio(audio);
    return clip;
}
