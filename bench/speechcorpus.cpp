/*
 * Builds a body of spoken test audio, plays it through a speech recognizer and prints how many
 * commands were answered and how often other sound was taken for one. PrepareCorpus fills the
 * shared lists: Load reads grammars and sentences, MakeBabble and MakeMusic make the background
 * sound, and MakeCorpus makes the clips. Decode pairs clips with rooms and grammars as tasks, lays
 * them out as long streams and hangs the results on those tasks, which Dump and Report then read.
 * All audio is 16 kHz mono in 16-bit samples, and positions in a stream are counted in such
 * samples.
 */
#include "speechcorpus.h"

#include "commandmatch.h"
#include "flitesynthesizer.h"
#include "neuralrecognizer.h"
#include "pipervoice.h"
#include "pocketsphinxrecognizer.h"
#include "utterance.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <tuple>

namespace {

// One row per synthetic voice, with its engine told by which field is filled: flite when the
// number is 0 or more, otherwise piper when that name is set, otherwise espeak-ng. Code that picks
// an engine tests them in a way that gives this same answer, so a row should fill one of the
// three.
struct Voice
{
    const char* name;
    int flite;          // flite voice number, or -1 for espeak-ng and piper
    const char* espeak; // espeak-ng voice
    bool heldOut;
    const char* piper; // a piper voice in the cache of tools/preparepipervoices.py
};

// The position in this table is the voice number kept in clips, and Decode derives a stream's
// shuffle seed from it. A row inserted in the middle therefore changes the order and pauses of the
// streams of all voices after it.
const Voice kVoices[] = {
    {"flite slt", FliteSynthesizer::Slt, nullptr, false, nullptr},
    {"flite rms", FliteSynthesizer::Rms, nullptr, false, nullptr},
    {"espeak en-us+f3", -1, "en-us+f3", false, nullptr},
    {"espeak en-us+m3", -1, "en-us+m3", false, nullptr},
    {"espeak en+f2", -1, "en+f2", false, nullptr},
    // More tuning accents and voice qualities, so that the fit learns what a right command
    // looks like in any voice rather than in five. None of them shares a variant with the
    // held-out voices or an accent and variant with the babble talkers.
    {"espeak en-us+m1", -1, "en-us+m1", false, nullptr},
    {"espeak en-us+f2", -1, "en-us+f2", false, nullptr},
    {"espeak en-gb+m3", -1, "en-gb+m3", false, nullptr},
    {"espeak en-gb+f3", -1, "en-gb+f3", false, nullptr},
    {"espeak en-gb-scotland+m1", -1, "en-gb-scotland+m1", false, nullptr},
    {"espeak en-gb-scotland+f2", -1, "en-gb-scotland+f2", false, nullptr},
    {"espeak en-gb-x-gbcwmd+m6", -1, "en-gb-x-gbcwmd+m6", false, nullptr},
    {"espeak en-gb-x-gbcwmd+f3", -1, "en-gb-x-gbcwmd+f3", false, nullptr},
    {"espeak en-us-nyc+m8", -1, "en-us-nyc+m8", false, nullptr},
    {"espeak en-us-nyc+f2", -1, "en-us-nyc+f2", false, nullptr},
    {"espeak en+klatt", -1, "en+klatt", false, nullptr},
    {"espeak en-us+croak", -1, "en-us+croak", false, nullptr},
    {"espeak en-gb-x-gbclan+m3", -1, "en-gb-x-gbclan+m3", false, nullptr},
    {"espeak en+m6", -1, "en+m6", false, nullptr},
    {"flite awb", FliteSynthesizer::Awb, nullptr, true, nullptr},
    {"flite kal16", FliteSynthesizer::Kal16, nullptr, true, nullptr},
    {"espeak en-us+f4", -1, "en-us+f4", true, nullptr},
    {"espeak en-gb-x-rp+m7", -1, "en-gb-x-rp+m7", true, nullptr},
    {"espeak en-029+f5", -1, "en-029+f5", true, nullptr},
    // Natural voices, rendered by sherpa-onnx at piper's length_scale for each rate.
    {"piper en_US-ljspeech-medium", -1, nullptr, false, "en_US-ljspeech-medium"},
    {"piper en_US-john-medium", -1, nullptr, true, "en_US-john-medium"},
    {"piper en_GB-cori-high", -1, nullptr, true, "en_GB-cori-high"},
};
constexpr int kRates = 3;
// A factor on duration, so a larger number is slower: 1.2 makes a phrase 20 % longer. The espeak
// table below runs the other way, in words per minute, and the three arrays must keep the same
// order of rates.
const double kFliteStretch[kRates] = {1.2, 1.0, 0.85}; // piper's length_scale too
const int kEspeakWpm[kRates] = {140, 175, 210};
const char* const kRateNames[kRates] = {"slow", "normal", "fast"};
// Tuning commands are also heard at another tape speed (pitch, formants and pace shifted
// together), a cheap stand-in for more speakers. 1 is the clip as rendered.
const double kTuningSpeeds[] = {1.0, 0.9, 1.12};
const char* const kConditionNames[] = {"quiet (40 dB)", "white 15 dB", "white 10 dB",
                                       "babble 15 dB", "music 15 dB"};
// Indexed by condition together with kConditionNames, which spells out the same figures by hand,
// so the two change together. The value is how far the noise lies below kSpeechDb: 15 puts it at
// -39 dB.
const double kConditionSnrDb[] = {40, 15, 10, 15, 15};

// Every clip is heard at this level; the room's noise is set below it.
constexpr double kSpeechDb = -24;
// The quiet between one utterance of a speaker and the next, drawn evenly in this range.
constexpr int kPauseMinMs = 700, kPauseMaxMs = 1800;

// Recordings of real people: Debian's packages, split by speaker and language as the
// voices are. Every `every`-th file of a folder is taken, in name order.
struct RecordingSet
{
    const char* folder;
    int every;
    bool heldOut;
};
// A folder that does not exist lists no files and so adds no clips. Whole folders go to one set or
// the other, which keeps a folder's speakers from being heard in both.
const RecordingSet kRecordings[] = {
    // asterisk-core-sounds-*-wav: one speaker per language, recorded prompts at 8 kHz.
    {"/usr/share/asterisk/sounds/fr", 6, false},
    {"/usr/share/asterisk/sounds/es", 6, false},
    {"/usr/share/asterisk/sounds/it", 6, true},
    {"/usr/share/asterisk/sounds/ru", 6, true},
    // klettres-data: letters and syllables, several speakers.
    {"/usr/share/klettres/en_GB/alpha", 1, false},
    {"/usr/share/klettres/fr/alpha", 1, false},
    {"/usr/share/klettres/es/syllab", 2, false},
    {"/usr/share/klettres/da/alpha", 1, false},
    {"/usr/share/klettres/hu/syllab", 1, false},
    {"/usr/share/klettres/en/alpha", 1, true},
    {"/usr/share/klettres/en/syllab", 1, true},
    {"/usr/share/klettres/de/alpha", 1, true},
    {"/usr/share/klettres/nl/alpha", 1, true},
    {"/usr/share/klettres/it/syllab", 2, true},
    // alsa-utils: the speaker test's spoken channel names.
    {"/usr/share/sounds/alsa", 1, true},
};
// asterisk-moh-opsound-wav: music on hold, for the music condition.
const char* const kMusicFolder = "/usr/share/asterisk/moh";
// Compared with the start of the file name. A track that begins with one of these belongs to the
// tuning set, and the other tracks in the folder to the held-out set.
const char* const kTuningMusic[] = {"macroform-cold_day", "reno_project-system"};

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

// Converts from `rate` to 16 kHz. The rate is only a claim about the samples, so a caller can also
// state a false one to change a clip's speed and pitch, as MakeCorpus does.
std::vector<qint16> Resample(const std::vector<qint16>& in, int rate)
{
    if (rate == 16000 || in.empty())
        return in;
    // The expected length plus a little slack, since the converter reports the true count only
    // afterwards. 8000 samples at 8 kHz get room for 16016, and `done` then cuts the buffer to
    // what was written.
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

// Gives an empty vector when the file cannot be opened, which callers treat as no clip. Of a file
// with several channels the first one is kept, not a mix.
std::vector<qint16> ReadWav(const QString& path)
{
    // libsndfile wants the format field zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<qint16> mixed(std::size_t(info.frames) * info.channels);
    // This call counts frames, not samples: one frame is a sample of each channel, so the buffer
    // holds frames times channels.
    sf_readf_short(f, mixed.data(), info.frames);
    sf_close(f);
    std::vector<qint16> mono(std::size_t(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = mixed[i * info.channels];
    return Resample(mono, info.samplerate);
}

// The clip without the digital silence at either end: the stream puts its own pauses
// there, and the delay counts from the last sound.
std::vector<qint16> Trimmed(const std::vector<qint16>& a)
{
    // 64 of 32768 is about -54 dB of full scale, so faint synthesizer residue is cut along with
    // exact zeros. Widening to int matters for -32768, whose absolute value does not fit in 16
    // bits.
    const auto loud = [](qint16 s) { return std::abs(int(s)) > 64; };
    const auto first = std::find_if(a.begin(), a.end(), loud);
    // base() of the reverse iterator points one past the last loud sample, as the end of a range
    // should. With no loud sample `first` is the end and `last` the beginning, so the test below
    // fails and the result is empty.
    const auto last = std::find_if(a.rbegin(), a.rend(), loud).base();
    return first < last ? std::vector<qint16>(first, last) : std::vector<qint16>{};
}

// Has espeak-ng write a WAV file to `path` and reads it back. Calls that run at the same time need
// different paths. A process that does not start, takes over 20 seconds or exits with an error
// gives an empty clip.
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
    // The shared counter hands each index to exactly one thread, but which thread gets it varies
    // from run to run. Work whose result depends on what its thread did before does not belong
    // here.
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // `t` is passed along so that the work can use something of its own per thread, such
            // as a scratch file.
            for (int i; (i = next++) < n;)
                f(i, t);
        });
    // Joining before the return keeps the references that the threads hold to `f` and `next`
    // valid.
    for (auto& th : pool)
        th.join();
}

// Runs f(i) for i in [0, n) on `threads` threads, thread t taking t, t + threads, ... in
// order, so that each thread sees the same sequence on every run with the same count.
template <typename F> void ParallelFixed(int n, int threads, F f)
{
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // With 3 threads and n = 8, thread 1 takes 1, 4 and 7.
            for (int i = t; i < n; i += threads)
                f(i, t);
        });
    for (auto& th : pool)
        th.join();
}

