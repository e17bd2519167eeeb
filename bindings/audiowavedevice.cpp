/*
 * Plays and records one wave file for a caller that gives it commands, using the shared
 * AudioOutput and AudioInput. A take grows on the capture thread, becomes the recorded sound when
 * recording stops, and from then on is preferred to the file's own sound until the device is
 * opened, closed or records again. Playing is tracked by the output's ticket, and the news of its
 * end comes back as a queued call on the application's thread. That call checks through alive
 * whether the device still exists, so the device should be used and destroyed on that thread.
 */
#include "audiowavedevice.h"

#include "atomicfile.h"
#include "audioinput.h"

#include <QCoreApplication>
#include <QFileInfo>

AudioWaveDevice::AudioWaveDevice() = default;

AudioWaveDevice::~AudioWaveDevice()
{
    // Ends a running take and sound. News of an end posted from here finds alive gone and is
    // dropped, so a waiter is not called after destruction.
    CloseDevice();
}

void AudioWaveDevice::SetFile(const QString& path)
{
    file = path;
}

QString AudioWaveDevice::GetFile() const
{
    return file;
}

// Set for one command only: the one after it decides whether it waits.
bool AudioWaveDevice::TakeWaits()
{
    return std::exchange(waitNext, false);
}

void AudioWaveDevice::OpenDevice()
{
    TakeWaits();
    // Must come before recorded is reset: it stores the running take there, and in the other order
    // the old take would survive into the newly opened file.
    StopRecording();
    StopPlaying();
    recorded.reset();
    loaded.reset();
    open = !file.isEmpty();
    // A file that is missing, or is no wave, is a file to record into; a readable one
    // can be played, and recorded over.
    if (open && QFileInfo(file).isFile())
        loaded = ReadWaveFile(file);
}

void AudioWaveDevice::CloseDevice()
{
    TakeWaits();
    StopRecording();
    StopPlaying();
    recorded.reset();
    loaded.reset();
    open = false;
}

void AudioWaveDevice::PlayDevice()
{
    // Taken before the check for an open device, so a wait asked for a command that fails does not
    // carry over to the next one.
    const bool wait = TakeWaits();
    lastHeard = false;
    if (!open)
        return;
    Play();
    // playing is 0 when there was nothing to play, and then there is nothing to wait for.
    if (wait && playing) {
        AudioOutput::shared().Wait(playing);
        lastHeard = !AudioOutput::shared().WentUnheard(playing);
    } else {
        // Without waiting the outcome is not known yet, so a sound that was queued counts as
        // heard.
        lastHeard = playing != 0;
    }
}

bool AudioWaveDevice::LastPlayHeard() const
{
    return lastHeard;
}

bool AudioWaveDevice::SoundAvailable() const
{
    return AudioOutput::shared().ServerAnswers();
}

void AudioWaveDevice::WhenPlayEnds(std::function<void(bool heard)> done)
{
    if (!done) {
        ended = {};
        return;
    }
    // Already over or never started: the answer is given at once, inside this call, and not
    // through the event queue.
    if (!playing || !AudioOutput::shared().IsPending(playing)) {
        const bool heard = playing != 0 && !AudioOutput::shared().WentUnheard(playing);
        done(heard);
        return;
    }
    ended = std::move(done);
    endedTicket = playing;
    // The output may run this while holding its own lock, and PlayEnded asks the output again
    // through WentUnheard, so a direct call could deadlock. The weak pointer avoids keeping a
    // closed device's waiter alive.
    AudioOutput::shared().WhenDone(playing, [weak = std::weak_ptr(alive), t = playing] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [weak, t] {
                    if (const auto device = weak.lock())
                        (*device)->PlayEnded(t, false);
                },
                Qt::QueuedConnection);
    });
}

void AudioWaveDevice::PostEnd(AudioOutput::Ticket ticket, bool cut)
{
    // Told later, never from inside the command that cut the sound short.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [weak = std::weak_ptr(alive), ticket, cut] {
                if (const auto device = weak.lock())
                    (*device)->PlayEnded(ticket, cut);
            },
            Qt::QueuedConnection);
}

void AudioWaveDevice::PlayEnded(AudioOutput::Ticket ticket, bool cut)
{
    // One sound can be reported twice, as cut and as finished; the first report empties ended and
    // the second stops here. A late report for an older ticket does not end the wait for a newer
    // sound.
    if (!ended || ticket != endedTicket)
        return;
    // Emptied before the call, so the callback may start another sound and register for its end.
    const auto done = std::exchange(ended, {});
    endedTicket = 0;
    // The output does not list a cancelled clip as unheard, so the cut flag has to carry that.
    done(!cut && !AudioOutput::shared().WentUnheard(ticket));
}

