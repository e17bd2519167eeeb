#include "audioinput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryInterval = std::chrono::milliseconds(500);
constexpr auto kConnectPatience = std::chrono::seconds(3);

// The server is asked for audio in pieces as long as the listeners' shortest wish, and
// what a source delivers in smaller pieces is gathered for about as long: a few wake-ups
// a second instead of one per piece.
std::chrono::milliseconds GatherFor(int latencyMs)
{
    return std::chrono::milliseconds(std::max(latencyMs - 10, 10));
}

pa_buffer_attr RecordAttr(int latencyMs)
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(AudioInput::kSampleRate / 1000 * latencyMs * sizeof(qint16));
    return attr;
}

} // namespace

// One thread runs a plain PulseAudio main loop for the capture stream: it wakes only when
// audio arrives or another thread asks it to look at the listeners or the device.
struct AudioInput::Impl
{
    mutable std::mutex m;
    std::condition_variable wake;
    struct Entry
    {
        Listener listener;
        int latencyMs;
    };
    std::map<int, Entry> listeners;
    int lastId = 0;
    QString device;
    bool deviceChanged = false;
    bool stop = false;
    bool finished = false;
    pa_mainloop* awake = nullptr; // the running loop, for Wake(); guarded by m
    std::atomic<double> level{0.0};
    // Held while listeners run, so Unsubscribe returns only once its listener is out;
    // recursive, so a listener may unsubscribe itself.
    std::recursive_mutex delivering;
    std::thread worker;

    // The connection, used by the worker alone.
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<qint16> pending;
    bool broken = false;
    bool arrived = false;
    int streamLatencyMs = 0; // what the open stream was asked for

    Impl()
    {
        worker = std::thread([this] { Run(); });
    }

    // With m held: the worker looks at its state again, whether waiting or in its loop.
    void Wake()
    {
        wake.notify_all();
        if (awake)
            pa_mainloop_wakeup(awake);
    }

    // A server that never answers could hold the worker; at exit it is then left behind
    // rather than waited for.
    bool Stop(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(m);
        stop = true;
        Wake();
        if (!wake.wait_for(lock, patience, [this] { return finished; }))
            return false;
        lock.unlock();
        worker.join();
        return true;
    }

    // With m held: the shortest wait any listener allows.
    int LatencyMs() const
    {
        int ms = AudioInput::kMaxLatencyMs;
        for (const auto& [id, e] : listeners)
            ms = std::min(ms, e.latencyMs);
        return listeners.empty() ? AudioInput::kDefaultLatencyMs : ms;
    }

    bool Interrupted() const
    {
        std::lock_guard lock(m);
        return stop || deviceChanged || listeners.empty();
    }

    // Runs the loop for at most `ms`, or until something happens.
    bool Step(int ms)
    {
        if (pa_mainloop_prepare(loop, ms * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
        return true;
    }

    bool Healthy() const
    {
        return !broken && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
               (!stream || PA_STREAM_IS_GOOD(pa_stream_get_state(stream)));
    }

    bool Open(const QString& name, int latencyMs)
    {
        loop = pa_mainloop_new();
        if (!loop)
            return false;
        {
            std::lock_guard lock(m);
            awake = loop;
        }
        context = pa_context_new(pa_mainloop_get_api(loop), "Horvik");
        if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return false;
        const auto deadline = Clock::now() + kConnectPatience;
        while (pa_context_get_state(context) != PA_CONTEXT_READY) {
            if (!Healthy() || Clock::now() > deadline || Interrupted() || !Step(100))
                return false;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kSampleRate), 1};
        stream = pa_stream_new(context, "Horvik microphone", &spec, nullptr);
        if (!stream)
            return false;
        pa_stream_set_read_callback(stream, &Impl::Arrived, this);
        const pa_buffer_attr attr = RecordAttr(latencyMs);
        streamLatencyMs = latencyMs;
        const QByteArray dev = name.toUtf8();
        if (pa_stream_connect_record(stream, name.isEmpty() ? nullptr : dev.constData(), &attr,
                                     PA_STREAM_ADJUST_LATENCY) < 0)
            return false;
        while (pa_stream_get_state(stream) != PA_STREAM_READY) {
            if (!Healthy() || Clock::now() > deadline || Interrupted() || !Step(100))
                return false;
        }
        return true;
    }

    void Close()
    {
        {
            std::lock_guard lock(m);
            awake = nullptr;
        }
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_mainloop_free(loop);
            loop = nullptr;
        }
        pending.clear();
        broken = false;
        arrived = false;
        level = 0.0;
    }

    // Audio is taken once the loop has dispatched everything that came, not per piece.
    static void Arrived(pa_stream*, size_t, void* self)
    {
        static_cast<Impl*>(self)->arrived = true;
    }

