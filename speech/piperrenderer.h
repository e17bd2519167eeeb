#pragma once

#include "pipervoicefolder.h"
#include "speechclip.h"

#include <QString>

#include <mutex>

struct SherpaOnnxOfflineTts;

// One piper voice loaded by sherpa-onnx's offline synthesis: a text in, its sound out.
// The text is turned into words as the clock reads it and then into espeak-ng's phonemes
// here, since the runtime's own phonemizer does not find Debian's espeak-ng data. Load
// only a folder that passed PiperVoiceFolder::Verify and was checked: a malformed model
// ends the process. Render may be called from any thread, one call at a time.
class PiperRenderer
{
public:
    // `threads` is the runtime's thread count while it renders.
    PiperRenderer(const PiperVoiceFolder& voice, int threads);
    ~PiperRenderer();
    PiperRenderer(const PiperRenderer&) = delete;
    PiperRenderer& operator=(const PiperRenderer&) = delete;

    bool IsReady() const { return tts != nullptr; }
    // Why the voice could not be loaded, in words.
    QString Why() const { return why; }
    // Mono 16-bit PCM at the voice's rate; empty for a text with nothing to say or on a
    // failure.
    SpeechClip Render(const QString& text);
    // The same for a text already in words (SpokenText's result).
    SpeechClip RenderWords(const QString& words);

private:
    const SherpaOnnxOfflineTts* tts = nullptr;
    QString language = QStringLiteral("en-us");
    float noiseScale = 0.667f;
    float noiseW = 0.8f;
    float lengthScale = 1.0f;
    QString why;
    std::mutex m;
};