bool AudioWaveDevice::SaveDevice()
{
    TakeWaits();
    // Having nothing to write counts as success, here and below; false means that encoding or
    // writing failed.
    if (!open)
        return true;
    // Saving during a recording ends it, and the take so far is what gets written.
    StopRecording();
    if (!recorded || recorded->samples.empty())
        return true;
    const QByteArray bytes = EncodeWave(*recorded);
    // Written whole or not at all: a full disk never leaves half a message.
    return !bytes.isEmpty() && WriteFileAtomically(file, bytes);
}

void AudioWaveDevice::SetWait(bool wait)
{
    waitNext = wait;
}

// This device has no window, so the panel commands have nothing to act on.
void AudioWaveDevice::RefreshDevice() {}

void AudioWaveDevice::EnablePanel(bool) {}

void AudioWaveDevice::SetPanelMode(int) {}

void AudioWaveDevice::HidePanel() {}

void AudioWaveDevice::Play()
{
    StopRecording();
    StopPlaying();
    const WaveData* sound = Playable();
    if (!sound)
        return;
    // The samples are copied into the queue, so the sound can be played again or replaced by a new
    // take while this one is still heard.
    playing = AudioOutput::shared().Enqueue(sound->samples, sound->sampleRate, sound->channels);
    playingLengthMs = sound->durationMs();
}

void AudioWaveDevice::Record()
{
    if (!open)
        return;
    StopRecording();
    StopPlaying();
    recorded.reset();
    take = std::make_shared<Take>();
    // The listener holds its own reference to the Take, so the capture thread never writes into a
    // buffer that this device has already let go.
    listener = AudioInput::shared().Subscribe([t = take](const qint16* s, std::size_t n) {
        std::lock_guard lock(t->m);
        t->samples.insert(t->samples.end(), s, s + n);
    });
}

void AudioWaveDevice::Stop()
{
    StopRecording();
    StopPlaying();
}

void AudioWaveDevice::StopRecording()
{
    if (!take)
        return;
    // Unsubscribed first, so that the samples are taken when no further audio is being asked for.
    AudioInput::shared().Unsubscribe(listener);
    listener = 0;
    WaveData wave;
    wave.sampleRate = AudioInput::kSampleRate;
    wave.channels = 1;
    {
        std::lock_guard lock(take->m);
        wave.samples = std::move(take->samples);
    }
    take.reset();
    // An empty take leaves recorded unset, and Playable falls back to the file's sound.
    if (!wave.samples.empty())
        recorded = std::move(wave);
}

void AudioWaveDevice::StopPlaying()
{
    // Posted before the cancel, whose own report says the sound was not cut. The first to arrive
    // wins, so in the other order a stopped sound could be told as heard.
    if (ended && endedTicket == playing)
        PostEnd(playing, true);
    if (playing)
        AudioOutput::shared().Cancel(playing);
    playing = 0;
    playingLengthMs = 0;
}

// Points into a member: the result holds only until the device is opened or closed or a take
// begins or ends.
const WaveData* AudioWaveDevice::Playable() const
{
    if (!open)
        return nullptr;
    if (recorded)
        return &*recorded;
    if (loaded)
        return &*loaded;
    return nullptr;
}

AudioWaveDevice::State AudioWaveDevice::state() const
{
    if (!open)
        return State::Closed;
    if (take)
        return State::Recording;
    // playing keeps its ticket after the sound has ended, so the output has to be asked whether it
    // still runs.
    if (playing && AudioOutput::shared().IsPending(playing))
        return State::Playing;
    return State::Stopped;
}

bool AudioWaveDevice::CanPlay() const
{
    return Playable() != nullptr;
}

bool AudioWaveDevice::HasRecording() const
{
    return recorded.has_value();
}

qint64 AudioWaveDevice::PositionMs() const
{
    return state() == State::Playing ? AudioOutput::shared().PlayedMs(playing) : 0;
}

qint64 AudioWaveDevice::LengthMs() const
{
    if (state() == State::Playing)
        return playingLengthMs;
    const WaveData* sound = Playable();
    return sound ? sound->durationMs() : 0;
}

qint64 AudioWaveDevice::RecordedMs() const
{
    if (take) {
        std::lock_guard lock(take->m);
        // The capture thread may be appending, hence the lock. 32000 samples at 16000 a second
        // give 2000 ms.
        return qint64(take->samples.size()) * 1000 / AudioInput::kSampleRate;
    }
    return recorded ? recorded->durationMs() : 0;
}

double AudioWaveDevice::InputLevel() const
{
    // The level belongs to the shared input and may move for other listeners, so it is shown just
    // while this device records.
    return take ? AudioInput::shared().Level() : 0.0;
}
