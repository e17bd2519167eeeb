/*
 * Learns a user's voice by running the Sphinx training tools one after another, then chooses the
 * line their commands must score above. Start checks the tools and fills a temporary work folder;
 * Run launches a step's program, and its exit leads to StepDone, which checks the result and runs
 * the next step. The last step has no program: ChooseLine replays the recordings through
 * recognizers, and Install writes the outcome. End closes a run, removes the work folder and
 * raises the run counter, by which late callbacks know they are stale. The event loop drives it
 * all, one run at a time.
 */
#include "voiceadaptation.h"

#include "atomicfile.h"
#include "audioinput.h"
#include "grammar.h"
#include "mixtureweights.h"
#include "pocketsphinxdecoder.h"
#include "pocketsphinxrecognizer.h"
#include "userline.h"
#include "verifier.h"
#include "voicestore.h"
#include "wavedata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace {

// sphinxtrain keeps its programs out of the path.
constexpr const char* kTrainerDir = "/usr/lib/sphinxtrain";

// The trainer's own folder is tried before the path. The result is empty when the program is in
// neither, which is what MissingTools tests for.
QString Tool(const QString& name)
{
    const QString inTrainer = QDir(QString::fromLatin1(kTrainerDir)).filePath(name);
    if (QFileInfo(inTrainer).isExecutable())
        return inTrainer;
    return QStandardPaths::findExecutable(name);
}

// Path of a file in the model's en-us folder. The pronunciation dictionary lies one level higher,
// so Run takes it from modelDir directly.
QString Hmm(const QString& modelDir, const QString& file)
{
    return QDir(modelDir).filePath(QStringLiteral("en-us/") + file);
}

// The model's feature settings ("-feat 1s_c_d_dd" ...), as the trainer must use them too.
QStringList FeatureArguments(const QString& modelDir)
{
    // If the settings cannot be opened, only -ts2cbfn is returned, with the kind ptm. Lines that
    // are not exactly a name and a value are passed over.
    QFile f(Hmm(modelDir, QStringLiteral("feat.params")));
    QStringList args;
    QString model = QStringLiteral("ptm");
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QStringList kv = line.simplified().split(QLatin1Char(' '));
            if (kv.size() != 2)
                continue;
            // The kind is not passed on as an argument; it only forms the codebook name, so ptm
            // becomes ".ptm.".
            if (kv[0] == QLatin1String("-model"))
                model = kv[1];
            else if (QStringList{QStringLiteral("-feat"), QStringLiteral("-svspec"),
                                 QStringLiteral("-cmn"), QStringLiteral("-agc"),
                                 QStringLiteral("-varnorm"), QStringLiteral("-lda")}
                         .contains(kv[0]))
                args << kv[0] << kv[1];
        }
    // Which codebooks the senones share: the trainer names them by the model's kind.
    args << QStringLiteral("-ts2cbfn")
         << (model == QLatin1String("cont") ? QStringLiteral(".cont.")
                                            : QStringLiteral(".%1.").arg(model));
    return args;
}

// The words of a recording's text as the tools and the grammars take them.
QString Words(const QString& text)
{
    // Other characters are removed, not replaced by spaces: "Stop, at 7!" becomes "stop at" and
    // "e-mail" becomes "email". A text without Latin letters or apostrophes comes out empty, which
    // WriteLists refuses.
    return text.toLower().remove(QRegularExpression(QStringLiteral("[^a-z' ]"))).simplified();
}

// The last line a tool printed that says what went wrong.
QString LastError(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->contains(QLatin1String("ERROR")) || it->contains(QLatin1String("FATAL")))
            return it->trimmed();
    return {};
}

} // namespace

