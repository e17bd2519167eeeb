#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// The program's one playback path. Speech and wave files are queued here and played
// one after another, in order, by a single worker thread that owns the connection to
// the audio server; so a spoken sentence never cuts off a chime, and a voice message
// played after SayText is heard after the sentence.
//
// Every call is thread-safe and returns at once, except Wait. When there is no audio
// server a clip "plays" silently for its length and the output reconnects in the
// background, so callers never see an error.
class AudioOutput
{
public:
    using Ticket = quint64;

    static AudioOutput& shared();

    // 16-bit PCM, interleaved when channels > 1, at any rate: converted inside.
    Ticket Enqueue(std::vector<qint16> samples, int sampleRate, int channels = 1);
    // Holds the next place in the queue for samples still being made: what is queued after
    // it plays after it, and the output counts as active meanwhile. Fill gives the samples
    // (none: the place is dropped).
    Ticket Reserve();
    void Fill(Ticket ticket, std::vector<qint16> samples, int sampleRate, int channels = 1);
    // Blocks until the clip has been heard to its last sample, or was cancelled.
    void Wait(Ticket ticket);
    // True when the clip has finished without being heard to its end: some or all of it
    // "played" in silence, or the audio server went away before its last sample. The
    // alarm watcher then keeps the alarm.
    bool WentUnheard(Ticket ticket) const;
    // Whether an audio server takes a stream now; asks it on the calling thread, which
    // takes a few milliseconds, or about one when there is none.
    bool ServerAnswers() const;
    // Calls `done` once the clip has finished, heard or not, or was cancelled: on the
    // output's own thread, or on this one at once when it is already over. It must only
    // hand the news on (post it to another thread), never call back into the output.
    void WhenDone(Ticket ticket, std::function<void()> done);
    // Stops a clip that is playing, or drops it from the queue.
    void Cancel(Ticket ticket);
    // Milliseconds of the clip heard so far (for a panel's position), 0 when unknown.
    qint64 PlayedMs(Ticket ticket) const;
    // True when the clip is queued or playing.
    bool IsPending(Ticket ticket) const;
    // True while anything is queued or playing, and for a short tail after the last
    // sample: the recognizer discards what the microphone hears meanwhile, so the
    // program never takes its own voice for a command.
    bool IsActive() const;
    // True when anything was active at some moment of the last `span`: audio captured
    // over that span may hold the program's own voice.
    bool WasActiveWithin(std::chrono::milliseconds span) const;

    ~AudioOutput();

private:
    AudioOutput();
    struct Impl;
    std::unique_ptr<Impl> d;
};