// The phrases of a table keyed by phrase and room, in order, each once.
template <typename Table> QStringList PhrasesOf(const Table& table)
{
    QStringList out;
    for (const auto& entry : table)
        if (!out.contains(entry.first.first))
            out.append(entry.first.first);
    return out;
}

// Takes a copy, so the caller's order is untouched. For an even count it is the upper of the two
// middle values: 1, 2, 3, 4 gives 3. An empty list gives NaN.
double Median(std::vector<double> v)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// `voice` must be an index into the table. The -1 that recordings and noise carry is not one;
// their `host` is.
QString SpeechCorpus::VoiceName(int voice)
{
    return QString::fromLatin1(kVoices[voice].name);
}

QString SpeechCorpus::ConditionName(int condition)
{
    return QString::fromLatin1(kConditionNames[condition]);
}

// Renders one text outside the corpus. `pace` is a speed, so the engines that take a duration get
// its inverse: 1.25 means a stretch of 0.8, or 175 * 1.25, rounded to 219 words per minute, for
// espeak-ng. `scratch` is the WAV path that only the espeak-ng branch writes.
std::vector<qint16> SpeechCorpus::Speak(int voice, const QString& text, double pace,
                                        const QString& scratch)
{
    if (kVoices[voice].flite >= 0) {
        FliteSynthesizer flite;
        flite.UseVoice(kVoices[voice].flite);
        flite.SetDurationStretch(1.0 / pace);
        return Trimmed(Resample(flite.Render(text).samples, 16000));
    }
    if (kVoices[voice].piper) {
        // A voice of its own for each text: the same samples whatever was said before.
        PiperVoice piper(PiperVoice::CacheDir(QString::fromLatin1(kVoices[voice].piper)));
        const std::vector<qint16> pcm = piper.Render(text, 1.0 / pace);
        return Trimmed(Resample(pcm, piper.SampleRate()));
    }
    return Trimmed(Espeak(QString::fromLatin1(kVoices[voice].espeak),
                          int(std::lround(kEspeakWpm[1] * pace)), text, scratch));
}

bool SpeechCorpus::Load(const QString& programDir, const QString& sentencesFile)
{
    // The order matters: the start grammar becomes grammars[0] and the miss grammar grammars[1],
    // and the rest of the code tells them apart by comparing the index with 0. The lists are
    // appended to, so Load is meant to run once per corpus.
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
    // Lines ahead of the first section header count as everyday talk.
    bool near = false;
    for (const QByteArray& raw : s.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line == "[near-misses]" || line == "[everyday]") {
            near = line == "[near-misses]";
            continue;
        }
        // Near-misses are remembered by their text, so a sentence that stands in both sections is
        // treated as a near-miss in both places.
        sentences.append(QString::fromUtf8(line));
        if (near)
            nearMisses.insert(sentences.back());
    }
    // Cuts from the end of the file's order. Texts that drop out may stay in nearMisses, which
    // does no harm because that set is only asked about sentences still in the list.
    if (sentenceLimit > 0 && sentences.size() > sentenceLimit)
        sentences.resize(sentenceLimit);
    return true;
}

