#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QProcess;

// One file of a model's source as the hub serves it.
struct ModelSourceFile
{
    QString name;
    qint64 size = 0;
    QByteArray sha256; // lower-case hex
};

// Fetches the source files of a model (by default the listening model; a voice is set up
// by VoiceDownload), turns them into what sherpa-onnx runs with the converter, has a child
// process check the result, and only then moves it into place as root/<name>. The source files wait
// in UserRoot()/.download/<name>/ (a cut-off file as <file>.part, resumed with a Range request);
// the converted folder is built beside them, so nothing half-made is ever at the final folder.
// Every failure ends in finished(false, message in plain words).
class ModelDownload : public QObject
{
    Q_OBJECT
public:
    enum class Stage
    {
        Downloading,
        Converting,
        Checking
    };
    Q_ENUM(Stage)

    // How the messages name what is fetched.
    struct Words
    {
        QString thing;         // "the speech model", inside a sentence
        QString kind;          // "speech model", after "the converted" or "an incomplete"
        QString converter;     // "model converter"
        QString converterHint; // what to do when the converter is not installed
    };
    static Words ModelWords();

    // base: the folder the source files are fetched from (the pinned revision on the hub
    // unless a test or a mirror says otherwise). Plain http is refused except to loopback.
    explicit ModelDownload(const QUrl& base = DefaultBase(), QObject* parent = nullptr);
    ~ModelDownload() override;

    static QUrl DefaultBase();
    // $HORVIK_MODEL_URL when set (a mirror of the same files), else DefaultBase().
    static QUrl BaseFromEnvironment();
    static QList<ModelSourceFile> DefaultFiles();
    // The Python of the model tools and the converter the build puts in the program directory.
    static QString ToolsPython();
    static QString ConverterScript(const QString& programDir);

    void setFiles(const QList<ModelSourceFile>& files) { sources = files; }
    void setName(const QString& modelName) { name = modelName; }
    void setRoot(const QString& folder) { root = folder; }
    // Run as program arguments... --source SRC --out OUT.
    void setConverter(const QString& program, const QStringList& arguments);
    // Run as program arguments... DIR; exit status 0 means the model loaded and heard.
    void setChecker(const QString& program, const QStringList& arguments);
    // Whether the converted folder is whole, checksums included; *why says what is not.
    void setVerifier(std::function<bool(const QString& dir, QString* why)> verify);
    void setWords(const Words& text) { words = text; }

    QString finalDir() const;
    QString downloadDir() const;
    QString convertedDir() const;
    qint64 totalBytes() const;
    bool isRunning() const { return running; }

    void start();
    // Stops at once; what was fetched stays for the next start to resume.
    void cancel();

signals:
    void progress(qint64 done, qint64 total);
    void stageChanged(ModelDownload::Stage stage);
    void finished(bool ok, const QString& message);

private:
    void NextFile();
    void Request(const ModelSourceFile& file, qint64 offset);
    void OnData();
    void OnReplyFinished();
    void Convert();
    void Check();
    void Install();
    void Fail(const QString& message);
    void StopWork();
    QString NetworkFault(QNetworkReply::NetworkError error, const QString& detail) const;
    QString DiskFault(const QString& path, const QString& reason) const;

    QUrl base;
    QList<ModelSourceFile> sources = DefaultFiles();
    QString name;
    QString root;
    QString converterProgram, checkerProgram;
    QStringList converterArguments, checkerArguments;
    std::function<bool(const QString&, QString*)> verifier;
    Words words = ModelWords();

    QNetworkAccessManager* network;
    QPointer<QNetworkReply> reply;
    QProcess* child = nullptr;
    QFile part;
    bool running = false;
    int index = 0;           // the file being fetched
    qint64 doneBefore = 0;   // bytes of the files already complete
    qint64 offset = 0;       // where this request started in the current file
    qint64 received = 0;     // bytes of this request written so far
    int retries = 0;         // tries in a row of the current file that brought nothing
    bool answerSeen = false; // the current reply's status was looked at
    QString writeFault;
};