    // Every call into libpulse first checks for a fork with a system call, and audio
    // comes in pieces as small as the device's: peek until nothing is left rather than
    // asking for the readable size around each piece.
    void Read(pa_stream* s)
    {
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                broken = true;
                return;
            }
            if (bytes == 0)
                break;
            // A hole (data lost by the server) is skipped, as a blocking read would.
            if (data) {
                const auto* samples = static_cast<const qint16*>(data);
                pending.insert(pending.end(), samples, samples + bytes / sizeof(qint16));
            }
            pa_stream_drop(s);
        }
    }

    // Asks the server for pieces of the new length; the stream keeps running.
    void ApplyLatency(int latencyMs)
    {
        if (!stream || latencyMs == streamLatencyMs)
            return;
        const pa_buffer_attr attr = RecordAttr(latencyMs);
        if (pa_operation* o = pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr))
            pa_operation_unref(o);
        streamLatencyMs = latencyMs;
    }

    // Every whole chunk gathered so far, in one call to each listener.
    void Deliver()
    {
        const std::size_t count = pending.size() / kChunkSamples * kChunkSamples;
        if (count == 0)
            return;
        int peak = 0;
        for (std::size_t i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(int(pending[i])));
        level = std::min(1.0, peak / 32767.0);
        {
            std::lock_guard deliver(delivering);
            std::vector<std::pair<int, Listener>> now;
            {
                std::lock_guard l(m);
                for (const auto& [id, e] : listeners)
                    now.emplace_back(id, e.listener);
            }
            for (auto& [id, listener] : now) {
                {
                    std::lock_guard l(m);
                    if (!listeners.contains(id))
                        continue; // unsubscribed by an earlier listener of this audio
                }
                listener(pending.data(), count);
            }
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(count));
    }

    void Run()
    {
        std::unique_lock lock(m);
        while (!stop) {
            if (listeners.empty()) {
                if (loop) {
                    lock.unlock();
                    Close();
                    lock.lock();
                }
                wake.wait(lock, [this] { return stop || !listeners.empty(); });
                continue;
            }
            if (deviceChanged && loop) {
                lock.unlock();
                Close();
                lock.lock();
            }
            deviceChanged = false;
            const int latencyMs = LatencyMs();
            if (!loop) {
                const QString name = device;
                lock.unlock();
                const bool opened = Open(name, latencyMs);
                if (!opened)
                    Close();
                lock.lock();
                if (!opened) {
                    // No server or no such device yet: look again shortly.
                    wake.wait_for(lock, kRetryInterval,
                                  [this] { return stop || deviceChanged || listeners.empty(); });
                }
                continue;
            }
            lock.unlock();
            ApplyLatency(latencyMs);
            // Blocks until audio arrives, the server goes away, or Wake(); then takes
            // whatever else is already there.
            int dispatched = pa_mainloop_iterate(loop, 1, nullptr);
            while (dispatched > 0)
                dispatched = pa_mainloop_iterate(loop, 0, nullptr);
            if (dispatched >= 0 && arrived && stream) {
                arrived = false;
                Read(stream);
            }
            const bool ok = dispatched >= 0 && Healthy();
            if (ok)
                Deliver();
            else
                Close();
            lock.lock();
            if (ok)
                wake.wait_for(lock, GatherFor(latencyMs), [this, latencyMs] {
                    return stop || deviceChanged || listeners.empty() || LatencyMs() < latencyMs;
                });
        }
        lock.unlock();
        Close();
        lock.lock();
        finished = true;
        wake.notify_all();
    }
};

AudioInput& AudioInput::shared()
{
    static AudioInput input;
    return input;
}

AudioInput::AudioInput() : d(std::make_unique<Impl>()) {}

AudioInput::~AudioInput()
{
    if (!d->Stop(std::chrono::milliseconds(500))) {
        d->worker.detach();
        (void)d.release(); // the blocked worker still uses it
    }
}

int AudioInput::Subscribe(Listener listener, int latencyMs)
{
    std::lock_guard lock(d->m);
    const int id = ++d->lastId;
    d->listeners.emplace(
        id, Impl::Entry{std::move(listener), std::clamp(latencyMs, kMinLatencyMs, kMaxLatencyMs)});
    d->Wake();
    return id;
}

void AudioInput::SetLatency(int id, int latencyMs)
{
    std::lock_guard lock(d->m);
    const auto it = d->listeners.find(id);
    if (it == d->listeners.end())
        return;
    const int before = d->LatencyMs();
    it->second.latencyMs = std::clamp(latencyMs, kMinLatencyMs, kMaxLatencyMs);
    // A listener that now wants its audio sooner is not kept waiting.
    if (d->LatencyMs() < before)
        d->Wake();
}

void AudioInput::Unsubscribe(int id)
{
    {
        std::lock_guard lock(d->m);
        if (d->listeners.erase(id) == 0)
            return;
        d->Wake();
    }
    // Wait for a delivery that may still be running this listener.
    std::lock_guard deliver(d->delivering);
}

void AudioInput::SetDevice(const QString& sourceName)
{
    std::lock_guard lock(d->m);
    if (d->device == sourceName)
        return;
    d->device = sourceName;
    d->deviceChanged = true;
    d->Wake();
}

QString AudioInput::Device() const
{
    std::lock_guard lock(d->m);
    return d->device;
}

double AudioInput::Level() const
{
    return d->level.load();
}