// Fills `clips` in a fixed order: one per rendering job, then the speed-shifted copies for tuning,
// then recordings, then noise. It needs the grammars from Load and the track from MakeBabble.
// Streams are later shuffled with fixed seeds, so a change in the order of clips changes the audio
// that is decoded.
void SpeechCorpus::MakeCorpus(bool heldOut)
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
    QStringList unprepared;
    // A voice takes part when it belongs to the wanted set, its name holds the filter text and,
    // for piper, its model is prepared in the cache.
    const auto used = [&](int v) {
        return kVoices[v].heldOut == heldOut &&
               QString::fromLatin1(kVoices[v].name).contains(voiceFilter) &&
               (!kVoices[v].piper || PiperVoice::Prepared(QString::fromLatin1(kVoices[v].piper)));
    };
    for (int v = 0; v < int(std::size(kVoices)); ++v) {
        // The set and the filter are tested here as well, so the one reason left for used() to
        // refuse the voice is an unprepared model.
        if (kVoices[v].piper && kVoices[v].heldOut == heldOut &&
            QString::fromLatin1(kVoices[v].name).contains(voiceFilter) && !used(v))
            unprepared.append(QString::fromLatin1(kVoices[v].piper));
        if (!used(v))
            continue;
        // Commands are spoken at each of the three rates and sentences once, at rate 1, the normal
        // one. A voice with 10 phrases over both grammars and 100 sentences gives 130 jobs.
        for (int g = 0; g < int(grammars.size()); ++g)
            for (const Grammar::Match& m : grammars[g].Phrases())
                for (int r = 0; r < kRates; ++r)
                    jobs.push_back({Command, v, r, g, m.words, m.topic});
        for (const QString& s : sentences)
            jobs.push_back({Sentence, v, 1, 0, s, {}});
    }
    // Clip i belongs to job i until more clips are appended. The full size is set now so that the
    // threads below can fill separate elements without the vector moving.
    clips.assign(jobs.size(), {});
    FliteSynthesizer flite;
    QTemporaryDir tmp;
    // flite renders in this thread (its voices are shared); espeak-ng runs as processes.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& j = jobs[i];
        // The speech stays empty here for espeak-ng and piper voices and is filled in by the
        // parallel passes below.
        clips[i] = {j.kind, j.voice, j.rate, 1.0, j.text, j.topic, j.grammar, {}};
        clips[i].nearMiss = j.kind == Sentence && nearMisses.contains(j.text);
        if (kVoices[j.voice].flite >= 0) {
            flite.UseVoice(kVoices[j.voice].flite);
            flite.SetDurationStretch(kFliteStretch[j.rate]);
            clips[i].speech = Resample(flite.Render(j.text).samples, 16000);
        }
    }
    // Piper voices render in fixed batches, each with a voice of its own, so that every
    // run renders the same samples however many threads share the work.
    std::vector<std::vector<std::size_t>> batches;
    {
        std::map<std::tuple<int, int, int, int>, std::vector<std::size_t>> byBatch;
        int sentenceAt = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (kVoices[jobs[i].voice].piper) {
                // The sentence count runs on over the voices, so a voice may begin inside a block.
                // With 120 sentences the first voice fills blocks 0 to 2 and the second starts at
                // 120, also block 2. The voice is part of the key, so the two still land in
                // separate batches. Commands of one voice and rate form a single batch.
                const int block = jobs[i].kind == Sentence ? sentenceAt++ / 50 : 0;
                byBatch[{jobs[i].voice, jobs[i].kind, jobs[i].rate, block}].push_back(i);
            }
        // The map is sorted by key, which gives the batches, and the jobs in them, the same order
        // on every run.
        for (auto& [key, members] : byBatch)
            batches.push_back(std::move(members));
    }
    // Atomic because several threads add to it. The clips need no lock, since each index is in one
    // batch and each batch goes to one thread.
    std::atomic<int> piperFailures{0};
    Parallel(int(batches.size()), threads, [&](int b, int) {
        const Job& first = jobs[batches[b].front()];
        PiperVoice piper(PiperVoice::CacheDir(QString::fromLatin1(kVoices[first.voice].piper)));
        for (std::size_t i : batches[b]) {
            clips[i].speech = Resample(piper.Render(jobs[i].text, kFliteStretch[jobs[i].rate]),
                                       piper.SampleRate());
            piperFailures += clips[i].speech.empty();
        }
    });
    if (!batches.empty()) {
        // A fingerprint of every sample rendered, to see that runs agree.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        double seconds = 0;
        std::size_t rendered = 0;
        // Hashed after the threads have joined and in batch order, not in order of completion, so
        // scheduling cannot change the result. The samples are still untrimmed at this point.
        for (const auto& batch : batches)
            for (std::size_t i : batch) {
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(clips[i].speech.data()),
                                            qsizetype(clips[i].speech.size() * sizeof(qint16))));
                seconds += double(clips[i].speech.size()) / 16000;
                ++rendered;
            }
        // The first 16 hex digits are printed, enough to compare two runs by eye.
        std::printf("piper voices: %zu clips, %.1f min, samples' SHA-256 %s\n", rendered,
                    seconds / 60, hash.result().toHex().left(16).constData());
    }
    if (piperFailures > 0)
        std::printf("piper voices: %d clips could not be rendered\n", int(piperFailures));
    for (const QString& name : unprepared)
        std::printf("piper voice %s is not prepared (run /usr/bin/python3 "
                    "tools/preparepipervoices.py): left out\n",
                    qPrintable(name));
    // The scratch file is named by thread, not by job: a thread reads its file back before it
    // starts the next process, so no two processes write to one file at a time.
    Parallel(int(jobs.size()), threads, [&](int i, int t) {
        const Job& j = jobs[i];
        if (kVoices[j.voice].flite < 0 && !kVoices[j.voice].piper)
            clips[i].speech =
                Espeak(QString::fromLatin1(kVoices[j.voice].espeak), kEspeakWpm[j.rate], j.text,
                       tmp.filePath(QStringLiteral("e%1.wav").arg(t)));
    });
    for (Clip& c : clips)
        c.speech = Trimmed(c.speech);
    if (!heldOut) {
        // The count is fixed before the loop because the loop appends to `clips`; without that the
        // shifted copies would be shifted again.
        const std::size_t rendered = clips.size();
        for (std::size_t i = 0; i < rendered; ++i)
            for (double speed : kTuningSpeeds)
                if (speed != 1.0 && clips[i].kind == Command && !clips[i].speech.empty()) {
                    // A copy rather than a reference, since push_back may move the elements.
                    Clip c = clips[i];
                    c.speed = speed;
                    // Claiming another source rate plays the clip at another tape speed. At 1.12
                    // the samples are declared to be at 17920 Hz, so 16000 of them shrink to about
                    // 14286: shorter and higher. At 0.9 they grow to about 17778.
                    c.speech = Resample(clips[i].speech, int(std::lround(16000 * speed)));
                    clips.push_back(std::move(c));
                }
    }
    // Recordings of real people, as found; each rides in the streams of one voice. The
    // synthetic voices carry them, so that those streams stay as they were before the
    // natural voices came; a run of natural voices alone gives them to those.
    std::vector<int> hosts;
    for (int v = 0; v < int(std::size(kVoices)); ++v)
        if (used(v) && !kVoices[v].piper)
            hosts.push_back(v);
    if (hosts.empty())
        for (int v = 0; v < int(std::size(kVoices)); ++v)
            if (used(v))
                hosts.push_back(v);
    int hostAt = 0;
    // Deals the hosts out in turn, for recordings and noise alike. It divides by the number of
    // hosts, so callers check first that there are some; with a filter that matches no voice there
    // are none.
    const auto nextHost = [&] { return hosts[std::size_t(hostAt++) % hosts.size()]; };
    for (const RecordingSet& set : kRecordings) {
        if (set.heldOut != heldOut || hosts.empty())
            continue;
        QStringList files = QDir(QString::fromLatin1(set.folder))
                                .entryList({QStringLiteral("*.wav"), QStringLiteral("*.ogg")},
                                           QDir::Files, QDir::Name);
        // Name order makes the choice repeatable: a step of 6 takes files 0, 6, 12 and so on.
        for (int i = 0; i < files.size(); i += set.every) {
            const QString path = QString::fromLatin1(set.folder) + QLatin1Char('/') + files[i];
            // The path stands in for the text, so Dump shows which file was heard. Voice -1 marks
            // a clip that no synthetic voice spoke.
            Clip c{Recording, -1, 1, 1.0, path, {}, 0, Trimmed(ReadWav(path))};
            if (c.speech.empty())
                continue;
            // Taken after the check for an empty clip, so a file that cannot be read does not use
            // up a turn.
            c.host = nextHost();
            clips.push_back(std::move(c));
        }
    }

    // Noise and silence: no speech at all, at several levels.
    std::mt19937 rng(99);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // The amplitude is the standard deviation in sample units, and 0 gives pure digital silence.
    // The clamp catches rare peaks before the conversion to 16 bits.
    for (double amplitude : {0.0, 10.0, 100.0, 1000.0, 5000.0}) {
        Clip c{Noise, -1, 1, 1.0, QStringLiteral("white noise %1").arg(amplitude), {}, 0, {}};
        c.speech.resize(16000 * 4);
        for (qint16& s : c.speech)
            s = qint16(std::clamp(amplitude * gauss(rng), -32768.0, 32767.0));
        c.host = hosts.empty() ? 0 : nextHost();
        clips.push_back(std::move(c));
    }
    for (double level : {-40.0, -30.0, -20.0}) {
        Clip c{Noise, -1, 1, 1.0, QStringLiteral("babble %1 dBFS").arg(level), {}, 0, {}};
        // Leaves room for the 4 seconds copied below. The babble must be longer than 5 seconds,
        // 80000 samples, for this unsigned difference to mean anything.
        const std::size_t start = rng() % (babble.size() - 16000 * 5);
        c.speech.assign(babble.begin() + start, babble.begin() + start + 16000 * 4);
        // The difference in dB becomes a factor on the samples: a cut measured at -26 dB and
        // wanted at -40 is multiplied by 10^(-14/20), about 0.2.
        const double gain = std::pow(10.0, (level - LevelDb(c.speech)) / 20.0);
        for (qint16& s : c.speech)
            s = qint16(std::clamp(s * gain, -32768.0, 32767.0));
        c.host = hosts.empty() ? 0 : nextHost();
        clips.push_back(std::move(c));
    }
    int recordings = 0;
    double recordingSeconds = 0;
    for (const Clip& c : clips)
        if (c.kind == Recording) {
            ++recordings;
            recordingSeconds += double(c.speech.size()) / 16000;
        }
    std::printf("corpus: %zu clips (%s set; %d recordings of real people, %.1f min) in %.1f "
                "s\n",
                clips.size(), heldOut ? "held-out" : "tuning", recordings, recordingSeconds / 60,
                t.elapsed() / 1000.0);
    if (recordings == 0)
        std::printf("  no recordings found: install the packages named in the README\n");
}

