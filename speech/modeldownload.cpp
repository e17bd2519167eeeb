/*
 * Fetches a model's source files one after another, converts them in a child process, tries the
 * result in a second one and then moves it into place. Callbacks chain the steps: NextFile,
 * Request, OnData and OnReplyFinished for a file, then Convert, Check and Install. The members
 * index, part, offset and retries describe the file in hand, and at most one reply or child is at
 * work. A run reports its end through finished, from Install on success and from Fail otherwise.
 * Partly fetched files stay on disk, so a later start can go on from them.
 */
#include "modeldownload.h"

#include "checkedfolder.h"
#include "listeningmodel.h"
#include "programdir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The sizes and hashes in DefaultFiles belong to this revision, so they have to change together
// with it.
const QString kRevision = QStringLiteral("87c7102498dcde7456f24cfd30239ca606ed9063");

// A stalled connection ends after this long without a byte, and is resumed.
constexpr int kStallMs = 30000;
// Tries in a row of one file that brought no bytes; then the user is told.
constexpr int kResumes = 3;

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The first letter up, for a phrase that starts a sentence.
QString Capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString Megabytes(qint64 bytes)
{
    // Decimal megabytes: 151060136 bytes are shown as "151.1 MB".
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// The expected hash has to be in lower-case hex, as toHex gives it. A file that cannot be opened
// does not match.
bool Matches(const QString& path, const QByteArray& sha256)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) && hash.result().toHex() == sha256;
}

// An answer that ended before the length it announced was cut off, even when the
// connection closed in a way Qt reports as a clean end.
bool Short(const QNetworkReply& reply, qint64 received)
{
    // For a resumed download the announced length is that of the remaining range, so it is
    // compared with the bytes of this answer and not with the file's size. With no length
    // announced the end cannot be confirmed, and the answer counts as short.
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    return !announced.isValid() || received < announced.toLongLong();
}

// Plain http is accepted for this computer alone, such as a local mirror. A host name other than
// localhost makes a null QHostAddress, which is not loopback.
bool AllowedUrl(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// The last words a child process said on its error output, for the user's message.
QString LastLine(QProcess& process)
{
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Searches upwards past blank lines: "horvik: no room." followed by an empty line gives "no
    // room". The full stop goes because the message around it brings its own.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (QString line = it->trimmed(); !line.isEmpty()) {
            // Said inside a sentence of Horvik's own.
            if (line.startsWith(QLatin1String("horvik: ")))
                line.remove(0, 8);
            while (line.endsWith(QLatin1Char('.')))
                line.chop(1);
            return line.left(300);
        }
    return {};
}

} // namespace

ModelDownload::ModelDownload(const QUrl& base, QObject* parent)
    : QObject(parent), base(base), name(QLatin1String(ListeningModel::kDefaultName)),
      root(ListeningModel::UserRoot()), converterProgram(ToolsPython()),
      checkerProgram(QCoreApplication::applicationFilePath()),
      converterArguments{ConverterScript(ProgramDirectory())}, checkerArguments{QStringLiteral(
                                                                   "--check-model")},
      verifier([](const QString& dir, QString* why) {
          return ListeningModel::Verify(dir, why).has_value();
      }),
      network(new QNetworkAccessManager(this))
{
    // QUrl::resolved replaces whatever follows the last slash, so without this one the base's last
    // folder would be lost from each file's address.
    if (!this->base.path().endsWith(QLatin1Char('/')))
        this->base.setPath(this->base.path() + QLatin1Char('/'));
}

ModelDownload::~ModelDownload()
{
    // Listeners get no signal from an object that is being destroyed; a run cut short this way
    // ends without finished.
    const QSignalBlocker quiet(this);
    StopWork();
}

ModelDownload::Words ModelDownload::ModelWords()
{
    return {tr("the speech model"), tr("speech model"), tr("model converter"),
            tr("Run scripts/setup-model-tools from Horvik's source folder, then start the "
               "download again; what was fetched is kept.")};
}

QUrl ModelDownload::DefaultBase()
{
    return QUrl(
        QStringLiteral("https://huggingface.co/openai/whisper-tiny.en/resolve/%1/").arg(kRevision));
}

QUrl ModelDownload::BaseFromEnvironment()
{
    // A mirror changes where the files come from, not what is accepted: start still checks the
    // address, and the sizes and hashes still have to match.
    const QString mirror = qEnvironmentVariable("HORVIK_MODEL_URL");
    return mirror.isEmpty() ? DefaultBase() : QUrl(mirror);
}

