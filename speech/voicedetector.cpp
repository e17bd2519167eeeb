/*
 * Feeds sound to sherpa-onnx's voice activity detector and hands back the finished utterances,
 * oldest first, as copies the caller owns. When the constructor leaves the detector null, feeding
 * does nothing and no segment comes out, so callers need no check of their own.
 */
#include "voicedetector.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <QFileInfo>

#include <cstring>

VoiceDetector::VoiceDetector(const QString& modelPath, const Settings& settings)
{
    // The runtime ends the process on a file it cannot read as a model; a missing file is
    // the one fault we can rule out here.
    if (!QFileInfo(modelPath).isFile())
        return;
    const QByteArray path = modelPath.toLocal8Bit();
    SherpaOnnxVadModelConfig config;
    std::memset(&config, 0, sizeof config);
    config.silero_vad.model = path.constData();
    config.silero_vad.threshold = settings.threshold;
    config.silero_vad.min_silence_duration = settings.minSilenceS;
    config.silero_vad.min_speech_duration = settings.minSpeechS;
    config.silero_vad.max_speech_duration = settings.maxSpeechS;
    config.silero_vad.window_size = 512;
    config.sample_rate = 16000;
    config.num_threads = 1;
    config.provider = "cpu";
    // The second argument is the length of the detector's sound buffer in seconds, kept 5 s above
    // the longest utterance: 20 s with the default settings, or 320000 samples.
    vad = SherpaOnnxCreateVoiceActivityDetector(&config, settings.maxSpeechS + 5.0f);
}

VoiceDetector::~VoiceDetector()
{
    if (vad)
        SherpaOnnxDestroyVoiceActivityDetector(vad);
}

void VoiceDetector::Accept(const float* samples, std::size_t count)
{
    if (!vad || count == 0)
        return;
    SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, samples, static_cast<int32_t>(count));
    // Reset leaves this count alone, so it runs over the detector's whole life.
    fed += static_cast<qint64>(count);
}

bool VoiceDetector::InSpeech() const
{
    return vad && (SherpaOnnxVoiceActivityDetectorDetected(vad) ||
                   !SherpaOnnxVoiceActivityDetectorEmpty(vad));
}

std::optional<VoiceDetector::Segment> VoiceDetector::Next()
{
    if (!vad || SherpaOnnxVoiceActivityDetectorEmpty(vad))
        return std::nullopt;
    const SherpaOnnxSpeechSegment* s = SherpaOnnxVoiceActivityDetectorFront(vad);
    Segment out;
    if (s) {
        out.start = s->start;
        if (s->samples && s->n > 0)
            out.samples.assign(s->samples, s->samples + s->n);
        // The samples were copied into out above, so the library's segment can go.
        SherpaOnnxDestroySpeechSegment(s);
    }
    // Front only looks at the queue; without the pop the next call would return the same utterance
    // again.
    SherpaOnnxVoiceActivityDetectorPop(vad);
    return out;
}

void VoiceDetector::Reset()
{
    if (!vad)
        return;
    // Clear drops the finished utterances still queued, Reset the state of the one being heard.
    SherpaOnnxVoiceActivityDetectorClear(vad);
    SherpaOnnxVoiceActivityDetectorReset(vad);
}
