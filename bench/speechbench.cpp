// Measures Horvik's recognizer on a corpus it makes itself: every phrase of both
// grammars and a few hundred ordinary sentences spoken by flite and espeak-ng voices
// at three rates, clean and in white and babble noise, plus noise and silence.
// Voices are split: the tuning voices choose the verifier's weights ("tune"), the
// held-out voices only report ("report", the default). Prints its figures.
//
//   bench_speech [report|tune|memory] [--sentences N] [--threads N] [--dump FILE]
//                [--voice PART] [--no-perf] [--strictness S] [--baseline CONFIDENCE]
//                [--steady] [--one-speaker]
//   The single measure (confidence alone) is shown for comparison at --baseline, or by
//   default at the line where no more ordinary sentences pass than through the verifier,
//   chosen on the voices reported: the line most in its favour.
#include "flitesynthesizer.h"
#include "grammar.h"
#include "pocketsphinxdecoder.h"
#include "pocketsphinxrecognizer.h"
#include "utterance.h"
#include "verifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

namespace {

struct Voice
{
    const char* name;
    int flite;          // flite voice number, or -1 for espeak-ng
    const char* espeak; // espeak-ng voice
    bool heldOut;
};

const Voice kVoices[] = {
    {"flite slt", FliteSynthesizer::Slt, nullptr, false},
    {"flite rms", FliteSynthesizer::Rms, nullptr, false},
    {"espeak en-us+f3", -1, "en-us+f3", false},
    {"espeak en-us+m3", -1, "en-us+m3", false},
    {"espeak en+f2", -1, "en+f2", false},
    // More tuning accents and voice qualities, so that the fit learns what a right command
    // looks like in any voice rather than in five. None of them shares a variant with the
    // held-out voices or an accent and variant with the babble talkers.
    {"espeak en-us+m1", -1, "en-us+m1", false},
    {"espeak en-us+f2", -1, "en-us+f2", false},
    {"espeak en-gb+m3", -1, "en-gb+m3", false},
    {"espeak en-gb+f3", -1, "en-gb+f3", false},
    {"espeak en-gb-scotland+m1", -1, "en-gb-scotland+m1", false},
    {"espeak en-gb-scotland+f2", -1, "en-gb-scotland+f2", false},
    {"espeak en-gb-x-gbcwmd+m6", -1, "en-gb-x-gbcwmd+m6", false},
    {"espeak en-gb-x-gbcwmd+f3", -1, "en-gb-x-gbcwmd+f3", false},
    {"espeak en-us-nyc+m8", -1, "en-us-nyc+m8", false},
    {"espeak en-us-nyc+f2", -1, "en-us-nyc+f2", false},
    {"espeak en+klatt", -1, "en+klatt", false},
    {"espeak en-us+croak", -1, "en-us+croak", false},
    {"espeak en-gb-x-gbclan+m3", -1, "en-gb-x-gbclan+m3", false},
    {"espeak en+m6", -1, "en+m6", false},
    {"flite awb", FliteSynthesizer::Awb, nullptr, true},
    {"flite kal16", FliteSynthesizer::Kal16, nullptr, true},
    {"espeak en-us+f4", -1, "en-us+f4", true},
    {"espeak en-gb-x-rp+m7", -1, "en-gb-x-rp+m7", true},
    {"espeak en-029+f5", -1, "en-029+f5", true},
};
constexpr int kRates = 3;
const double kFliteStretch[kRates] = {1.2, 1.0, 0.85};
const int kEspeakWpm[kRates] = {140, 175, 210};
const char* const kRateNames[kRates] = {"slow", "normal", "fast"};
// Tuning commands are also heard at another tape speed (pitch, formants and pace shifted
// together), a cheap stand-in for more speakers. 1 is the clip as rendered.
const double kTuningSpeeds[] = {1.0, 0.9, 1.12};

enum Condition
{
    Clean,
    White15,
    White10,
    Babble15,
    Babble10,
    ConditionCount
};
const char* const kConditionNames[] = {"clean (40 dB)", "white 15 dB", "white 10 dB",
                                       "babble 15 dB", "babble 10 dB"};

// Talkers of the babble: voices and sentences used nowhere else.
const char* const kBabbleVoices[] = {"en-gb-scotland+m2", "en-gb-x-gbclan+f1", "en-us+m5", "en+f4",
                                     "en-gb+m4",          "en-us+f1"};
const char* const kBabbleSentences[] = {
    "the quick brown fox jumps over the lazy dog",
    "she sells sea shells by the sea shore",
    "a stitch in time saves nine, they always told us",
    "the rain in spain stays mainly in the plain",
    "peter piper picked a peck of pickled peppers",
    "how much wood would a woodchuck chuck",
    "every good boy deserves fudge and a little cake",
    "the early bird catches the worm but the second mouse gets the cheese",
};

std::vector<qint16> Resample(const std::vector<qint16>& in, int rate)
{
    if (rate == 16000 || in.empty())
        return in;
    std::vector<qint16> out(std::size_t(double(in.size()) * 16000 / rate) + 16);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER; // reproducible corpus
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_oneshot(rate, 16000, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io,
                 &q, nullptr);
    out.resize(done);
    return out;
}

std::vector<qint16> ReadWav(const QString& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<qint16> mixed(std::size_t(info.frames) * info.channels);
    sf_readf_short(f, mixed.data(), info.frames);
    sf_close(f);
    std::vector<qint16> mono(std::size_t(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = mixed[i * info.channels];
    return Resample(mono, info.samplerate);
}

std::vector<qint16> Espeak(const QString& voice, int wpm, const QString& text, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                          QString::number(wpm), QStringLiteral("-w"), path, text});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return ReadWav(path);
}

// Runs f(i) for i in [0, n) on `threads` threads.
template <typename F> void Parallel(int n, int threads, F f)
{
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i; (i = next++) < n;)
                f(i, t);
        });
    for (auto& th : pool)
        th.join();
}