// Each talker says all the sentences three times over, and the talkers are then laid on top of one
// another. The result feeds the babble room, the babble noise clips and, when no music is
// installed, the music room.
void SpeechCorpus::MakeBabble()
{
    QTemporaryDir tmp;
    std::vector<std::vector<qint16>> talkers(std::size(kBabbleVoices));
    Parallel(int(talkers.size()), threads, [&](int v, int) {
        // Seeded by the talker, not the thread, so the gaps are the same however the work is
        // shared out.
        std::mt19937 rng(v + 1);
        for (int round = 0; round < 3; ++round)
            for (const char* s : kBabbleSentences) {
                auto a = Espeak(QString::fromLatin1(kBabbleVoices[v]), 160, QString::fromLatin1(s),
                                tmp.filePath(QStringLiteral("b%1.wav").arg(v)));
                talkers[v].insert(talkers[v].end(), a.begin(), a.end());
                // Appends up to 3999 zero samples, a gap of just under a quarter of a second.
                talkers[v].resize(talkers[v].size() + rng() % 4000);
            }
    });
    // The shortest talker sets the length, so that every talker sounds through the whole track.
    std::size_t len = SIZE_MAX;
    for (auto& t : talkers)
        len = std::min(len, t.size());
    babble.assign(len, 0);
    std::vector<double> sum(len, 0.0);
    for (std::size_t v = 0; v < talkers.size(); ++v) {
        // The talkers say the same sentences in the same order, so each is rotated by a different
        // amount to keep them from speaking in unison. Talker 2 is moved on by 15838 samples,
        // about a second, and wraps round at the end.
        const std::size_t shift = v * 7919;
        for (std::size_t i = 0; i < len; ++i)
            sum[i] += talkers[v][(i + shift) % len];
    }
    // The sum of the six talkers is divided by 3 to leave headroom, and remaining peaks are
    // clamped.
    for (std::size_t i = 0; i < len; ++i)
        babble[i] = qint16(std::clamp(sum[i] / 3.0, -32768.0, 32767.0));
}

// Joins the tracks of the wanted set end to end. An empty result is allowed, as RoomNoise then
// falls back on the babble.
void SpeechCorpus::MakeMusic(bool heldOut)
{
    const QStringList files = QDir(QString::fromLatin1(kMusicFolder))
                                  .entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        bool tuning = false;
        for (const char* t : kTuningMusic)
            tuning = tuning || f.startsWith(QLatin1String(t));
        // Skips a tuning track when the held-out set is built and any other track when the tuning
        // set is built.
        if (tuning == heldOut)
            continue;
        const std::vector<qint16> a =
            ReadWav(QString::fromLatin1(kMusicFolder) + QLatin1Char('/') + f);
        music.insert(music.end(), a.begin(), a.end());
    }
    if (music.empty())
        std::printf("no music found: the music condition is heard over babble instead\n");
}

// The room's noise for one stream, at the condition's level below the speech.
std::vector<qint16> SpeechCorpus::RoomNoise(int condition, std::size_t length,
                                            std::uint32_t seed) const
{
    // The noise is returned at its raw level. StreamAudio measures it and applies the gain that
    // sets it below the speech, so the loudness chosen here has no bearing on the final ratio.
    std::mt19937 rng(seed);
    std::vector<qint16> noise(length);
    const std::vector<qint16>& track = condition == Music15 && !music.empty() ? music : babble;
    if (condition == Babble15 || condition == Music15) {
        // Starts at a random place and wraps at the end of the track, so a stream may be longer
        // than the track. The track must not be empty.
        std::size_t at = rng() % track.size();
        for (qint16& s : noise) {
            s = track[at];
            at = (at + 1) % track.size();
        }
    } else {
        // Serves the clean room as well as the white noise ones; they differ only in the level the
        // caller gives them.
        std::normal_distribution<double> g(0.0, 3000.0);
        for (qint16& s : noise)
            s = qint16(std::clamp(g(rng), -32768.0, 32767.0));
    }
    return noise;
}

// A sentence that holds a whole phrase ("yes please" holds "yes") is a command
// said with more words, not a false accept: it is left out for that grammar.
bool SpeechCorpus::ContainsPhrase(int g, const QString& sentence) const
{
    // The added spaces make whole words match at the start and end of the sentence too, while
    // "yesterday" does not hold "yes".
    const QString padded = QLatin1Char(' ') + sentence.toLower() + QLatin1Char(' ');
    for (const Grammar::Match& m : grammars[g].Phrases())
        if (padded.contains(QLatin1Char(' ') + m.words.toLower() + QLatin1Char(' ')))
            return true;
    return false;
}