QList<ModelSourceFile> ModelDownload::DefaultFiles()
{
    // openai/whisper-tiny.en at the revision above, the files the converter reads: the
    // configuration, the weights and the tokenizer's vocabulary. The weights' hash is the
    // hub's own (its large-file id); the small files were hashed after fetching them, and
    // their git ids agree with the hub's.
    return {
        {QStringLiteral("config.json"), 1937,
         "b5366317df280f79e6cc366f259f379674f81a8721d458acf2e00680ccb10b1d"},
        {QStringLiteral("added_tokens.json"), 34604,
         "560be47bea388757f8d4cc185c5d82067426cbb6361e38016dd90ddc01ab203a"},
        {QStringLiteral("vocab.json"), 798156,
         "3ba3c3109ff33976c4bd966589c11ee14fcaa1f4c9e5e154c2ed7f99d80709e7"},
        {QStringLiteral("model.safetensors"), 151060136,
         "db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad"},
    };
}

QString ModelDownload::ToolsPython()
{
    if (const QString python = qEnvironmentVariable("HORVIK_MODEL_TOOLS_PYTHON"); !python.isEmpty())
        return python;
    const QString cache = XdgBaseDirectory(qEnvironmentVariable("XDG_CACHE_HOME"),
                                           qEnvironmentVariable("HOME"), QStringLiteral(".cache"));
    // Empty when there is no cache folder; Convert then reports the Python as missing.
    return cache.isEmpty() ? QString()
                           : ProgramPath(cache, QStringLiteral("horvik/model-tools/bin/python3"));
}

QString ModelDownload::ConverterScript(const QString& programDir)
{
    return ProgramPath(programDir, QStringLiteral("modelexport.py"));
}

// Convert adds --source and --out with their folders after these arguments. An argument that holds
// a slash has to name an existing file, or Convert reports it as not installed.
void ModelDownload::setConverter(const QString& program, const QStringList& arguments)
{
    converterProgram = program;
    converterArguments = arguments;
}

// Check adds the converted folder as the last argument and takes exit code 0 as a pass.
void ModelDownload::setChecker(const QString& program, const QStringList& arguments)
{
    checkerProgram = program;
    checkerArguments = arguments;
}

// On failure the verifier should fill in the reason, as it ends the message shown to the user.
void ModelDownload::setVerifier(std::function<bool(const QString&, QString*)> verify)
{
    verifier = std::move(verify);
}

QString ModelDownload::finalDir() const
{
    return ProgramPath(root, name);
}

QString ModelDownload::downloadDir() const
{
    // The working folders lie under the same root as the finished model, so Install can move the
    // result with a rename.
    return ProgramPath(root, QStringLiteral(".download/") + name);
}

QString ModelDownload::convertedDir() const
{
    return ProgramPath(root, QStringLiteral(".download/") + name + QStringLiteral(".new"));
}

qint64 ModelDownload::totalBytes() const
{
    qint64 total = 0;
    for (const ModelSourceFile& f : sources)
        total += f.size;
    return total;
}

void ModelDownload::start()
{
    // A second call during a run is ignored. A fault found in this method emits finished before
    // start returns.
    if (running)
        return;
    running = true;
    // A new run starts again at the first file; NextFile recognises those already fetched by size
    // and hash.
    index = 0;
    doneBefore = 0;
    if (!AllowedUrl(base))
        return Fail(tr("Horvik fetches %1 over a secure connection only (https), so it did "
                       "not use %2.")
                        .arg(words.thing, base.toDisplayString()));
    if (root.isEmpty())
        return Fail(
            tr("Horvik has no folder for %1: the home folder is not set.").arg(words.thing));
    if (!QDir().mkpath(downloadDir()))
        return Fail(DiskFault(downloadDir(), tr("the folder cannot be made")));
    emit stageChanged(Stage::Downloading);
    NextFile();
}

