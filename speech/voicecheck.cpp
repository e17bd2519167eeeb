/*
 * Tries a voice folder in earnest: checks its files, loads the model with sherpa-onnx, renders one
 * fixed phrase given as phonemes, and judges the sound by its length and level. The steps run in
 * that order, and the first to fail ends the check with its reason in *why. The engine and the
 * audio are C handles, so once made they are freed by hand on the way to the last return.
 */
#include "voicecheck.h"

#include "pipervoicefolder.h"

#include <QDir>
#include <QFile>

#include <sherpa-onnx/c-api/c-api.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// espeak-ng's phonemes of "what time is it" for en-us: the check needs no phonemizer, so a
// voice is judged by its own files alone.
const char32_t kPhrase[] = U"wˌʌt tˈaɪm ɪz ɪt";

// Gives back false so a caller can fail and explain in one return statement; a null why drops the
// text.
bool Fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool VoiceCheck::LoadAndSpeak(const QString& dir, QString* why)
{
    const std::optional<PiperVoiceFolder> voice = PiperVoiceFolder::Verify(dir, why);
    if (!voice)
        return false;
    // The config holds bare pointers into these two arrays, so they are named locals that outlive
    // the create call.
    const QByteArray model = QFile::encodeName(voice->model);
    const QByteArray tokens = QFile::encodeName(voice->tokens);
    SherpaOnnxOfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    config.model.vits.model = model.constData();
    config.model.vits.tokens = tokens.constData();
    config.model.vits.noise_scale = 0.667f;
    config.model.vits.noise_scale_w = 0.8f;
    config.model.vits.length_scale = 1.0f;
    config.model.num_threads = 1;
    config.model.provider = "cpu";
    config.max_num_sentences = 1;
    const SherpaOnnxOfflineTts* tts = SherpaOnnxCreateOfflineTts(&config);
    if (!tts)
        return Fail(why, QStringLiteral("The voice in %1 could not be loaded.")
                             .arg(QDir::toNativeSeparators(dir)));

    // One int32 for each code point, not each UTF-8 byte: the phrase gives 16, stress marks and
    // spaces included, and the closing zero is left out.
    std::vector<int32_t> codepoints;
    for (const char32_t* c = kPhrase; *c; ++c)
        codepoints.push_back(int32_t(*c));
    // The lengths are passed as an array with one entry per sentence; with a single sentence the
    // address of this one count serves.
    const int32_t length = int32_t(codepoints.size());
    SherpaOnnxGenerationConfig g;
    std::memset(&g, 0, sizeof g);
    g.speed = 1.0f;
    g.phoneme_codepoints = codepoints.data();
    g.phoneme_codepoints_lens = &length;
    g.phoneme_codepoints_num_sentences = 1;
    const SherpaOnnxGeneratedAudio* audio =
        SherpaOnnxOfflineTtsGenerateWithConfig(tts, "what time is it", &g, nullptr, nullptr);
    bool ok = false;
    QString said = QStringLiteral("The voice in %1 said nothing for a test phrase.")
                       .arg(QDir::toNativeSeparators(dir));
    if (audio && audio->n > 0 && audio->sample_rate >= 8000) {
        // Four syllables take between a fifth of a second and three seconds; silence or a
        // flood of samples means the model is not the voice it claims to be.
        const double seconds = double(audio->n) / audio->sample_rate;
        double energy = 0;
        for (int i = 0; i < audio->n; ++i)
            energy += double(audio->samples[i]) * audio->samples[i];
        const double rms = std::sqrt(energy / audio->n);
        // All three must hold, bounds excluded: 33075 samples at 22050 Hz are 1.5 s and pass if
        // the level is above 0.005, while 4410 samples are 0.2 s and fail.
        ok = seconds > 0.2 && seconds < 3.0 && rms > 0.005;
        if (!ok)
            said = QStringLiteral("The voice in %1 rendered a test phrase as %2 s of sound at "
                                  "level %3, not as speech.")
                       .arg(QDir::toNativeSeparators(dir))
                       .arg(seconds, 0, 'f', 2)
                       .arg(rms, 0, 'f', 4);
    }
    if (audio)
        SherpaOnnxDestroyOfflineTtsGeneratedAudio(audio);
    SherpaOnnxDestroyOfflineTts(tts);
    return ok || Fail(why, said);
}
