/*
 * Renders fixed texts with flite and piper voices and prints one table row per voice, then memory
 * lines taken from child processes. ReportVoices builds a Renderer for one voice at a time and
 * hands it to ReportVoice, together with a single listener that the voices share and that may be
 * null. MemoryLine starts this same program again, and the child's VoiceMemoryChild answers with
 * one line of four numbers that MemoryLine parses, so the two must change together. Timings are
 * taken after a warm-up render, and idle CPU only after a pause.
 */
#include "voicebench.h"

#include "flitesynthesizer.h"
#include "grammar.h"
#include "listeningmodel.h"
#include "neuralrecognizer.h"
#include "pipersynthesizer.h"
#include "pipervoicefolder.h"
#include "speakingengine.h"
#include "utterance.h"
#include "wavedata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Proportional set size in kB, or -1 when the file can't be opened or has no such line. PSS
// divides shared pages among the processes that map them.
long SelfPssKb()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "Pss:    1234 kB" loses its first four characters, is trimmed to "1234 kB"
    // and yields 1234. The colon in the prefix keeps out longer names such as "Pss_Anon:".
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLong();
    return -1;
}

// CPU time of all threads of the process together, so work on a synthesizer's or runtime's own
// threads counts too. Only the difference between two calls is of use.
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A folder given by the caller is passed on unchecked; an empty result means that no default model
// was found.
QString ModelDir(const QString& model)
{
    if (!model.isEmpty())
        return model;
    const std::optional<ListeningModel> m =
        ListeningModel::Find(QStringLiteral(HORVIK_PROGRAM_DIR), ListeningModel::kDefaultName);
    return m ? m->dir : QString();
}

// Returns null when the recognizer doesn't become ready. Its settings file lies in `dir`, so
// callers declare `dir` before the recognizer, which is then destroyed first.
std::unique_ptr<NeuralRecognizer> Listener(const QString& model, const QTemporaryDir& dir)
{
    NeuralRecognizer::Options o;
    o.modelDir = ModelDir(model);
    o.vadModel = QStringLiteral(HORVIK_PROGRAM_DIR "/silero_vad.onnx");
    o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
    // Audio comes in through Feed alone, so sounds in the room can't change the results.
    o.useMicrophone = false;
    o.threads = 1;
    auto r = std::make_unique<NeuralRecognizer>(o);
    r->WaitIdle();
    if (!r->IsReady())
        return nullptr;
    return r;
}

const char* const kToldTime = "the time is 2:05 PM";
// The alarm list of a busy week, as the clock reads it.
const char* const kLongText =
    "Dec 24, 2026 07:30 no message, Dec 24, 2026 18:00 no message, Dec 26, 2026 09:15 no "
    "message, Dec 31, 2026 23:45 no message, Jan 05, 2027 19:00 no message, You have five "
    "alarms. Say stop or snooze when one sounds.";
// Used for the real-time factor only, where times and lengths are summed before dividing: a long
// clip weighs more than a short one.
const char* const kRateTexts[] = {"the time is 11:59 PM", "You have no alarms.",
                                  "you missed 3alarms, will you like to hear them ?",
                                  "Dec 24, 2026 07:30", "the time is 12:00 AM"};

// One voice behind a common interface. Exactly one of the two pointers must be set, because flite
// is used without a check whenever piper is null.
struct Renderer
{
    QString name;
    std::unique_ptr<PiperSynthesizer> piper; // none: flite
    std::unique_ptr<FliteSynthesizer> flite;

    // The first sentence as SayText renders it before its first sample plays.
    SpeechClip First(const QString& text)
    {
        // value(0) gives an empty string when there are no sentences, where first() would need a
        // non-empty list.
        if (piper)
            return piper->Render(PiperSynthesizer::Sentences(text).value(0));
        // flite gets the whole text in one call, with no split into sentences.
        return flite->Render(text);
    }
    SpeechClip All(const QString& text)
    {
        return piper ? piper->Render(text) : flite->Render(text);
    }
};

double Ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Prints one row for the voice. A null listener skips the hearing test, and the row then shows 0/0
// heard.
void ReportVoice(Renderer& r, NeuralRecognizer* listener)
{
    // Warm: the first render also loads the runtime's kernels.
    r.All(QStringLiteral("what time is it"));
    std::vector<double> told, longFirst;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        r.First(QString::fromLatin1(kToldTime));
        told.push_back(Ms(t));
        t.restart();
        r.First(QString::fromLatin1(kLongText));
        longFirst.push_back(Ms(t));
    }
    // Sorting puts the median of the five runs at index 5 / 2 = 2 and the slowest at back().
    std::sort(told.begin(), told.end());
    std::sort(longFirst.begin(), longFirst.end());
    double rendering = 0, audio = 0;
    for (const char* text : kRateTexts) {
        QElapsedTimer t;
        t.start();
        const SpeechClip clip = r.All(QString::fromLatin1(text));
        rendering += t.nsecsElapsed() / 1e9;
        // Samples over rate gives seconds: 44100 samples at 22050 Hz add 2.0. The max keeps a clip
        // with rate 0 from dividing by zero.
        audio += double(clip.samples.size()) / std::max(1, clip.sampleRate);
    }
    {
        QElapsedTimer t;
        t.start();
        const SpeechClip clip = r.All(QString::fromLatin1(kLongText));
        rendering += t.nsecsElapsed() / 1e9;
        audio += double(clip.samples.size()) / std::max(1, clip.sampleRate);
    }
    // Silent, with the voice loaded: its worker and the runtime's threads should sleep.
    QThread::msleep(1000);
    // The sleeping thread uses next to no CPU itself, so what accrues here comes from other
    // threads. 0.03 CPU seconds over the 3 seconds prints as 0.0100.
    const double cpuBefore = ProcessCpuSeconds();
    QThread::msleep(3000);
    const double idleCpu = (ProcessCpuSeconds() - cpuBefore) / 3.0;

    int phrases = 0, right = 0, wrong = 0;
    QStringList missed;
    if (listener) {
        QSignalSpy heard(listener, &SpeechRecognizer::PhraseHeard);
        // Numbering restarts for each voice and runs on through both grammars, so a given phrase
        // gets the same seed with every voice and the rows stay comparable.
        std::uint32_t seed = 1;
        for (const char* file : {"start.grm", "miss.grm"}) {
            const QString path = QStringLiteral(HORVIK_PROGRAM_DIR "/") + QLatin1String(file);
            const std::optional<Grammar> g = Grammar::Load(path);
            // A grammar that fails to load is left out of the phrase total as well.
            if (!g)
                continue;
            listener->LoadGrammarFile(path);
            listener->StartListening();
            for (const Grammar::Match& m : g->Phrases()) {
                ++phrases;
                const SpeechClip clip = r.All(m.words);
                UtteranceAudio a;
                a.seed = seed++;
                heard.clear();
                // The clip is converted from the voice's own rate to 16 kHz mono before it is fed.
                listener->Feed(a.Make(ConvertPcm(clip.samples, clip.sampleRate, 1, 16000, 1)));
                listener->Flush();
                // The spy is read only after the recognizer has finished with the flushed audio;
                // otherwise a late phrase could count as missed or fall into the next round.
                listener->WaitIdle();
                // Right means exactly one phrase with the same words and topic. Two phrases, or
                // the right words under another topic, count as wrong; silence is listed by its
                // words. The three outcomes add up to `phrases`.
                if (heard.size() == 1 && heard.first().at(0).toString() == m.words &&
                    heard.first().at(1).toString() == m.topic)
                    ++right;
                else if (heard.isEmpty())
                    missed << m.words;
                else
                    ++wrong;
            }
            listener->StopListening();
        }
    }
    std::printf("%-22s %8.0f %8.0f %8.0f %8.0f %7.3f %8.4f %4d/%-3d %5d  %s\n", qPrintable(r.name),
                told[told.size() / 2], told.back(), longFirst[longFirst.size() / 2],
                longFirst.back(), rendering / audio, idleCpu, right, phrases, wrong,
                qPrintable(missed.join(QStringLiteral(", "))));
}

// Measures in a fresh process, so that voices and models already loaded here don't enter the
// figures.
void MemoryLine(const QString& voice, bool withModel, const QString& model)
{
    QProcess p;
    QStringList args = {QStringLiteral("voice-memory"), QStringLiteral("--voice-name"), voice};
    if (withModel)
        args << QStringLiteral("--with-model");
    if (!model.isEmpty())
        args << QStringLiteral("--model") << model;
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(180000);
    // Only the last line is parsed, so earlier output does no harm. A child that fails prints no
    // numbers, which leaves a single empty field and leads to "not measured".
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (f.size() != 4) {
        std::printf("%-22s not measured\n", qPrintable(voice));
        return;
    }
    // With the model, "20480 122880 184320 194560" reads as 20 MiB base, 100 for the model and 70
    // for the voice, of which 60 came with loading and 10 with rendering.
    const double base = f[0].toLong() / 1024.0, afterModel = f[1].toLong() / 1024.0,
                 loaded = f[2].toLong() / 1024.0, afterVoice = f[3].toLong() / 1024.0;
    if (withModel)
        std::printf("%-22s %7.1f MiB in all: %.1f Qt, flite and the program; %.1f the "
                    "listening model; %.1f the voice (%.1f loaded, %.1f rendering)\n",
                    qPrintable(voice), afterVoice, base, afterModel - base, afterVoice - afterModel,
                    loaded - afterModel, afterVoice - loaded);
    else
        std::printf("%-22s %7.1f MiB in all, %.1f of it the voice (%.1f loaded, %.1f "
                    "rendering)\n",
                    qPrintable(voice), afterVoice, afterVoice - base, loaded - base,
                    afterVoice - loaded);
}

} // namespace

