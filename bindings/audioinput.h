#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>

// The program's one capture path: 16 kHz mono 16-bit samples from the chosen input
// device (the server's default when none was chosen), in whole chunks of 20 ms (320
// samples), as many in one call as arrived together, read by one worker thread. Capture
// runs while at least one listener is subscribed. Each listener says how long its audio
// may wait: the shortest wish sets how often the server sends and the worker wakes.
// Without a server or a microphone nothing is delivered, and capture starts by itself
// when the device appears.
class AudioInput
{
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChunkSamples = 320;
    // What a listener gets unless it asks otherwise: a level meter moves smoothly and a
    // command's end reaches the decoder within tens of ms.
    static constexpr int kDefaultLatencyMs = 50;
    static constexpr int kMinLatencyMs = 20;
    static constexpr int kMaxLatencyMs = 500;

    // Called on the capture thread with a multiple of kChunkSamples; keep it short and
    // hand work on with a queued signal.
    using Listener = std::function<void(const qint16* samples, std::size_t count)>;

    static AudioInput& shared();

    int Subscribe(Listener listener, int latencyMs = kDefaultLatencyMs);
    void Unsubscribe(int id);
    // How long this listener's audio may wait, from any thread (also from the listener).
    void SetLatency(int id, int latencyMs);
    // Source name of the audio server; empty for the server's default.
    void SetDevice(const QString& sourceName);
    QString Device() const;
    // Peak level of the audio delivered last, 0.0 to 1.0 (for a level meter).
    double Level() const;

    ~AudioInput();

private:
    AudioInput();
    struct Impl;
    std::unique_ptr<Impl> d;
};