void ModelDownload::NextFile()
{
    while (index < sources.size()) {
        const ModelSourceFile& file = sources[index];
        const QString path = ProgramPath(downloadDir(), file.name);
        // The size is compared first, which spares hashing a large file that cannot match.
        if (QFileInfo(path).size() == file.size && Matches(path, file.sha256)) {
            doneBefore += file.size; // fetched by an earlier run
            ++index;
            continue;
        }
        // A wrong file has to go, because QFile::rename in OnReplyFinished does not replace an
        // existing one.
        QFile::remove(path);
        part.setFileName(path + QStringLiteral(".part"));
        qint64 have = part.exists() ? part.size() : 0;
        if (have >= file.size) { // complete or overlong, yet it never matched: fetch anew
            part.remove();
            have = 0;
        }
        // Unbuffered: a write the disk refuses fails here, not in a later flush.
        if (!part.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return Fail(DiskFault(part.fileName(), part.errorString()));
        retries = 0;
        // On a resumed file the progress starts from what is already on disk, not from zero.
        emit progress(doneBefore + have, totalBytes());
        Request(file, have);
        return;
    }
    Convert();
}

void ModelDownload::Request(const ModelSourceFile& file, qint64 from)
{
    // offset is what the part held before this answer and received what this answer has brought;
    // their sum is the length of the part.
    offset = from;
    received = 0;
    answerSeen = false;
    writeFault.clear();
    QNetworkRequest request(base.resolved(QUrl(file.name)));
    request.setTransferTimeout(kStallMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Horvik/%1").arg(QCoreApplication::applicationVersion()));
    // Positions count from 0, so with 60000000 bytes on disk "bytes=60000000-" asks for exactly
    // the first missing byte and all after it.
    if (from > 0)
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(from) + '-');
    reply = network->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &ModelDownload::OnData);
    connect(reply, &QNetworkReply::finished, this, &ModelDownload::OnReplyFinished);
}

void ModelDownload::OnData()
{
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) // the body of an error page is not the file
        return void(reply->readAll());
    if (!answerSeen) {
        answerSeen = true;
        // A server that ignores the range sends the whole file again.
        if (offset > 0 && status != 206) {
            // The part and the offset are emptied together, so their sum with received stays
            // right. The part is open for appending, so the next write lands at its new start.
            part.resize(0);
            offset = 0;
        }
    }
    const QByteArray data = reply->readAll();
    if (part.write(data) != data.size()) {
        // Noted before the abort, because abort brings on finished and OnReplyFinished has to find
        // the reason there.
        writeFault = part.errorString();
        reply->abort();
        return;
    }
    received += data.size();
    emit progress(doneBefore + offset + received, totalBytes());
}

void ModelDownload::OnReplyFinished()
{
    if (!reply)
        return;
    QNetworkReply* done = reply;
    reply = nullptr;
    done->deleteLater();
    const ModelSourceFile file = sources[index];
    if (done->error() == QNetworkReply::NoError)
        OnData(); // whatever came with the end
    const qint64 have = part.size();
    part.close();
    // Looked at before the network error: the abort after a refused write also shows as a
    // cancelled operation, which would otherwise be retried as a broken connection.
    if (!writeFault.isEmpty())
        return Fail(DiskFault(part.fileName(), writeFault));

    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 416 means the server cannot serve the range asked for. This is tried only after a resumed
    // request and counts as a retry, so a server that keeps answering so ends in the HTTP message
    // below.
    if (status == 416 && offset > 0 && ++retries < kResumes) {
        // The part was no beginning of the file after all: fetch it whole.
        part.remove();
        if (!part.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return Fail(DiskFault(part.fileName(), part.errorString()));
        Request(file, 0);
        return;
    }
    if (status >= 400)
        return Fail(tr("The server answered HTTP %1 (%2) for %3, so %4 could not be fetched.")
                        .arg(status)
                        .arg(done->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                 .toString()
                                 .trimmed(),
                             done->url().toDisplayString(), words.thing));

    // Qt ends a stalled transfer as OperationCanceledError, so a stall counts as cut off. The
    // user's cancel does not come this way, since StopWork disconnects the reply first.
    const bool cutOff =
        done->error() == QNetworkReply::RemoteHostClosedError ||
        done->error() == QNetworkReply::OperationCanceledError ||
        done->error() == QNetworkReply::TimeoutError ||
        done->error() == QNetworkReply::ProtocolFailure ||
        (done->error() == QNetworkReply::NoError && have < file.size && Short(*done, received));
    if (cutOff && have < file.size) {
        // A connection that breaks is tried again at once, from where it broke, for as long
        // as the tries bring bytes.
        retries = received > 0 ? 0 : retries + 1;
        // With kResumes at 3, the first and second empty tries in a row ask again and the third
        // ends the run. A try that brought bytes sets the count back to 0, so a poor line can
        // still finish a large file in many pieces.
        if (retries < kResumes &&
            part.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            Request(file, have);
            return;
        }
        return Fail(tr("The download of %1 was cut off after %2 of %3. Start it again to "
                       "resume where it stopped.")
                        .arg(file.name, Megabytes(have), Megabytes(file.size)));
    }
    if (done->error() != QNetworkReply::NoError)
        return Fail(NetworkFault(done->error(), done->errorString()));

    const QString path = ProgramPath(downloadDir(), file.name);
    // A part that is complete but wrong is removed, as resuming it could not make it match.
    if (have != file.size || !Matches(part.fileName(), file.sha256)) {
        part.remove();
        return Fail(tr("%1 arrived damaged: it does not match its checksum. The damaged file "
                       "was removed; start the download again.")
                        .arg(file.name));
    }
    // The plain name is given only after the hash has matched; until then the file keeps its .part
    // ending.
    if (!part.rename(path))
        return Fail(DiskFault(path, part.errorString()));
    doneBefore += file.size;
    ++index;
    NextFile();
}

QString ModelDownload::NetworkFault(QNetworkReply::NetworkError error, const QString& detail) const
{
    // The host named to the user is that of the base address, even if a redirect led elsewhere.
    const QString host = base.host();
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return tr("Horvik could not find the server %1. Check that the computer is connected "
                  "to the network.")
            .arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return tr("The server %1 refused the connection, so %2 could not be fetched. Try "
                  "again later.")
            .arg(host, words.thing);
    case QNetworkReply::SslHandshakeFailedError:
    // A redirect from https to plain http is told as a failed secure connection.
    case QNetworkReply::InsecureRedirectError:
        return tr("The secure connection to %1 could not be made (%2), so nothing was fetched.")
            .arg(host, detail);
    default:
        return tr("Horvik could not fetch %1 from %2 (%3). Check that the computer is "
                  "connected to the network.")
            .arg(words.thing, host, detail);
    }
}

