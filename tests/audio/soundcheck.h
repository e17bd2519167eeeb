#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <pulse/simple.h>

#include "testdirs.h"
#include "wavedata.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

// Helpers for tests that hear real sound through the private audio server started by
// tests/tools/pulse-server.sh: record what reached the sink, feed the microphone, and
// stop or restart the server itself.
namespace soundcheck {

inline QString PulseDir()
{
    return qEnvironmentVariable("HORVIK_TEST_PULSE_DIR");
}

// A sine tone, 16-bit mono.
inline std::vector<qint16> Tone(double hz, int ms, int rate, double amplitude = 0.5)
{
    std::vector<qint16> out(size_t(qint64(rate) * ms / 1000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qint16(std::lround(amplitude * 32767 *
                                    std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return out;
}

inline std::vector<qint16> Concat(std::initializer_list<std::vector<qint16>> parts)
{
    std::vector<qint16> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Index of the first and one past the last sample louder than `threshold`; -1 when none.
inline qint64 FirstLoud(const std::vector<qint16>& s, int threshold = 2000)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > threshold)
            return qint64(i);
    return -1;
}

inline qint64 EndOfLoud(const std::vector<qint16>& s, int threshold = 2000)
{
    for (size_t i = s.size(); i > 0; --i)
        if (std::abs(int(s[i - 1])) > threshold)
            return qint64(i);
    return -1;
}

// Milliseconds of sound: the loud stretches, bridging the quiet of a wave's zero
// crossings but not a gap of 5 ms or more (an underrun under load is no lost sound).
inline qint64 SoundMs(const std::vector<qint16>& s, int rate, int threshold = 2000)
{
    const qint64 bridge = rate / 200;
    qint64 total = 0, start = -1, lastLoud = -1;
    for (qint64 i = 0; i < qint64(s.size()); ++i) {
        if (std::abs(int(s[size_t(i)])) <= threshold)
            continue;
        if (start < 0) {
            start = i;
        } else if (i - lastLoud > bridge) {
            total += lastLoud + 1 - start;
            start = i;
        }
        lastLoud = i;
    }
    if (start >= 0)
        total += lastLoud + 1 - start;
    return total * 1000 / rate;
}

// Relative strength of one frequency in a stretch of samples (Goertzel), 0..~1.
inline double ToneStrength(const std::vector<qint16>& s, qint64 from, qint64 to, double hz,
                           int rate)
{
    from = std::clamp<qint64>(from, 0, qint64(s.size()));
    to = std::clamp<qint64>(to, from, qint64(s.size()));
    if (to - from < 16)
        return 0;
    const double w = 2 * std::numbers::pi * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qint64 i = from; i < to; ++i) {
        const double s0 = s[size_t(i)] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / double(to - from);
}

// Records the sink's monitor as 16-bit mono at `rate` while it lives.
class SinkRecorder
{
public:
    explicit SinkRecorder(int rate = 16000) : rate(rate)
    {
        file = dir.filePath(QStringLiteral("sink.raw"));
        proc.start(QStringLiteral("parecord"),
                   {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"),
                    QStringLiteral("testsink.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(rate),
                    QStringLiteral("--channels=1"), file});
        proc.waitForStarted();
        // The stream is live once the file has been created and the monitor flows.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && QFile(file).size() < rate / 10)
            QTest::qWait(10);
    }
    ~SinkRecorder() { Stop(); }

    bool Running() const { return proc.state() == QProcess::Running; }

    // What was recorded so far; readable while the recording goes on.
    std::vector<qint16> Samples() const
    {
        QFile f(file);
        std::vector<qint16> out;
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            out.resize(size_t(bytes.size()) / 2);
            std::memcpy(out.data(), bytes.constData(), out.size() * 2);
        }
        return out;
    }
    // How many samples were recorded so far.
    qint64 Position() const { return QFile(file).size() / 2; }

    std::vector<qint16> Stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000))
                proc.kill();
            proc.waitForFinished(1000);
        }
        return Samples();
    }

    // Waits until something louder than `threshold` was heard after `from` and was then
    // followed by `quietMs` of quiet; returns where the sound ended, or -1.
    qint64 WaitForSoundThenQuiet(qint64 from, int timeoutMs, int quietMs = 1000,
                                 int threshold = 800) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const auto s = Samples();
            qint64 lastLoud = -1;
            for (qint64 i = std::max<qint64>(0, from); i < qint64(s.size()); ++i)
                if (std::abs(int(s[size_t(i)])) > threshold)
                    lastLoud = i;
            if (lastLoud >= 0 && qint64(s.size()) - lastLoud > qint64(rate) * quietMs / 1000)
                return lastLoud + 1;
            QTest::qWait(100);
        }
        return -1;
    }

    int rate;

