// Runs Horvik, GNOME Clocks and the tick floor (a bare Qt window with Horvik's timers and
// nothing else) one after the other on the same X server and prints, for each: time to
// the first shown window, CPU share while idle, peak and steady memory (RSS and PSS); for
// Horvik also the delay from the end of a spoken "what time is it" to the first sample of
// its answer.
// Usage: bench_sidebyside [idle seconds, default 120] [launches, default 3] [horvik binary]
// HORVIK_BENCH_ANSWERS: how many times "what time is it" is asked (default 3);
// HORVIK_BENCH_ANSWERS_ONLY=1: Horvik alone, for the answer delay.
// Run it through bench/sidebyside.sh, which provides DISPLAY, a session bus, the private
// audio server (PULSE_SERVER, HORVIK_TEST_PULSE_DIR) and HORVIK_BENCH_XVFB_PID.
#include "probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_slt(const char* voxdir);
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kRate = 16000;
constexpr int kChunk = kRate / 100; // 10 ms
constexpr int kLoud = 300;          // about -40 dB of full scale: speech, not room noise

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// What the microphone hears: quiet room noise in real time, and a spoken command when
// one is queued. Records when the command's last sample went in.
class Microphone
{
public:
    explicit Microphone(const QString& fifo) : path(QFile::encodeName(fifo))
    {
        worker = std::thread([this] { Run(); });
    }
    ~Microphone()
    {
        stop = true;
        worker.join();
    }
    void Say(const std::vector<qint16>& samples)
    {
        std::lock_guard<std::mutex> lock(mutex);
        speech = samples;
        at = 0;
        speechEndNs = -1;
    }
    qint64 SpeechEndNs() const { return speechEndNs; }
    bool open() const { return fd >= 0; }

private:
    void Run()
    {
        // The pipe source holds the fifo open for reading, so this does not block.
        fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        std::mt19937 random(7);
        std::normal_distribution<double> room(0.0, 30.0); // about -60 dB of full scale
        auto next = SteadyClock::now();
        std::vector<qint16> chunk(kChunk);
        while (!stop) {
            bool ended = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (int i = 0; i < kChunk; ++i) {
                    double s = room(random);
                    if (at < speech.size())
                        s += speech[at++];
                    chunk[i] = qint16(std::clamp(s, -32768.0, 32767.0));
                }
                if (!speech.empty() && at >= speech.size()) {
                    speech.clear();
                    ended = true;
                }
            }
            if (fd >= 0 && ::write(fd, chunk.data(), chunk.size() * 2) < 0 && errno != EAGAIN)
                break;
            if (ended)
                speechEndNs = NowNs();
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray path;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<int> fd{-1};
    std::mutex mutex;
    std::vector<qint16> speech;
    size_t at = 0;
    std::atomic<qint64> speechEndNs{-1};
};

// Records what reaches the test sink and notes when sound first comes after a moment.
class SinkListener
{
public:
    SinkListener()
    {
        worker = std::thread([this] { Run(); });
    }
    ~SinkListener()
    {
        stop = true;
        worker.join();
    }
    // From now on, the first loud sample is noted again.
    void Arm()
    {
        onsetNs = -1;
        armed = true;
    }
    qint64 OnsetNs() const { return onsetNs; }
    qint64 LastLoudNs() const { return lastLoudNs; }
    bool running() const { return started; }

private:
    void Run()
    {
        QProcess parecord;
        parecord.start(QStringLiteral("parecord"),
                       {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                        QStringLiteral("--latency-msec=10"), QStringLiteral("-d"),
                        QStringLiteral("testsink.monitor")});
        started = parecord.waitForStarted(5000);
        QByteArray pending;
        while (started && !stop && parecord.state() == QProcess::Running) {
            if (!parecord.waitForReadyRead(50))
                continue;
            const qint64 arrived = NowNs();
            pending += parecord.readAllStandardOutput();
            const int samples = int(pending.size() / 2);
            const auto* s = reinterpret_cast<const qint16*>(pending.constData());
            for (int i = 0; i < samples; ++i) {
                if (std::abs(int(s[i])) < kLoud)
                    continue;
                // The block arrived when its last sample did.
                const qint64 at = arrived - qint64(samples - i) * 1000000000LL / kRate;
                lastLoudNs = at;
                if (armed && onsetNs < 0) {
                    onsetNs = at;
                    armed = false;
                }
            }
            pending.remove(0, samples * 2);
        }
        parecord.kill();
        parecord.waitForFinished(2000);
    }

    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<bool> armed{false};
    std::atomic<qint64> onsetNs{-1};
    std::atomic<qint64> lastLoudNs{-1};
};

struct Subject
{
    QString name;
    QString program;
    QString title;
    QProcessEnvironment env;
};

struct Figures
{
    QString error;
    QList<qint64> startMs;
    double cpuPercent = -1;
    double xCpuPercent = -1;
    long peakRssKb = -1;
    long peakPssKb = -1;
    long steadyRssKb = -1;
    long steadyPssKb = -1;
    long answeredPssKb = -1; // Horvik: after its answers, each second for 5 s, the last
    QStringList answers;
    QList<qint64> answerMs;
    QString answerNote;
};

void Drain(xcb_connection_t* c)
{
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        free(e);
}

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

qint64 Median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// "What time is it" in Horvik's own synthesizer's voice, at 16 kHz.
std::vector<qint16> SpokenCommand()
{
    flite_init();
    cst_voice* voice = register_cmu_us_slt(nullptr);
    cst_wave* wave = flite_text_to_wave("what time is it", voice);
    std::vector<qint16> samples;
    if (wave && wave->sample_rate == kRate)
        samples.assign(wave->samples, wave->samples + wave->num_samples);
    delete_wave(wave);
    // Without the synthesizer's silence at either end, the command ends with its last word.
    const auto loud = [](qint16 s) { return std::abs(int(s)) >= kLoud; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<qint16>(first, last) : std::vector<qint16>();
}

void MeasureAnswers(Figures& f, Microphone& mic, SinkListener& sink, int tries)
{
    const std::vector<qint16> command = SpokenCommand();
    if (command.empty()) {
        f.answerNote = QStringLiteral("unavailable: the command could not be synthesized");
        return;
    }
    if (!mic.open() || !sink.running()) {
        f.answerNote = QStringLiteral("unavailable: no private audio server (run sidebyside.sh)");
        return;
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Longer than the playback stream is kept open after a sound: each question is
        // asked as a user asks now and then, and its answer opens the stream afresh.
        QThread::msleep(4000);
        sink.Arm();
        mic.Say(command);
        QElapsedTimer waited;
        waited.start();
        while (mic.SpeechEndNs() < 0 && waited.elapsed() < 10000)
            QThread::msleep(5);
        const qint64 end = mic.SpeechEndNs();
        while (sink.OnsetNs() < 0 && waited.elapsed() < 12000)
            QThread::msleep(5);
        const qint64 onset = sink.OnsetNs();
        if (end < 0 || onset < 0) {
            f.answers << QStringLiteral("none");
            continue;
        }
        const qint64 ms = (onset - end) / 1000000;
        f.answerMs << ms;
        f.answers << QString::number(ms);
        // Let the answer end before the next question.
        while (NowNs() - sink.LastLoudNs() < 1500000000LL && waited.elapsed() < 30000)
            QThread::msleep(50);
    }
    if (f.answerMs.isEmpty())
        f.answerNote = QStringLiteral(
            "unavailable: no answer reached the speaker within 10 s of the command (this build "
            "may not listen or speak yet)");
}

Figures Measure(const Subject& s, xcb_connection_t* c, int launches, int idleSeconds,
                qint64 xvfbPid, Microphone* mic, SinkListener* sink, int answers = 0)
{
    Figures f;
    QProcess p;
    for (int i = 0; i < launches; ++i) {
        Drain(c);
        p.setProcessEnvironment(s.env);
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer since;
        since.start();
        p.start(s.program, {});
        if (!p.waitForStarted(10000)) {
            f.error = QStringLiteral("%1 did not start").arg(s.program);
            return f;
        }
        const std::optional<qint64> shown = WaitForMap(c, s.title, since, 30000);
        if (!shown) {
            f.error = QStringLiteral("no window titled \"%1\" within 30 s").arg(s.title);
            Stop(p);
            return f;
        }
        f.startMs << *shown;
        if (i + 1 < launches) {
            Stop(p);
            QThread::sleep(1);
        }
    }

    const qint64 pid = p.processId();
    long pssMax = 0;
    const auto sample = [&] {
        pssMax = std::max(pssMax, PssKb(pid));
        QThread::sleep(1);
    };
    // Start-up work settles, then the idle stretch.
    for (int i = 0; i < 5; ++i)
        sample();
    // To the nanosecond from the threads' run times; the tick counts of /proc/PID/stat
    // (10 ms steps) also hold threads that ended meanwhile: the larger of the two counts.
    const auto cpuNow = [](qint64 p) { return std::pair{RunSeconds(p), CpuSeconds(p)}; };
    const auto cpuSince = [&](qint64 p, std::pair<double, double> before) {
        const auto now = cpuNow(p);
        return std::max(now.first - before.first, now.second - before.second);
    };
    const auto cpuBefore = cpuNow(pid);
    const auto xBefore = cpuNow(xvfbPid);
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < idleSeconds * 1000LL)
        sample();
    const double wall = idle.elapsed() / 1000.0;
    f.cpuPercent = 100.0 * cpuSince(pid, cpuBefore) / wall;
    if (xvfbPid > 0)
        f.xCpuPercent = 100.0 * cpuSince(xvfbPid, xBefore) / wall;
    f.steadyRssKb = StatusKb(pid, "VmRSS:");
    f.steadyPssKb = PssKb(pid);
    f.peakRssKb = StatusKb(pid, "VmHWM:");
    f.peakPssKb = std::max(pssMax, f.steadyPssKb);

    if (mic && sink) {
        MeasureAnswers(f, *mic, *sink, answers);
        // The listening engine may still be giving back what the last answer took.
        for (int i = 0; i < 5; ++i) {
            QThread::sleep(1);
            f.answeredPssKb = PssKb(pid);
        }
    }
    Stop(p);
    return f;
}

QString Mib(long kb)
{
    return kb < 0 ? QStringLiteral("-") : QString::number(kb / 1024.0, 'f', 1);
}

void PrintRow(const char* label, const QString& a, const QString& b, const QString& c)
{
    std::printf("%-44s %-18s %-18s %s\n", label, qPrintable(a), qPrintable(b), qPrintable(c));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // A microphone fifo that loses its reader must not end the run.
    signal(SIGPIPE, SIG_IGN);
    const QStringList args = app.arguments();
    const int idleSeconds = args.size() > 1 ? args[1].toInt() : 120;
    const int launches = args.size() > 2 ? args[2].toInt() : 3;
    const QString horvik = args.size() > 3 ? args[3] : QStringLiteral(HORVIK_PROGRAM_DIR "/horvik");
    const QString clocks = QStandardPaths::findExecutable(QStringLiteral("gnome-clocks"));
    const int answers = qEnvironmentVariableIsSet("HORVIK_BENCH_ANSWERS")
                            ? qEnvironmentVariableIntValue("HORVIK_BENCH_ANSWERS")
                            : 3;
    const bool answersOnly = qEnvironmentVariableIntValue("HORVIK_BENCH_ANSWERS_ONLY") == 1;
    if (idleSeconds <= 0 || launches <= 0 || answers <= 0 || !QFile::exists(horvik)) {
        std::fprintf(stderr, "usage: bench_sidebyside [idle seconds > 0] [launches > 0] "
                             "[horvik binary]\n");
        return 2;
    }
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (display.isEmpty() || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot reach the X display \"%s\": run bench/sidebyside.sh\n",
                     display.constData());
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    const qint64 xvfbPid = qEnvironmentVariableIntValue("HORVIK_BENCH_XVFB_PID");

    // A fresh home for both, and a copy of Horvik's program directory without state.
    QTemporaryDir home, programDir;
    const QDir source = QFileInfo(horvik).absoluteDir();
    for (const QString& f : source.entryList(QDir::Files))
        if (f != QStringLiteral("alarms") && f != QStringLiteral("horvik.ini") &&
            !(f.startsWith(QStringLiteral("rec")) && f.endsWith(QStringLiteral(".wav"))))
            QFile::copy(source.filePath(f), programDir.filePath(f));
    const QString horvikCopy = programDir.filePath(QFileInfo(horvik).fileName());
    QFile::setPermissions(horvikCopy, QFile::permissions(horvik));

    // The listening model and natural voices the user installed, so Horvik answers with the
    // engines it starts with.
    QDir(home.path()).mkpath(QStringLiteral(".local/share/horvik"));
    for (const char* folder : {"/.local/share/horvik/models", "/.local/share/horvik/voices"})
        QFile::link(QDir::homePath() + QLatin1String(folder), home.path() + QLatin1String(folder));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcessEnvironment horvikEnv = env;
    horvikEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcessEnvironment clocksEnv = env;
    clocksEnv.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));

    // The microphone hears the room the whole time, for both programs alike.
    const QString pulseDir = qEnvironmentVariable("HORVIK_TEST_PULSE_DIR");
    std::unique_ptr<Microphone> mic;
    std::unique_ptr<SinkListener> sink;
    if (!pulseDir.isEmpty()) {
        mic = std::make_unique<Microphone>(pulseDir + QStringLiteral("/mic.fifo"));
        sink = std::make_unique<SinkListener>();
    }

    std::printf("Horvik, GNOME Clocks and the tick floor on X display %s: %d launches each, "
                "idle %d s\n\n",
                display.constData(), launches, idleSeconds);
    std::fflush(stdout);
    const Figures h = Measure(
        {QStringLiteral("Horvik"), horvikCopy, QStringLiteral("Quorvanta Horvik"), horvikEnv}, c,
        launches, idleSeconds, xvfbPid, mic.get(), sink.get(), answers);
    Figures g, t;
    if (answersOnly)
        g.error = t.error = QStringLiteral("not measured (answers only)");
    else if (clocks.isEmpty())
        g.error = QStringLiteral("gnome-clocks is not installed");
    else
        g = Measure({QStringLiteral("GNOME Clocks"), clocks, QStringLiteral("Clocks"), clocksEnv},
                    c, launches, idleSeconds, xvfbPid, nullptr, nullptr);
    if (!answersOnly)
        t = Measure({QStringLiteral("tick floor"), QStringLiteral(HORVIK_TICKFLOOR),
                     QStringLiteral("Tick floor"), horvikEnv},
                    c, launches, idleSeconds, xvfbPid, nullptr, nullptr);
    mic.reset();
    sink.reset();
    xcb_disconnect(c);

    const auto starts = [](const Figures& f) {
        QStringList all;
        for (qint64 ms : f.startMs)
            all << QString::number(ms);
        return all.join(QLatin1Char('/'));
    };
    const auto value = [](const Figures& f, const QString& text) {
        return f.error.isEmpty() ? text : QStringLiteral("failed");
    };
    // One row: the same figure of each of the three, each shown as "failed" if its run did.
    const auto row = [&](const char* label, const auto& text) {
        PrintRow(label, value(h, text(h)), value(g, text(g)), value(t, text(t)));
    };
    const auto cpu = [](double Figures::*field) {
        return [field](const Figures& f) {
            return f.*field < 0 ? QStringLiteral("-") : QString::number(f.*field, 'f', 4);
        };
    };
    const auto mib = [](long Figures::*field) {
        return [field](const Figures& f) { return Mib(f.*field); };
    };
    PrintRow("", QStringLiteral("Horvik"), QStringLiteral("GNOME Clocks"),
             QStringLiteral("tick floor"));
    PrintRow("time to first window, each launch (ms)", starts(h), starts(g), starts(t));
    row("time to first window, median (ms)",
        [](const Figures& f) { return QString::number(Median(f.startMs)); });
    row("CPU while idle (% of one core)", cpu(&Figures::cpuPercent));
    row("X server CPU meanwhile (% of one core)", cpu(&Figures::xCpuPercent));
    row("peak RSS (MiB, VmHWM)", mib(&Figures::peakRssKb));
    row("peak PSS (MiB, sampled each second)", mib(&Figures::peakPssKb));
    row("steady RSS (MiB, end of idle)", mib(&Figures::steadyRssKb));
    row("steady PSS (MiB, end of idle)", mib(&Figures::steadyPssKb));
    if (!h.answerNote.isEmpty())
        std::printf("\nHorvik's answer to \"what time is it\": %s\n", qPrintable(h.answerNote));
    else
        std::printf("\nHorvik's answer to \"what time is it\", from the end of the command to "
                    "the first sample heard (ms, each try; +-20 ms): %s, median %lld\n",
                    qPrintable(h.answers.join(QLatin1Char('/'))),
                    static_cast<long long>(Median(h.answerMs)));
    if (h.answeredPssKb >= 0)
        std::printf("Horvik's PSS after its answers (MiB): %s\n", qPrintable(Mib(h.answeredPssKb)));
    if (!h.error.isEmpty())
        std::printf("Horvik: %s\n", qPrintable(h.error));
    if (!g.error.isEmpty())
        std::printf("GNOME Clocks: %s\n", qPrintable(g.error));
    if (!t.error.isEmpty())
        std::printf("tick floor: %s\n", qPrintable(t.error));
    return h.error.isEmpty() ? 0 : 1;
}
