#pragma once

#include "modeldownload.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// A natural voice as the hub serves it: its folder in rhasspy/piper-voices and the two
// files a voice is made from there, NAME.onnx and NAME.onnx.json.
struct VoiceSource
{
    QString name;   // en_US-john-medium, also the name of its installed folder
    QString folder; // en/en_US/john/medium
    QList<ModelSourceFile> files;
};

// Fetches the voices the clock speaks with into PiperVoiceFolder::UserRoot(), one after
// the other, each on the download path of the listening model: resumed when cut off,
// checked against its SHA-256, readied for sherpa-onnx by the voice preparer beside the
// binary, loaded and tried once by a child `horvik --check-voice DIR`, and only then moved
// into place with SHA256SUMS and its "checked" stamp. A voice that is installed and
// checked already is left alone. A voice that fails does not stop the others; finished()
// tells every failure in words.
class VoiceDownload : public QObject
{
    Q_OBJECT
public:
    // base: the repository's root at the pinned revision unless a test or a mirror says
    // otherwise; each voice is fetched from its folder below it.
    explicit VoiceDownload(const QUrl& base = DefaultBase(), QObject* parent = nullptr);
    ~VoiceDownload() override;

    static QUrl DefaultBase();
    // $HORVIK_VOICES_URL when set (a mirror of the repository's layout), else DefaultBase().
    static QUrl BaseFromEnvironment();
    // The voices "Male" and "Female" choose.
    static QList<VoiceSource> DefaultVoices();
    // The preparer the build puts in the program directory, and the Python it runs with:
    // $HORVIK_VOICE_PYTHON, else Debian's, which has python3-onnx.
    static QString PreparerScript(const QString& programDir);
    static QString PreparerPython();
    // Those of `voices` that have no checked folder under `root`: by the stamp alone, or,
    // with `verify`, also by reading every file against SHA256SUMS, so that a voice damaged
    // after its check is fetched again.
    static QList<VoiceSource> Missing(const QList<VoiceSource>& voices, const QString& root,
                                      bool verify = false);

    void setVoices(const QList<VoiceSource>& list) { voices = list; }
    void setRoot(const QString& folder) { root = folder; }
    // Run as program arguments... --voice NAME --source SRC --out OUT.
    void setPreparer(const QString& program, const QStringList& arguments);
    // Run as program arguments... DIR; exit status 0 means the voice loaded and spoke.
    void setChecker(const QString& program, const QStringList& arguments);

    QString rootDir() const { return root; }
    // The bytes to fetch for the voices that are not installed yet (reads the installed
    // voices' files).
    qint64 totalBytes() const;
    bool isRunning() const { return current != nullptr; }

    void start();
    // Stops at once; what was fetched stays for the next start to resume.
    void cancel();

signals:
    // Bytes over every voice fetched in this run.
    void progress(qint64 done, qint64 total);
    void stageChanged(const QString& voice, ModelDownload::Stage stage);
    void finished(bool ok, const QString& message);

private:
    void Next();

    QUrl base;
    QList<VoiceSource> voices = DefaultVoices();
    QString root;
    QString preparerProgram, checkerProgram;
    QStringList preparerArguments, checkerArguments;

    QList<VoiceSource> queue; // still to fetch in this run
    qint64 total = 0;         // bytes of this run
    qint64 doneBefore = 0;    // bytes of the voices finished in this run
    QStringList installed, failures;
    std::unique_ptr<ModelDownload> current;
};