// Every clip in each room and grammar that applies to it, grouped into streams: one
// voice (with the recordings and noise it carries), one room, one grammar.
void SpeechCorpus::MakeTasks()
{
    // Starting afresh lets Decode run again on the same clips, for instance at another strictness,
    // without old results mixing in.
    tasks.clear();
    int everyday = 0;
    for (int c = 0; c < int(clips.size()); ++c) {
        // The everyday counter runs on across voices, so different voices can contribute different
        // sentences. Other clips get 0, which every share divides, so they are kept. With shares
        // of 3 and 9 the start grammar hears numbers 0, 3, 6 and the miss grammar 0, 9, 18, the
        // same ones in each room.
        const Clip& clip = clips[c];
        // Every near-miss, and a share of the everyday talk, to keep the run short.
        const int nth = clip.kind == Sentence && !clip.nearMiss ? everyday++ : 0;
        for (int cond = 0; cond < ConditionCount; ++cond) {
            if (!conditions.contains(cond))
                continue;
            // A command is played only to the grammar it was taken from, while talk and noise can
            // go to both.
            if (clip.kind == Command) {
                tasks.push_back({c, cond, clip.grammar, {}});
                continue;
            }
            // These clips are the noise themselves, so they are played only in the quiet room.
            if (clip.kind == Noise && cond != Clean)
                continue;
            // The miss grammar listens only while its question is up: it hears a
            // smaller share.
            for (int g = 0; g < int(grammars.size()); ++g)
                if (!(clip.kind == Sentence &&
                      (ContainsPhrase(g, clip.text) || nth % (g == 0 ? startShare : missShare))))
                    tasks.push_back({c, cond, g, {}});
        }
    }
}

// Lays the stream's clips out in a fixed shuffled order with pauses between, over the
// room's noise; notes where each clip lies.
std::vector<qint16> SpeechCorpus::StreamAudio(std::vector<int>& members, std::uint32_t seed)
{
    // The one generator drives both the shuffle and the pauses. `members` is reordered in place
    // and the tasks get their start and end here. Streams are built on several threads at once,
    // which works because a task belongs to a single stream.
    std::mt19937 order(seed);
    std::shuffle(members.begin(), members.end(), order);
    // There are 16 samples in a millisecond, so the pause is 11200 to 28800 samples.
    std::uniform_int_distribution<int> pause(kPauseMinMs * 16, kPauseMaxMs * 16);
    // One second of lead-in before the first pause.
    std::vector<qint16> audio(16000, 0);
    for (int i : members) {
        Task& t = tasks[i];
        const std::vector<qint16>& speech = clips[t.clip].speech;
        audio.resize(audio.size() + std::size_t(pause(order)), 0);
        t.start = qint64(audio.size());
        // Noise clips keep the level they were made with, since that level is what sets them
        // apart. Speech is brought to the common level whatever the synthesizer or recording gave.
        const double gain = clips[t.clip].kind == Noise
                                ? 1.0
                                : std::pow(10.0, (kSpeechDb - LevelDb(speech)) / 20.0);
        for (qint16 s : speech)
            audio.push_back(qint16(std::clamp(s * gain, -32768.0, 32767.0)));
        // One past the clip's last sample. Report measures the delay of a reply from here.
        t.end = qint64(audio.size());
    }
    // Two seconds after the last clip, so that its end can still be noticed and its result can
    // arrive.
    audio.resize(audio.size() + 16000 * 2, 0);
    // The members of a stream share one condition, as it is part of the key they were grouped by,
    // so the first speaks for all. The list must not be empty.
    const int condition = tasks[members.front()].condition;
    const auto mix = [&](int cond, std::uint32_t s) {
        const std::vector<qint16> noise = RoomNoise(cond, audio.size(), s);
        // At 15 dB the noise belongs at -24 - 15 = -39 dB; a track measured at -20 is multiplied
        // by 10^(-19/20), about 0.11. The noise is measured over the whole stream, not clip by
        // clip.
        const double gain =
            std::pow(10.0, (kSpeechDb - kConditionSnrDb[cond] - LevelDb(noise)) / 20.0);
        for (std::size_t k = 0; k < audio.size(); ++k)
            audio[k] = qint16(std::clamp(audio[k] + gain * noise[k], -32768.0, 32767.0));
    };
    // The quiet room's noise goes under the other rooms too. The two constants give each layer a
    // seed of its own, apart from the one used for the layout.
    mix(Clean, seed ^ 0x5bd1e995u); // no microphone hears digital silence
    if (condition != Clean)
        mix(condition, seed ^ 0x9e3779b9u);
    return audio;
}