// Runs f(i) for i in [0, n) on `threads` threads, thread t taking t, t + threads, ... in
// order, so that each thread sees the same sequence on every run with the same count.
template <typename F> void ParallelFixed(int n, int threads, F f)
{
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = t; i < n; i += threads)
                f(i, t);
        });
    for (auto& th : pool)
        th.join();
}

enum Kind
{
    Command,
    Sentence,
    Noise
};

struct Clip
{
    Kind kind;
    int voice = -1; // index in kVoices; -1 for noise
    int rate = 1;
    double speed = 1.0; // tape speed of a perturbed tuning copy
    QString text;
    QString topic;   // commands: the expected topic
    int grammar = 0; // commands: the grammar the phrase belongs to
    std::vector<qint16> speech;
    bool nearMiss = false; // sentences: one of the near-misses of the sentence file

    // The grammar heard this clip's own phrase: a command, its topic and its words.
    bool HeardRight(const Grammar::Match& match) const
    {
        return kind == Command && match.topic == topic && match.words == text;
    }
};

struct Outcome
{
    bool accepted = false;
    bool correct = false;          // an accepted result with the expected topic and words
    bool rightAction = false;      // an accepted result with the expected topic, any words
    bool heardRight = false;       // some result, accepted or not, with the expected words
    bool baselineAccepted = false; // the single measure: confidence alone
    bool baselineCorrect = false;
};

struct Task
{
    int clip;
    int condition;
    int grammar;
    Outcome outcome;
    std::vector<std::pair<std::optional<Grammar::Match>, UtteranceMeasures>> results;
};

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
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

class Bench
{
public:
    Bench(int sentenceLimit, int threads) : sentenceLimit(sentenceLimit), threads(threads) {}

