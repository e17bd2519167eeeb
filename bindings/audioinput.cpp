#include "audioinput.h"

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryInterval = std::chrono::milliseconds(500);

} // namespace

struct AudioInput::Impl
{
    mutable std::mutex m;
    std::condition_variable wake;
    std::map<int, Listener> listeners;
    int lastId = 0;
    QString device;
    bool deviceChanged = false;
    bool stop = false;
    bool finished = false;
    std::atomic<double> level{0.0};
    // Held while listeners run, so Unsubscribe returns only once its listener is out;
    // recursive, so a listener may unsubscribe itself.
    std::recursive_mutex delivering;
    std::thread worker;

    Impl()
    {
        worker = std::thread([this] { Run(); });
    }

    // A source that delivers nothing (a pipe nobody writes, a stalled device) keeps the
    // worker in a blocking read; at exit it is then left behind rather than waited for.
    bool Stop(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(m);
        stop = true;
        wake.notify_all();
        if (!wake.wait_for(lock, patience, [this] { return finished; }))
            return false;
        lock.unlock();
        worker.join();
        return true;
    }

    pa_simple* Open(const QString& name)
    {
        pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kSampleRate), 1};
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(kChunkSamples * sizeof(qint16));
        const QByteArray dev = name.toUtf8();
        int err = 0;
        return pa_simple_new(nullptr, "Horvik", PA_STREAM_RECORD,
                             name.isEmpty() ? nullptr : dev.constData(), "Horvik microphone", &spec,
                             nullptr, &attr, &err);
    }

    void Run()
    {
        pa_simple* conn = nullptr;
        qint16 chunk[kChunkSamples];
        std::unique_lock lock(m);
        while (!stop) {
            if (listeners.empty()) {
                if (conn) {
                    lock.unlock();
                    pa_simple_free(conn);
                    lock.lock();
                    conn = nullptr;
                    level = 0.0;
                }
                wake.wait(lock, [this] { return stop || !listeners.empty(); });
                continue;
            }
            if (deviceChanged && conn) {
                lock.unlock();
                pa_simple_free(conn);
                lock.lock();
                conn = nullptr;
            }
            deviceChanged = false;
            if (!conn) {
                const QString name = device;
                lock.unlock();
                conn = Open(name);
                lock.lock();
                if (!conn) {
                    // No server or no such device yet: look again shortly.
                    level = 0.0;
                    wake.wait_for(lock, kRetryInterval,
                                  [this] { return stop || deviceChanged || listeners.empty(); });
                }
                continue;
            }
            lock.unlock();
            int err = 0;
            const bool ok = pa_simple_read(conn, chunk, sizeof chunk, &err) >= 0;
            if (!ok) {
                pa_simple_free(conn);
                conn = nullptr;
                level = 0.0;
                lock.lock();
                continue;
            }
            int peak = 0;
            for (qint16 s : chunk)
                peak = std::max(peak, std::abs(int(s)));
            level = std::min(1.0, peak / 32767.0);
            {
                std::lock_guard deliver(delivering);
                std::map<int, Listener> now;
                {
                    std::lock_guard l(m);
                    now = listeners;
                }
                for (auto& [id, listener] : now) {
                    {
                        std::lock_guard l(m);
                        if (!listeners.contains(id))
                            continue; // unsubscribed by an earlier listener of this chunk
                    }
                    listener(chunk, std::size(chunk));
                }
            }
            lock.lock();
        }
        lock.unlock();
        if (conn)
            pa_simple_free(conn);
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

int AudioInput::Subscribe(Listener listener)
{
    std::lock_guard lock(d->m);
    const int id = ++d->lastId;
    d->listeners.emplace(id, std::move(listener));
    d->wake.notify_all();
    return id;
}

void AudioInput::Unsubscribe(int id)
{
    {
        std::lock_guard lock(d->m);
        if (d->listeners.erase(id) == 0)
            return;
        d->wake.notify_all();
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
    d->wake.notify_all();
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
