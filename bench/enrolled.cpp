/*
 * Teaches each voice from synthesized readings, then compares recognition before and after on the
 * same streams. Learning fills one record per voice, and the second decoding looks up its voice
 * directories there, so all voices must have finished first. The corpus is decoded only twice: the
 * results keep their measures, and other lines are tried by judging these again. The caller's
 * corpus is changed on the way: its rooms, its voice lookup and its tasks.
 */
#include "enrolled.h"

#include "speechcorpus.h"
#include "trainingscript.h"
#include "userline.h"
#include "utterance.h"
#include "voiceadaptation.h"
#include "voicestore.h"
#include "wavedata.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

// The rooms of the report.
const int kRooms[] = {Clean, White15, Music15};
// The user reads the training at a pace none of the test clips has.
constexpr double kTrainingPace = 0.9;

// The directory is set before learning starts and the rest when it finishes, so ok stays false for
// a voice that never reported.
struct Learnt
{
    QString dir; // the voice store
    bool ok = false;
    QString message;
    double seconds = 0;
    VoiceAdaptation::LineScores scores;
    double line = 0;
};

// A sentence of the corpus enters both the own and the talk figures, so the first are part of the
// second.
struct Tally
{
    Rate commands;
    int ownReplies = 0; // to the voice's own sentences
    double ownSeconds = 0;
    int talkReplies = 0; // to all talk in its streams, other people's recordings too
    double talkSeconds = 0;
};

using Verdict = std::function<bool(const Task&, const Heard&)>;
constexpr int kAllVoices = -1;

// A clip with no voice of its own, marked by a negative number, is charged to the voice whose
// stream carries it.
int SpeakerOf(const SpeechCorpus& corpus, const Task& t)
{
    const Clip& c = corpus.clips[std::size_t(t.clip)];
    return c.voice >= 0 ? c.voice : c.host;
}

// Per voice and room, and for all voices (kAllVoices).
std::map<std::pair<int, int>, Tally> Count(const SpeechCorpus& corpus,
                                           const std::vector<Task>& tasks, const Verdict& reply)
{
    std::map<std::pair<int, int>, Tally> out;
    for (const Task& t : tasks) {
        const Clip& c = corpus.clips[std::size_t(t.clip)];
        for (int who : {SpeakerOf(corpus, t), kAllVoices}) {
            Tally& tally = out[{who, t.condition}];
            if (c.kind == Command) {
                // A command scores once at most: one accepted match with the right action is
                // enough, and a wrong reply beside it does not cancel it.
                bool right = false;
                for (const Heard& h : t.results)
                    right = right || (h.match && reply(t, h) && corpus.RightAction(t, *h.match));
                tally.commands.Add(right);
            } else if (SpeechCorpus::IsTalk(c)) {
                // In talk every accepted match is a reply, so one clip can add several.
                int n = 0;
                for (const Heard& h : t.results)
                    n += h.match && reply(t, h);
                // Start and end count samples at 16 kHz: 48000 samples are 3 seconds.
                const double s = double(t.end - t.start) / 16000;
                tally.talkReplies += n;
                tally.talkSeconds += s;
                if (c.kind == Sentence) {
                    tally.ownReplies += n;
                    tally.ownSeconds += s;
                }
            }
        }
    }
    return out;
}

// 3 replies in 1800 s give 3 * 3600 / 1800, printed as "6.0 (3)"; with no time heard there is no
// rate, and a dash is printed.
QString PerHour(int n, double seconds)
{
    return seconds > 0 ? QStringLiteral("%1 (%2)").arg(n * 3600 / seconds, 0, 'f', 1).arg(n)
                       : QStringLiteral("-");
}

// The column widths are those of the heading in ReportEnrolled; change them together.
void PrintRow(const QString& who, int room, const char* model, const Tally& t)
{
    std::printf("  %-24s %-14s %-16s %-20s %-18s %s\n", qPrintable(who),
                qPrintable(SpeechCorpus::ConditionName(room)), model, qPrintable(t.commands.Text()),
                qPrintable(PerHour(t.ownReplies, t.ownSeconds)),
                qPrintable(PerHour(t.talkReplies, t.talkSeconds)));
}