    bool Load(const QString& programDir, const QString& sentencesFile)
    {
        for (const char* f : {"start.grm", "miss.grm"}) {
            std::optional<Grammar> g = Grammar::Load(programDir + QLatin1Char('/') + f);
            if (!g) {
                std::fprintf(stderr, "cannot read %s/%s\n", qPrintable(programDir), f);
                return false;
            }
            grammars.push_back(*g);
        }
        QFile s(sentencesFile);
        if (!s.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(sentencesFile));
            return false;
        }
        bool near = false;
        for (const QByteArray& raw : s.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            if (line == "[near-misses]" || line == "[everyday]") {
                near = line == "[near-misses]";
                continue;
            }
            sentences.append(QString::fromUtf8(line));
            if (near)
                nearMisses.insert(sentences.back());
        }
        if (sentenceLimit > 0 && sentences.size() > sentenceLimit)
            sentences.resize(sentenceLimit);
        return true;
    }

    void MakeCorpus(bool heldOut)
    {
        QElapsedTimer t;
        t.start();
        struct Job
        {
            Kind kind;
            int voice, rate, grammar;
            QString text, topic;
        };
        std::vector<Job> jobs;
        for (int v = 0; v < int(std::size(kVoices)); ++v) {
            if (kVoices[v].heldOut != heldOut ||
                !QString::fromLatin1(kVoices[v].name).contains(voiceFilter))
                continue;
            for (int g = 0; g < int(grammars.size()); ++g)
                for (const Grammar::Match& m : grammars[g].Phrases())
                    for (int r = 0; r < kRates; ++r)
                        jobs.push_back({Command, v, r, g, m.words, m.topic});
            for (const QString& s : sentences)
                jobs.push_back({Sentence, v, 1, 0, s, {}});
        }
        clips.assign(jobs.size(), {});
        FliteSynthesizer flite;
        QTemporaryDir tmp;
        // flite renders in this thread (its voices are shared); espeak-ng runs as processes.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const Job& j = jobs[i];
            clips[i] = {j.kind, j.voice, j.rate, 1.0, j.text, j.topic, j.grammar, {}};
            clips[i].nearMiss = j.kind == Sentence && nearMisses.contains(j.text);
            if (kVoices[j.voice].flite >= 0) {
                flite.UseVoice(kVoices[j.voice].flite);
                flite.SetDurationStretch(kFliteStretch[j.rate]);
                clips[i].speech = Resample(flite.Render(j.text).samples, 16000);
            }
        }
        Parallel(int(jobs.size()), threads, [&](int i, int t) {
            const Job& j = jobs[i];
            if (kVoices[j.voice].flite < 0)
                clips[i].speech =
                    Espeak(QString::fromLatin1(kVoices[j.voice].espeak), kEspeakWpm[j.rate], j.text,
                           tmp.filePath(QStringLiteral("e%1.wav").arg(t)));
        });
        if (!heldOut) {
            const std::size_t rendered = clips.size();
            for (std::size_t i = 0; i < rendered; ++i)
                for (double speed : kTuningSpeeds)
                    if (speed != 1.0 && clips[i].kind == Command && !clips[i].speech.empty()) {
                        Clip c = clips[i];
                        c.speed = speed;
                        c.speech = Resample(clips[i].speech, int(std::lround(16000 * speed)));
                        clips.push_back(std::move(c));
                    }
        }
        // Noise and silence: no speech at all, at several levels.
        std::mt19937 rng(99);
        std::normal_distribution<double> gauss(0.0, 1.0);
        for (double amplitude : {0.0, 10.0, 100.0, 1000.0, 5000.0}) {
            Clip c{Noise, -1, 1, 1.0, QStringLiteral("white noise %1").arg(amplitude), {}, 0, {}};
            c.speech.resize(16000 * 4);
            for (qint16& s : c.speech)
                s = qint16(std::clamp(amplitude * gauss(rng), -32768.0, 32767.0));
            clips.push_back(std::move(c));
        }
        for (double level : {-40.0, -30.0, -20.0}) {
            Clip c{Noise, -1, 1, 1.0, QStringLiteral("babble %1 dBFS").arg(level), {}, 0, {}};
            const std::size_t start = rng() % (babble.size() - 16000 * 5);
            c.speech.assign(babble.begin() + start, babble.begin() + start + 16000 * 4);
            const double gain = std::pow(10.0, (level - LevelDb(c.speech)) / 20.0);
            for (qint16& s : c.speech)
                s = qint16(std::clamp(s * gain, -32768.0, 32767.0));
            clips.push_back(std::move(c));
        }
        std::printf("corpus: %zu clips (%s voices) in %.1f s\n", clips.size(),
                    heldOut ? "held-out" : "tuning", t.elapsed() / 1000.0);
    }

    void MakeBabble()
    {
        QTemporaryDir tmp;
        std::vector<std::vector<qint16>> talkers(std::size(kBabbleVoices));
        Parallel(int(talkers.size()), threads, [&](int v, int) {
            std::mt19937 rng(v + 1);
            for (int round = 0; round < 3; ++round)
                for (const char* s : kBabbleSentences) {
                    auto a =
                        Espeak(QString::fromLatin1(kBabbleVoices[v]), 160, QString::fromLatin1(s),
                               tmp.filePath(QStringLiteral("b%1.wav").arg(v)));
                    talkers[v].insert(talkers[v].end(), a.begin(), a.end());
                    talkers[v].resize(talkers[v].size() + rng() % 4000);
                }
        });
        std::size_t len = SIZE_MAX;
        for (auto& t : talkers)
            len = std::min(len, t.size());
        babble.assign(len, 0);
        std::vector<double> sum(len, 0.0);
        for (std::size_t v = 0; v < talkers.size(); ++v) {
            const std::size_t shift = v * 7919;
            for (std::size_t i = 0; i < len; ++i)
                sum[i] += talkers[v][(i + shift) % len];
        }
        for (std::size_t i = 0; i < len; ++i)
            babble[i] = qint16(std::clamp(sum[i] / 3.0, -32768.0, 32767.0));
    }

    std::vector<qint16> Audio(const Clip& c, int condition, std::uint32_t seed) const
    {
        UtteranceAudio u;
        u.seed = seed;
        u.snrDb = 40; // "clean" is a quiet room: no microphone hears digital silence
        std::vector<qint16> a = u.Make(c.speech);
        if (c.kind == Noise)
            return a;
        const double ref = LevelDb(c.speech);
        std::mt19937 rng(seed);
        if (condition == White15 || condition == White10) {
            std::vector<qint16> noise(a.size());
            std::normal_distribution<double> g(0.0, 3000.0);
            for (qint16& s : noise)
                s = qint16(std::clamp(g(rng), -32768.0, 32767.0));
            MixNoise(a, noise, condition == White15 ? 15 : 10, ref);
        } else if (condition == Babble15 || condition == Babble10) {
            const std::size_t start = rng() % (babble.size() - a.size());
            std::vector<qint16> noise(babble.begin() + start, babble.begin() + start + a.size());
            MixNoise(a, noise, condition == Babble15 ? 15 : 10, ref);
        }
        if (floorDb < 0) {
            const double sd = 32768.0 * std::pow(10.0, floorDb / 20.0);
            std::normal_distribution<double> g(0.0, sd);
            std::mt19937 hiss(seed ^ 0x9e3779b9u);
            for (qint16& s : a)
                s = qint16(std::clamp(double(s) + g(hiss), -32768.0, 32767.0));
        }
        return a;
    }

    // A sentence that holds a whole phrase ("yes please" holds "yes") is a command
    // said with more words, not a false accept: it is left out for that grammar.
    bool ContainsPhrase(int g, const QString& sentence) const
    {
        const QString padded = QLatin1Char(' ') + sentence.toLower() + QLatin1Char(' ');
        for (const Grammar::Match& m : grammars[g].Phrases())
            if (padded.contains(QLatin1Char(' ') + m.words.toLower() + QLatin1Char(' ')))
                return true;
        return false;
    }

    // Decodes every clip in the conditions that apply to it, one continuous stream
    // per thread and grammar, as the program listens.
    void Decode(double strictness)
    {
        tasks.clear();
        for (int c = 0; c < int(clips.size()); ++c) {
            const Clip& clip = clips[c];
            if (clip.kind == Command) {
                for (int cond = 0; cond < ConditionCount; ++cond)
                    tasks.push_back({c, cond, clip.grammar, {}, {}});
            } else if (clip.kind == Sentence) {
                for (int g = 0; g < int(grammars.size()); ++g)
                    for (int cond : {int(Clean), int(White15), int(Babble15)})
                        if (!ContainsPhrase(g, clip.text))
                            tasks.push_back({c, cond, g, {}, {}});
            } else {
                for (int g = 0; g < int(grammars.size()); ++g)
                    tasks.push_back({c, Clean, g, {}, {}});
            }
        }
        // The program acts on the topic; a grammar of one topic ("miss") is answered by
        // its words.
        std::vector<bool> topicsDecide;
        for (const Grammar& g : grammars) {
            QSet<QString> topics;
            for (const Grammar::Match& m : g.Phrases())
                topics.insert(m.topic);
            topicsDecide.push_back(topics.size() > 1);
        }
        FliteSynthesizer warmVoice;
        const std::vector<qint16> warm =
            UtteranceAudio{}.Make(warmVoice.Render(QStringLiteral("what time is it")).samples);
        const Verifier verifier(strictness);
        QElapsedTimer t;
        t.start();
        const auto fresh = [&](int grammar, unsigned seed) {
            auto d =
                std::make_unique<PocketSphinxDecoder>(PocketSphinxDecoder::DefaultModelDir(), seed);
            d->SetGrammar(grammars[grammar]);
            std::vector<PocketSphinxDecoder::Result> results;
            d->Process(warm.data(), warm.size(), results);
            d->Finish(results);
            return d;
        };
        const auto decode = [&](int i, PocketSphinxDecoder* d) {
            Task& task = tasks[i];
            std::vector<PocketSphinxDecoder::Result> results;
            const Clip& clip = clips[task.clip];
            const std::vector<qint16> audio = Audio(clip, task.condition, std::uint32_t(i + 1));
            d->Process(audio.data(), audio.size(), results);
            d->Finish(results);
            for (const auto& r : results) {
                auto match = grammars[task.grammar].Interpret(r.hypothesis);
                task.results.push_back({match, r.measures});
                if (!match)
                    continue;
                const bool right = clip.HeardRight(*match);
                task.outcome.heardRight = task.outcome.heardRight || right;
                if (verifier.Accept(r.measures)) {
                    task.outcome.accepted = true;
                    task.outcome.correct = task.outcome.correct || right;
                    task.outcome.rightAction =
                        task.outcome.rightAction ||
                        (clip.kind == Command && match->topic == clip.topic &&
                         (topicsDecide[task.grammar] || match->words == clip.text));
                }
            }
        };
        if (oneSpeaker) {
            // Each voice in each room and grammar gets a decoder of its own and is heard in
            // order, as a program hears its one user: the normalisation settles on that
            // voice. Which thread decodes a group changes nothing.
            std::map<std::tuple<int, int, int>, std::vector<int>> byKey;
            for (int i = 0; i < int(tasks.size()); ++i)
                byKey[{clips[tasks[i].clip].voice, tasks[i].condition, tasks[i].grammar}].push_back(
                    i);
            std::vector<std::vector<int>> groups;
            for (auto& [key, members] : byKey)
                groups.push_back(std::move(members));
            Parallel(int(groups.size()), threads, [&](int g, int) {
                const auto d = fresh(tasks[groups[g].front()].grammar, unsigned(g + 1));
                for (int i : groups[g])
                    decode(i, d.get());
            });
        } else {
            // Each decoder carries state from clip to clip (noise estimate, normalisation),
            // so a fixed share per thread keeps runs with the same --threads comparable.
            std::vector<std::map<int, std::unique_ptr<PocketSphinxDecoder>>> decoders(threads);
            ParallelFixed(int(tasks.size()), threads, [&](int i, int th) {
                const Task& task = tasks[i];
                // With steadyRooms each decoder hears one condition only, as a program in
                // one room does; otherwise conditions follow each other at random.
                auto& d =
                    decoders[th][task.grammar + (steadyRooms ? 10 * (task.condition + 1) : 0)];
                if (!d)
                    d = fresh(task.grammar, unsigned(th + 1));
                decode(i, d.get());
            });
        }
        std::printf("decoded %zu clips in %.1f s on %d threads\n", tasks.size(),
                    t.elapsed() / 1000.0, threads);
    }

    // One line per decoded result, and one with no result for a task that produced none,
    // so that rates can be recomputed from the file.
    void Dump(const QString& path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QTextStream out(&f);
        const char* const kindNames[] = {"command", "sentence", "noise"};
        const auto kindName = [&](const Clip& c) {
            return c.nearMiss ? "near-miss" : kindNames[c.kind];
        };
        const Verifier verifier(Verifier::kDefaultStrictness);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const Task& t = tasks[i];
            const Clip& c = clips[t.clip];
            const auto line = [&](const QString& heard, const UtteranceMeasures& m) {
                out << i << '\t' << kindName(c) << '\t'
                    << (c.voice >= 0 ? kVoices[c.voice].name : "noise") << '\t'
                    << kRateNames[c.rate]
                    << (c.speed != 1.0 ? QStringLiteral("*%1").arg(c.speed) : QString()) << '\t'
                    << kConditionNames[t.condition] << '\t' << (t.grammar == 0 ? "start" : "miss")
                    << '\t' << c.text << '\t' << heard << '\t' << verifier.Score(m) << '\t'
                    << Verifier::Describe(m) << '\n';
            };
            for (const auto& [match, m] : t.results)
                line(match ? match->topic + QLatin1Char('/') + match->words : QString(), m);
            if (t.results.empty())
                line(QString(), UtteranceMeasures{});
        }
    }

    struct Rate
    {
        int hits = 0, total = 0;
        void Add(bool hit)
        {
            hits += hit;
            ++total;
        }
        double Percent() const { return total ? 100.0 * hits / total : 0.0; }
        QString Text() const
        {
            return total ? QStringLiteral("%1 % (%2/%3)")
                               .arg(Percent(), 5, 'f', 1)
                               .arg(hits)
                               .arg(total)
                         : QStringLiteral("-");
        }
    };

    // Logistic regression on the tuning voices: accepted when the phrase was a command
    // heard right, rejected when it was ordinary speech, noise, or a command heard wrong.
    // Prints the model as the verifier's source holds it.
    void Fit() const
    {
        constexpr int k = Verifier::kFeatureCount, terms = Verifier::kTermCount;
        std::vector<Verifier::Features> x;
        std::vector<int> y;
        for (const Task& t : tasks) {
            const Clip& c = clips[t.clip];
            for (const auto& [match, m] : t.results) {
                if (!match)
                    continue;
                x.push_back(Verifier::FeaturesOf(m));
                y.push_back(c.HeardRight(*match) ? 1 : 0);
            }
        }
        const int n = int(x.size());
        if (n == 0)
            return;
        // Each measure is held to its 0.5th to 99.5th percentile, then standardized.
        Verifier::Model model{};
        for (int j = 0; j < k; ++j) {
            std::vector<double> v(n);
            for (int i = 0; i < n; ++i)
                v[i] = x[i][j];
            std::sort(v.begin(), v.end());
            model.low[j] = v[std::size_t(0.005 * (n - 1))];
            model.high[j] = v[std::size_t(0.995 * (n - 1))];
            double mean = 0, var = 0;
            for (double e : v)
                mean += std::clamp(e, model.low[j], model.high[j]) / n;
            for (double e : v) {
                const double d = std::clamp(e, model.low[j], model.high[j]) - mean;
                var += d * d / n;
            }
            model.mean[j] = mean;
            model.scale[j] = std::sqrt(std::max(var, 1e-9));
        }
        model.weights.fill(0);
        std::vector<Verifier::Terms> t(n);
        for (int i = 0; i < n; ++i)
            t[i] = Verifier::TermsOf(model, x[i]);
        int positives = 0;
        for (int v : y)
            positives += v;
        // False accepts cost more than misses: the user repeats a missed command, but a
        // false one talks over the room.
        const double wPos = 1.0, wNeg = 3.0 * positives / std::max(n - positives, 1);
        // Newton's method on the weighted log loss with a ridge of 1 on the weights (not
        // on the bias); the unknowns are the bias, then the weights.
        constexpr int u = terms + 1;
        constexpr double kRidge = 1.0;
        // How much a measure of fit counts depends on the shape; where that weight takes
        // the wrong sign for an utterance of the corpus, a steep penalty pulls it back, so
        // that the verifier's own hold on the signs rarely has to act.
        constexpr double kSignPenalty = 50.0;
        constexpr int shapes = k - Verifier::kFitMeasures;
        std::vector<double> w(u, 0.0);
        for (int iter = 0; iter < 30; ++iter) {
            std::copy(w.begin() + 1, w.end(), model.weights.begin());
            std::vector<double> g(u, 0.0), h(std::size_t(u) * u, 0.0);
            std::array<double, u> row;
            for (int i = 0; i < n; ++i) {
                row[0] = 1;
                std::copy(t[i].begin(), t[i].end(), row.begin() + 1);
                double z = 0;
                for (int a = 0; a < u; ++a)
                    z += w[a] * row[a];
                const double p = 1 / (1 + std::exp(-z));
                const double weight = y[i] ? wPos : wNeg;
                const double e = weight * (p - y[i]), c = weight * p * (1 - p);
                for (int a = 0; a < u; ++a) {
                    g[a] += e * row[a];
                    const double ca = c * row[a];
                    for (int b = 0; b <= a; ++b)
                        h[std::size_t(a) * u + b] += ca * row[b];
                }
            }
            for (int i = 0; i < n; ++i)
                for (int m = 0; m < Verifier::kFitMeasures; ++m) {
                    const double weight = Verifier::FitWeight(model, t[i], m);
                    if (weight * Verifier::kFitSigns[m] >= 0)
                        continue;
                    // The unknowns the weight of measure m depends on, and how.
                    std::array<std::pair<int, double>, shapes + 1> parts;
                    parts[0] = {1 + m, 1.0};
                    for (int j = 0; j < shapes; ++j)
                        parts[j + 1] = {1 + Verifier::PairTerm(m, j),
                                        t[i][Verifier::kFitMeasures + j]};
                    for (const auto& [a, da] : parts) {
                        g[a] += 2 * kSignPenalty * weight * da;
                        for (const auto& [b, db] : parts)
                            if (b <= a)
                                h[std::size_t(a) * u + b] += 2 * kSignPenalty * da * db;
                    }
                }
            for (int a = 1; a < u; ++a) {
                g[a] += kRidge * w[a];
                h[std::size_t(a) * u + a] += kRidge;
            }
            // Cholesky: h = L L^T (lower triangle), then solve for the step.
            for (int a = 0; a < u; ++a) {
                for (int b = 0; b <= a; ++b) {
                    double sum = h[std::size_t(a) * u + b];
                    for (int c = 0; c < b; ++c)
                        sum -= h[std::size_t(a) * u + c] * h[std::size_t(b) * u + c];
                    h[std::size_t(a) * u + b] =
                        a == b ? std::sqrt(std::max(sum, 1e-12)) : sum / h[std::size_t(b) * u + b];
                }
            }
            std::vector<double> step(g);
            for (int a = 0; a < u; ++a) {
                for (int c = 0; c < a; ++c)
                    step[a] -= h[std::size_t(a) * u + c] * step[c];
                step[a] /= h[std::size_t(a) * u + a];
            }
            for (int a = u - 1; a >= 0; --a) {
                for (int c = a + 1; c < u; ++c)
                    step[a] -= h[std::size_t(c) * u + a] * step[c];
                step[a] /= h[std::size_t(a) * u + a];
            }
            double largest = 0;
            for (int a = 0; a < u; ++a) {
                w[a] -= step[a];
                largest = std::max(largest, std::abs(step[a]));
            }
            if (largest < 1e-7)
                break;
        }
        model.bias = w[0];
        for (int a = 0; a < terms; ++a)
            model.weights[a] = w[a + 1];

        int wrongSign = 0;
        for (int i = 0; i < n; ++i)
            for (int m = 0; m < Verifier::kFitMeasures; ++m)
                wrongSign += Verifier::FitWeight(model, t[i], m) * Verifier::kFitSigns[m] < 0;
        std::printf("fit on %d matched utterances (%d right commands); weights of fit of the "
                    "wrong sign, held at zero: %d of %d\n",
                    n, positives, wrongSign, n * Verifier::kFitMeasures);
        const auto print = [](const char* name, const auto& values) {
            std::printf("    /* %s */ {", name);
            for (std::size_t j = 0; j < values.size(); ++j)
                std::printf("%s%.6g", j ? ", " : "", values[j]);
            std::printf("},\n");
        };
        std::printf("constexpr Verifier::Model kModel = {\n");
        print("low", model.low);
        print("high", model.high);
        print("mean", model.mean);
        print("scale", model.scale);
        print("weights", model.weights);
        std::printf("    /* bias */ %.6g,\n};\n", model.bias);

        // What each offset below even odds would give on the tuning voices.
        std::printf("offset  accept clean / white15 / babble15    false accept of sentences clean "
                    "/ white15 / babble15    of near-misses\n");
        for (double offset = -1.5; offset <= 3.01; offset += 0.125) {
            std::array<Rate, ConditionCount> accept, sentence, near;
            for (const Task& task : tasks) {
                const Clip& c = clips[task.clip];
                bool acc = false, ok = false;
                for (const auto& [match, m] : task.results) {
                    if (!match || Verifier::Evaluate(model, Verifier::FeaturesOf(m)) <= offset)
                        continue;
                    acc = true;
                    ok = ok || c.HeardRight(*match);
                }
                if (c.kind == Command)
                    accept[task.condition].Add(ok);
                else if (c.kind == Sentence)
                    sentence[task.condition].Add(acc);
                if (c.nearMiss)
                    near[task.condition].Add(acc);
            }
            std::printf("%6.3f  %5.1f / %5.1f / %5.1f %%               %4.2f / %4.2f / %4.2f %%"
                        "      %4.1f / %4.1f / %4.1f %%\n",
                        offset, accept[Clean].Percent(), accept[White15].Percent(),
                        accept[Babble15].Percent(), sentence[Clean].Percent(),
                        sentence[White15].Percent(), sentence[Babble15].Percent(),
                        near[Clean].Percent(), near[White15].Percent(), near[Babble15].Percent());
        }
    }

    // The single measure at a line: an utterance is taken when its confidence reaches it.
    void ApplyBaseline(double threshold)
    {
        for (Task& task : tasks) {
            task.outcome.baselineAccepted = task.outcome.baselineCorrect = false;
            for (const auto& [match, m] : task.results) {
                if (!match || m.confidence < threshold)
                    continue;
                task.outcome.baselineAccepted = true;
                task.outcome.baselineCorrect =
                    task.outcome.baselineCorrect || clips[task.clip].HeardRight(*match);
            }
        }
    }

    // The lowest line at which confidence alone lets through no more ordinary sentences
    // than the verifier did, over all sentence tasks.
    double MatchedBaseline() const
    {
        std::vector<double> best; // per sentence task, the best confidence of a match
        int verifierPassed = 0;
        for (const Task& t : tasks) {
            if (clips[t.clip].kind != Sentence)
                continue;
            verifierPassed += t.outcome.accepted;
            double top = -std::numeric_limits<double>::infinity();
            for (const auto& [match, m] : t.results)
                if (match)
                    top = std::max(top, m.confidence);
            best.push_back(top);
        }
        std::sort(best.begin(), best.end(), std::greater<>());
        const std::size_t k = std::size_t(verifierPassed);
        // The verifier passed every sentence the grammar took: so may confidence alone.
        if (k >= best.size() || !std::isfinite(best[k]))
            return -1e9;
        return std::nextafter(best[k], std::numeric_limits<double>::infinity());
    }

    void Report(const char* title, bool baseline) const
    {
        std::printf("\n%s\n", title);
        std::map<std::pair<int, int>, Rate> accept; // voice, condition
        std::map<int, Rate> acceptAll, actionAll, heardAll, sentence, near, everyday;
        Rate noise;
        for (const Task& t : tasks) {
            const Clip& c = clips[t.clip];
            const bool acc = baseline ? t.outcome.baselineAccepted : t.outcome.accepted;
            const bool right = baseline ? t.outcome.baselineCorrect : t.outcome.correct;
            if (c.kind == Command) {
                accept[{c.voice, t.condition}].Add(right);
                acceptAll[t.condition].Add(right);
                actionAll[t.condition].Add(t.outcome.rightAction);
                heardAll[t.condition].Add(t.outcome.heardRight);
            } else if (c.kind == Sentence) {
                sentence[t.condition].Add(acc);
                (c.nearMiss ? near : everyday)[t.condition].Add(acc);
            } else {
                noise.Add(acc);
            }
        }
        std::printf("  correct accept of commands (right topic and words):\n");
        std::printf("  %-22s", "voice");
        for (int cond = 0; cond < ConditionCount; ++cond)
            std::printf(" %-22s", kConditionNames[cond]);
        std::printf("\n");
        for (int v = 0; v < int(std::size(kVoices)); ++v) {
            if (!accept.count({v, 0}))
                continue;
            std::printf("  %-22s", kVoices[v].name);
            for (int cond = 0; cond < ConditionCount; ++cond)
                std::printf(" %-22s", qPrintable(accept.at({v, cond}).Text()));
            std::printf("\n");
        }
        std::printf("  %-22s", "all");
        for (int cond = 0; cond < ConditionCount; ++cond)
            std::printf(" %-22s", qPrintable(acceptAll[cond].Text()));
        if (!baseline) {
            // The program acts on the topic: "list my alarms" heard as "alarms" does what
            // was asked. A second figure beside the strict one above, never instead.
            std::printf("\n  %-22s", "all, right action");
            for (int cond = 0; cond < ConditionCount; ++cond)
                std::printf(" %-22s", qPrintable(actionAll[cond].Text()));
            // The ceiling of any rejection: the grammar search's own words, before the
            // verifier has its say.
            std::printf("\n  %-22s", "heard right, unjudged");
            for (int cond = 0; cond < ConditionCount; ++cond)
                std::printf(" %-22s", qPrintable(heardAll[cond].Text()));
        }
        std::printf(
            "\n  false accept of ordinary sentences (either grammar): clean %s, white 15 dB %s, "
            "babble 15 dB %s\n",
            qPrintable(sentence[Clean].Text()), qPrintable(sentence[White15].Text()),
            qPrintable(sentence[Babble15].Text()));
        for (const auto& [name, part] : {std::pair{"near-misses", &near}, {"everyday", &everyday}})
            std::printf("    %-12s clean %s, white 15 dB %s, babble 15 dB %s\n", name,
                        qPrintable((*part)[Clean].Text()), qPrintable((*part)[White15].Text()),
                        qPrintable((*part)[Babble15].Text()));
        std::printf("  false accept of noise and silence: %s\n", qPrintable(noise.Text()));
    }

    std::vector<Grammar> grammars;
    QStringList sentences;
    QSet<QString> nearMisses;
    std::vector<Clip> clips;
    std::vector<Task> tasks;
    std::vector<qint16> babble;
    int sentenceLimit;
    int threads;
    bool steadyRooms = false;
    bool oneSpeaker = false;
    double floorDb = 0;  // below 0: hiss at this level (dB of full scale) under every clip
    QString voiceFilter; // only voices whose name holds it, for quick looks at one voice
};