// Each stream is heard by a recognizer of its own, built as the program builds it, and
// each result is the clip's in whose stretch (or the pause after it) it came.
bool SpeechCorpus::Decode(double strictness)
{
    // Groups the tasks into streams, plays them in batches of `threads` recognizers and hands each
    // result to a task. False means that the neural engine was not ready, and the results are then
    // incomplete.
    MakeTasks();
    decodeFailure.clear();
    // Keyed by speaker, grammar and condition. Recordings and noise have no voice, so they are
    // filed under their host's.
    std::map<std::tuple<int, int, int>, std::vector<int>> byStream;
    for (int i = 0; i < int(tasks.size()); ++i) {
        const Clip& c = clips[tasks[i].clip];
        byStream[{c.voice >= 0 ? c.voice : c.host, tasks[i].grammar, tasks[i].condition}].push_back(
            i);
    }
    std::vector<std::vector<int>> streams;
    std::vector<std::uint32_t> seeds;
    std::vector<int> speakers;
    // The condition is left out of the seed: voice 2 with the miss grammar gets 2 * 31 + 1 + 1 =
    // 64 in any room.
    for (auto& [key, members] : byStream) {
        // The same order and pauses in every room: the rooms differ only in their noise.
        seeds.push_back(std::uint32_t(std::get<0>(key) * 31 + std::get<1>(key) + 1));
        speakers.push_back(std::get<0>(key));
        streams.push_back(std::move(members));
    }
    // Streams of about the same length run side by side.
    std::vector<std::size_t> order(streams.size());
    // Sorts indices by number of clips, longest first. The stable sort keeps ties in key order, so
    // a stream's place in the list, which also seeds PocketSphinx, is the same on every run.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return streams[a].size() > streams[b].size();
    });
    {
        // Streams, seeds and speakers are parallel lists, so all three are put in the new order
        // together.
        std::vector<std::vector<int>> s;
        std::vector<std::uint32_t> d;
        std::vector<int> v;
        for (std::size_t i : order) {
            s.push_back(std::move(streams[i]));
            d.push_back(seeds[i]);
            v.push_back(speakers[i]);
        }
        streams = std::move(s);
        seeds = std::move(d);
        speakers = std::move(v);
    }
    QElapsedTimer t;
    t.start();
    double audioSeconds = 0;
    QTemporaryDir dir;
    {
        // The inner block ends the QSettings object, whose destructor writes the file, before a
        // recognizer is given its path.
        QSettings ini(dir.filePath(QStringLiteral("recognition.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("strictness"), strictness);
    }
    // Only one batch of audio is held in memory at a time. A batch ends when its slowest stream
    // does, which is why streams of similar length were put together.
    for (std::size_t first = 0; first < streams.size(); first += std::size_t(threads)) {
        const std::size_t n = std::min(streams.size() - first, std::size_t(threads));
        std::vector<std::vector<qint16>> audio(n);
        Parallel(int(n), threads,
                 [&](int k, int) { audio[k] = StreamAudio(streams[first + k], seeds[first + k]); });
        std::vector<std::unique_ptr<PocketSphinxRecognizer>> ears;
        std::vector<std::unique_ptr<NeuralRecognizer>> neural;
        // Sized before any recognizer starts, so that each handler can keep a reference to its own
        // slot. A lambda connected without a receiver object runs in the thread that emits the
        // signal, so the slots are not read until WaitIdle has returned.
        std::vector<std::vector<Heard>> heard(n);
        for (std::size_t k = 0; k < n; ++k) {
            const int g = tasks[streams[first + k].front()].grammar;
            const QString grammarFile =
                QStringLiteral(HORVIK_PROGRAM_DIR "/") + (g == 0 ? "start.grm" : "miss.grm");
            audioSeconds += double(audio[k].size()) / 16000;
            if (engine == Engine::Neural) {
                NeuralRecognizer::Options o;
                o.modelDir = neuralModel;
                o.vadModel = QStringLiteral(HORVIK_PROGRAM_DIR "/silero_vad.onnx");
                o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
                o.useMicrophone = false;
                o.threads = 1; // one core per stream, so that figures per core stay honest
                neural.push_back(std::make_unique<NeuralRecognizer>(o));
                NeuralRecognizer& r = *neural.back();
                QObject::connect(&r, &NeuralRecognizer::ModelLoaded,
                                 [this](bool ok, const QString& why) {
                                     if (!ok)
                                         decodeFailure = why;
                                 });
                r.LoadGrammarFile(grammarFile);
                // The words the engine matched come from the same comparison it made.
                QObject::connect(&r, &NeuralRecognizer::UtteranceTranscribed,
                                 [&, k, g, match = std::make_shared<CommandMatch>(grammars[g])](
                                     const QString& text, const QString& topic, qint64 endSample) {
                                     // The loop values `k` and `g` are captured by copy, since
                                     // results may arrive after the loop has moved on. The matcher
                                     // is held by a shared pointer, so it lives as long as the
                                     // connection.
                                     Heard h;
                                     h.transcript = text;
                                     h.match = match->Find(text);
                                     // The engine's own decision: a topic comes with an utterance
                                     // it took for a command, and none with one it turned down.
                                     h.accepted = !topic.isEmpty();
                                     h.endSample = endSample;
                                     heard[k].push_back(std::move(h));
                                 });
                // The handlers are connected before any audio is fed, so that the first result is
                // not missed.
                r.StartListening();
                r.Feed(audio[k]);
                r.Flush();
                continue;
            }
            PocketSphinxRecognizer::Options o;
            o.useMicrophone = false;
            // Taken from the stream's place in the sorted list, which does not depend on how many
            // threads make up a batch.
            o.seed = int(first + k + 1);
            o.settingsPath = dir.filePath(QStringLiteral("recognition.ini"));
            // Never what the developer's own Horvik has learnt of their voice.
            o.voiceDir = voiceDirOf ? voiceDirOf(speakers[first + k])
                                    : dir.filePath(QStringLiteral("no-voice"));
            // A run uses one engine throughout, so in this branch the new recognizer sits at index
            // k.
            ears.push_back(std::make_unique<PocketSphinxRecognizer>(o));
            ears[k]->LoadGrammarFile(grammarFile);
            QObject::connect(ears[k].get(), &PocketSphinxRecognizer::UtteranceDecoded,
                             [&, k, g](const QString& hypothesis, const UtteranceMeasures& m,
                                       bool accepted, qint64 endSample) {
                                 // The hypothesis is turned into a phrase of the grammar here, if
                                 // it is one. The transcript stays empty, as it belongs to the
                                 // neural engine.
                                 heard[k].push_back({grammars[g].Interpret(hypothesis), QString(),
                                                     m, accepted, endSample});
                             });
            ears[k]->StartListening();
            ears[k]->Feed(audio[k]);
        }
        // Waiting starts only when all recognizers of the batch have been fed, so that they can
        // work side by side.
        for (std::size_t k = 0; k < n; ++k) {
            if (engine == Engine::Neural) {
                neural[k]->WaitIdle();
                if (!neural[k]->IsReady()) {
                    std::printf("the neural engine cannot listen: %s\n",
                                qPrintable(decodeFailure.isEmpty()
                                               ? QStringLiteral("its model did not load")
                                               : decodeFailure));
                    return false;
                }
            } else {
                ears[k]->WaitIdle();
            }
            std::vector<int>& members = streams[first + k];
            // The search below needs the starts in ascending order.
            std::sort(members.begin(), members.end(),
                      [&](int a, int b) { return tasks[a].start < tasks[b].start; });
            for (const Heard& h : heard[k]) {
                // The last clip that began before the result came.
                auto it = std::upper_bound(members.begin(), members.end(), h.endSample,
                                           [&](qint64 at, int i) { return at < tasks[i].start; });
                // With clips that start at 1000 and 30000, a result at 25000 goes to the first,
                // even if it came in the pause after that clip. A result from before the first
                // clip belongs to nothing and is dropped. One clip may collect several results.
                if (it != members.begin())
                    tasks[*std::prev(it)].results.push_back(h);
            }
        }
    }
    std::printf("decoded %zu streams (%.1f h of audio) in %.1f s on %d threads%s\n", streams.size(),
                audioSeconds / 3600, t.elapsed() / 1000.0, threads,
                engine == Engine::Neural ? " (one inference thread per stream)" : "");
    return true;
}

// One line per decoded result, and one with no result for a task that produced none,
// so that rates can be recomputed from the file.
void SpeechCorpus::Dump(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&f);
    // Indexed by the clip's kind, so the names must follow the order of that enum. Near-misses are
    // sentences by kind and get their name from the flag instead.
    const char* const kindNames[] = {"command", "sentence", "recording", "noise"};
    const auto kindName = [&](const Clip& c) {
        return c.nearMiss ? "near-miss" : kindNames[c.kind];
    };
    // Built with the default strictness, whatever Decode was given. The reply column still shows
    // what the recognizer decided during the run.
    const Verifier verifier(Verifier::kDefaultStrictness);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task& t = tasks[i];
        const Clip& c = clips[t.clip];
        const auto line = [&](const QString& heard, const UtteranceMeasures& m, bool replied) {
            // The columns are separated by tabs. A recording or noise clip is listed under its
            // host voice, and a shifted copy shows its speed after the rate, as in "slow*0.9".
            out << i << '\t' << kindName(c) << '\t'
                << (c.voice >= 0 ? kVoices[c.voice].name : kVoices[c.host].name) << '\t'
                << kRateNames[c.rate]
                << (c.speed != 1.0 ? QStringLiteral("*%1").arg(c.speed) : QString()) << '\t'
                << kConditionNames[t.condition] << '\t' << (t.grammar == 0 ? "start" : "miss")
                << '\t' << c.text << '\t' << heard << '\t' << verifier.Score(m) << '\t'
                << (replied ? "reply" : "-") << '\t' << Verifier::Describe(m) << '\n';
        };
        for (const Heard& h : t.results)
            line((h.match ? h.match->topic + QLatin1Char('/') + h.match->words : QString()) +
                     (h.transcript.isEmpty() ? QString()
                                             : QStringLiteral(" [%1]").arg(h.transcript)),
                 h.measures, h.accepted);
        // Default measures fill the columns so that the line has the same shape as the others.
        if (t.results.empty())
            line(QString(), UtteranceMeasures{}, false);
    }
}

// The program acts on the topic; a grammar of one topic ("miss") is answered by its
// words.
bool SpeechCorpus::RightAction(const Task& t, const Grammar::Match& m) const
{
    // Anything but a command has no right answer. For commands the topic must agree, and the words
    // as well when all phrases of the grammar share one topic: there, hearing "no" for "yes" would
    // have the right topic and still be wrong.
    const Clip& c = clips[t.clip];
    if (c.kind != Command || m.topic != c.topic)
        return false;
    QSet<QString> topics;
    for (const Grammar::Match& p : grammars[t.grammar].Phrases())
        topics.insert(p.topic);
    return topics.size() > 1 || m.words == c.text;
}

