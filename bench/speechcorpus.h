#pragma once

#include "grammar.h"
#include "verifier.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCommandLineParser;

// The recognizer's corpus, shared by bench_speech (which measures) and speechtune (which
// fits the verifier): flite and espeak-ng voices at three rates, natural piper voices (when
// tools/preparepipervoices.py has fetched them), recordings of real people (Debian's sound
// packages, when installed) and noise, heard in continuous streams in a quiet room, in
// white noise, babble and music. Voices, recordings and music are split into a tuning set
// and a held-out set. Either listening engine, or both, hears the same streams.

enum Condition
{
    Clean,
    White15,
    White10,
    Babble15,
    Music15,
    ConditionCount
};

enum Kind
{
    Command,
    Sentence,
    Recording,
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
    int host = -1;         // recordings and noise: the voice whose streams carry them

    // The grammar heard this clip's own phrase: a command, its topic and its words.
    bool HeardRight(const Grammar::Match& match) const
    {
        return kind == Command && match.topic == topic && match.words == text;
    }
};

// The listening engines the corpus can be heard by.
enum class Engine
{
    PocketSphinx,
    Neural
};

struct Heard
{
    std::optional<Grammar::Match> match;
    QString transcript; // the neural engine: what it wrote down
    UtteranceMeasures measures;
    bool accepted = false; // the recognizer's own verdict: a reply
    qint64 endSample = 0;  // where in the stream the result came
};

// One clip in one stream: a room, a grammar, and where its audio lies in the stream.
struct Task
{
    int clip;
    int condition;
    int grammar;
    std::vector<Heard> results;
    qint64 start = 0, end = 0; // samples of the stream
};

// Whether a result counts as a reply: the recognizer's verdict, or a line of comparison.
using Judge = std::function<bool(const Heard&)>;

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
        return total ? QStringLiteral("%1 % (%2/%3)").arg(Percent(), 5, 'f', 1).arg(hits).arg(total)
                     : QStringLiteral("-");
    }
};

// What one report found in each room, for the table of both engines side by side.
struct RoomSummary
{
    Rate answered;
    int wrong = 0;
    int talkReplies = 0;
    double talkSeconds = 0;
    int noiseReplies = 0;
    double delayMedianMs = 0, delay90Ms = 0;
    bool hasDelay = false;
};
using Summary = std::map<int, RoomSummary>; // by condition

class SpeechCorpus
{
public:
    SpeechCorpus(int sentenceLimit, int threads) : sentenceLimit(sentenceLimit), threads(threads) {}

    bool Load(const QString& programDir, const QString& sentencesFile);

    void MakeCorpus(bool heldOut);

    void MakeBabble();

    void MakeMusic(bool heldOut);

    // The room's noise for one stream, at the condition's level below the speech.
    std::vector<qint16> RoomNoise(int condition, std::size_t length, std::uint32_t seed) const;

    // A sentence that holds a whole phrase ("yes please" holds "yes") is a command
    // said with more words, not a false accept: it is left out for that grammar.
    bool ContainsPhrase(int g, const QString& sentence) const;

    // Every clip in each room and grammar that applies to it, grouped into streams: one
    // voice (with the recordings and noise it carries), one room, one grammar.
    void MakeTasks();

    // Lays the stream's clips out in a fixed shuffled order with pauses between, over the
    // room's noise; notes where each clip lies.
    std::vector<qint16> StreamAudio(std::vector<int>& members, std::uint32_t seed);

    // Each stream is heard by a recognizer of its own (of `engine`), built and fed as the
    // program feeds it, and each result is the clip's in whose stretch (or the pause after
    // it) it came. False, with the reason printed, when the engine cannot listen (the
    // neural engine without its model).
    bool Decode(double strictness);

    // One line per decoded result, and one with no result for a task that produced none,
    // so that rates can be recomputed from the file.
    void Dump(const QString& path) const;

    // The program acts on the topic; a grammar of one topic ("miss") is answered by its
    // words.
    bool RightAction(const Task& t, const Grammar::Match& m) const;

    static bool IsTalk(const Clip& c) { return c.kind == Sentence || c.kind == Recording; }

    // The lowest line at which confidence alone gives no more replies to ordinary talk than
    // the recognizer did.
    double MatchedBaseline() const;

    void Report(const char* title, const Judge& judge, bool full, Summary* summary = nullptr) const;

    static QString VoiceName(int voice);
    static QString ConditionName(int condition);
    // `text` in a voice of the corpus at `pace` times its normal rate, without the silence
    // at either end; `scratch` is a file the espeak-ng voices may write.
    static std::vector<qint16> Speak(int voice, const QString& text, double pace,
                                     const QString& scratch);

    std::vector<Grammar> grammars;
    QStringList sentences;
    QSet<QString> nearMisses;
    std::vector<Clip> clips;
    std::vector<Task> tasks;
    std::vector<qint16> babble;
    std::vector<qint16> music;
    int sentenceLimit;
    int threads;
    int startShare = 3;  // the start grammar hears every k-th everyday sentence
    int missShare = 6;   // and the miss grammar every k-th
    QString voiceFilter; // only voices whose name holds it, for quick looks at one voice
    QSet<int> conditions = {Clean, White15, White10, Babble15, Music15}; // the rooms decoded
    // The voice folder each voice's streams are heard with; none: the model as shipped.
    std::function<QString(int voice)> voiceDirOf;
    Engine engine = Engine::PocketSphinx;
    QString neuralModel; // the neural engine's model folder; empty: the one the program finds

private:
    QString decodeFailure;
};

// The options both programs take, with what they mean.
struct CorpusOptions
{
    int sentences = 0; // at most this many sentences of the file; 0: all
    int threads = 1;
    QString dump;  // a file for one line per decoded result
    QString voice; // only voices whose name holds it
    double strictness = Verifier::kDefaultStrictness;
    std::optional<double> baseline; // the line of confidence alone, for comparison
    int everyday = 3; // the start grammar hears every K-th everyday sentence, miss every 3K-th
};

void AddCorpusOptions(QCommandLineParser& parser);
// The options as given; false, with the reason in `error`, for a value that is no number.
bool ReadCorpusOptions(const QCommandLineParser& parser, CorpusOptions& options, QString& error);

// Reads the grammars and sentences and renders one set's clips, babble and music.
bool PrepareCorpus(SpeechCorpus& corpus, const CorpusOptions& options, bool heldOut);

// Decodes the set's streams, writes the dump when one is asked for; false when the
// corpus's engine cannot listen.
bool DecodeCorpus(SpeechCorpus& corpus, const CorpusOptions& options);

// The report of the recognizer as built, then the same corpus judged by confidence alone.
// The neural engine has no confidence, so its report is the first part alone. `summary`
// receives each room's figures of the report as built.
void ReportAsBuilt(const SpeechCorpus& corpus, const CorpusOptions& options, bool heldOut,
                   Summary* summary = nullptr);
