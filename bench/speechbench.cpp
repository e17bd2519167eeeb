// Measures Horvik's recognizer as the program runs it, on the held-out set of the speech
// corpus (speechcorpus.h): each voice in each room and grammar is one continuous stream
// heard by one recognizer, its commands and ordinary talk in a fixed shuffled order with
// pauses between. Prints its figures. speechtune fits the verifier on the tuning set.
//
//   bench_speech [report|perf|enrolled|voices] [--engine pocketsphinx|neural|both] [--model DIR]
//                [--sentences N] [--threads N] [--dump FILE]
//                [--voice PART] [--no-perf] [--strictness S] [--baseline CONFIDENCE]
//                [--everyday K] [--train-snr DB] [--tuning]
//   Both engines (the default) hear the same streams, one after the other; a table of the
//   two side by side ends the report. The neural engine runs one inference thread per
//   stream, `--threads` streams at a time.
//   "enrolled" measures what learning the user's voice gains (enrolled.h); "voices" the
//   speaking voices (voicebench.h).
//   The single measure (confidence alone) is shown for comparison at --baseline, or by
//   default at the line where no more ordinary sentences pass than through the verifier,
//   chosen on the voices reported: the line most in its favour.
#include "enrolled.h"
#include "flitesynthesizer.h"
#include "neuralrecognizer.h"
#include "pocketsphinxdecoder.h"
#include "pocketsphinxrecognizer.h"
#include "speechcorpus.h"
#include "utterance.h"
#include "voicebench.h"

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
#include <memory>
#include <random>
#include <thread>