// stateDir keeps the prepared model files between runs and holds the work folder, while the
// results go to transformPath and the folder it lies in.
VoiceAdaptation::VoiceAdaptation(const QString& stateDir, const QString& transformPath,
                                 const QString& modelDir, QObject* parent)
    : QObject(parent), stateDir(stateDir), transformPath(transformPath),
      modelDir(modelDir.isEmpty() ? PocketSphinxDecoder::DefaultModelDir() : modelDir)
{
}

// The signals are disconnected before the kill, as the finished handler would otherwise run on an
// object being destroyed. The wait, three seconds at most, lets the tool stop before the work
// folder is removed along with the members.
VoiceAdaptation::~VoiceAdaptation()
{
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(3000);
    }
}

// The names must match the programs Run starts, so that a missing one is reported before any work
// is done.
QStringList VoiceAdaptation::MissingTools()
{
    QStringList missing;
    for (const char* name : {"sphinx_fe", "pocketsphinx_mdef_convert", "bw", "mllr_solve"})
        if (Tool(QString::fromLatin1(name)).isEmpty())
            missing << QString::fromLatin1(name);
    return missing;
}

// A call during a run is ignored and emits nothing. The early failures go through End, so Finished
// can be emitted before Start returns; connect to it beforehand.
void VoiceAdaptation::Start(const QList<Recording>& list)
{
    if (running)
        return;
    running = true;
    decoded = 0;
    clock.start();
    recordings = list;
    const QStringList missing = MissingTools();
    if (!missing.isEmpty()) {
        End(false, tr("The programs that learn a voice are not installed (%1). Install the "
                      "packages sphinxtrain, sphinxbase-utils and pocketsphinx.")
                       .arg(missing.join(QStringLiteral(", "))));
        return;
    }
    if (recordings.isEmpty()) {
        End(false, tr("There are no recordings to learn from."));
        return;
    }
    QString error;
    if (!QDir().mkpath(stateDir)) {
        End(false, tr("Horvik cannot create %1.").arg(QDir::toNativeSeparators(stateDir)));
        return;
    }
    // The folder vanishes with its contents when End resets the pointer, so whatever must outlive
    // the run is written elsewhere.
    work = std::make_unique<QTemporaryDir>(QDir(stateDir).filePath(QStringLiteral("work-XXXXXX")));
    if (!work->isValid()) {
        End(false, tr("Horvik cannot write in %1. Check that the folder is writable and the "
                      "disk is not full.")
                       .arg(QDir::toNativeSeparators(stateDir)));
        return;
    }
    if (!WriteLists(&error)) {
        End(false, error);
        return;
    }
    Run(Step::Definition);
}

// Disconnecting before the kill matters here too: the finished handler would report the killed
// program as a failure and End would run twice. In the line step there is no process, and End
// alone stops the run by making the recognizers' callbacks stale.
void VoiceAdaptation::Cancel()
{
    if (!running)
        return;
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(3000);
        process->deleteLater();
        process = nullptr;
    }
    End(false, tr("The training was cancelled."));
}

