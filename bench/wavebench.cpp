// Measures the wave device against a running audio server and prints:
//   the delay from PlayDevice to the file's first sample at the server,
//   how far the heard sound and PlayDevice's return lie past the file's length,
//   the CPU time per second of recording, and the peak memory while playing.
// Run it through bench/wavebench.sh to use a private server; with HORVIK_TEST_PULSE_DIR
// set it also speaks into that server's pipe microphone while recording.
#include "audiowavedevice.h"

#include <QTemporaryDir>

#include <pulse/simple.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Listens to the default sink's monitor and notes when loud samples were rendered.
class MonitorWatch
{
public:
    static constexpr int kRate = 48000;

    bool Start()
    {
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 96 * 2};
        int err = 0;
        conn = pa_simple_new(nullptr, "Horvik bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                             "monitor", &spec, nullptr, &attr, &err);
        if (!conn)
            return false;
        worker = std::thread([this] { Run(); });
        return true;
    }
    ~MonitorWatch()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (conn)
            pa_simple_free(conn);
    }
    void Reset()
    {
        std::lock_guard lock(m);
        first = last = -1;
        longestGap = 0;
    }
    double LongestGapMs()
    {
        std::lock_guard lock(m);
        return double(longestGap) * 1000 / kRate;
    }
    // When the first and last loud samples were rendered, on the steady clock.
    std::optional<Clock::time_point> First() { return When(&MonitorWatch::first); }
    std::optional<Clock::time_point> Last() { return When(&MonitorWatch::last); }

private:
    // The monitor runs on the sink's clock: sample n was rendered at origin + n / rate.
    // Every read arrives at or after that moment, so the earliest arrival less the
    // samples before it gives the origin; reading latency never skews it.
    std::optional<Clock::time_point> When(qint64 MonitorWatch::*which)
    {
        std::lock_guard lock(m);
        if (this->*which < 0)
            return std::nullopt;
        return origin + std::chrono::microseconds(this->*which * 1000000 / kRate);
    }

    void Run()
    {
        qint16 buf[96];
        qint64 read = 0;
        bool haveOrigin = false;
        while (!stop) {
            int err = 0;
            if (pa_simple_read(conn, buf, sizeof buf, &err) < 0)
                return;
            const auto now = Clock::now();
            std::lock_guard lock(m);
            for (int i = 0; i < 96; ++i) {
                if (std::abs(int(buf[i])) < 3000)
                    continue;
                if (first < 0)
                    first = read + i;
                else
                    longestGap = std::max(longestGap, read + i - last);
                last = read + i + 1;
            }
            read += 96;
            const auto o = now - std::chrono::microseconds(read * 1000000 / kRate);
            if (!haveOrigin || o < origin)
                origin = o;
            haveOrigin = true;
        }
    }

    pa_simple* conn = nullptr;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex m;
    qint64 first = -1, last = -1; // sample numbers on the monitor
    qint64 longestGap = 0;        // quiet samples inside the sound: an underrun
    Clock::time_point origin;
};