private:
    QTemporaryDir dir;
    QString file;
    QProcess proc;
};

// Tells when sound was rendered at the sink, on the steady clock: a reader of the
// monitor that counts samples. Sample n was rendered at origin + n / rate, and no read
// arrives before its samples exist, so the earliest arrival less the samples before it
// gives the origin; a reader that falls behind under load never skews it.
class SinkClock
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRate = 48000;
    static constexpr int kChunk = 96; // 2 ms

    SinkClock()
    {
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), kChunk * 2};
        int err = 0;
        conn = pa_simple_new(nullptr, "Horvik tests", PA_STREAM_RECORD, "testsink.monitor",
                             "sink clock", &spec, nullptr, &attr, &err);
        if (conn)
            worker = std::thread([this] { Run(); });
    }
    ~SinkClock()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (conn)
            pa_simple_free(conn);
    }
    bool Running() const { return conn != nullptr; }

    // When the last sample louder than `threshold` was rendered.
    std::optional<Clock::time_point> LastLoud()
    {
        std::lock_guard lock(m);
        if (last < 0)
            return std::nullopt;
        return origin + std::chrono::microseconds(last * 1000000 / kRate);
    }

private:
    void Run()
    {
        qint16 buf[kChunk];
        qint64 read = 0;
        while (!stop) {
            int err = 0;
            if (pa_simple_read(conn, buf, sizeof buf, &err) < 0)
                return;
            const auto now = Clock::now();
            std::lock_guard lock(m);
            for (int i = 0; i < kChunk; ++i)
                if (std::abs(int(buf[i])) > 2000)
                    last = read + i + 1;
            read += kChunk;
            const auto o = now - std::chrono::microseconds(read * 1000000 / kRate);
            if (read == kChunk || o < origin)
                origin = o;
        }
    }

    pa_simple* conn = nullptr;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex m;
    qint64 last = -1;
    Clock::time_point origin;
};

// Whether a clip of `headMs` of 440 Hz and then 150 ms of 1000 Hz, recorded in `heard`
// at `rate`, was played to its end: the call that waited for it returned (`returned`)
// only once its last sample was rendered (one that did not drain the buffer returns about
// 100 ms early), all of it was heard, and its tail is the 1000 Hz tone alone. Empty when
// so; otherwise what was wrong.
inline QString PlayedToTheEnd(const std::vector<qint16>& heard, int rate, SinkClock& sink,
                              SinkClock::Clock::time_point returned, int headMs)
{
    const auto lastRendered = sink.LastLoud();
    if (!lastRendered)
        return QStringLiteral("the sink clock heard nothing");
    const double lateMs =
        std::chrono::duration<double, std::milli>(returned - *lastRendered).count();
    if (!(lateMs > -10 && lateMs < 200))
        return QStringLiteral("returned %1 ms after the last sample").arg(lateMs);
    const qint64 on = FirstLoud(heard);
    const qint64 off = EndOfLoud(heard);
    if (on < 0)
        return QStringLiteral("nothing reached the sink");
    const qint64 lengthMs = SoundMs(heard, rate);
    if (std::abs(lengthMs - (headMs + 150)) > 15)
        return QStringLiteral("heard %1 ms of %2").arg(lengthMs).arg(headMs + 150);
    const qint64 tailFrom = off - qint64(rate) * 140 / 1000;
    if (!(ToneStrength(heard, tailFrom, off, 1000, rate) > 0.3))
        return QStringLiteral("the 1000 Hz tail was not heard");
    if (!(ToneStrength(heard, tailFrom, off, 440, rate) < 0.05))
        return QStringLiteral("440 Hz was heard in the tail");
    if (!(ToneStrength(heard, on, on + qint64(rate) * (headMs - 100) / 1000, 440, rate) > 0.3))
        return QStringLiteral("the 440 Hz head was not heard");
    return {};
}

// What is written here is what the microphone (the pipe source) hears: 16 kHz mono.
// The pipe delivers nothing when nobody writes, so 40 ms of silence follow, to push the
// last part of a 20 ms chunk through. The writer is killed after a few seconds so a
// test can never hang on the fifo.
inline bool WriteToMic(std::vector<qint16> samples)
{
    samples.resize(samples.size() + 640, 0);
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("mic.raw"));
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    f.close();
    QProcess p;
    p.start(QStringLiteral("timeout"),
            {QStringLiteral("-s"), QStringLiteral("KILL"), QStringLiteral("10"),
             QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat \"$1\" > \"$2\""),
             QStringLiteral("sh"), raw, PulseDir() + QStringLiteral("/mic.fifo")});
    return p.waitForFinished(15000) && p.exitCode() == 0;
}

