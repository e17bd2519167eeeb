#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

struct SherpaOnnxVoiceActivityDetector;

// The silero voice detector (through sherpa-onnx): cuts a 16 kHz stream into
// utterances, each a stretch of speech with the quiet before and after it trimmed.
class VoiceDetector
{
public:
    struct Settings
    {
        float threshold = 0.5f;
        float minSilenceS = 0.25f; // quiet that ends an utterance: most of the answer's delay
        float minSpeechS = 0.1f;  // "no" is short
        float maxSpeechS = 15.0f; // longer talk is cut; whisper hears at most 30 s at once
    };
    struct Segment
    {
        qint64 start = 0; // in samples fed, from the first
        std::vector<float> samples;
    };

    VoiceDetector(const QString& modelPath, const Settings& settings);
    ~VoiceDetector();
    VoiceDetector(const VoiceDetector&) = delete;
    VoiceDetector& operator=(const VoiceDetector&) = delete;

    bool IsReady() const { return vad != nullptr; }
    void Accept(const float* samples, std::size_t count);
    // Inside speech, or holding an utterance not yet taken.
    bool InSpeech() const;
    std::optional<Segment> Next();
    // Forgets what it heard: the half-heard utterance and every one not yet taken.
    void Reset();
    qint64 Fed() const { return fed; }

private:
    const SherpaOnnxVoiceActivityDetector* vad = nullptr;
    qint64 fed = 0;
};
