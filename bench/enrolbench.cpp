// What learning the user's voice gains: held-out voices play the user. Each reads the
// training sentences in a quiet room, Horvik learns its voice, and then other utterances
// of that voice (the commands at other speaking rates and pitches, and ordinary
// sentences) are played to the recognizer as the program runs it (one stream, one
// recognizer, utterances in order), before and after training, in a quiet room, with
// white noise at 15 dB and with music at 15 dB. Prints, per voice and condition, the
// commands answered right and the replies to ordinary speech (count and per hour of
// speech), and how long learning took.
//
//   bench_enrol [--voices N] [--sentences N] [--train-snr DB]
//
// --train-snr: the room's white noise below the training speech (40: a quiet room).
#include "grammar.h"
#include "pocketsphinxrecognizer.h"
#include "trainingscript.h"
#include "utterance.h"
#include "voiceadaptation.h"
#include "voicestore.h"
#include "wavedata.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Voices the verifier was not tuned on, as users.
const char* const kUsers[] = {"en-us+f4", "en-gb-x-rp+m7", "en-029+f5", "en-us+m7", "en+f4"};
// The same voice speaking the commands again, unlike the training: other rates and pitches.
const int kTestRates[][2] = {{145, 50}, {200, 50}, {175, 35}, {175, 65}};
constexpr int kTrainRate = 175, kTrainPitch = 50;
constexpr int kThreads = 6; // recognizers decoding at once

enum Condition
{
    Quiet,
    White15,
    Music15,
    kConditions
};
const char* const kConditionNames[] = {"quiet", "white 15 dB", "music 15 dB"};

std::vector<qint16> Espeak(const QString& voice, int wpm, int pitch, const QString& text,
                           const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(wpm),
             QStringLiteral("-p"), QString::number(pitch), QStringLiteral("-w"), path, text});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    const std::optional<WaveData> w = ReadWaveFile(path);
    return w ? ConvertPcm(w->samples, w->sampleRate, w->channels, 16000, 1) : std::vector<qint16>{};
}