int VoiceMemoryChild(const QString& voice, bool withModel, const QString& model)
{
    // Must come before anything is loaded, as the later readings are compared with it.
    const long base = SelfPssKb();
    QTemporaryDir dir;
    std::unique_ptr<NeuralRecognizer> listener;
    if (withModel) {
        listener = Listener(model, dir);
        if (!listener)
            return 1;
        // One phrase is recognized before the next reading, so memory the model takes up only when
        // it works is charged to the model and not to the voice.
        FliteSynthesizer flite;
        listener->LoadGrammarFile(QStringLiteral(HORVIK_PROGRAM_DIR "/start.grm"));
        listener->StartListening();
        listener->Feed(
            UtteranceAudio{}.Make(flite.Render(QStringLiteral("what time is it")).samples));
        listener->Flush();
        listener->WaitIdle();
    }
    const long afterModel = SelfPssKb();
    // The "cmu_" prefix selects flite; any other name is taken as a piper voice. Both branches
    // print the same four fields in the same order.
    if (voice.startsWith(QLatin1String("cmu_"))) {
        FliteSynthesizer flite;
        flite.UseVoice(voice == QLatin1String("cmu_us_rms") ? FliteSynthesizer::Rms
                                                            : FliteSynthesizer::Slt);
        const long loaded = SelfPssKb();
        flite.Render(QString::fromLatin1(kLongText));
        std::printf("%ld %ld %ld %ld\n", base, afterModel, loaded, SelfPssKb());
        return 0;
    }
    PiperSynthesizer piper({QStringLiteral(HORVIK_PROGRAM_DIR), voice, 2}, nullptr);
    if (!piper.WaitLoaded())
        return 1;
    const long loaded = SelfPssKb();
    piper.Render(QString::fromLatin1(kLongText));
    std::printf("%ld %ld %ld %ld\n", base, afterModel, loaded, SelfPssKb());
    return 0;
}

void ReportVoices(const QString& model)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs this process may run on, not those of the machine, so a run pinned to two
    // CPUs reports 2. -1 means the query failed.
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("\n== the voices (%d CPUs; the natural ones render on 2 runtime threads) ==\n",
                cpus);
    QTemporaryDir dir;
    std::unique_ptr<NeuralRecognizer> listener = Listener(model, dir);
    if (!listener)
        std::printf("no listening model: the phrases are not heard back\n");
    std::printf("%-22s %8s %8s %8s %8s %7s %8s %8s %5s  %s\n", "voice", "told ms", "max", "long ms",
                "max", "RTF", "idle CPU", "heard", "wrong", "unheard");
    for (const char* name : {"cmu_us_slt", "cmu_us_rms"}) {
        // Lives for one pass of the loop, so a voice is freed before the next is built and doesn't
        // add to its idle CPU.
        Renderer r;
        r.name = QString::fromLatin1(name);
        r.flite = std::make_unique<FliteSynthesizer>();
        r.flite->UseVoice(r.name == QLatin1String("cmu_us_rms") ? FliteSynthesizer::Rms
                                                                : FliteSynthesizer::Slt);
        ReportVoice(r, listener.get());
    }
    for (const QString& name : PiperVoiceFolder::Names()) {
        Renderer r;
        r.name = name;
        r.piper = std::make_unique<PiperSynthesizer>(
            PiperSynthesizer::Options{QStringLiteral(HORVIK_PROGRAM_DIR), name, 2}, nullptr);
        QString why;
        // A voice that fails to load gets a line with the reason, and the remaining ones are still
        // measured.
        if (!r.piper->WaitLoaded(&why)) {
            std::printf("%-22s not measured: %s\n", qPrintable(name), qPrintable(why));
            continue;
        }
        ReportVoice(r, listener.get());
    }
    std::printf("(told/long ms: median and worst of 5 to the first sample, the first sentence "
                "rendered; RTF: render time over audio time; idle CPU: CPU seconds per second "
                "over 3 s of silence, 1 s after the last render; heard: grammar phrases heard back "
                "with their topic)\n");
    std::printf("\nmemory (PSS) with the voice loaded, alone:\n");
    for (const QString& name :
         QStringList{QStringLiteral("cmu_us_slt")} + PiperVoiceFolder::Names())
        MemoryLine(name, false, model);
    std::printf("\nmemory (PSS) with the listening model and the voice loaded:\n");
    for (const QString& name : PiperVoiceFolder::Names())
        MemoryLine(name, true, model);
}