// Copies the recordings as u0000.wav, u0001.wav and so on, and writes fileids and transcription
// with one line for each, in the same order. StepDone builds the same names again to look for the
// feature files, so the numbering must agree in both places.
bool VoiceAdaptation::WriteLists(QString* error)
{
    // Each recording under a plain name of its own, so no path reaches the tools' lists.
    QByteArray ids, transcription;
    for (int i = 0; i < recordings.size(); ++i) {
        const QString id = QStringLiteral("u%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString words = Words(recordings[i].text);
        // The tools take 16 kHz mono WAV and nothing else; a file that is not is refused
        // here, where the user can be told which.
        const std::optional<WaveData> wave = ReadWaveFile(recordings[i].file);
        if (words.isEmpty() || !wave || wave->sampleRate != 16000 || wave->channels != 1 ||
            wave->frames() == 0 ||
            !QFile::copy(recordings[i].file, work->filePath(id + QStringLiteral(".wav")))) {
            *error = tr("The recording of \"%1\" cannot be read.").arg(recordings[i].text);
            return false;
        }
        ids += id.toUtf8() + '\n';
        transcription += "<s> " + words.toUtf8() + " </s> (" + id.toUtf8() + ")\n";
    }
    QFile a(work->filePath(QStringLiteral("fileids"))),
        b(work->filePath(QStringLiteral("transcription")));
    // Both files are locals, so they are flushed and closed on return, before Run starts a tool
    // that reads them.
    if (!a.open(QIODevice::WriteOnly) || a.write(ids) != ids.size() ||
        !b.open(QIODevice::WriteOnly) || b.write(transcription) != transcription.size()) {
        *error = tr("Horvik cannot write in %1. Check that the folder is writable and the disk "
                    "is not full.")
                     .arg(QDir::toNativeSeparators(stateDir));
        return false;
    }
    return true;
}

// Starts a step's program without waiting for it; the handlers at the end carry on when it stops.
// Definition returns early when its file already exists, and Line has no program, so neither of
// these reaches the process code.
void VoiceAdaptation::Run(Step step)
{
    const QString w = work->path();
    // The definition and the weights come from the model alone, not from the recordings, so they
    // stay in stateDir and later runs reuse them.
    const QString definition = QDir(stateDir).filePath(QStringLiteral("mdef.txt"));
    const QString weights = QDir(stateDir).filePath(QStringLiteral("mixture_weights"));
    QString program;
    QStringList args;
    switch (step) {
    case Step::Definition:
        // Made once: the trainer reads only the text form of the model's definition, and
        // plain mixture weights.
        if (QString error; !QFileInfo::exists(weights) &&
                           !RebuildMixtureWeights(Hmm(modelDir, QStringLiteral("sendump")), weights,
                                                  &error)) {
            End(false, tr("The speech model cannot be prepared for training: %1.").arg(error));
            return;
        }
        if (QFileInfo::exists(definition)) {
            StepDone(step);
            return;
        }
        program = Tool(QStringLiteral("pocketsphinx_mdef_convert"));
        // Written under a .part name that StepDone renames after a clean exit. A killed or failed
        // conversion thus leaves no mdef.txt that a later run would take for a finished one.
        args << QStringLiteral("-text") << Hmm(modelDir, QStringLiteral("mdef"))
             << definition + QStringLiteral(".part");
        break;
    case Step::Features:
        program = Tool(QStringLiteral("sphinx_fe"));
        // The model's own feat.params is handed over, so the features are computed the way the
        // model expects. Input and output folder are the same, which puts each .mfc beside its
        // .wav.
        args << QStringLiteral("-argfile") << Hmm(modelDir, QStringLiteral("feat.params"))
             << QStringLiteral("-samprate") << QStringLiteral("16000") << QStringLiteral("-c")
             << QDir(w).filePath(QStringLiteral("fileids")) << QStringLiteral("-di") << w
             << QStringLiteral("-do") << w << QStringLiteral("-ei") << QStringLiteral("wav")
             << QStringLiteral("-eo") << QStringLiteral("mfc") << QStringLiteral("-mswav")
             << QStringLiteral("yes");
        break;
    case Step::Statistics:
        program = Tool(QStringLiteral("bw"));
        // The statistics land in the work folder through -accumdir, where mllr_solve picks them
        // up. The feature arguments have to agree with those sphinx_fe used, which is why both are
        // read from feat.params.
        args << QStringLiteral("-moddeffn") << definition << QStringLiteral("-meanfn")
             << Hmm(modelDir, QStringLiteral("means")) << QStringLiteral("-varfn")
             << Hmm(modelDir, QStringLiteral("variances")) << QStringLiteral("-tmatfn")
             << Hmm(modelDir, QStringLiteral("transition_matrices")) << QStringLiteral("-mixwfn")
             << weights << QStringLiteral("-dictfn")
             << QDir(modelDir).filePath(QStringLiteral("cmudict-en-us.dict"))
             << QStringLiteral("-fdictfn") << Hmm(modelDir, QStringLiteral("noisedict"))
             << QStringLiteral("-ctlfn") << QDir(w).filePath(QStringLiteral("fileids"))
             << QStringLiteral("-lsnfn") << QDir(w).filePath(QStringLiteral("transcription"))
             << QStringLiteral("-cepdir") << w << QStringLiteral("-cepext") << QStringLiteral("mfc")
             << QStringLiteral("-accumdir") << w << FeatureArguments(modelDir);
        break;
    case Step::Transform:
        program = Tool(QStringLiteral("mllr_solve"));
        // Needs the same means and variances as bw was given, since the transform is solved
        // relative to them. TransformLoads, the recognizers and Install all look for the result
        // under this name in the work folder.
        args << QStringLiteral("-meanfn") << Hmm(modelDir, QStringLiteral("means"))
             << QStringLiteral("-varfn") << Hmm(modelDir, QStringLiteral("variances"))
             << QStringLiteral("-outmllrfn") << QDir(w).filePath(QStringLiteral("mllr_matrix"))
             << QStringLiteral("-accumdir") << w;
        break;
    case Step::Line:
        ChooseLine();
        return;
    }
    process = new QProcess(this);
    // Errors and ordinary output arrive as one stream, in which LastError later looks for the
    // reason of a failure.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setWorkingDirectory(w);
    output.clear();
    connect(process, &QProcess::readyRead, this, [this, step] {
        const QByteArray more = process->readAll();
        output.append(more);
        if (step == Step::Statistics) {
            // bw reports each utterance it has been through.
            decoded += int(more.count("utt>"));
            // With 8 recordings, 4 reported ones give 20 + 35 = 55. The minimum keeps surplus
            // matches in the output from pushing the value past 90.
            emit Progress(20 + 70 * std::min(decoded, int(recordings.size())) /
                                   std::max<int>(1, int(recordings.size())));
        }
    });
    connect(process, &QProcess::finished, this,
            [this, step, program](int code, QProcess::ExitStatus status) {
                // Whatever came after the last readyRead is fetched before the process goes, as
                // the line that explains a failure is often the last.
                output.append(process->readAll());
                const QString why = LastError(output);
                // deleteLater, because this runs inside the process's own signal. The pointer is
                // cleared before StepDone, which may start the next program and store it in the
                // same member.
                process->deleteLater();
                process = nullptr;
                if (status != QProcess::NormalExit || code != 0) {
                    End(false, tr("Learning your voice failed in %1%2.")
                                   .arg(QFileInfo(program).fileName(),
                                        why.isEmpty() ? QString() : QStringLiteral(": ") + why));
                    return;
                }
                StepDone(step);
            });
    // A program that fails to start never emits finished, so the run has to be ended here. A crash
    // is followed by finished and is handled there.
    connect(process, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || !process)
            return;
        process->deleteLater();
        process = nullptr;
        End(false, tr("%1 could not be started.").arg(program));
    });
    process->start(program, args);
}