// CPU time of the decoder per second of audio: a quiet room, then continuous speech.
void MeasureCpu(const Bench& bench)
{
    PocketSphinxDecoder d(PocketSphinxDecoder::DefaultModelDir(), 3);
    d.SetGrammar(bench.grammars[0]);
    std::vector<PocketSphinxDecoder::Result> out;
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0.0, 20.0);
    std::vector<qint16> quiet(16000 * 60);
    for (qint16& s : quiet)
        s = qint16(g(rng));
    double t0 = ThreadCpuSeconds();
    for (std::size_t at = 0; at < quiet.size(); at += 320)
        d.Process(quiet.data() + at, 320, out);
    const double silence = (ThreadCpuSeconds() - t0) / 60.0;
    std::vector<qint16> speech;
    for (const Clip& c : bench.clips)
        if (c.kind == Sentence && speech.size() < 16000 * 60) {
            speech.insert(speech.end(), c.speech.begin(), c.speech.end());
            speech.resize(speech.size() + 3200);
        }
    t0 = ThreadCpuSeconds();
    for (std::size_t at = 0; at + 320 <= speech.size(); at += 320)
        d.Process(speech.data() + at, 320, out);
    const double talk = (ThreadCpuSeconds() - t0) / (speech.size() / 16000.0);
    std::printf("\nCPU per second of audio (one core): silence %.4f x real time, continuous speech "
                "%.4f x real time\n",
                silence, talk);
}