bool WriteTone(const std::string& path, double seconds, int rate, int channels)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf)
        return false;
    std::vector<short> pcm(size_t(seconds * rate) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i) {
        const size_t frame = i / size_t(channels); // every channel of a frame has its sample
        pcm[i] = short(16000 * std::sin(2 * std::numbers::pi * 440 * double(frame) / rate));
    }
    sf_writef_short(sf, pcm.data(), sf_count_t(pcm.size() / size_t(channels)));
    sf_close(sf);
    return true;
}

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(const char* what, std::vector<double> v, const char* unit)
{
    std::sort(v.begin(), v.end());
    std::printf("%-46s median %7.1f %s   min %7.1f   max %7.1f   (%zu runs)\n", what,
                v[v.size() / 2], unit, v.front(), v.back(), v.size());
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const std::string clip = dir.filePath(QStringLiteral("tone.wav")).toStdString();
    constexpr double kClipSeconds = 1.0;
    WriteTone(clip, kClipSeconds, 44100, 2);

    auto owned = std::make_unique<MonitorWatch>();
    MonitorWatch& watch = *owned;
    if (!watch.Start()) {
        std::printf("no audio server: start one (bench/wavebench.sh runs a private one)\n");
        return 0;
    }
    // An idle null sink renders in blocks of up to 2 s: give it time to follow the
    // monitor's low latency, as a sound card would at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    std::vector<double> firstSample, heardPastLength, returnPastLast, gaps;
    AudioWaveDevice dev;
    for (int run = 0; run < 7; ++run) {
        watch.Reset();
        dev.CloseDevice();
        dev.SetFile(QString::fromStdString(clip));
        dev.OpenDevice();
        dev.SetWait(true);
        const auto t0 = Clock::now();
        dev.PlayDevice();
        const auto returned = Clock::now();
        dev.CloseDevice();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto first = watch.First(), last = watch.Last();
        if (!first || !last) {
            std::printf("run %d: nothing reached the server\n", run);
            continue;
        }
        firstSample.push_back(Ms(*first - t0));
        heardPastLength.push_back(Ms(*last - *first) - kClipSeconds * 1000);
        returnPastLast.push_back(Ms(returned - *last));
        gaps.push_back(watch.LongestGapMs());
        if (qEnvironmentVariableIsSet("HORVIK_BENCH_VERBOSE"))
            std::printf("run %d: first %.1f ms, heard %.1f ms, returned %.1f ms after the last, "
                        "longest gap %.1f ms\n",
                        run, firstSample.back(), Ms(*last - *first), returnPastLast.back(),
                        watch.LongestGapMs());
    }
    if (firstSample.empty())
        return 0;
    Report("PlayDevice to first sample at the server", firstSample, "ms");
    Report("heard length past the file's length", heardPastLength, "ms");
    Report("PlayDevice(wait) return after the last sample", returnPastLast, "ms");
    Report("longest silence inside the sound (underrun)", gaps, "ms");

    // Peak memory while a 10 s CD-quality file plays, from a reset high-water mark.
    const std::string big = dir.filePath(QStringLiteral("ten.wav")).toStdString();
    WriteTone(big, 10.0, 44100, 2);
    const long before = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    dev.SetFile(QString::fromStdString(big));
    dev.OpenDevice();
    dev.PlayDevice();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long peak = StatusKb("VmHWM:");
    dev.CloseDevice();
    std::printf("%-46s %ld kB before, %ld kB peak (10 s 44.1 kHz stereo file)\n",
                "memory while playing", before, peak);

    // CPU per second of recording, the microphone fed in real time when it is a pipe.
    owned.reset(); // the monitor's reader would be counted too
    const QByteArray pulseDir = qgetenv("HORVIK_TEST_PULSE_DIR");
    std::atomic<bool> feeding{true};
    std::thread feeder;
    double feederCpu = 0;
    if (!pulseDir.isEmpty()) {
        feeder = std::thread([&] {
            const int fd = ::open((pulseDir + "/mic.fifo").constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            qint16 buf[320];
            const auto start = Clock::now();
            for (int n = 0; feeding; ++n) {
                for (int i = 0; i < 320; ++i)
                    buf[i] = qint16(8000 *
                                    std::sin(2 * std::numbers::pi * 300 * (n * 320 + i) / 16000.0));
                [[maybe_unused]] auto w = ::write(fd, buf, sizeof buf);
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (n + 1)));
            }
            ::close(fd);
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            feederCpu = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        });
    }
    const QString recPath = dir.filePath(QStringLiteral("rec.wav"));
    dev.SetFile(recPath);
    dev.OpenDevice();
    constexpr int kRecordSeconds = 5;
    const double cpu0 = CpuSeconds();
    const auto w0 = Clock::now();
    dev.Record();
    std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
    dev.Stop();
    const double wall = Ms(Clock::now() - w0) / 1000;
    feeding = false;
    if (feeder.joinable())
        feeder.join();
    const double cpu = CpuSeconds() - cpu0 - feederCpu;
    std::printf("%-46s %.2f ms CPU per second (%.2f s recorded, %lld ms of sound)\n", "recording",
                cpu * 1000 / wall, wall, dev.RecordedMs());
    dev.CloseDevice();
    return 0;
}
