/*
 * Turns the sound of one utterance into text with an offline recognizer that lives as long as the
 * object. Each call to Transcribe makes and destroys its own stream, so nothing carries over from
 * one utterance to the next. If the recognizer could not be created, its pointer is null and
 * Transcribe returns an empty text.
 */
#include "whispertranscriber.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <cstring>

WhisperTranscriber::WhisperTranscriber(const ListeningModel& model, int threads)
{
    // Kept in named variables because config holds bare pointers into them until the recognizer is
    // created.
    const QByteArray encoder = model.encoder.toLocal8Bit();
    const QByteArray decoder = model.decoder.toLocal8Bit();
    const QByteArray tokens = model.tokens.toLocal8Bit();
    SherpaOnnxOfflineRecognizerConfig config;
    std::memset(&config, 0, sizeof config);
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 80;
    config.model_config.whisper.encoder = encoder.constData();
    config.model_config.whisper.decoder = decoder.constData();
    config.model_config.whisper.language = "en";
    config.model_config.whisper.task = "transcribe";
    config.model_config.whisper.tail_paddings = -1;
    config.model_config.tokens = tokens.constData();
    config.model_config.num_threads = std::max(1, threads);
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
}

WhisperTranscriber::~WhisperTranscriber()
{
    if (recognizer)
        SherpaOnnxDestroyOfflineRecognizer(recognizer);
}

QString WhisperTranscriber::Transcribe(const float* samples, std::size_t count) const
{
    if (!recognizer || count == 0)
        return {};
    // 45 s of sound, 720000 samples, is cut to the first 480000. The limit also keeps the cast to
    // int32_t below in range.
    count = std::min(count, kMaxSamples);
    const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
    if (!stream)
        return {};
    SherpaOnnxAcceptWaveformOffline(stream, 16000, samples, static_cast<int32_t>(count));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    QString text;
    if (const SherpaOnnxOfflineRecognizerResult* r = SherpaOnnxGetOfflineStreamResult(stream)) {
        // The text belongs to the result, so it is copied before the result is destroyed.
        text = QString::fromUtf8(r->text ? r->text : "").trimmed();
        SherpaOnnxDestroyOfflineRecognizerResult(r);
    }
    SherpaOnnxDestroyOfflineStream(stream);
    return text;
}