// Speaks into the microphone at the pace of real time, 20 ms at a time, on a thread of
// its own (the fifo write never blocks: a full pipe drops the chunk), as a user would.
class MicFeeder
{
public:
    explicit MicFeeder(std::vector<qint16> samples) : samples(std::move(samples))
    {
        const QByteArray fifo = (PulseDir() + QStringLiteral("/mic.fifo")).toLocal8Bit();
        fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            worker = std::thread([this] { Run(); });
    }
    ~MicFeeder()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }
    bool Opened() const { return fd >= 0; }
    bool Done() const { return done; }

private:
    void Run()
    {
        const auto start = std::chrono::steady_clock::now();
        const size_t chunk = 320;
        for (size_t pos = 0; pos < samples.size() + 2 * chunk && !stop; pos += chunk) {
            qint16 buf[chunk] = {};
            for (size_t i = 0; i < chunk && pos + i < samples.size(); ++i)
                buf[i] = samples[pos + i];
            [[maybe_unused]] const auto n = ::write(fd, buf, sizeof buf);
            std::this_thread::sleep_until(start +
                                          std::chrono::milliseconds(20 * (pos / chunk + 1)));
        }
        done = true;
    }

    std::vector<qint16> samples;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread worker;
};

// True once something records from the named source of the private server (a program
// from the microphone, "pipemic", or a test from the sink's monitor).
inline bool Recording(const QString& source)
{
    const auto list = [](const QString& what) {
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), what});
        p.waitForFinished(3000);
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    QString index;
    for (const QString& line : list(QStringLiteral("sources")))
        if (line.section('\t', 1, 1) == source)
            index = line.section('\t', 0, 0);
    for (const QString& line : list(QStringLiteral("source-outputs")))
        if (!index.isEmpty() && line.section('\t', 1, 1) == index)
            return true;
    return false;
}

inline bool RunPulseScript(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral(HORVIK_PULSE_SCRIPT), {command, PulseDir()});
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

// Kills the audio server (as a crash would) and starts a fresh one in its place.
inline void KillServer()
{
    QFile pidFile(PulseDir() + QStringLiteral("/xdg/pulse/pid"));
    if (pidFile.open(QIODevice::ReadOnly)) {
        const QByteArray pid = pidFile.readAll().trimmed();
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::fromLatin1(pid)});
    }
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3")});
}

inline bool StartServer()
{
    return RunPulseScript(QStringLiteral("start"));
}

// Recordings of the sink are examined at 16 kHz mono.
constexpr int kChimeRate = 16000;

// The build's chime as the sink's recording holds it: 16 kHz mono.
inline std::vector<qint16> ChimeAt16k()
{
    const auto chime = ReadWaveFile(BuiltProgramDir() + QStringLiteral("/chimes.wav"));
    if (!chime)
        return {};
    return ConvertPcm(chime->samples, chime->sampleRate, chime->channels, kChimeRate, 1);
}

// Where the chime's opening (its first 60 ms of sound) starts in a recording: the places
// where the normalized cross-correlation peaks above 0.8, at least half a chime apart.
inline std::vector<qint64> ChimeOnsets(const std::vector<qint16>& heard,
                                       const std::vector<qint16>& chime)
{
    const qint64 start = soundcheck::FirstLoud(chime, 1000);
    if (start < 0)
        return {};
    const qint64 n = std::min<qint64>(kChimeRate * 60 / 1000, qint64(chime.size()) - start);
    std::vector<double> t(static_cast<size_t>(n));
    double tt = 0;
    for (qint64 i = 0; i < n; ++i) {
        t[size_t(i)] = chime[size_t(start + i)];
        tt += t[size_t(i)] * t[size_t(i)];
    }
    std::vector<qint64> onsets;
    const qint64 minGap = qint64(chime.size()) / 2;
    double best = 0;
    qint64 bestAt = -1;
    for (qint64 at = 0; at + n <= qint64(heard.size()); ++at) {
        // Silence cannot hold the chime; skip it cheaply.
        if (heard[size_t(at)] == 0 && bestAt < 0)
            continue;
        double xy = 0, xx = 0;
        for (qint64 i = 0; i < n; ++i) {
            const double x = heard[size_t(at + i)];
            xy += x * t[size_t(i)];
            xx += x * x;
        }
        const double ncc = xx > 0 ? xy / std::sqrt(xx * tt) : 0;
        if (ncc > 0.8 && ncc > best) {
            best = ncc;
            bestAt = at;
        }
        if (bestAt >= 0 && at - bestAt > minGap) {
            onsets.push_back(bestAt);
            best = 0;
            bestAt = -1;
        }
    }
    if (bestAt >= 0)
        onsets.push_back(bestAt);
    return onsets;
}

} // namespace soundcheck
