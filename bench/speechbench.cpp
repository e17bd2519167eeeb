// Measures Horvik's recognizer as the program runs it, on the held-out set of the speech
// corpus (speechcorpus.h): each voice in each room and grammar is one continuous stream
// heard by one recognizer, its commands and ordinary talk in a fixed shuffled order with
// pauses between. Prints its figures. speechtune fits the verifier on the tuning set.
//
//   bench_speech [report|perf|enrolled] [--sentences N] [--threads N] [--dump FILE]
//                [--voice PART] [--no-perf] [--strictness S] [--baseline CONFIDENCE]
//                [--everyday K] [--train-snr DB] [--tuning]
//   "enrolled" measures what learning the user's voice gains (enrolled.h).
//   The single measure (confidence alone) is shown for comparison at --baseline, or by
//   default at the line where no more ordinary sentences pass than through the verifier,
//   chosen on the voices reported: the line most in its favour.
#include "enrolled.h"
#include "flitesynthesizer.h"
#include "pocketsphinxdecoder.h"
#include "pocketsphinxrecognizer.h"
#include "speechcorpus.h"
#include "utterance.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

namespace {

// The whole process's: the decoder runs its two searches side by side.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

long PeakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// CPU time of the decoder per second of audio: a quiet room, then continuous speech.
void MeasureCpu(const SpeechCorpus& bench)
{
    PocketSphinxDecoder d(PocketSphinxDecoder::DefaultModelDir(), 3);
    d.SetGrammar(bench.grammars[0]);
    std::vector<PocketSphinxDecoder::Result> out;
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0.0, 20.0);
    std::vector<qint16> quiet(16000 * 60);
    for (qint16& s : quiet)
        s = qint16(g(rng));
    double t0 = CpuSeconds();
    for (std::size_t at = 0; at < quiet.size(); at += 320)
        d.Process(quiet.data() + at, 320, out);
    const double silence = (CpuSeconds() - t0) / 60.0;
    std::vector<qint16> speech;
    for (const Clip& c : bench.clips)
        if (c.kind == Sentence && speech.size() < 16000 * 60) {
            speech.insert(speech.end(), c.speech.begin(), c.speech.end());
            speech.resize(speech.size() + 3200);
        }
    t0 = CpuSeconds();
    for (std::size_t at = 0; at + 320 <= speech.size(); at += 320)
        d.Process(speech.data() + at, 320, out);
    const double talk = (CpuSeconds() - t0) / (speech.size() / 16000.0);
    std::printf("\nCPU per second of audio (one core): silence %.4f x real time, continuous speech "
                "%.4f x real time\n",
                silence, talk);
}