std::vector<qint16> Music()
{
    std::vector<qint16> all;
    const QDir dir(QStringLiteral("/usr/share/asterisk/moh"));
    for (const QString& f : dir.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        const std::optional<WaveData> w = ReadWaveFile(dir.filePath(f));
        if (!w)
            continue;
        const std::vector<qint16> s = ConvertPcm(w->samples, w->sampleRate, w->channels, 16000, 1);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

QStringList OrdinarySentences()
{
    QFile f(QStringLiteral(HORVIK_BENCH_SOURCE_DIR "/speechsentences.txt"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('#')) && !t.startsWith(QLatin1Char('[')))
            out << t;
    }
    return out;
}

struct Utterance
{
    std::vector<qint16> speech;
    QString topic; // empty for ordinary speech
};

struct Stream
{
    std::vector<qint16> audio;
    std::vector<std::pair<qint64, qint64>> spans; // each utterance's samples in the stream
    std::vector<QString> topics;
    double speechSeconds = 0; // ordinary speech only
};

Stream Build(const std::vector<Utterance>& utterances, Condition c,
             const std::vector<qint16>& music, std::uint32_t seed)
{
    Stream s;
    for (const Utterance& u : utterances) {
        UtteranceAudio room;
        room.snrDb = c == White15 ? 15 : 40;
        room.seed = seed++;
        std::vector<qint16> a = room.Make(u.speech);
        if (c == Music15 && !music.empty()) {
            // A different stretch of the music under each utterance.
            const std::size_t at = (std::size_t(seed) * 48611u) % music.size();
            std::vector<qint16> piece(a.size());
            for (std::size_t i = 0; i < piece.size(); ++i)
                piece[i] = music[(at + i) % music.size()];
            MixNoise(a, piece, 15, LevelDb(u.speech));
        }
        s.spans.push_back({qint64(s.audio.size()), qint64(s.audio.size() + a.size())});
        s.topics.push_back(u.topic);
        if (u.topic.isEmpty())
            s.speechSeconds += double(u.speech.size()) / 16000.0;
        s.audio.insert(s.audio.end(), a.begin(), a.end());
    }
    return s;
}

struct Tally
{
    int commands = 0, answered = 0, wrong = 0;
    int sentences = 0, replies = 0;
    double seconds = 0;
};

// Streams prepared for one recognizer each; decoded several at once, each on its own
// recognizer thread.
struct Job
{
    QString grammarPath;
    QString voiceDir; // empty store: the model as shipped
    const Stream* stream;
    Tally tally;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::unique_ptr<Grammar> grammar;
    std::vector<int> heard;  // per utterance: 1 the right command, 2 another reply
    std::size_t current = 0; // the utterance being decoded
};

void Decode(std::vector<Job*>& jobs, const QString& scratch)
{
    for (std::size_t from = 0; from < jobs.size(); from += kThreads) {
        const std::size_t to = std::min(jobs.size(), from + kThreads);
        std::size_t longest = 0;
        for (std::size_t j = from; j < to; ++j) {
            Job& job = *jobs[j];
            PocketSphinxRecognizer::Options o;
            o.seed = 1;
            o.useMicrophone = false;
            o.settingsPath = scratch + QStringLiteral("/recognition-%1.ini").arg(j);
            o.voiceDir = job.voiceDir;
            job.recognizer = std::make_unique<PocketSphinxRecognizer>(o);
            job.grammar = std::make_unique<Grammar>(*Grammar::Load(job.grammarPath));
            job.heard.assign(job.stream->spans.size(), 0);
            longest = std::max(longest, job.stream->spans.size());
            QObject::connect(
                job.recognizer.get(), &PocketSphinxRecognizer::UtteranceDecoded,
                [&job](const QString& hypothesis, const UtteranceMeasures&, bool accepted, qint64) {
                    if (!accepted || job.current >= job.heard.size())
                        return;
                    const std::optional<Grammar::Match> m = job.grammar->Interpret(hypothesis);
                    const QString& topic = job.stream->topics[job.current];
                    job.heard[job.current] |= m && m->topic == topic ? 1 : 2;
                });
            job.recognizer->LoadGrammarFile(job.grammarPath);
            job.recognizer->StartListening();
        }
        // One utterance at a time to every recognizer of the batch, which decode it side
        // by side; each is decoded to its end before the next, so every reply is known to
        // belong to the utterance just fed.
        for (std::size_t i = 0; i < longest; ++i) {
            for (std::size_t j = from; j < to; ++j)
                if (i < jobs[j]->heard.size()) {
                    const auto [first, last] = jobs[j]->stream->spans[i];
                    jobs[j]->recognizer->Feed(jobs[j]->stream->audio.data() + first,
                                              std::size_t(last - first));
                }
            for (std::size_t j = from; j < to; ++j) {
                jobs[j]->recognizer->WaitIdle();
                ++jobs[j]->current;
            }
        }
        for (std::size_t j = from; j < to; ++j) {
            Job& job = *jobs[j];
            job.recognizer.reset();
            // Per utterance: a command answered right, or any reply to ordinary speech.
            for (std::size_t i = 0; i < job.heard.size(); ++i) {
                if (job.stream->topics[i].isEmpty()) {
                    ++job.tally.sentences;
                    job.tally.replies += job.heard[i] ? 1 : 0;
                } else {
                    ++job.tally.commands;
                    job.tally.answered += job.heard[i] & 1 ? 1 : 0;
                    job.tally.wrong += job.heard[i] & 2 ? 1 : 0;
                }
            }
            job.tally.seconds = job.stream->speechSeconds;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int voices = 3, trainingSentences = -1;
    double trainSnrDb = 40;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--voices")
            voices = std::clamp(atoi(argv[++i]), 1, int(std::size(kUsers)));
        else if (QByteArray(argv[i]) == "--sentences")
            trainingSentences = atoi(argv[++i]);
        else if (QByteArray(argv[i]) == "--train-snr")
            trainSnrDb = atof(argv[++i]);
    }
    const QString programDir = QStringLiteral(HORVIK_PROGRAM_DIR);
    const std::optional<Grammar> start = Grammar::Load(programDir + QStringLiteral("/start.grm"));
    const std::optional<Grammar> miss = Grammar::Load(programDir + QStringLiteral("/miss.grm"));
    if (!start || !miss) {
        std::fprintf(stderr, "no grammars in %s\n", qPrintable(programDir));
        return 1;
    }
    QStringList training = TrainingSentences({*start, *miss});
    if (trainingSentences > 0)
        training = training.mid(0, trainingSentences);
    const QStringList ordinary = OrdinarySentences();
    const std::vector<qint16> music = Music();
    QTemporaryDir scratch;
    std::printf("enrolled: %d training sentences read with white noise %.0f dB below, %lld "
                "ordinary sentences, commands at %zu rates and pitches; default strictness\n",
                int(training.size()), trainSnrDb, qlonglong(ordinary.size()),
                std::size(kTestRates));
    std::printf("%-16s %-12s %-7s %14s %8s %14s %9s\n", "voice", "condition", "model",
                "start commands", "miss", "sentence reply", "per hour");

    Tally total[kConditions][2];
    for (int v = 0; v < voices; ++v) {
        const QString voice = QString::fromLatin1(kUsers[v]);
        const QString home = scratch.filePath(QStringLiteral("user%1").arg(v));
        const VoiceStore store(home + QStringLiteral("/voice"));
        QDir().mkpath(store.NewRecordingsDir());
        const QString tmp = home + QStringLiteral("/espeak.wav");

        // The user reads the training sentences.
        QList<VoiceAdaptation::Recording> recordings;
        for (int i = 0; i < training.size(); ++i) {
            const std::vector<qint16> speech =
                Espeak(voice, kTrainRate, kTrainPitch, training[i], tmp);
            const QString path =
                QDir(store.NewRecordingsDir()).filePath(QStringLiteral("%1.wav").arg(i));
            QFile f(path);
            if (speech.empty() || !f.open(QIODevice::WriteOnly) ||
                f.write(EncodeWave(
                    {UtteranceAudio{300, 500, trainSnrDb, std::uint32_t(i + 1)}.Make(speech), 16000,
                     1})) <= 0) {
                std::fprintf(stderr, "cannot render \"%s\"\n", qPrintable(training[i]));
                return 1;
            }
            recordings.append({path, training[i]});
        }
        VoiceAdaptation adaptation(store.Dir(), store.TransformPath());
        QEventLoop loop;
        bool learnt = false;
        QString message;
        QObject::connect(&adaptation, &VoiceAdaptation::Finished, &loop,
                         [&](bool ok, const QString& m) {
                             learnt = ok;
                             message = m;
                             loop.quit();
                         });
        adaptation.Start(recordings);
        if (adaptation.IsRunning())
            loop.exec();
        if (!learnt) {
            std::fprintf(stderr, "%s: learning failed: %s\n", qPrintable(voice),
                         qPrintable(message));
            return 1;
        }
        // The first run also rebuilds the model's files; later ones reuse them only within
        // the same store, so each voice's time includes them.
        std::printf("%-16s learnt from %d sentences in %.2f s\n", qPrintable(voice),
                    int(recordings.size()), adaptation.ElapsedMs() / 1000.0);
        std::fflush(stdout);

        // Other utterances of the same voice.
        std::vector<Utterance> startSet, missSet;
        for (const auto& rp : kTestRates) {
            for (const Grammar::Match& m : start->Phrases())
                startSet.push_back({Espeak(voice, rp[0], rp[1], m.words, tmp), m.topic});
            for (const Grammar::Match& m : miss->Phrases())
                missSet.push_back({Espeak(voice, rp[0], rp[1], m.words, tmp), m.topic});
        }
        // Ordinary speech among the commands, as a room hears it: a command every few
        // sentences.
        std::vector<Utterance> mixed;
        std::size_t c = 0;
        for (int i = 0; i < ordinary.size(); ++i) {
            mixed.push_back({Espeak(voice, kTrainRate, kTrainPitch, ordinary[i], tmp), QString()});
            if (i % 10 == 9 && c < startSet.size())
                mixed.push_back(startSet[c++]);
        }
        while (c < startSet.size())
            mixed.push_back(startSet[c++]);

        std::vector<Stream> streams;
        for (int k = 0; k < kConditions; ++k) {
            streams.push_back(Build(mixed, Condition(k), music, 1000 * (v + 1)));
            streams.push_back(Build(missSet, Condition(k), music, 5000 * (v + 1)));
        }
        std::vector<std::unique_ptr<Job>> owned;
        std::vector<Job*> jobs;
        const QString shipped = home + QStringLiteral("/none");
        for (int k = 0; k < kConditions; ++k)
            for (int adapted = 0; adapted < 2; ++adapted)
                for (int g = 0; g < 2; ++g) {
                    owned.push_back(std::make_unique<Job>());
                    Job& j = *owned.back();
                    j.grammarPath = programDir + (g == 0 ? QStringLiteral("/start.grm")
                                                         : QStringLiteral("/miss.grm"));
                    j.voiceDir = adapted ? store.Dir() : shipped;
                    j.stream = &streams[std::size_t(2 * k + g)];
                    jobs.push_back(&j);
                }
        Decode(jobs, home);
        for (int k = 0; k < kConditions; ++k)
            for (int adapted = 0; adapted < 2; ++adapted) {
                const Tally& s = owned[std::size_t(4 * k + 2 * adapted)]->tally;
                const Tally& m = owned[std::size_t(4 * k + 2 * adapted + 1)]->tally;
                std::printf(
                    "%-16s %-12s %-7s %7d of %-3d %3d of %-2d %6d of %-4d %9.1f%s\n",
                    qPrintable(voice), kConditionNames[k], adapted ? "trained" : "shipped",
                    s.answered, s.commands, m.answered, m.commands, s.replies, s.sentences,
                    s.seconds > 0 ? s.replies * 3600.0 / s.seconds : 0.0,
                    s.wrong + m.wrong
                        ? qPrintable(QStringLiteral("  (%1 wrong command)").arg(s.wrong + m.wrong))
                        : "");
                Tally& t = total[k][adapted];
                t.commands += s.commands + m.commands;
                t.answered += s.answered + m.answered;
                t.replies += s.replies;
                t.sentences += s.sentences;
                t.seconds += s.seconds;
            }
        std::fflush(stdout);
    }
    std::printf("\nall voices\n");
    for (int k = 0; k < kConditions; ++k)
        for (int adapted = 0; adapted < 2; ++adapted) {
            const Tally& t = total[k][adapted];
            std::printf("%-12s %-7s commands %5.1f %% (%d of %d)   replies to sentences %d of %d, "
                        "%.1f per hour\n",
                        kConditionNames[k], adapted ? "trained" : "shipped",
                        100.0 * t.answered / std::max(1, t.commands), t.answered, t.commands,
                        t.replies, t.sentences,
                        t.seconds > 0 ? t.replies * 3600.0 / t.seconds : 0.0);
        }
    return 0;
}
