/*
 * Takes PCM clips by ticket, converts them to one format and writes them to PulseAudio from a
 * worker thread. A clip moves from queue to current to draining, and its entry in pending lives
 * until Finish removes it, which is what Wait, IsPending and WhenDone go by. Callers and the
 * worker share this state under the mutex m, while the connection and its frame count belong to
 * the worker. Writing to and draining the server happen with m released, so a caller is not held
 * up by a blocking write.
 */
#include "audiooutput.h"

#include "wavedata.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Every clip is converted to one format, so one connection plays them all back to back.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kChunkFrames = kRate / 50; // 20 ms: how soon a cancel is noticed
// How much sound the server is asked to buffer ahead: 4800 frames. A larger value rides out longer
// stalls, but puts the written position further ahead of the heard one.
constexpr auto kTargetLatency = std::chrono::milliseconds(100);
// After the last sample the room may still echo it into the microphone.
constexpr auto kActiveTail = std::chrono::milliseconds(300);
// Play asks for a connection before each 20 ms chunk; this pause keeps an absent server from being
// tried fifty times a second.
constexpr auto kRetryInterval = std::chrono::milliseconds(1000);
// An idle stream keeps a real sound card from suspending; let it go after a while.
constexpr auto kIdleClose = std::chrono::seconds(3);

// One sound from its ticket to its end. It is shared by pointer because pending and one of queue,
// current or draining refer to it at the same time.
struct Clip
{
    AudioOutput::Ticket id = 0;
    std::vector<qint16> source;
    int sourceRate = 0;
    int sourceChannels = 0;
    qint64 totalFrames = 0; // in the device format, once converted
    // Counted in frames of the current connection, so it means nothing after a reconnect; Lost
    // therefore empties draining.
    qint64 streamEnd = 0;   // stream position of its last frame, once written
    qint64 heardFrames = 0;
    bool cancelled = false;
    bool written = false; // some of it reached an audio server
    bool cut = false;     // some of it was lost: played in silence, or the server went away
    bool ready = true;    // false while its place is held for samples still being made
    std::function<void()> onDone;
};

} // namespace

struct AudioOutput::Impl
{
    // Not recursive: Lost, UpdateHeard, Drain and Play lock it themselves and must be called
    // without it, while Finish expects it held.
    mutable std::mutex m;
    std::condition_variable wake; // the worker: new clip, cancel, stop
    std::condition_variable done; // callers of Wait
    std::deque<std::shared_ptr<Clip>> queue;
    std::shared_ptr<Clip> current;
    std::deque<std::shared_ptr<Clip>> draining; // written, not yet heard to the end
    // A ticket missing here counts as over, whether it finished, was cancelled or was never given
    // out.
    std::map<Ticket, std::shared_ptr<Clip>> pending;
    // The last clips that finished without being heard to their end.
    static constexpr std::size_t kUnheardKept = 64;
    std::deque<Ticket> unheard;
    // Raised before use, so the first ticket is 1 and 0 can stand for no clip.
    Ticket lastTicket = 0;
    // When pending last became empty. The earliest time point makes a fresh output count as quiet
    // at once.
    Clock::time_point quietSince = Clock::time_point::min();
    bool stop = false;

    // Worker-only state.
    pa_simple* conn = nullptr;
    qint64 streamFrames = 0; // frames written on this connection
    Clock::time_point nextTry = Clock::time_point::min();
    std::thread worker;

    Impl()
    {
        // Started in the body, when the members Run uses are already initialised.
        worker = std::thread([this] { Run(); });
    }

    ~Impl()
    {
        {
            std::lock_guard lock(m);
            stop = true;
            // Stop alone is looked at between clips; cancelling the current one makes Play leave
            // its loop at the next chunk.
            if (current)
                current->cancelled = true;
        }
        wake.notify_all();
        worker.join();
        // The worker owns the connection, so it may be closed here only after the join.
        Disconnect();
    }

    // The one way out of pending. It may run on the worker or, through Cancel and Fill, on a
    // caller's thread, and the WhenDone callback runs there too.
    void Finish(const std::shared_ptr<Clip>& clip) // with m held
    {
        pending.erase(clip->id);
        // A cancelled clip is not counted as unheard, since someone chose to end it. A reserved
        // place filled with no samples is counted, because nothing of it was written.
        if ((!clip->written || clip->cut) && !clip->cancelled) {
            unheard.push_back(clip->id);
            if (unheard.size() > kUnheardKept)
                unheard.pop_front();
        }
        if (pending.empty())
            quietSince = Clock::now();
        // Waiters for different tickets share this condition, so all must wake and check their
        // own.
        done.notify_all();
        // Runs with m held: a callback that called back into the output would deadlock. The
        // exchange empties the slot first, so it cannot run twice.
        if (clip->onDone)
            std::exchange(clip->onDone, {})();
    }