// From the end of a command's last sample, fed at the pace of a microphone, to PhraseHeard.
void MeasureDelay(const SpeechCorpus& bench)
{
    PocketSphinxRecognizer::Options o;
    o.useMicrophone = false;
    QTemporaryDir dir;
    o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
    PocketSphinxRecognizer r(o);
    r.LoadGrammarFile(QStringLiteral(HORVIK_PROGRAM_DIR "/start.grm"));
    r.StartListening();
    std::vector<const Clip*> commands;
    for (const Clip& c : bench.clips)
        if (c.kind == Command && c.grammar == 0 && c.rate == 1)
            commands.push_back(&c);
    std::vector<double> delays;
    int missed = 0;
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < commands.size() && i < 12; ++i) {
        std::vector<qint16> audio(8000, 0);
        audio.insert(audio.end(), commands[i]->speech.begin(), commands[i]->speech.end());
        const std::size_t speechEnd = audio.size();
        audio.resize(audio.size() + 16000 * 2, 0);
        std::atomic<qint64> endFed{-1};
        qint64 heard = -1;
        QMetaObject::Connection c = QObject::connect(&r, &SpeechRecognizer::PhraseHeard, [&] {
            if (heard < 0)
                heard = clock.nsecsElapsed();
        });
        std::thread feeder([&] {
            for (std::size_t at = 0; at < audio.size(); at += 320) {
                r.Feed(audio.data() + at, std::min<std::size_t>(320, audio.size() - at));
                if (at <= speechEnd && speechEnd <= at + 320)
                    endFed = clock.nsecsElapsed();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QEventLoop loop;
        QTimer::singleShot(int(audio.size() / 16) + 300, &loop, &QEventLoop::quit);
        loop.exec();
        feeder.join();
        QObject::disconnect(c);
        if (heard > 0 && endFed >= 0)
            delays.push_back((heard - endFed) / 1e6);
        else
            ++missed;
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("\nend of speech to PhraseHeard: no command heard\n");
        return;
    }
    std::printf("\nend of speech to PhraseHeard (real-time feed, %zu commands, %d not heard): "
                "median %.0f ms, max %.0f ms\n",
                delays.size(), missed, delays[delays.size() / 2], delays.back());
}

// Cases in Horvik's own voices that the recognizer still gets wrong, and that its tests
// therefore leave out: each is heard once, as the tests hear a phrase (a fresh
// recognizer, fixed seeds, a quiet room), and its outcome printed.
void MeasureKnownCases()
{
    struct Case
    {
        const char* grammar;
        int voice;
        const char* text;
        bool command; // a phrase of the grammar, to be answered; otherwise talk, not to be
    };
    const Case kCases[] = {
        {"start.grm", FliteSynthesizer::Awb, "help", true},
        {"start.grm", FliteSynthesizer::Slt, "help", true},
        {"miss.grm", FliteSynthesizer::Awb, "yes", true},
        {"start.grm", FliteSynthesizer::Slt, "what a nice day", false},
        {"start.grm", FliteSynthesizer::Rms, "what a nice day", false},
        {"miss.grm", FliteSynthesizer::Slt, "what a nice day", false},
        {"miss.grm", FliteSynthesizer::Rms, "what a nice day", false},
        {"miss.grm", FliteSynthesizer::Slt, "hello", false},
        {"miss.grm", FliteSynthesizer::Rms, "hello", false},
    };
    std::printf("\ncases the recognizer tests leave out (Horvik's own voices):\n");
    for (const Case& c : kCases) {
        PocketSphinxRecognizer::Options o;
        o.seed = 1;
        o.useMicrophone = false;
        QTemporaryDir dir;
        o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
        PocketSphinxRecognizer r(o);
        QStringList heard;
        QObject::connect(&r, &SpeechRecognizer::PhraseHeard,
                         [&](const QString& words, const QString& topic) {
                             heard.append(topic + QLatin1Char('=') + words);
                         });
        r.LoadGrammarFile(QStringLiteral(HORVIK_PROGRAM_DIR "/") + QLatin1String(c.grammar));
        r.StartListening();
        FliteSynthesizer voice;
        voice.UseVoice(c.voice);
        UtteranceAudio audio;
        audio.snrDb = 30;
        r.Feed(audio.Make(voice.Render(QString::fromLatin1(c.text)).samples));
        r.WaitIdle();
        const bool right = c.command ? !heard.isEmpty() : heard.isEmpty();
        std::printf("  %-10s %-8s %-18s %-8s %s (heard: %s)\n", c.grammar,
                    qPrintable(FliteSynthesizer::VoiceName(c.voice)), c.text,
                    c.command ? "command" : "talk", right ? "right" : "WRONG",
                    heard.isEmpty() ? "nothing" : qPrintable(heard.join(QLatin1Char(' '))));
    }
}

// Peak memory of a process that only runs the recognizer, measured in a child.
int MemoryChild()
{
    const long before = PeakKb();
    {
        PocketSphinxRecognizer::Options o;
        o.useMicrophone = false;
        QTemporaryDir dir;
        o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
        PocketSphinxRecognizer r(o);
        r.LoadGrammarFile(QStringLiteral(HORVIK_PROGRAM_DIR "/start.grm"));
        r.StartListening();
        FliteSynthesizer voice;
        for (const char* s : {"what time is it", "the weather is lovely today", "list alarms",
                              "help", "tell me a story about a dragon"}) {
            r.Feed(UtteranceAudio{}.Make(voice.Render(QString::fromLatin1(s)).samples));
            r.WaitIdle();
        }
    }
    std::printf("%ld %ld\n", before, PeakKb());
    return 0;
}

void MeasureMemory()
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("memory")});
    p.waitForFinished(60000);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 2) {
        std::printf("\npeak memory: not measured\n");
        return;
    }
    std::printf("\npeak memory: %.1f MB for the whole process, %.1f MB of it after the recognizer "
                "started (before: Qt, flite and the program)\n",
                f[1].toLong() / 1024.0, (f[1].toLong() - f[0].toLong()) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_speech"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures the recognizer on the held-out set of the speech corpus: "
                       "commands answered and false replies in each room, then CPU, delay and "
                       "memory. \"perf\" measures only CPU, delay and memory; \"enrolled\" "
                       "what learning each voice gains."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"),
                                 QStringLiteral("report (the default), perf or enrolled."),
                                 QStringLiteral("[report|perf|enrolled]"));
    parser.addOption(
        {QStringLiteral("no-perf"),
         QStringLiteral("The report alone, without the known cases, CPU, delay and memory.")});
    parser.addOption({QStringLiteral("train-snr"),
                      QStringLiteral("enrolled: the white noise <db> below the training speech "
                                     "(40: a quiet room)."),
                      QStringLiteral("db"), QStringLiteral("40")});
    parser.addOption({QStringLiteral("tuning"),
                      QStringLiteral("enrolled: the tuning set's voices, with other rules for "
                                     "the user's line.")});
    AddCorpusOptions(parser);
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QString mode = positional.value(0, QStringLiteral("report"));
    // The child that measures memory runs this program again.
    if (mode == QLatin1String("memory"))
        return MemoryChild();
    CorpusOptions options;
    QString error;
    const bool enrolled = mode == QLatin1String("enrolled");
    if (positional.size() > 1 ||
        (mode != QLatin1String("report") && mode != QLatin1String("perf") && !enrolled))
        error = mode == QLatin1String("tune")
                    ? QStringLiteral("the verifier is fitted by speechtune")
                    : QStringLiteral("unknown mode \"%1\"").arg(positional.join(QLatin1Char(' ')));
    if (error.isEmpty())
        ReadCorpusOptions(parser, options, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "bench_speech: %s\nTry 'bench_speech --help'.\n", qPrintable(error));
        return 2;
    }

    bool snrOk = false;
    const double trainSnrDb = parser.value(QStringLiteral("train-snr")).toDouble(&snrOk);
    if (!snrOk) {
        std::fprintf(stderr, "bench_speech: --train-snr takes a number\n");
        return 2;
    }
    const bool heldOut = !(enrolled && parser.isSet(QStringLiteral("tuning")));
    SpeechCorpus bench(options.sentences, options.threads);
    if (!PrepareCorpus(bench, options, heldOut))
        return 1;
    if (enrolled)
        return ReportEnrolled(bench, options, heldOut, trainSnrDb);
    if (mode == QLatin1String("perf")) {
        // CPU, delay and memory alone, for a quick look.
        MeasureCpu(bench);
        MeasureDelay(bench);
        MeasureMemory();
        return 0;
    }
    DecodeCorpus(bench, options);
    ReportAsBuilt(bench, options, true);
    if (parser.isSet(QStringLiteral("no-perf")))
        return 0;
    MeasureKnownCases();
    MeasureCpu(bench);
    MeasureDelay(bench);
    MeasureMemory();
    return 0;
}