// Reached only when a step has succeeded. Where a tool can exit with 0 and still leave nothing
// usable, its files are checked here before the next step relies on them.
void VoiceAdaptation::StepDone(Step step)
{
    switch (step) {
    case Step::Definition: {
        const QString definition = QDir(stateDir).filePath(QStringLiteral("mdef.txt"));
        // When Run skipped the conversion the definition is already in place and there is no .part
        // file to rename.
        if (!QFileInfo::exists(definition) &&
            !QFile::rename(definition + QStringLiteral(".part"), definition)) {
            End(false, tr("The speech model cannot be prepared for training."));
            return;
        }
        emit Progress(10);
        Run(Step::Features);
        return;
    }
    case Step::Features:
        // bw waits for a missing feature file instead of failing: never let it.
        for (int i = 0; i < recordings.size(); ++i)
            if (!QFileInfo::exists(
                    work->filePath(QStringLiteral("u%1.mfc").arg(i, 4, 10, QLatin1Char('0'))))) {
                End(false,
                    tr("The recording of \"%1\" could not be analysed.").arg(recordings[i].text));
                return;
            }
        emit Progress(20);
        Run(Step::Statistics);
        return;
    case Step::Statistics:
        emit Progress(80);
        Run(Step::Transform);
        return;
    case Step::Transform:
        // Tested before the line is chosen, because the learnt recognizers are pointed at this
        // very transform.
        if (!TransformLoads()) {
            End(false, tr("Learning your voice gave no usable result. Record the sentences "
                          "again in a quieter place."));
            return;
        }
        emit Progress(85);
        Run(Step::Line);
        return;
    case Step::Line:
        Install();
        return;
    }
}