// The user reads the training sentences; the recordings are written as the training
// dialog writes them.
bool Record(int voice, const QStringList& sentences, const VoiceStore& store, double snrDb,
            QList<VoiceAdaptation::Recording>& out)
{
    if (!QDir().mkpath(store.NewRecordingsDir()))
        return false;
    const QString scratch = QDir(store.Dir()).filePath(QStringLiteral("espeak.wav"));
    for (int i = 0; i < sentences.size(); ++i) {
        const std::vector<qint16> speech =
            SpeechCorpus::Speak(voice, sentences[i], kTrainingPace, scratch);
        const QString path =
            QDir(store.NewRecordingsDir()).filePath(QStringLiteral("%1.wav").arg(i));
        QFile f(path);
        // Empty speech is refused before the file is opened. The value after the noise level is
        // the sentence number plus one, so it differs between sentences and repeats for each voice
        // and run.
        if (speech.empty() || !f.open(QIODevice::WriteOnly) ||
            f.write(EncodeWave({UtteranceAudio{300, 500, snrDb, std::uint32_t(i + 1)}.Make(speech),
                                16000, 1})) <= 0)
            return false;
        out.append({path, sentences[i]});
    }
    return true;
}

} // namespace

int ReportEnrolled(SpeechCorpus& corpus, const CorpusOptions& options, bool heldOut,
                   double trainSnrDb)
{
    const QString programDir = QStringLiteral(HORVIK_PROGRAM_DIR);
    const QStringList grammarFiles = {programDir + QStringLiteral("/start.grm"),
                                      programDir + QStringLiteral("/miss.grm")};
    const QStringList training = TrainingSentences(corpus.grammars);
    std::set<int> voices;
    for (const Clip& c : corpus.clips)
        if (c.voice >= 0)
            voices.insert(c.voice);
    std::printf("\nenrolled (%s set): %lld training sentences read at %.2f of the normal pace "
                "with white noise %.0f dB below; strictness %.2f\n",
                heldOut ? "held-out" : "tuning", qlonglong(training.size()), kTrainingPace,
                trainSnrDb, options.strictness);

    // Learning: two voices at a time, each with its two recognizers choosing the line.
    QTemporaryDir scratch;
    // A map keeps its elements in place as others are added. The handlers below rely on it: they
    // hold a reference to their voice's entry while later voices are inserted.
    std::map<int, Learnt> learnt;
    const std::vector<int> order(voices.begin(), voices.end());
    // 8 threads give 4 voices at a time; 1 thread would give none, so at least one is taken.
    const std::size_t batch = std::size_t(std::max(1, options.threads / 2));
    for (std::size_t from = 0; from < order.size(); from += batch) {
        std::vector<std::unique_ptr<VoiceAdaptation>> running;
        // Declared after the adaptations, so destroyed before them. It is the context of their
        // connections, so its end cuts them and no handler runs later on this batch's locals, even
        // after the early return.
        QEventLoop loop;
        int left = 0;
        for (std::size_t k = from; k < std::min(order.size(), from + batch); ++k) {
            const int v = order[k];
            Learnt& l = learnt[v];
            const VoiceStore store(scratch.filePath(QStringLiteral("voice%1").arg(v)));
            l.dir = store.Dir();
            QList<VoiceAdaptation::Recording> recordings;
            if (!Record(v, training, store, trainSnrDb, recordings)) {
                std::fprintf(stderr, "%s: cannot record the training\n",
                             qPrintable(SpeechCorpus::VoiceName(v)));
                return 1;
            }
            running.push_back(
                std::make_unique<VoiceAdaptation>(store.Dir(), store.TransformPath()));
            VoiceAdaptation* a = running.back().get();
            a->SetGrammars(grammarFiles);
            // Runs when one voice is done. The store is captured by copy because it ends with this
            // pass of the loop, and its line is read only now, after learning.
            QObject::connect(a, &VoiceAdaptation::Finished, &loop,
                             [&l, &left, &loop, a, store](bool ok, const QString& message) {
                                 l.ok = ok;
                                 l.message = message;
                                 l.seconds = a->ElapsedMs() / 1000.0;
                                 l.scores = a->Scores();
                                 l.line = store.LineOffset();
                                 if (--left == 0)
                                     loop.quit();
                             });
            // Counted before Start, so that a Finished sent from within Start is counted down
            // correctly.
            ++left;
            a->Start(recordings);
        }
        // If all had finished already, their quit came before the loop ran and nothing would end
        // it, hence the test.
        if (left > 0)
            loop.exec();
    }
    for (int v : order) {
        const Learnt& l = learnt[v];
        if (!l.ok) {
            std::fprintf(stderr, "%s: learning failed: %s\n",
                         qPrintable(SpeechCorpus::VoiceName(v)), qPrintable(l.message));
            return 1;
        }
        // Scores are measured from the common line, so above 0 means accepted there; exactly 0
        // counts as not.
        int kept = 0, passed = 0;
        for (double s : l.scores.commands)
            kept += s > 0;
        for (double s : l.scores.sentences)
            passed += s > 0;
        std::printf("  %-24s learnt in %.1f s; its own line %+.3f (at the common line %d of %zu "
                    "training commands kept, %d of %zu training sentences taken; the "
                    "sentences' scores rose %+.3f)\n",
                    qPrintable(SpeechCorpus::VoiceName(v)), l.seconds, l.line, kept,
                    l.scores.commands.size(), passed, l.scores.sentences.size(),
                    ScoreRise(l.scores.shippedTalk, l.scores.learntTalk));
    }

    corpus.conditions.clear();
    for (int room : kRooms)
        corpus.conditions.insert(room);
    corpus.voiceDirOf = {};
    corpus.Decode(options.strictness);
    // Copied, because the second Decode puts its own results in corpus.tasks.
    const std::vector<Task> shipped = corpus.tasks;
    // A voice without an entry gets an empty path.
    corpus.voiceDirOf = [&learnt](int v) {
        const auto it = learnt.find(v);
        return it == learnt.end() ? QString() : it->second.dir;
    };
    corpus.Decode(options.strictness);
    const std::vector<Task>& trained = corpus.tasks;
    // The lookup refers to the local learnt and must not stay behind in the caller's corpus.
    corpus.voiceDirOf = {};

    const Verdict asRun = [](const Task&, const Heard& h) { return h.accepted; };
    // Judges the stored measures again at the line of the clip's speaker, without decoding. lineOf
    // is copied into the verdict, which may outlive the argument.
    const auto atLine = [&](const std::function<double(int)>& lineOf) {
        return Verdict([&corpus, &options, lineOf](const Task& t, const Heard& h) {
            return h.match && Verifier(options.strictness, lineOf(SpeakerOf(corpus, t)))
                                  .Accept(h.measures, h.match->words);
        });
    };
    const auto before = Count(corpus, shipped, asRun);
    const auto common = Count(corpus, trained, atLine([](int) { return 0.0; }));
    const auto own = Count(corpus, trained, asRun); // the recognizer loaded the user's line
    std::printf("\n  %-24s %-14s %-16s %-20s %-18s %s\n", "voice", "room", "model",
                "commands answered", "own sentences /h", "all talk /h (replies)");
    for (int v : order)
        for (int room : kRooms) {
            const QString name = SpeechCorpus::VoiceName(v);
            PrintRow(name, room, "shipped", before.at({v, room}));
            PrintRow(name, room, "trained", common.at({v, room}));
            PrintRow(name, room, "trained+line", own.at({v, room}));
        }
    std::printf("\n");
    for (int room : kRooms) {
        PrintRow(QStringLiteral("all voices"), room, "shipped", before.at({kAllVoices, room}));
        PrintRow(QStringLiteral("all voices"), room, "trained", common.at({kAllVoices, room}));
        PrintRow(QStringLiteral("all voices"), room, "trained+line", own.at({kAllVoices, room}));
    }
    if (heldOut)
        return 0;

    // Other rules for the line, judged on the same results.
    std::printf("\n  other rules for the line (all voices):\n");
    // 3 * 2 * 3 = 18 rules over 3 rooms print 54 rows, all from the trained results already held.
    for (double riseShare : {0.0, 0.5, 1.0})
        for (double keep : {0.9, 1.0})
            for (double stricter : {0.5, 1.0, 3.0}) {
                UserLineRule rule;
                rule.keepShare = keep;
                rule.maxStricter = stricter;
                rule.riseShare = riseShare;
                std::map<int, double> lines;
                for (const auto& [v, l] : learnt)
                    lines[v] = ChooseUserLine(l.scores.commands, l.scores.sentences, rule,
                                              ScoreRise(l.scores.shippedTalk, l.scores.learntTalk));
                // A speaker without a chosen line is judged at 0, the common line. The verdict
                // refers to lines, which must be complete before the count starts.
                const auto tally = Count(corpus, trained, atLine([&lines](int v) {
                                             const auto it = lines.find(v);
                                             return it == lines.end() ? 0.0 : it->second;
                                         }));
                const QString name = QStringLiteral("rise %1 keep %2 at most %3")
                                         .arg(riseShare)
                                         .arg(keep)
                                         .arg(stricter);
                for (int room : kRooms)
                    PrintRow(name, room, "trained+rule", tally.at({kAllVoices, room}));
            }
    return 0;
}
