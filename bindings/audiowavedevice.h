#pragma once

#include "audiooutput.h"
#include "wavedata.h"
#include "wavedevice.h"

#include <functional>
#include <memory>
#include <mutex>

// A wave device without a window: plays through the shared AudioOutput and records from
// the shared AudioInput. The main window's hidden device is one; the panel wraps one.
// Recordings are 16 kHz mono 16-bit PCM, the rate the microphone path delivers and
// plenty for a spoken message.
class AudioWaveDevice : public WaveDevice
{
public:
    enum class State
    {
        Closed,
        Stopped,
        Playing,
        Recording
    };

    AudioWaveDevice();
    ~AudioWaveDevice() override;

    void SetFile(const QString& path) override;
    QString GetFile() const override;
    void OpenDevice() override;
    void CloseDevice() override;
    void PlayDevice() override;
    bool LastPlayHeard() const override;
    bool SoundAvailable() const override;
    void WhenPlayEnds(std::function<void(bool heard)> ended) override;
    bool SaveDevice() override;
    void SetWait(bool wait) override;
    void RefreshDevice() override;
    void EnablePanel(bool on) override;
    void SetPanelMode(int mode) override;
    void HidePanel() override;

    // What a panel's buttons do. Play never blocks; it plays the take just recorded, or
    // else the open file.
    void Play();
    void Record();
    void Stop();

    State state() const;
    bool CanPlay() const;
    bool HasRecording() const;
    qint64 PositionMs() const;
    qint64 LengthMs() const;
    qint64 RecordedMs() const;
    double InputLevel() const;

private:
    // Filled by the capture thread while recording.
    struct Take
    {
        std::mutex m;
        std::vector<qint16> samples;
    };

    void StopRecording();
    void StopPlaying();
    const WaveData* Playable() const;
    bool TakeWaits();

    QString file;
    bool open = false;
    bool waitNext = false;
    bool lastHeard = true;
    std::optional<WaveData> loaded;   // the open file's sound, when it is a readable wave
    std::optional<WaveData> recorded; // the last finished take
    std::shared_ptr<Take> take;       // the take being recorded
    int listener = 0;
    AudioOutput::Ticket playing = 0;
    qint64 playingLengthMs = 0;
    // Who waits for the end of which sound; the news of an end reaches this thread as a
    // queued call, which a device gone by then no longer takes.
    std::function<void(bool)> ended;
    AudioOutput::Ticket endedTicket = 0;
    std::shared_ptr<AudioWaveDevice*> alive = std::make_shared<AudioWaveDevice*>(this);
    void PostEnd(AudioOutput::Ticket ticket, bool cut);
    void PlayEnded(AudioOutput::Ticket ticket, bool cut);
};