// Hears one grammar's share of the recordings through the new transform.
struct VoiceAdaptation::Ear
{
    Grammar grammar;
    // The learnt and the shipped ear of one grammar share the same index.
    int index = 0;        // of the grammar
    bool shipped = false; // hears with the model as shipped
    // True when all phrases have the same topic; the topic then cannot tell a right command from a
    // wrong one, and the words must match too.
    bool oneTopic = false;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::vector<int> fed; // the recordings, in the order fed
    // Moves on once a recording is fully decoded; when it equals fed.size() this ear has finished.
    std::size_t at = 0;   // the one being decoded
};

// Sets up two recognizers for each grammar, one with the new transform and one as shipped, and
// queues the recordings in them. UtteranceDecoded then stores the best scores, while WhenDecoded
// moves to the next recording and ends the step after the last. The scores are only collected
// here; Install turns them into the line. If no grammar loads, the step ends at once and the
// offset stays 0.
void VoiceAdaptation::ChooseLine()
{
    constexpr double kNever = -std::numeric_limits<double>::infinity();
    ears.clear();
    scores = {};
    lineOffset = 0;
    int grammarCount = 0;
    for (const QString& file : grammarFiles_)
        for (bool shipped : {false, true}) {
            std::optional<Grammar> g = Grammar::Load(file);
            if (!g)
                break;
            auto ear = std::make_unique<Ear>(
                Ear{std::move(*g), grammarCount, shipped, false, nullptr, {}, 0});
            // Counts up only after the shipped ear, so two grammars number their four ears 0, 0,
            // 1, 1.
            grammarCount += shipped;
            QSet<QString> topics;
            for (const Grammar::Match& m : ear->grammar.Phrases())
                topics.insert(m.topic);
            ear->oneTopic = topics.size() == 1;
            // The ears are fed from the recordings instead of a microphone, and their voice
            // folders lie inside the work folder, apart from the one Install writes to.
            PocketSphinxRecognizer::Options o;
            o.modelDir = modelDir;
            o.seed = 1;
            o.useMicrophone = false;
            o.settingsPath = work->filePath(QStringLiteral("recognition.ini"));
            // The work folder holds the new transform, and no line yet.
            o.voiceDir = shipped ? work->filePath(QStringLiteral("shipped")) : work->path();
            ear->recognizer = std::make_unique<PocketSphinxRecognizer>(o);
            ear->recognizer->LoadGrammarFile(file);
            ears.push_back(std::move(ear));
        }
    if (ears.empty()) {
        StepDone(Step::Line);
        return;
    }
    // Each command recording is heard by its own grammar, each ordinary sentence by all.
    std::vector<std::optional<Grammar::Match>> commandOf(std::size_t(recordings.size()));
    // slot is a recording's place within its own list, commands or sentences; grammarOf stays -1
    // for an ordinary sentence.
    std::vector<int> slot(std::size_t(recordings.size()));
    std::vector<int> grammarOf(std::size_t(recordings.size()), -1);
    for (int i = 0; i < recordings.size(); ++i) {
        const QString words = Words(recordings[i].text);
        // The first grammar that understands the text claims the recording, so a phrase found in
        // two grammars belongs to the earlier one.
        for (std::size_t g = 0; g < ears.size() && grammarOf[i] < 0; ++g)
            if (std::optional<Grammar::Match> m = ears[g]->grammar.Interpret(words)) {
                grammarOf[i] = ears[g]->index;
                commandOf[i] = m;
            }
        std::vector<double>& list = grammarOf[i] >= 0 ? scores.commands : scores.sentences;
        slot[i] = int(list.size());
        // An entry that keeps this value was never heard as it should be; ChooseUserLine and
        // ScoreRise leave it out.
        list.push_back(kNever);
    }
    // One row for each sentence, one column for each grammar: with 2 grammars, sentence 3 heard by
    // grammar 1 is entry 3 * 2 + 1 = 7. Both lists share this layout, so ScoreRise compares the
    // same sentence in the same grammar.
    scores.shippedTalk.assign(scores.sentences.size() * std::size_t(grammarCount), kNever);
    scores.learntTalk = scores.shippedTalk;
    // With the default strictness and no offset, scores are measured from the common line, which
    // is also where the chosen offset is counted from.
    const Verifier common;
    const int thisRun = run;
    for (std::size_t g = 0; g < ears.size(); ++g) {
        Ear* ear = ears[g].get();
        connect(ear->recognizer.get(), &PocketSphinxRecognizer::UtteranceDecoded, this,
                [this, ear, thisRun, commandOf, slot, grammarOf, common, grammarCount](
                    const QString& hypothesis, const UtteranceMeasures& m, bool, qint64) {
                    // The run is compared first because End destroys the ears: in a stale callback
                    // the ear pointer must not be followed. The last test drops utterances that
                    // arrive after the final recording.
                    if (thisRun != run || !running || ear->at >= ear->fed.size())
                        return;
                    const int i = ear->fed[ear->at];
                    const std::optional<Grammar::Match> match = ear->grammar.Interpret(hypothesis);
                    if (!match)
                        return;
                    const double score = common.Score(m, match->words);
                    if (grammarOf[i] < 0) {
                        std::vector<double>& talk =
                            ear->shipped ? scores.shippedTalk : scores.learntTalk;
                        double& best = talk[std::size_t(slot[i] * grammarCount + ear->index)];
                        best = std::max(best, score);
                    }
                    // Shipped ears serve only to measure the rise. For the line itself, fragments
                    // do not count, since at the default strictness Accept refuses them whatever
                    // their score.
                    if (ear->shipped || !Verifier::IsWholeUtterance(m))
                        return;
                    if (grammarOf[i] < 0) {
                        // A sentence goes through several grammars and may be split into several
                        // utterances; the highest score is the one the line has to refuse.
                        double& best = scores.sentences[std::size_t(slot[i])];
                        best = std::max(best, score);
                    } else if (match->topic == commandOf[i]->topic &&
                               (!ear->oneTopic || match->words == commandOf[i]->words)) {
                        // In a grammar with several topics, other words of the same topic still
                        // count as the command heard right.
                        double& best = scores.commands[std::size_t(slot[i])];
                        best = std::max(best, score);
                    }
                });
        for (int i = 0; i < recordings.size(); ++i) {
            // Shipped ears skip the commands, as the rise is measured on sentences alone.
            if (grammarOf[i] >= 0 && (grammarOf[i] != ear->index || ear->shipped))
                continue;
            const std::optional<WaveData> wave = ReadWaveFile(recordings[i].file);
            // It is left out of fed too, so the total that ends the step counts only what was
            // really queued.
            if (!wave)
                continue;
            // After a pause and followed by one, as a command is heard.
            std::vector<qint16> audio(std::size_t(AudioInput::kSampleRate * 6 / 10), 0);
            // The 0.6 s of silence in front exceeds the 300 ms of quiet that IsWholeUtterance asks
            // for; a full second follows the speech.
            audio.insert(audio.end(), wave->samples.begin(), wave->samples.end());
            audio.resize(audio.size() + std::size_t(AudioInput::kSampleRate), 0);
            // Listed before it is fed, so that an utterance reported during Feed already finds its
            // recording.
            ear->fed.push_back(i);
            ear->recognizer->Feed(audio);
            ear->recognizer->WhenDecoded([this, ear, thisRun] {
                if (thisRun != run || !running)
                    return;
                // Until this moves on, utterances are credited to fed[at], so recordings must be
                // decoded in the order they were fed.
                ++ear->at;
                std::size_t done = 0, all = 0;
                for (const std::unique_ptr<Ear>& e : ears) {
                    done += e->at;
                    all += e->fed.size();
                }
                // 10 of 40 recordings give 85 + 3 = 88, and the last one gives 99, which leaves
                // 100 to Install.
                emit Progress(85 + int(14 * done / std::max<std::size_t>(all, 1)));
                // This leads through Install to End, which clears the ears, so nothing after it
                // may use ear.
                if (done == all)
                    StepDone(Step::Line);
            });
        }
    }
}

