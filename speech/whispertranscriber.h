#pragma once

#include "listeningmodel.h"

#include <QString>

#include <cstddef>

struct SherpaOnnxOfflineRecognizer;

// Writes down what was said in one utterance, with a whisper model run by sherpa-onnx.
// Load only a model that ListeningModel verified and checked: the runtime ends the
// process on some malformed files.
class WhisperTranscriber
{
public:
    WhisperTranscriber(const ListeningModel& model, int threads);
    ~WhisperTranscriber();
    WhisperTranscriber(const WhisperTranscriber&) = delete;
    WhisperTranscriber& operator=(const WhisperTranscriber&) = delete;

    bool IsReady() const { return recognizer != nullptr; }
    // 16 kHz mono samples in [-1, 1]; at most 30 s (the model hears no more at once).
    QString Transcribe(const float* samples, std::size_t count) const;

    static constexpr std::size_t kMaxSamples = 30 * 16000;

private:
    const SherpaOnnxOfflineRecognizer* recognizer = nullptr;
};