namespace {

// The whole process's: the decoder runs its two searches side by side.
double CpuSeconds()
{
    // The clock counts from the start of the process, so one reading means little alone: callers
    // take one before and one after the work and subtract. Time spent sleeping or waiting is not
    // in it.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The peak of resident memory so far, in kB as the kernel writes it, or -1 when the file cannot be
// opened or has no such line. The kernel only raises this mark, so a later reading is never below
// an earlier one.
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

// A minute of a quiet room: faint fixed-seed hiss.
std::vector<qint16> QuietRoom()
{
    // The fixed seed gives each call the same samples, so both engines' silence figures rest on
    // the same noise. With a deviation of 20, nearly all samples lie within 60 of zero, far inside
    // the range of 16 bits.
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0.0, 20.0);
    // 960000 samples, one minute at 16 kHz. The callers divide their CPU time by 60.0, so a change
    // of length here must be made there too.
    std::vector<qint16> quiet(16000 * 60);
    for (qint16& s : quiet)
        s = qint16(g(rng));
    return quiet;
}

// CPU time of the decoder per second of audio: a quiet room, then continuous speech.
void MeasureCpu(const SpeechCorpus& bench)
{
    PocketSphinxDecoder d(PocketSphinxDecoder::DefaultModelDir(), 3);
    d.SetGrammar(bench.grammars[0]);
    std::vector<PocketSphinxDecoder::Result> out;
    const std::vector<qint16> quiet = QuietRoom();
    double t0 = CpuSeconds();
    // Blocks of 320 samples are 20 ms each. The minute divides into exactly 3000 of them, so no
    // block reads past the end.
    for (std::size_t at = 0; at < quiet.size(); at += 320)
        d.Process(quiet.data() + at, 320, out);
    const double silence = (CpuSeconds() - t0) / 60.0;
    std::vector<qint16> speech;
    // Sentences are joined until there is at least a minute. The length is tested before a clip is
    // added, so the last one may run past the minute; the figure is therefore divided by the real
    // length and not by 60.
    for (const Clip& c : bench.clips)
        if (c.kind == Sentence && speech.size() < 16000 * 60) {
            speech.insert(speech.end(), c.speech.begin(), c.speech.end());
            // Growing the vector appends zeros: 0.2 s of silence between one sentence and the
            // next.
            speech.resize(speech.size() + 3200);
        }
    t0 = CpuSeconds();
    // A last part shorter than 320 samples is not decoded, though it stays in the divisor; at
    // under 20 ms in about a minute it does not show in the figure.
    for (std::size_t at = 0; at + 320 <= speech.size(); at += 320)
        d.Process(speech.data() + at, 320, out);
    const double talk = (CpuSeconds() - t0) / (speech.size() / 16000.0);
    std::printf("\nCPU per second of audio (one core): silence %.4f x real time, continuous speech "
                "%.4f x real time\n",
                silence, talk);
}

NeuralRecognizer::Options NeuralOptions(const QString& model, const QTemporaryDir& dir)
{
    NeuralRecognizer::Options o;
    o.modelDir = model;
    o.vadModel = QStringLiteral(HORVIK_PROGRAM_DIR "/silero_vad.onnx");
    // The settings file lies in the caller's temporary folder, so a run neither reads nor changes
    // the user's own. The folder is deleted with the QTemporaryDir, which is why callers declare
    // it before the recognizer: locals are destroyed in reverse order, so the recognizer goes
    // first.
    o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
    o.useMicrophone = false;
    // The printed headings speak of one inference thread; they hold only while this stays 1.
    o.threads = 1;
    return o;
}

// A neural recognizer whose model has loaded (the worker loads it first), or none.
std::unique_ptr<NeuralRecognizer> ReadyNeural(const QString& model, const QTemporaryDir& dir)
{
    auto r = std::make_unique<NeuralRecognizer>(NeuralOptions(model, dir));
    QString why;
    QObject::connect(r.get(), &NeuralRecognizer::ModelLoaded,
                     [&why](bool, const QString& w) { why = w; });
    r->WaitIdle();
    // Callers must test for null: without a usable model the measurement is left out, with the
    // reason printed, and the program goes on.
    if (!r->IsReady()) {
        std::printf("\nthe neural engine cannot listen: %s\n", qPrintable(why));
        return nullptr;
    }
    return r;
}

// The neural engine's CPU time per second of audio, on one inference thread: a quiet
// room (the input gate keeps it from the model), then continuous speech.
void MeasureNeuralCpu(const SpeechCorpus& bench, const QString& model)
{
    QTemporaryDir dir;
    std::unique_ptr<NeuralRecognizer> r = ReadyNeural(model, dir);
    if (!r)
        return;
    r->LoadGrammarFile(QStringLiteral(HORVIK_PROGRAM_DIR "/start.grm"));
    r->StartListening();
    // Waiting here keeps the work of loading the grammar and starting to listen out of the first
    // CPU reading.
    r->WaitIdle();
    const std::vector<qint16> quiet = QuietRoom();
    double t0 = CpuSeconds();
    // The whole minute is handed over at once, not at the pace of a microphone. That does not
    // disturb the figure, which counts CPU time and not elapsed time.
    r->Feed(quiet);
    r->Flush();
    // The clock may be read only when the recognizer has worked off what it was fed; read sooner,
    // it would miss work still queued.
    r->WaitIdle();
    const double silence = (CpuSeconds() - t0) / 60.0;
    std::vector<qint16> speech;
    for (const Clip& c : bench.clips)
        if (c.kind == Sentence && speech.size() < 16000 * 60) {
            speech.insert(speech.end(), c.speech.begin(), c.speech.end());
            speech.resize(speech.size() + 3200);
        }
    int utterances = 0;
    // Connected only now, so that the count covers the speech and not the quiet minute before it.
    QObject::connect(r.get(), &NeuralRecognizer::UtteranceTranscribed, [&] { ++utterances; });
    t0 = CpuSeconds();
    r->Feed(speech);
    r->Flush();
    r->WaitIdle();
    const double talk = (CpuSeconds() - t0) / (speech.size() / 16000.0);
    std::printf("\nneural engine, CPU per second of audio (one inference thread): silence %.4f x "
                "real time, continuous speech %.4f x real time (%.0f s, %d utterances written "
                "down)\n",
                silence, talk, speech.size() / 16000.0, utterances);
}

// From the end of a command's last sample, fed at the pace of a microphone, to PhraseHeard.
template <typename Recognizer>
void MeasureDelay(const SpeechCorpus& bench, Recognizer& r, const char* engine)
{
    // The phrases played below are commands of the corpus's grammar 0, so this must be the grammar
    // that contains them.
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
    // At most 12 commands are played, since each takes its real length plus 2.5 s of silence.
    for (std::size_t i = 0; i < commands.size() && i < 12; ++i) {
        // Half a second of silence comes before the command and two seconds after it, so that the
        // recognizer hears the speech end while audio still arrives, as from an open microphone.
        std::vector<qint16> audio(8000, 0);
        audio.insert(audio.end(), commands[i]->speech.begin(), commands[i]->speech.end());
        const std::size_t speechEnd = audio.size();
        audio.resize(audio.size() + 16000 * 2, 0);
        // Written by the feeding thread and read by this one, hence atomic. For both times -1
        // means that the event has not happened.
        std::atomic<qint64> endFed{-1};
        qint64 heard = -1;
        QMetaObject::Connection c = QObject::connect(&r, &SpeechRecognizer::PhraseHeard, [&] {
            // Only the first phrase counts; a second one in the trailing silence does not move the
            // time.
            if (heard < 0)
                heard = clock.nsecsElapsed();
        });
        // The feeding has a thread of its own because this one must run the event loop meanwhile.
        // Both use the same clock, so the two times can be subtracted.
        std::thread feeder([&] {
            for (std::size_t at = 0; at < audio.size(); at += 320) {
                // The last block may be shorter than 320 samples, and the minimum keeps the read
                // inside the audio.
                r.Feed(audio.data() + at, std::min<std::size_t>(320, audio.size() - at));
                // Notes when the block holding the end of the speech has been handed over. With
                // the speech ending at sample 20000, that is the block starting at 19840, which
                // runs up to 20160.
                if (at <= speechEnd && speechEnd <= at + 320)
                    endFed = clock.nsecsElapsed();
                // One block of 20 ms every 20 ms is the pace of a microphone. The time taken by
                // Feed comes on top, so the feeding runs slightly slower than real time.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QEventLoop loop;
        // At 16 samples per millisecond, size / 16 is the audio's length in ms. A command of one
        // second makes 8000 + 16000 + 32000 = 56000 samples, so the loop runs for 3500 + 300 ms;
        // an answer that comes later counts as not heard.
        QTimer::singleShot(int(audio.size() / 16) + 300, &loop, &QEventLoop::quit);
        loop.exec();
        // The feeder can outlast the loop, as its sleeps add up. It uses this round's audio and
        // endFed, so it must have ended before they go out of scope.
        feeder.join();
        // The recognizer outlives this round, but the handler refers to the round's local
        // variables. Left connected, it would write to a dead variable at the next phrase.
        QObject::disconnect(c);
        // Nanoseconds become milliseconds. A phrase answered before the end of the speech was fed
        // gives a negative delay, which is kept.
        if (heard > 0 && endFed >= 0)
            delays.push_back((heard - endFed) / 1e6);
        else
            ++missed;
    }
    // The median and the 90 % figure are picked by position, so the order matters.
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("\n%s, end of speech to PhraseHeard: no command heard\n", engine);
        return;
    }
    // With 12 delays these are positions 6, 10 and 11, counted from zero. For an even number the
    // median is the upper of the two middle values. Commands not heard are only counted and do not
    // lengthen the delays.
    std::printf("\n%s, end of speech to PhraseHeard (real-time feed, %zu commands, %d not "
                "heard): median %.0f ms, 90 %% %.0f ms, max %.0f ms\n",
                engine, delays.size(), missed, delays[delays.size() / 2],
                delays[delays.size() * 9 / 10], delays.back());
}

void MeasurePocketSphinxDelay(const SpeechCorpus& bench)
{
    PocketSphinxRecognizer::Options o;
    o.useMicrophone = false;
    QTemporaryDir dir;
    o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
    PocketSphinxRecognizer r(o);
    MeasureDelay(bench, r, "pocketsphinx");
}

void MeasureNeuralDelay(const SpeechCorpus& bench, const QString& model)
{
    QTemporaryDir dir;
    if (std::unique_ptr<NeuralRecognizer> r = ReadyNeural(model, dir))
        MeasureDelay(bench, *r, "neural engine");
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
        // A new recognizer and a new settings folder for each case, so that nothing heard in one
        // case can affect the next.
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
        // A command is right when any phrase was answered, without comparing it to the text; the
        // words printed at the end of the line show which it was. Talk is right only when nothing
        // was answered.
        const bool right = c.command ? !heard.isEmpty() : heard.isEmpty();
        std::printf("  %-10s %-8s %-18s %-8s %s (heard: %s)\n", c.grammar,
                    qPrintable(FliteSynthesizer::VoiceName(c.voice)), c.text,
                    c.command ? "command" : "talk", right ? "right" : "WRONG",
                    heard.isEmpty() ? "nothing" : qPrintable(heard.join(QLatin1Char(' '))));
    }
}

// Peak memory of a process that only runs the recognizer, measured in a child.
int MemoryChild(const QString& engine, const QString& model)
{
    // Read before any recognizer exists: this is the share of Qt, flite and the program, which the
    // parent subtracts.
    const long before = PeakKb();
    // Any engine other than "neural" takes the pocketsphinx branch; main does not check the name
    // before calling this.
    if (engine == QLatin1String("neural")) {
        QTemporaryDir dir;
        std::unique_ptr<NeuralRecognizer> r = ReadyNeural(model, dir);
        if (!r)
            return 1;
        r->LoadGrammarFile(QStringLiteral(HORVIK_PROGRAM_DIR "/start.grm"));
        r->StartListening();
        FliteSynthesizer voice;
        // The same five sentences, commands and talk mixed, are spoken in both branches. Keep the
        // two lists alike, or the engines' memory figures no longer compare.
        for (const char* s : {"what time is it", "the weather is lovely today", "list alarms",
                              "help", "tell me a story about a dragon"}) {
            r->Feed(UtteranceAudio{}.Make(voice.Render(QString::fromLatin1(s)).samples));
            r->Flush();
            r->WaitIdle();
        }
    } else {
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
    // MeasureMemory reads only the last line of the output and expects exactly two numbers there,
    // so nothing may be printed after this.
    std::printf("%ld %ld\n", before, PeakKb());
    return 0;
}

void MeasureMemory(const QString& engine = QStringLiteral("pocketsphinx"),
                   const QString& model = QString())
{
    // The peak belongs to a whole process and never falls. Measured here, it would include the
    // corpus and everything run earlier; a fresh child has neither.
    QProcess p;
    QStringList args = {QStringLiteral("memory"), QStringLiteral("--engine"), engine};
    // Without a folder the option is left out, and the child falls back on the default as this
    // process does.
    if (!model.isEmpty())
        args << QStringLiteral("--model") << model;
    p.start(QCoreApplication::applicationFilePath(), args);
    // Waits two minutes at most. A child that has not started or not finished leaves no pair of
    // numbers, which the size test below catches.
    p.waitForFinished(120000);
    // Splitting an empty output still gives one empty piece, so last() is valid. When the neural
    // model fails to load, the last line is a message of many words, and the result is "not
    // measured".
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    const char* name = engine == QLatin1String("neural") ? "neural engine" : "pocketsphinx";
    if (f.size() != 2) {
        std::printf("\n%s, peak memory: not measured\n", name);
        return;
    }
    // From kB to MB: "51200 204800" prints as 200.0 MB for the process, 150.0 MB of it after the
    // recognizer started.
    std::printf("\n%s, peak memory: %.1f MB for the whole process, %.1f MB of it after the "
                "recognizer started (before: Qt, flite and the program)%s\n",
                name, f[1].toLong() / 1024.0, (f[1].toLong() - f[0].toLong()) / 1024.0,
                engine == QLatin1String("neural") ? ", with the model loaded" : "");
}

// Both engines' figures in each room, from their reports above.
void PrintSideBySide(const Summary& ps, const Summary& nn)
{
    std::printf("\nboth engines on the same streams (pocketsphinx | neural):\n  %-26s", "");
    for (int cond = 0; cond < ConditionCount; ++cond)
        std::printf(" %-24s", qPrintable(SpeechCorpus::ConditionName(cond)));
    // Prints one line of the table. The given function turns one engine's figures for a room into
    // text and is called once for each engine, so both sides are formatted alike.
    const auto row = [&](const char* name, auto text) {
        std::printf("\n  %-26s", name);
        for (int cond = 0; cond < ConditionCount; ++cond) {
            const auto a = ps.find(cond), b = nn.find(cond);
            // A room needs both engines' figures; if either lacks it, the cell shows a dash.
            if (a == ps.end() || b == nn.end())
                std::printf(" %-24s", "-");
            else
                std::printf(" %-24s",
                            qPrintable(text(a->second) + QStringLiteral(" | ") + text(b->second)));
        }
    };
    // A dash stands for "no commands played", which would otherwise look like 0 % answered. The
    // rows for talk and delay treat missing data the same way.
    row("commands answered (%)", [](const RoomSummary& r) {
        return r.answered.total ? QString::number(r.answered.Percent(), 'f', 1)
                                : QStringLiteral("-");
    });
    row("false replies / h of talk", [](const RoomSummary& r) {
        // Replies are scaled to an hour: 3 replies in 1800 s of talk give 6.0.
        return r.talkSeconds > 0 ? QString::number(r.talkReplies / (r.talkSeconds / 3600), 'f', 1)
                                 : QStringLiteral("-");
    });
    row("answered wrong (count)", [](const RoomSummary& r) { return QString::number(r.wrong); });
    row("delay, median (ms)", [](const RoomSummary& r) {
        return r.hasDelay ? QString::number(r.delayMedianMs, 'f', 0) : QStringLiteral("-");
    });
    row("delay, 90 % (ms)", [](const RoomSummary& r) {
        return r.hasDelay ? QString::number(r.delay90Ms, 'f', 0) : QStringLiteral("-");
    });
    std::printf("\n");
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
                                 QStringLiteral("report (the default), perf, enrolled or voices."),
                                 QStringLiteral("[report|perf|enrolled|voices]"));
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
    parser.addOption({QStringLiteral("engine"),
                      QStringLiteral("The listening engine: pocketsphinx, neural or both (the "
                                     "default)."),
                      QStringLiteral("engine"), QStringLiteral("both")});
    parser.addOption({QStringLiteral("model"),
                      QStringLiteral("The neural engine's model folder (verified and checked; "
                                     "tools/checkmodel checks one). Default: the one Horvik "
                                     "finds."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("voice-name"), QStringLiteral("voice-memory: the voice."),
                      QStringLiteral("name")});
    parser.addOption({QStringLiteral("with-model"),
                      QStringLiteral("voice-memory: the listening model loaded too.")});
    AddCorpusOptions(parser);
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QString mode = positional.value(0, QStringLiteral("report"));
    const QString engine = parser.value(QStringLiteral("engine"));
    const QString model = parser.value(QStringLiteral("model"));
    // The child that measures memory runs this program again.
    if (mode == QLatin1String("memory"))
        return MemoryChild(engine, model);
    if (mode == QLatin1String("voice-memory"))
        return VoiceMemoryChild(parser.value(QStringLiteral("voice-name")),
                                parser.isSet(QStringLiteral("with-model")), model);
    if (mode == QLatin1String("voices")) {
        ReportVoices(model);
        return 0;
    }
    if (engine != QLatin1String("pocketsphinx") && engine != QLatin1String("neural") &&
        engine != QLatin1String("both")) {
        std::fprintf(stderr, "bench_speech: --engine takes pocketsphinx, neural or both\n");
        return 2;
    }
    // With "both", neither comparison excludes an engine, so both flags are true.
    const bool usePs = engine != QLatin1String("neural");
    const bool useNeural = engine != QLatin1String("pocketsphinx");
    CorpusOptions options;
    QString error;
    const bool enrolled = mode == QLatin1String("enrolled");
    if (positional.size() > 1 ||
        (mode != QLatin1String("report") && mode != QLatin1String("perf") && !enrolled))
        error = mode == QLatin1String("tune")
                    ? QStringLiteral("the verifier is fitted by speechtune")
                    : QStringLiteral("unknown mode \"%1\"").arg(positional.join(QLatin1Char(' ')));
    // The corpus options are read only when the mode was accepted, so a message about the mode is
    // not overwritten.
    if (error.isEmpty())
        ReadCorpusOptions(parser, options, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "bench_speech: %s\nTry 'bench_speech --help'.\n", qPrintable(error));
        return 2;
    }

    bool snrOk = false;
    // Checked in each mode that gets this far, though only "enrolled" uses the value. The exit
    // code is 2 for wrong arguments and 1 for a corpus that could not be prepared.
    const double trainSnrDb = parser.value(QStringLiteral("train-snr")).toDouble(&snrOk);
    if (!snrOk) {
        std::fprintf(stderr, "bench_speech: --train-snr takes a number\n");
        return 2;
    }
    // The tuning set is used only for "enrolled" with --tuning; in the other modes the option
    // changes nothing here.
    const bool heldOut = !(enrolled && parser.isSet(QStringLiteral("tuning")));
    SpeechCorpus bench(options.sentences, options.threads);
    if (!PrepareCorpus(bench, options, heldOut))
        return 1;
    if (enrolled)
        return ReportEnrolled(bench, options, heldOut, trainSnrDb);
    const QString neuralTitle =
        QStringLiteral(
            "== the neural engine (voice detector, whisper%1, exact match; one inference "
            "thread per stream, %2 streams at a time) ==")
            .arg(model.isEmpty() ? QString() : QStringLiteral(" from ") + model)
            .arg(options.threads);
    const auto perf = [&](bool knownCases) {
        if (usePs) {
            std::printf("\n== pocketsphinx: CPU, delay, memory ==\n");
            if (knownCases)
                MeasureKnownCases();
            MeasureCpu(bench);
            MeasurePocketSphinxDelay(bench);
            MeasureMemory();
        }
        if (useNeural) {
            std::printf("\n== the neural engine: CPU, delay, memory ==\n");
            MeasureNeuralCpu(bench, model);
            MeasureNeuralDelay(bench, model);
            MeasureMemory(QStringLiteral("neural"), model);
        }
    };
    if (mode == QLatin1String("perf")) {
        // CPU, delay and memory alone, for a quick look.
        perf(false);
        return 0;
    }
    Summary psSummary, neuralSummary;
    bool neuralHeard = false;
    // Kept aside because options.dump is changed for each engine. With both engines, "out" becomes
    // "out.pocketsphinx" and then "out.neural", so the second does not overwrite the first; a
    // single engine writes to "out" itself.
    const QString dump = options.dump;
    if (usePs) {
        std::printf("\n== pocketsphinx ==\n");
        // The engine has to be chosen before DecodeCorpus, and each report follows its own
        // decoding, before the corpus is switched to the other engine.
        bench.engine = Engine::PocketSphinx;
        if (useNeural && !dump.isEmpty())
            options.dump = dump + QStringLiteral(".pocketsphinx");
        DecodeCorpus(bench, options);
        ReportAsBuilt(bench, options, true, &psSummary);
    }
    if (useNeural) {
        std::printf("\n%s\n", qPrintable(neuralTitle));
        bench.engine = Engine::Neural;
        bench.neuralModel = model;
        if (usePs && !dump.isEmpty())
            options.dump = dump + QStringLiteral(".neural");
        // If this fails, the neural report and the side-by-side table are left out, but the run
        // goes on to the other figures and still ends with 0.
        neuralHeard = DecodeCorpus(bench, options);
        if (neuralHeard)
            ReportAsBuilt(bench, options, true, &neuralSummary);
    }
    if (usePs && neuralHeard)
        PrintSideBySide(psSummary, neuralSummary);
    if (parser.isSet(QStringLiteral("no-perf")))
        return 0;
    perf(true);
    return 0;
}