// The lowest line at which confidence alone gives no more replies to ordinary talk than
// the recognizer did.
double SpeechCorpus::MatchedBaseline() const
{
    // If the recognizer replied twice to talk and the confidences are 9, 7, 5 and 3, the line is
    // put just above 5, so that 9 and 7 pass. Equal confidences at the line are shut out together,
    // which gives fewer replies, not more.
    std::vector<double> confidences;
    std::size_t replies = 0;
    for (const Task& t : tasks) {
        if (!IsTalk(clips[t.clip]))
            continue;
        for (const Heard& h : t.results) {
            replies += h.accepted;
            if (h.match)
                confidences.push_back(h.measures.confidence);
        }
    }
    std::sort(confidences.begin(), confidences.end(), std::greater<>());
    // The recognizer replied at least as often as there are matched results, so no line is needed
    // and the value returned lets any ordinary confidence through.
    if (replies >= confidences.size())
        return -1e9;
    // The next larger number, because the judge built in ReportAsBuilt accepts a confidence equal
    // to the line.
    return std::nextafter(confidences[replies], std::numeric_limits<double>::infinity());
}

// `judge` decides which results count as replies, so one decoding can be reported under several
// rules without running it again. `full` adds the tables by voice and by phrase taken, and
// `summary` may be null.
void SpeechCorpus::Report(const char* title, const Judge& judge, bool full, Summary* summary) const
{
    std::printf("\n%s\n", title);
    std::map<std::pair<int, int>, Rate> accept;        // voice, condition
    std::map<std::pair<QString, int>, Rate> perPhrase; // "grammar: words", condition
    std::map<int, Rate> acceptAll, heardAll;
    std::map<int, int> wrong, noiseReplies;
    std::map<int, std::vector<double>> delays;
    enum Talk
    {
        NearMiss,
        Everyday,
        Real,
        TalkKinds
    };
    const char* const talkNames[] = {"near-misses", "everyday talk", "real recordings"};
    std::map<std::pair<int, int>, int> replies;      // kind of talk, condition
    std::map<std::pair<int, int>, double> seconds;   // the same
    std::map<std::pair<QString, int>, int> byPhrase; // replies to talk, by phrase heard
    for (const Task& t : tasks) {
        const Clip& c = clips[t.clip];
        if (c.kind == Command) {
            bool right = false, heardRight = false;
            for (const Heard& h : t.results) {
                if (!h.match)
                    continue;
                // Noted before the judge is asked, so the "heard right, unjudged" row shows what
                // recognition got right even where the reply was then held back.
                heardRight = heardRight || c.HeardRight(*h.match);
                if (!judge(h))
                    continue;
                // Wrong replies are counted one by one, while a right answer counts once per task.
                // A command with one wrong and one right reply therefore appears in both rows.
                if (!RightAction(t, *h.match)) {
                    ++wrong[t.condition];
                    continue;
                }
                // Only the first right reply is timed. Dividing by 16 turns samples into
                // milliseconds: 8000 samples after the clip's end is 500 ms.
                if (!right)
                    delays[t.condition].push_back(double(h.endSample - t.end) / 16.0);
                right = true;
            }
            accept[{c.voice, t.condition}].Add(right);
            acceptAll[t.condition].Add(right);
            heardAll[t.condition].Add(heardRight);
            perPhrase[{QStringLiteral("%1: %2").arg(t.grammar == 0 ? "start" : "miss", c.text),
                       t.condition}]
                .Add(right);
        } else if (IsTalk(c)) {
            const int kind = c.kind == Recording ? Real : c.nearMiss ? NearMiss : Everyday;
            // Counts the clip without the pause after it, and once for each grammar that heard it,
            // so this is time listened to rather than time recorded.
            seconds[{kind, t.condition}] += double(t.end - t.start) / 16000;
            for (const Heard& h : t.results)
                if (h.match && judge(h)) {
                    ++replies[{kind, t.condition}];
                    ++byPhrase[{QStringLiteral("%1: %2").arg(t.grammar == 0 ? "start" : "miss",
                                                             h.match->words),
                                t.condition}];
                }
        } else {
            for (const Heard& h : t.results)
                noiseReplies[t.condition] += h.match && judge(h);
        }
    }
    const auto header = [](const char* first) {
        std::printf("  %-26s", first);
        for (int cond = 0; cond < ConditionCount; ++cond)
            std::printf(" %-20s", kConditionNames[cond]);
        std::printf("\n");
    };
    header("commands answered");
    if (full)
        for (int v = 0; v < int(std::size(kVoices)); ++v) {
            // Voices without commands in this set have no entry and get no row.
            if (!accept.count({v, 0}))
                continue;
            std::printf("  %-26s", kVoices[v].name);
            for (int cond = 0; cond < ConditionCount; ++cond)
                std::printf(" %-20s", qPrintable(accept.at({v, cond}).Text()));
            std::printf("\n");
        }
    std::printf("  %-26s", "all");
    for (int cond = 0; cond < ConditionCount; ++cond)
        std::printf(" %-20s", qPrintable(acceptAll[cond].Text()));
    std::printf("\n");
    // These lookups use at(), which throws for a missing pair, so the report needs commands
    // decoded in all the conditions it prints.
    for (const QString& p : PhrasesOf(perPhrase)) {
        std::printf("  %-26s", qPrintable(QStringLiteral("\"%1\"").arg(p)));
        for (int cond = 0; cond < ConditionCount; ++cond)
            std::printf(" %-20s", qPrintable(perPhrase.at({p, cond}).Text()));
        std::printf("\n");
    }
    std::printf("  %-26s", "answered wrong (count)");
    for (int cond = 0; cond < ConditionCount; ++cond)
        std::printf(" %-20d", wrong[cond]);
    std::printf("\n  %-26s", "heard right, unjudged");
    for (int cond = 0; cond < ConditionCount; ++cond)
        std::printf(" %-20s", qPrintable(heardAll[cond].Text()));
    std::printf("\n  %-26s", "delay, median / 90 % (ms)");
    for (int cond = 0; cond < ConditionCount; ++cond) {
        // A reference, so the sort stays in `delays`. The summary further down reads its 90 %
        // figure by index and relies on that order.
        std::vector<double>& d = delays[cond];
        std::sort(d.begin(), d.end());
        std::printf(" %-20s", d.empty() ? "-"
                                        : qPrintable(QStringLiteral("%1 / %2")
                                                         .arg(Median(d), 0, 'f', 0)
                                                         .arg(d[d.size() * 9 / 10], 0, 'f', 0)));
    }
    std::printf("\n  false replies per hour of talk (replies / hours heard):\n");
    // 3 replies in 1800 seconds prints as "6.0 (3/0.50)". With no time heard there is no rate,
    // only a dash.
    const auto perHour = [](int n, double s) {
        return s > 0 ? QStringLiteral("%1 (%2/%3)")
                           .arg(n / (s / 3600), 0, 'f', 1)
                           .arg(n)
                           .arg(s / 3600, 0, 'f', 2)
                     : QStringLiteral("-");
    };
    // The loop runs one past the last kind on purpose: that extra row adds up all kinds of talk.
    for (int kind = 0; kind <= TalkKinds; ++kind) {
        std::printf("    %-24s", kind < TalkKinds ? talkNames[kind] : "all talk");
        for (int cond = 0; cond < ConditionCount; ++cond) {
            int n = 0;
            double s = 0;
            for (int k = 0; k < TalkKinds; ++k)
                if (k == kind || kind == TalkKinds) {
                    n += replies[{k, cond}];
                    s += seconds[{k, cond}];
                }
            std::printf(" %-20s", qPrintable(perHour(n, s)));
        }
        std::printf("\n");
    }
    if (summary)
        for (int cond = 0; cond < ConditionCount; ++cond) {
            RoomSummary& r = (*summary)[cond];
            r.answered = acceptAll[cond];
            r.wrong = wrong[cond];
            r.noiseReplies = noiseReplies[cond];
            for (int k = 0; k < TalkKinds; ++k) {
                // These two are added to what the summary already holds, while the other fields
                // are overwritten, so the caller should pass a fresh one.
                r.talkReplies += replies[{k, cond}];
                r.talkSeconds += seconds[{k, cond}];
            }
            const std::vector<double>& d = delays[cond];
            // Without a right reply in this room there is no delay to give, and the two delay
            // fields are left as they were.
            r.hasDelay = !d.empty();
            if (r.hasDelay) {
                r.delayMedianMs = Median(d);
                r.delay90Ms = d[d.size() * 9 / 10];
            }
        }
    // Noise is played only in the quiet room, so the others show a dash instead of a zero that
    // would look like a result.
    std::printf("  %-26s", "replies to noise (count)");
    for (int cond = 0; cond < ConditionCount; ++cond)
        std::printf(" %-20s",
                    cond == Clean ? qPrintable(QString::number(noiseReplies[cond])) : "-");
    std::printf("\n");
    if (!full)
        return;
    std::printf("  replies to talk by the phrase taken (count):\n");
    for (const QString& p : PhrasesOf(byPhrase)) {
        std::printf("    %-24s", qPrintable(QStringLiteral("\"%1\"").arg(p)));
        for (int cond = 0; cond < ConditionCount; ++cond) {
            // A phrase need not have drawn a reply in each room, so a missing pair counts as 0
            // here.
            const auto it = byPhrase.find({p, cond});
            std::printf(" %-20d", it == byPhrase.end() ? 0 : it->second);
        }
        std::printf("\n");
    }
}
void AddCorpusOptions(QCommandLineParser& parser)
{
    // The names must stay in step with those ReadCorpusOptions looks up.
    parser.addOptions({
        {QStringLiteral("sentences"), QStringLiteral("Only the first <n> sentences of the file."),
         QStringLiteral("n")},
        {QStringLiteral("threads"), QStringLiteral("Render and decode on <n> threads."),
         QStringLiteral("n")},
        {QStringLiteral("dump"), QStringLiteral("Write one line per decoded result to <file>."),
         QStringLiteral("file")},
        {QStringLiteral("voice"), QStringLiteral("Only the voices whose name holds <part>."),
         QStringLiteral("part")},
        {QStringLiteral("strictness"),
         QStringLiteral("The recognizer's strictness, 0 to 1 (as built unless told)."),
         QStringLiteral("s")},
        {QStringLiteral("baseline"),
         QStringLiteral("Judge confidence alone at <confidence>, for comparison; by default at "
                        "the line where talk gets as few replies as through the recognizer."),
         QStringLiteral("confidence")},
        {QStringLiteral("everyday"),
         QStringLiteral("The start grammar hears every <k>-th everyday sentence (3), the miss "
                        "grammar every 3k-th; every near-miss is heard by both."),
         QStringLiteral("k")},
    });
}