// An empty or absent file fails without the decoder being asked to read it.
bool VoiceAdaptation::TransformLoads()
{
    const QString made = work->filePath(QStringLiteral("mllr_matrix"));
    QFile f(made);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Too few sounds give a transform of non-numbers; the decoder must be able to read it.
    err_set_logfp(nullptr);
    ps_mllr_t* mllr = bytes.isEmpty() ? nullptr : ps_mllr_read(made.toLocal8Bit().constData());
    // Number parsing in C accepts nan and inf, so a transform can load and still be useless. Lower
    // case catches spellings such as NaN and -Inf.
    const bool numeric = !bytes.toLower().contains("nan") && !bytes.toLower().contains("inf");
    if (mllr)
        ps_mllr_free(mllr);
    return mllr && numeric;
}

void VoiceAdaptation::Install()
{
    QFile f(work->filePath(QStringLiteral("mllr_matrix")));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Without ears there are no scores to choose from, and the offset stays at the 0 ChooseLine
    // set.
    if (!ears.empty())
        lineOffset = ChooseUserLine(scores.commands, scores.sentences, {},
                                    ScoreRise(scores.shippedTalk, scores.learntTalk));
    // The line first: until the transform it names replaces the one before, it is not used.
    const VoiceStore store(QFileInfo(transformPath).path());
    // LinesWith receives the transform's bytes, which tie the line to this transform. If the first
    // write fails, the second is not tried and the earlier transform stays in place.
    if (!WriteFileAtomically(store.LinePath(), store.LinesWith(lineOffset, bytes)) ||
        !WriteFileAtomically(transformPath, bytes)) {
        End(false, tr("Horvik cannot write %1. Check that the folder is writable and the disk "
                      "is not full.")
                       .arg(QDir::toNativeSeparators(transformPath)));
        return;
    }
    emit Progress(100);
    End(true, {});
}

// Ends a run on success, failure or cancelling. Finished is emitted last, when running is false
// and the members are cleared, so a slot connected to it may call Start again.
void VoiceAdaptation::End(bool ok, const QString& message)
{
    running = false;
    ++run;
    // End may be called from a recognizer's own callback: they go once it has returned.
    for (std::unique_ptr<Ear>& e : ears) {
        // Ownership passes from the Ear to the event loop; the parent makes sure the recognizer is
        // still deleted if this object goes first.
        PocketSphinxRecognizer* r = e->recognizer.release();
        r->setParent(this);
        r->deleteLater();
    }
    ears.clear();
    elapsedMs = clock.isValid() ? clock.elapsed() : 0;
    // Deletes the copied recordings and the tools' files, so Install has to write the transform
    // out before End is called.
    work.reset();
    emit Finished(ok, message);
}