    // Opens the stream if needed; returns false without asking the server while the retry pause
    // lasts.
    bool Connect()
    {
        if (conn)
            return true;
        const auto now = Clock::now();
        if (now < nextTry)
            return false;
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // 100 ms at 48000 frames of 4 bytes each is 19200 bytes. The fields set to -1 are left to
        // the server's defaults.
        attr.tlength = uint32_t(pa_usec_to_bytes(
            std::chrono::duration_cast<std::chrono::microseconds>(kTargetLatency).count(), &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int err = 0;
        conn = pa_simple_new(nullptr, "Horvik", PA_STREAM_PLAYBACK, nullptr, "Horvik playback",
                             &spec, nullptr, &attr, &err);
        // A new stream counts from zero; Play shifts its clipStart to match.
        streamFrames = 0;
        if (!conn)
            nextTry = now + kRetryInterval;
        return conn != nullptr;
    }

    void Disconnect()
    {
        if (conn)
            pa_simple_free(conn);
        conn = nullptr;
    }

    // The connection broke: nothing more of what it held will be heard.
    void Lost()
    {
        Disconnect();
        nextTry = Clock::now() + kRetryInterval;
        std::lock_guard lock(m);
        // These clips were written in full, yet their last part may still have been in the
        // server's buffer, so they are marked cut before Finish decides whether they were heard.
        for (auto& c : draining) {
            c->cut = true;
            Finish(c);
        }
        draining.clear();
    }

    // Frames of the stream that have reached the listener's ears so far.
    qint64 HeardPosition()
    {
        int err = 0;
        const pa_usec_t latency = pa_simple_get_latency(conn, &err);
        if (latency == pa_usec_t(-1))
            return streamFrames;
        // With 48000 frames written and a latency of 100000 microseconds, 4800 are still on their
        // way and 43200 have been heard. The lower bound covers a latency longer than what was
        // written.
        return std::max<qint64>(0, streamFrames - qint64(latency * kRate / 1000000));
    }

    void UpdateHeard(qint64 heard, const std::shared_ptr<Clip>& clip, qint64 clipStart)
    {
        std::lock_guard lock(m);
        // Draining is in write order with rising streamEnd, so looking at the front is enough. If
        // two clips end at 48000 and 96000, a heard position of 50000 finishes the first and keeps
        // the second.
        while (!draining.empty() && draining.front()->streamEnd <= heard) {
            draining.front()->heardFrames = draining.front()->totalFrames;
            Finish(draining.front());
            draining.pop_front();
        }
        // Early in a clip the heard position still lies in the one before, which gives a negative
        // difference; the clamp turns it into 0.
        if (clip)
            clip->heardFrames = std::clamp<qint64>(heard - clipStart, 0, clip->totalFrames);
    }

    // The worker's loop. It holds m except around calls that may block or that take m themselves,
    // and after each of those it looks at the state afresh.
    void Run()
    {
        std::unique_lock lock(m);
        while (!stop) {
            if (queue.empty()) {
                // Holds the predicate's result: true when a clip or a stop arrived, false when
                // kIdleClose passed with neither.
                const bool idle =
                    wake.wait_for(lock, kIdleClose, [this] { return stop || !queue.empty(); });
                if (!idle && conn && draining.empty()) {
                    lock.unlock();
                    Disconnect();
                    lock.lock();
                }
                continue;
            }
            if (!queue.front()->ready) {
                // What was written plays out meanwhile, and is reported heard.
                if (!draining.empty()) {
                    lock.unlock();
                    Drain();
                    lock.lock();
                    continue;
                }
                wake.wait(lock, [this] { return stop || queue.empty() || queue.front()->ready; });
                continue;
            }
            // Moved from queue to current under one lock, so Cancel finds the clip in one place or
            // the other.
            current = queue.front();
            queue.pop_front();
            auto clip = current;
            lock.unlock();
            Play(clip);
            lock.lock();
            current.reset();
            // Without a connection the clip ended in silence and nothing is left to play out.
            // Otherwise its last frames are still in the server's buffer, and it waits in draining
            // to be heard.
            if (clip->cancelled || !conn) {
                Finish(clip);
            } else {
                draining.push_back(clip);
            }
            // With nothing more to write, no later chunk would move the heard position on, so the
            // rest is drained here to finish these clips.
            if (queue.empty() && !draining.empty()) {
                lock.unlock();
                Drain();
                lock.lock();
            }
        }
        // On stop, what remains is finished too, so that threads in Wait are released and
        // callbacks run.
        for (auto& c : queue)
            Finish(c);
        queue.clear();
        for (auto& c : draining)
            Finish(c);
        draining.clear();
    }

    void Drain()
    {
        int err = 0;
        if (!conn || pa_simple_drain(conn, &err) < 0) {
            Lost();
            return;
        }
        // After a successful drain everything written has been heard, so the whole stream length
        // is the heard position and every draining clip finishes.
        UpdateHeard(streamFrames, nullptr, 0);
    }

    // Writes one clip chunk by chunk, switching between server and silence as the connection comes
    // and goes; pos moves on in both cases, so a clip resumes where it would have been by then.
    void Play(const std::shared_ptr<Clip>& clip)
    {
        // Converted without the lock, as this may take a while. Nobody else changes the source
        // now: Fill ignores a clip that is ready.
        std::vector<qint16> pcm =
            ConvertPcm(clip->source, clip->sourceRate, clip->sourceChannels, kRate, kChannels);
        {
            std::lock_guard lock(m);
            clip->source = {};
            clip->totalFrames = qint64(pcm.size()) / kChannels;
        }
        const qint64 total = qint64(pcm.size()) / kChannels;
        qint64 pos = 0;
        qint64 clipStart = streamFrames;
        // Without a server the clip "plays" in silence for its length, paced by the clock.
        Clock::time_point silentStart{};
        qint64 silentFrom = -1;
        while (pos < total) {
            {
                std::lock_guard lock(m);
                if (clip->cancelled)
                    break;
            }
            const bool wasConnected = conn != nullptr;
            if (Connect()) {
                // Makes clipStart the place where frame 0 would lie on the new stream.
                // Reconnecting at pos 48000 gives -48000, so a heard position of 4800 reads as
                // frame 52800 of the clip.
                if (!wasConnected)
                    clipStart = streamFrames - pos;
                silentFrom = -1;
                const qint64 n = std::min<qint64>(kChunkFrames, total - pos);
                int err = 0;
                if (pa_simple_write(conn, pcm.data() + pos * kChannels, size_t(n * kChannels * 2),
                                    &err) < 0) {
                    clip->cut = true;
                    Lost();
                    // pos has not moved, so the failed chunk is taken up again, in silence until
                    // the retry pause is over.
                    continue;
                }
                pos += n;
                streamFrames += n;
                clip->written = true;
                UpdateHeard(HeardPosition(), clip, clipStart);
                continue;
            }
            clip->cut = true;
            if (silentFrom < 0) {
                silentFrom = pos;
                silentStart = Clock::now();
            }
            const qint64 n = std::min<qint64>(kChunkFrames, total - pos);
            // Measured from the start of the silence, not from the last chunk, so late wake-ups do
            // not add up: the fifth chunk of 960 frames ends 100 ms after silentStart.
            const auto until =
                silentStart + std::chrono::microseconds((pos + n - silentFrom) * 1000000 / kRate);
            std::unique_lock lock(m);
            if (wake.wait_until(lock, until, [&] { return clip->cancelled; }))
                break;
            pos += n;
            clip->heardFrames = pos;
        }
        std::lock_guard lock(m);
        if (clip->cancelled) {
            // Flushing drops what earlier clips still had in the buffer, too.
            if (conn) {
                int err = 0;
                pa_simple_flush(conn, &err);
            }
            for (auto& c : draining)
                Finish(c);
            draining.clear();
        } else if (conn) {
            // Set before Run moves the clip to draining, where UpdateHeard compares it with the
            // heard position.
            clip->streamEnd = streamFrames;
        }
    }
};

AudioOutput& AudioOutput::shared()
{
    static AudioOutput output;
    return output;
}

AudioOutput::AudioOutput() : d(std::make_unique<Impl>()) {}

AudioOutput::~AudioOutput() = default;

AudioOutput::Ticket AudioOutput::Enqueue(std::vector<qint16> samples, int sampleRate, int channels)
{
    auto clip = std::make_shared<Clip>();
    clip->source = std::move(samples);
    clip->sourceRate = sampleRate;
    clip->sourceChannels = channels;
    std::lock_guard lock(d->m);
    clip->id = ++d->lastTicket;
    // The clip never enters pending, so Wait returns at once. Fewer samples than channels do not
    // make up a single frame.
    if (sampleRate <= 0 || channels <= 0 || clip->source.size() < size_t(channels))
        return clip->id; // nothing to hear: done at once
    d->pending.emplace(clip->id, clip);
    d->queue.push_back(clip);
    d->wake.notify_all();
    return clip->id;
}

AudioOutput::Ticket AudioOutput::Reserve()
{
    auto clip = std::make_shared<Clip>();
    // Run stops at this place when it reaches the front, which holds back everything queued behind
    // it.
    clip->ready = false;
    std::lock_guard lock(d->m);
    clip->id = ++d->lastTicket;
    d->pending.emplace(clip->id, clip);
    d->queue.push_back(clip);
    return clip->id;
}

void AudioOutput::Fill(Ticket ticket, std::vector<qint16> samples, int sampleRate, int channels)
{
    std::lock_guard lock(d->m);
    auto it = d->pending.find(ticket);
    if (it == d->pending.end() || it->second->ready)
        return; // cancelled meanwhile, or not a reserved place
    auto clip = it->second;
    // Set under the same lock as the samples below, so the worker cannot see a ready clip without
    // its sound.
    clip->ready = true;
    if (sampleRate <= 0 || channels <= 0 || samples.size() < size_t(channels)) {
        std::erase(d->queue, clip);
        d->Finish(clip);
    } else {
        clip->source = std::move(samples);
        clip->sourceRate = sampleRate;
        clip->sourceChannels = channels;
    }
    d->wake.notify_all();
}

void AudioOutput::Wait(Ticket ticket)
{
    std::unique_lock lock(d->m);
    d->done.wait(lock, [&] { return !d->pending.contains(ticket); });
}

bool AudioOutput::ServerAnswers() const
{
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
    int err = 0;
    // A separate short-lived stream, since the worker's connection must not be touched from this
    // thread.
    pa_simple* probe = pa_simple_new(nullptr, "Horvik", PA_STREAM_PLAYBACK, nullptr,
                                     "Horvik sound check", &spec, nullptr, nullptr, &err);
    if (!probe)
        return false;
    pa_simple_free(probe);
    return true;
}

bool AudioOutput::WentUnheard(Ticket ticket) const
{
    std::lock_guard lock(d->m);
    // Only the last kUnheardKept such tickets are remembered; ask soon after the end, as an older
    // one reads as heard.
    return std::find(d->unheard.begin(), d->unheard.end(), ticket) != d->unheard.end();
}

void AudioOutput::WhenDone(Ticket ticket, std::function<void()> done)
{
    {
        std::lock_guard lock(d->m);
        auto it = d->pending.find(ticket);
        if (it != d->pending.end()) {
            // A clip has one slot, so a later call replaces the callback of an earlier one.
            it->second->onDone = std::move(done);
            return;
        }
    }
    // Called after the lock is released, unlike the callbacks that Finish runs.
    done();
}

void AudioOutput::Cancel(Ticket ticket)
{
    std::lock_guard lock(d->m);
    auto it = d->pending.find(ticket);
    if (it == d->pending.end())
        return;
    auto clip = it->second;
    clip->cancelled = true;
    if (clip == d->current) {
        // The current clip is left to the worker, because the buffer must be flushed on its
        // connection. The wake also cuts short the timed wait of silent play.
        d->wake.notify_all(); // the worker stops it and reports it finished
        return;
    }
    std::erase(d->queue, clip);
    std::erase(d->draining, clip);
    d->Finish(clip);
}

qint64 AudioOutput::PlayedMs(Ticket ticket) const
{
    std::lock_guard lock(d->m);
    auto it = d->pending.find(ticket);
    // 43200 heard frames give 900 ms. A finished clip has left pending and reads 0, not its full
    // length.
    return it == d->pending.end() ? 0 : it->second->heardFrames * 1000 / kRate;
}

bool AudioOutput::IsPending(Ticket ticket) const
{
    std::lock_guard lock(d->m);
    return d->pending.contains(ticket);
}

bool AudioOutput::IsActive() const
{
    return WasActiveWithin(std::chrono::milliseconds(0));
}

bool AudioOutput::WasActiveWithin(std::chrono::milliseconds span) const
{
    std::lock_guard lock(d->m);
    // With a span of 500 ms the answer stays true until 800 ms after the last clip finished: 300
    // of tail and 500 of span.
    return !d->pending.empty() || Clock::now() < d->quietSince + kActiveTail + span;
}
