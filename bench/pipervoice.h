#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

struct SherpaOnnxOfflineTts;

// A piper voice readied by tools/preparepipervoices.py, rendered with sherpa-onnx's
// offline synthesis. The text is phonemized by Debian's espeak-ng, as piper itself does.
// One voice renders the same samples for the same sequence of texts: the model's random
// draws are seeded, so keep one PiperVoice per fixed list of texts.
class PiperVoice
{
public:
    // `dir` holds model.onnx, tokens.txt and voice.txt.
    explicit PiperVoice(const QString& dir);
    ~PiperVoice();
    PiperVoice(const PiperVoice&) = delete;
    PiperVoice& operator=(const PiperVoice&) = delete;

    bool IsReady() const { return tts != nullptr; }
    QString Why() const { return why; }

    // Mono at SampleRate(); `lengthScale` > 1 is slower (piper's length_scale). Empty on
    // failure.
    std::vector<qint16> Render(const QString& text, double lengthScale);
    int SampleRate() const { return sampleRate; }

    // The folder of each voice: ${XDG_CACHE_HOME:-~/.cache}/horvik/piper-voices/NAME.
    static QString CacheDir(const QString& name);
    static bool Prepared(const QString& name);

private:
    QString Phonemes(const QString& text) const;

    const SherpaOnnxOfflineTts* tts = nullptr;
    QString espeakVoice;
    float noiseScale = 0.667f;
    float noiseW = 0.8f;
    int sampleRate = 22050;
    QString why;
};
