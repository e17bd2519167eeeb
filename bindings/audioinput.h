#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>

// The program's one capture path: 16 kHz mono 16-bit samples from the chosen input
// device (the server's default when none was chosen), in chunks of 20 ms (320
// samples), a few in a row, read by one worker thread. Capture runs while at least one
// listener is subscribed. Without a server or a microphone nothing is delivered, and
// capture starts by itself when the device appears.
class AudioInput
{
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChunkSamples = 320;

    // Called on the capture thread; keep it short and hand work on with a queued signal.
    using Listener = std::function<void(const qint16* samples, std::size_t count)>;

    static AudioInput& shared();

    int Subscribe(Listener listener);
    void Unsubscribe(int id);
    // Source name of the audio server; empty for the server's default.
    void SetDevice(const QString& sourceName);
    QString Device() const;
    // Peak level of the last chunk, 0.0 to 1.0 (for a level meter).
    double Level() const;

    ~AudioInput();

private:
    AudioInput();
    struct Impl;
    std::unique_ptr<Impl> d;
};
