#pragma once

#include "clipcache.h"
#include "speechclip.h"
#include "speechsynthesizer.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class QThreadPool;

struct cst_voice_struct;

// The speaking engine over flite. SayText renders the whole sentence to PCM in memory
// (a few ms) and queues it on the program's one playback path, so texts given in quick
// succession play in call order and a wave played after SayText is heard after it. A text
// given to Prepare is rendered ahead on a worker thread, and SayText of it then starts
// without the rendering.
class FliteSynthesizer : public SpeechSynthesizer
{
public:
    // Voice numbers, as FindVoice gives them and UseVoice takes them.
    enum Voice
    {
        Slt = 0,
        Rms = 1,
        Kal16 = 2,
        Awb = 3,
        VoiceCount = 4
    };
    static constexpr int kDefaultVoice = Slt;

    using Clip = SpeechClip;

    FliteSynthesizer();
    ~FliteSynthesizer() override;
    FliteSynthesizer(const FliteSynthesizer&) = delete;
    FliteSynthesizer& operator=(const FliteSynthesizer&) = delete;

    void SayText(const QString& text) override;
    void Prepare(const QString& text) override;
    int FindVoice(const QString& attributes) override;
    void UseVoice(int voice) override;

    int CurrentVoice() const { return voice; }
    static QString VoiceName(int voice);
    // The text as it is read, in the current voice, without playing it.
    Clip Render(const QString& text) const;
    // True once Prepare has rendered the text in the current voice and rate.
    bool IsPrepared(const QString& text) const;
    // What SayText plays of the text: its prepared rendering, or one made now.
    Clip ClipFor(const QString& text) const;
    // The clip as SayText plays it after quiet: flite's pause of about 200 ms before the
    // first word cut to a short lead, so an answer follows the user's question promptly.
    // A text queued behind another keeps its pause, and so the two stay apart.
    static Clip StartingPromptly(Clip clip);
    static constexpr int kLeadMs = 60;
    // Speaking rate: 1.0 is the voice's own; 1.25 is a quarter slower.
    void SetDurationStretch(double stretch) { durationStretch = stretch; }

private:
    static Clip RenderIn(const QString& text, int voice, double durationStretch);
    ClipCache::Key KeyOf(const QString& text) const { return {text, voice, durationStretch}; }

    int voice = kDefaultVoice;
    double durationStretch = 1.0;
    ClipCache prepared;
    std::unique_ptr<QThreadPool> worker; // after the cache: it ends first
};
