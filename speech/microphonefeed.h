#pragma once

#include "audioinput.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>

// The microphone as every listening engine hears it: its audio goes to `feed` (on the
// capture thread), except while Horvik itself speaks or plays, when it is dropped and
// `ownVoice` is called once, so the engine can forget a half-heard utterance. While only
// quiet is heard the audio comes in two pieces a second (each wake-up of the capture and
// recognizer threads costs more than the audio it brings); once the engine wants it soon
// (an utterance may be under way, or Horvik has just spoken) it comes in short pieces, so
// a command's end reaches the engine within tens of ms.
class MicrophoneFeed
{
public:
    using Feed = std::function<void(const qint16* samples, std::size_t count)>;

    MicrophoneFeed(Feed feed, std::function<void()> ownVoice);
    ~MicrophoneFeed();
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    void Start(const QString& device);
    void Stop();
    // Any thread.
    void WantSoon(bool soon);

    static constexpr int kQuietLatencyMs = 500;
    static constexpr int kSpeechLatencyMs = AudioInput::kDefaultLatencyMs;
    // How long after Horvik spoke an answer may follow.
    static constexpr int kAnswerWindowMs = 3000;
    // Horvik has just spoken or is speaking: the user may answer at once.
    static bool AnswerMayFollow();

private:
    static int LatencyMs(bool soon) { return soon ? kSpeechLatencyMs : kQuietLatencyMs; }

    Feed feed;
    std::function<void()> ownVoice;
    std::atomic<int> subscription{-1};
    std::atomic<bool> mutedByOutput{false};
    std::atomic<bool> soon{false};
};