QString ModelDownload::DiskFault(const QString& path, const QString& reason) const
{
    // Twice the download, because the fetched files and the converted model lie on the disk side
    // by side until Install is done. For DefaultFiles that is 151894833 bytes doubled, shown as
    // 303.8 MB.
    return tr("Horvik cannot write %1 (%2). Check that the folder is writable and that the "
              "disk has room: %3 needs about %4.")
        .arg(Shown(path), reason, words.thing, Megabytes(totalBytes() * 2));
}

void ModelDownload::Convert()
{
    // Files kept from an earlier run are passed over without a signal, so this is what fills the
    // progress when nothing had to be fetched.
    emit progress(totalBytes(), totalBytes());
    emit stageChanged(Stage::Converting);
    // Leftovers of an interrupted conversion must not mix with the new output.
    QDir(convertedDir()).removeRecursively();
    // A converter that is not installed is said as such, not as a failed run.
    for (const QString& needed : QStringList{converterProgram} + converterArguments) {
        // Anything with a slash has to be an existing file. A bare program name such as "python3"
        // is looked up in the search path, and a bare argument such as an option is not checked.
        const bool isPath = needed.contains(QLatin1Char('/'));
        if (needed.isEmpty() || (isPath && !QFileInfo(needed).isFile()) ||
            (!isPath && needed == converterProgram &&
             QStandardPaths::findExecutable(needed).isEmpty()))
            return Fail(tr("The %1 is not installed (%2 is missing). %3")
                            .arg(words.converter,
                                 needed.isEmpty() ? tr("its Python") : Shown(needed),
                                 words.converterHint));
    }
    child = new QProcess(this);
    // Error output is kept apart for LastLine, which supplies the reason in the message; standard
    // output is discarded.
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->setStandardOutputFile(QProcess::nullDevice());
    connect(child, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
        const QString said = LastLine(*child);
        child->deleteLater();
        // Cleared before Fail or Check runs: StopWork would take it for a running process, and
        // Check puts its own child here. StopWork then leaves the converted folder alone, so the
        // failures below remove it themselves.
        child = nullptr;
        if (how != QProcess::NormalExit || code != 0) {
            QDir(convertedDir()).removeRecursively();
            return Fail(tr("The %1 failed%2. What was fetched is kept.")
                            .arg(words.converter,
                                 said.isEmpty() ? QString() : QStringLiteral(": ") + said));
        }
        QString why;
        // Exit code 0 alone is not enough; the folder written is verified before it is tried.
        if (!verifier(convertedDir(), &why)) {
            QDir(convertedDir()).removeRecursively();
            return Fail(
                tr("The %1 left an incomplete %2: %3").arg(words.converter, words.kind, why));
        }
        Check();
    });
    // A process that fails to start does not emit finished, so without this handler the run would
    // hang. A crash emits both signals and is left to finished, so it is reported once.
    connect(child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the others end in finished
        child->deleteLater();
        child = nullptr;
        Fail(tr("The %1 could not be started (%2).").arg(words.converter, Shown(converterProgram)));
    });
    child->start(converterProgram,
                 converterArguments + QStringList{QStringLiteral("--source"), downloadDir(),
                                                  QStringLiteral("--out"), convertedDir()});
}

