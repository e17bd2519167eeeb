#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class PocketSphinxRecognizer;
class QProcess;
class QTemporaryDir;

// Learns one speaker from recordings of sentences: features with sphinx_fe, statistics
// with bw, a speaker transform (MLLR) with mllr_solve, all Debian's tools, run one after
// the other as background processes so the caller's thread never waits. The transform is
// checked to load and then put in place whole; a failed or cancelled run leaves the one
// before untouched. What the tools need of the model beyond what it ships (a text model
// definition, plain mixture weights) is made once, into the state folder.
class VoiceAdaptation : public QObject
{
    Q_OBJECT
public:
    struct Recording
    {
        QString file; // a 16 kHz mono WAV file
        QString text; // what was said in it, words of the pronunciation dictionary
    };

    // stateDir: where the model's rebuilt files are kept; transformPath: the transform.
    VoiceAdaptation(const QString& stateDir, const QString& transformPath,
                    const QString& modelDir = {}, QObject* parent = nullptr);
    ~VoiceAdaptation() override;

    // The grammars the user's line is chosen for (userline.h): once the transform is made,
    // the recordings are heard with it through these grammars as the program hears the
    // user, and the line is stored with the transform. None: the common line.
    void SetGrammars(const QStringList& grammarFiles) { grammarFiles_ = grammarFiles; }

    // What the last run's recordings scored through the new transform, as
    // ChooseUserLine takes them, and the line it chose.
    struct LineScores
    {
        std::vector<double> commands, sentences;
        // Each sentence in each grammar as any phrase, with the model as shipped and with
        // the new transform, whether whole or not: how far learning raised them.
        std::vector<double> shippedTalk, learntTalk;
    };
    const LineScores& Scores() const { return scores; }
    double LineOffset() const { return lineOffset; }

    // The tools that are not installed, by name; empty when all are.
    static QStringList MissingTools();

    // Starts the computation; Finished follows, also when it cannot start.
    void Start(const QList<Recording>& recordings);
    void Cancel();
    bool IsRunning() const { return running; }
    // How long the last run took, from Start to Finished.
    qint64 ElapsedMs() const { return elapsedMs; }

signals:
    void Progress(int percent);
    // ok: the new transform is in place. Otherwise message says why, for the user.
    void Finished(bool ok, const QString& message);

private:
    enum class Step
    {
        Definition,
        Features,
        Statistics,
        Transform,
        Line
    };
    bool WriteLists(QString* error);
    void Run(Step step);
    void StepDone(Step step);
    bool TransformLoads();
    void ChooseLine();
    void Install();
    void End(bool ok, const QString& message);

    QString stateDir, transformPath, modelDir;
    QList<Recording> recordings;
    std::unique_ptr<QTemporaryDir> work;
    QProcess* process = nullptr;
    QByteArray output; // what the running tool printed, for the reason of a failure
    bool running = false;
    int decoded = 0; // utterances bw has gone through
    QStringList grammarFiles_;
    // The recognizers that hear the recordings for the line, one per grammar.
    struct Ear;
    std::vector<std::unique_ptr<Ear>> ears;
    int run = 0; // counts the runs, so a late result of one before is dropped
    LineScores scores;
    double lineOffset = 0;
    QElapsedTimer clock;
    qint64 elapsedMs = 0;
};