// On the first value that is not a number this returns false with `error` set, and `options` may
// already be partly changed.
bool ReadCorpusOptions(const QCommandLineParser& parser, CorpusOptions& options, QString& error)
{
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    options.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // An option that was not given leaves `into` at its default and counts as success.
    const auto number = [&](const char* name, auto& into) {
        const QString key = QString::fromLatin1(name);
        if (!parser.isSet(key))
            return true;
        bool ok = false;
        const double value = parser.value(key).toDouble(&ok);
        if (!ok)
            error = QStringLiteral("--%1 takes a number, not \"%2\"").arg(key, parser.value(key));
        else
            into = value;
        return ok;
    };
    // Numbers are read as doubles and cut to whole ones afterwards, so "2.7" becomes 2. Thread
    // count and share are then held to at least 1; a share of 0 would divide by zero in MakeTasks.
    double sentences = options.sentences, threads = options.threads, everyday = options.everyday;
    double baseline = 0;
    if (!number("sentences", sentences) || !number("threads", threads) ||
        !number("everyday", everyday) || !number("strictness", options.strictness) ||
        !number("baseline", baseline))
        return false;
    options.sentences = int(sentences);
    options.threads = std::max(1, int(threads));
    options.everyday = std::max(1, int(everyday));
    // Left unset unless asked for, which is how ReportAsBuilt knows to work out the line by
    // itself.
    if (parser.isSet(QStringLiteral("baseline")))
        options.baseline = baseline;
    options.dump = parser.value(QStringLiteral("dump"));
    options.voice = parser.value(QStringLiteral("voice"));
    return true;
}

bool PrepareCorpus(SpeechCorpus& corpus, const CorpusOptions& options, bool heldOut)
{
    corpus.voiceFilter = options.voice;
    corpus.startShare = options.everyday;
    corpus.missShare = 3 * options.everyday;
    if (!corpus.Load(QStringLiteral(HORVIK_PROGRAM_DIR),
                     QStringLiteral(HORVIK_BENCH_SOURCE_DIR "/speechsentences.txt")))
        return false;
    // The babble has to exist before MakeCorpus, which cuts noise clips out of it. The music is
    // first needed by Decode.
    corpus.MakeBabble();
    corpus.MakeMusic(heldOut);
    corpus.MakeCorpus(heldOut);
    return true;
}

bool DecodeCorpus(SpeechCorpus& corpus, const CorpusOptions& options)
{
    // After a failed decoding nothing is written, so a dump file comes from a complete run.
    if (!corpus.Decode(options.strictness))
        return false;
    if (!options.dump.isEmpty())
        corpus.Dump(options.dump);
    return true;
}

// Prints the recognizer's own decisions and, for PocketSphinx, a second report on the same results
// judged by confidence alone. Decode must have run first, as both read the results kept in the
// tasks.
void ReportAsBuilt(const SpeechCorpus& corpus, const CorpusOptions& options, bool heldOut,
                   Summary* summary)
{
    const Judge asBuilt = [](const Heard& h) { return h.accepted; };
    if (corpus.engine == Engine::Neural) {
        // It has no confidence to compare with: a transcript matches a phrase or it does not.
        corpus.Report(qPrintable(QStringLiteral("%1 set, the neural engine as built (its delay "
                                                "here is where the voice detector ended the "
                                                "utterance in the stream, without the time "
                                                "whisper takes; the real-time delay follows "
                                                "below):")
                                     .arg(heldOut ? "held-out" : "tuning")),
                      asBuilt, true, summary);
        return;
    }
    // A line given by the user wins; otherwise it is the one that draws no more replies from talk
    // than the recognizer gave, so the two reports can be compared on commands answered.
    const double line = options.baseline.value_or(corpus.MatchedBaseline());
    const QString set = heldOut ? QStringLiteral("held-out") : QStringLiteral("tuning");
    const QString baselineTitle =
        options.baseline
            ? QStringLiteral("%1 set, confidence alone >= %2 (for comparison):").arg(set).arg(line)
            : QStringLiteral("%1 set, confidence alone >= %2, where talk gets as few "
                             "replies as through the recognizer (for comparison):")
                  .arg(set)
                  .arg(line, 0, 'f', 2);
    // A result that matched no phrase cannot be a reply, however confident it is.
    const Judge confidence = [line](const Heard& h) {
        return h.match && h.measures.confidence >= line;
    };
    corpus.Report(qPrintable(QStringLiteral("%1 set, the recognizer as built:").arg(set)), asBuilt,
                  true, summary);
    // No summary is passed here, so the caller's figures stay those of the recognizer as built.
    corpus.Report(qPrintable(baselineTitle), confidence, false);
}
