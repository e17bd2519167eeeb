#pragma once

#include "speechsynthesizer.h"

#include <QString>
#include <QtGlobal>

#include <vector>

struct cst_voice_struct;

// The speaking engine over flite. SayText renders the whole sentence to PCM in memory
// (a few ms) and queues it on the program's one playback path, so texts given in quick
// succession play in call order and a wave played after SayText is heard after it.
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

    struct Clip
    {
        std::vector<qint16> samples;
        int sampleRate = 16000;
    };

    FliteSynthesizer();

    void SayText(const QString& text) override;
    int FindVoice(const QString& attributes) override;
    void UseVoice(int voice) override;

    int CurrentVoice() const { return voice; }
    static QString VoiceName(int voice);
    // The text as it is read, in the current voice, without playing it.
    Clip Render(const QString& text) const;
    // The clip as SayText plays it after quiet: flite's pause of about 200 ms before the
    // first word cut to a short lead, so an answer follows the user's question promptly.
    // A text queued behind another keeps its pause, and so the two stay apart.
    static Clip StartingPromptly(Clip clip);
    static constexpr int kLeadMs = 60;
    // Speaking rate: 1.0 is the voice's own; 1.25 is a quarter slower.
    void SetDurationStretch(double stretch) { durationStretch = stretch; }

private:
    int voice = kDefaultVoice;
    double durationStretch = 1.0;
};