void ModelDownload::Check()
{
    emit stageChanged(Stage::Checking);
    // In a child: a model the engine cannot take may end the process that loads it.
    child = new QProcess(this);
    child->setStandardOutputFile(QProcess::nullDevice());
    connect(child, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
        const QString said = LastLine(*child);
        child->deleteLater();
        child = nullptr;
        // A model that brings down the process shows up here as a crash exit. The converted folder
        // is thrown away, while the fetched files stay for another attempt.
        if (how != QProcess::NormalExit || code != 0) {
            QDir(convertedDir()).removeRecursively();
            return Fail(
                tr("The converted %1 did not pass its check%2, so it was not installed.")
                    .arg(words.kind, said.isEmpty() ? QString() : QStringLiteral(": ") + said));
        }
        Install();
    });
    connect(child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        child->deleteLater();
        child = nullptr;
        // The child is already cleared, so StopWork inside Fail would not remove this folder.
        QDir(convertedDir()).removeRecursively();
        Fail(tr("%1 could not be checked: %2 could not be started.")
                 .arg(Capitalized(words.thing), Shown(checkerProgram)));
    });
    child->start(checkerProgram, checkerArguments + QStringList{convertedDir()});
}

void ModelDownload::Install()
{
    QString why;
    // The stamp is written before the move, so the folder is already marked as checked when it
    // appears under its final name.
    if (!CheckedFolder::MarkChecked(convertedDir(), &why)) {
        QDir(convertedDir()).removeRecursively();
        return Fail(why);
    }
    // A folder cannot be renamed over another: an older model steps aside first, and comes
    // back if the new one cannot take its place.
    const QString target = finalDir();
    const QString old = target + QStringLiteral(".old");
    QDir(old).removeRecursively();
    const bool hadOld = QFileInfo::exists(target);
    QDir dir;
    if (hadOld && !dir.rename(target, old))
        return Fail(DiskFault(target, tr("the older %1 cannot be moved aside").arg(words.kind)));
    if (!dir.rename(convertedDir(), target)) {
        if (hadOld)
            dir.rename(old, target);
        QDir(convertedDir()).removeRecursively();
        return Fail(DiskFault(target, tr("%1 cannot be moved into place").arg(words.thing)));
    }
    QDir(old).removeRecursively();
    // The fetched files are given up only once the new model is in place; a failure before this
    // point leaves them for the next start.
    QDir(downloadDir()).removeRecursively();
    QDir(root).rmdir(QStringLiteral(".download")); // only when no other model waits there
    running = false;
    emit finished(true, tr("%1 is installed in %2.").arg(Capitalized(words.thing), Shown(target)));
}

// Stops whatever is at work, then reports. running is cleared before the signal, so a slot
// connected to finished can call start again at once; Install keeps the same order.
void ModelDownload::Fail(const QString& message)
{
    StopWork();
    running = false;
    emit finished(false, message);
}

// Used by Fail and the destructor, and does no harm when nothing is at work. The part is closed
// but stays on disk for resuming.
void ModelDownload::StopWork()
{
    if (reply) {
        QNetworkReply* r = reply;
        // Let go and disconnected before the abort, because abort emits finished at once and
        // OnReplyFinished would take it for a broken connection and ask again.
        reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    part.close();
    if (child) {
        child->disconnect(this);
        child->kill();
        // The child has to be gone before its output folder is removed, or it could go on writing
        // there. This blocks the calling thread for up to five seconds.
        child->waitForFinished(5000);
        child->deleteLater();
        child = nullptr;
        QDir(convertedDir()).removeRecursively();
    }
}

void ModelDownload::cancel()
{
    if (!running)
        return;
    // A cancel ends like a failure, so listeners get finished with false and this message.
    Fail(tr("The download of %1 was cancelled; what was fetched is kept for the next start.")
             .arg(words.thing));
}