// From the end of a command's last sample, fed at the pace of a microphone, to PhraseHeard.
void MeasureDelay(const Bench& bench)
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    QStringList args = app.arguments().mid(1);
    QString mode = QStringLiteral("report"), dump, voice;
    bool perf = true, steady = false, oneSpeaker = false;
    double floorDb = 0;
    int sentences = 0, threads = int(std::max(1u, std::thread::hardware_concurrency()));
    double strictness = Verifier::kDefaultStrictness;
    std::optional<double> baseline;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sentences") && i + 1 < args.size())
            sentences = args[++i].toInt();
        else if (args[i] == QLatin1String("--threads") && i + 1 < args.size())
            threads = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--dump") && i + 1 < args.size())
            dump = args[++i];
        else if (args[i] == QLatin1String("--strictness") && i + 1 < args.size())
            strictness = args[++i].toDouble();
        else if (args[i] == QLatin1String("--voice") && i + 1 < args.size())
            voice = args[++i];
        else if (args[i] == QLatin1String("--steady"))
            steady = true;
        else if (args[i] == QLatin1String("--one-speaker"))
            oneSpeaker = true;
        else if (args[i] == QLatin1String("--floor") && i + 1 < args.size())
            floorDb = args[++i].toDouble();
        else if (args[i] == QLatin1String("--no-perf"))
            perf = false;
        else if (args[i] == QLatin1String("--baseline") && i + 1 < args.size())
            baseline = args[++i].toDouble();
        else
            mode = args[i];
    }
    if (mode == QLatin1String("memory"))
        return MemoryChild();

    Bench bench(sentences, threads);
    bench.voiceFilter = voice;
    bench.steadyRooms = steady;
    bench.oneSpeaker = oneSpeaker;
    bench.floorDb = floorDb;
    if (!bench.Load(QStringLiteral(HORVIK_PROGRAM_DIR),
                    QStringLiteral(HORVIK_BENCH_SOURCE_DIR "/speechsentences.txt")))
        return 1;
    bench.MakeBabble();
    const bool heldOut = mode != QLatin1String("tune");
    bench.MakeCorpus(heldOut);
    bench.Decode(strictness);
    if (!dump.isEmpty())
        bench.Dump(dump);
    const double line = baseline.value_or(bench.MatchedBaseline());
    bench.ApplyBaseline(line);
    const QString voices = heldOut ? QStringLiteral("held-out") : QStringLiteral("tuning");
    const QString baselineTitle =
        baseline ? QStringLiteral("%1 voices, confidence alone >= %2 (for comparison):")
                       .arg(voices)
                       .arg(line)
                 : QStringLiteral("%1 voices, confidence alone >= %2, where as few ordinary "
                                  "sentences pass as through the verifier (for comparison):")
                       .arg(voices)
                       .arg(line, 0, 'f', 2);
    if (!heldOut) {
        bench.Fit();
        bench.Report("tuning voices, verifier as built:", false);
        bench.Report(qPrintable(baselineTitle), true);
        return 0;
    }
    bench.Report("held-out voices, verifier:", false);
    bench.Report(qPrintable(baselineTitle), true);
    if (!perf)
        return 0;
    MeasureCpu(bench);
    MeasureDelay(bench);
    MeasureMemory();
    return 0;
}
