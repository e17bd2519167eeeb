/*
 * Fetches the missing voices one at a time, each through a ModelDownload of its own. start()
 * queues what is missing and fixes the byte total, then Next() takes one voice off the queue, sets
 * up its download and returns; that download's finished signal records the outcome and calls
 * Next() again. An empty queue ends the run with one finished signal for all voices. The current
 * pointer doubles as the running flag.
 */
#include "voicedownload.h"

#include "checkedfolder.h"
#include "pipervoicefolder.h"
#include "programdir.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// The sizes and hashes in DefaultVoices() belong to this revision, so they have to change together
// with it.
const QString kRevision = QStringLiteral("787e2bde51f316fdd6727dbe37b765f37c766413");

ModelDownload::Words VoiceWords(const QString& name)
{
    return {VoiceDownload::tr("the voice %1").arg(name), VoiceDownload::tr("voice"),
            VoiceDownload::tr("voice preparer"),
            VoiceDownload::tr("Install Debian's python3 and python3-onnx (scripts/setup does), "
                              "then start the download again; what was fetched is kept.")};
}

} // namespace

VoiceDownload::VoiceDownload(const QUrl& base, QObject* parent)
    : QObject(parent), base(base), root(PiperVoiceFolder::UserRoot()),
      preparerProgram(PreparerPython()), checkerProgram(QCoreApplication::applicationFilePath()),
      preparerArguments{PreparerScript(ProgramDirectory())}, checkerArguments{
                                                                 QStringLiteral("--check-voice")}
{
    // QUrl::resolved replaces whatever follows the last slash. From /mirror, the folder
    // en/en_US/john/medium/ would resolve to /en/en_US/john/medium/; from /mirror/ it stays below
    // the mirror. The member is named through this because the parameter hides it.
    if (!this->base.path().endsWith(QLatin1Char('/')))
        this->base.setPath(this->base.path() + QLatin1Char('/'));
}

VoiceDownload::~VoiceDownload() = default;

QUrl VoiceDownload::DefaultBase()
{
    return QUrl(
        QStringLiteral("https://huggingface.co/rhasspy/piper-voices/resolve/%1/").arg(kRevision));
}

QUrl VoiceDownload::BaseFromEnvironment()
{
    const QString mirror = qEnvironmentVariable("HORVIK_VOICES_URL");
    return mirror.isEmpty() ? DefaultBase() : QUrl(mirror);
}

QList<VoiceSource> VoiceDownload::DefaultVoices()
{
    // rhasspy/piper-voices at the revision above; the hashes are the hub's own for the
    // models (their large-file ids) and were taken after fetching for the configurations.
    return {
        {QString::fromLatin1(PiperVoiceFolder::kMaleName),
         QStringLiteral("en/en_US/john/medium"),
         {{QStringLiteral("en_US-john-medium.onnx"), 63531379,
           "789c6c875726e627ddee93d51d8727859abe9c091c3d141591f4b83c2072e988"},
          {QStringLiteral("en_US-john-medium.onnx.json"), 4965,
           "af60f177b6b550f3d7a302720c0fb89e7f94a82b5dca464775ef63b1c69ba09a"}}},
        {QString::fromLatin1(PiperVoiceFolder::kFemaleName),
         QStringLiteral("en/en_US/ljspeech/medium"),
         {{QStringLiteral("en_US-ljspeech-medium.onnx"), 63531379,
           "6f52a751e2349abe7a76735eb09dc1875298c77ea2342ffd2fef79ff81b87f22"},
          {QStringLiteral("en_US-ljspeech-medium.onnx.json"), 4972,
           "141d612cc0a95ed7efc1ca936b845c2364967f2e9217c5dbfcf69fc4d6c65860"}}},
    };
}

QString VoiceDownload::PreparerScript(const QString& programDir)
{
    return ProgramPath(programDir, QStringLiteral("preparevoice.py"));
}

QString VoiceDownload::PreparerPython()
{
    const QString python = qEnvironmentVariable("HORVIK_VOICE_PYTHON");
    return python.isEmpty() ? QStringLiteral("/usr/bin/python3") : python;
}

QList<VoiceSource> VoiceDownload::Missing(const QList<VoiceSource>& voices, const QString& root,
                                          bool verify)
{
    QList<VoiceSource> missing;
    for (const VoiceSource& v : voices) {
        // With an empty root no folder is looked at and each voice counts as missing.
        const QString dir = root.isEmpty() ? QString() : ProgramPath(root, v.name);
        // The stamp is asked first, so the files are read only for a voice that has one, and only
        // with verify.
        if (dir.isEmpty() || !CheckedFolder::IsChecked(dir) ||
            (verify && !PiperVoiceFolder::Verify(dir)))
            missing << v;
    }
    return missing;
}

void VoiceDownload::setPreparer(const QString& program, const QStringList& arguments)
{
    preparerProgram = program;
    preparerArguments = arguments;
}

void VoiceDownload::setChecker(const QString& program, const QStringList& arguments)
{
    checkerProgram = program;
    checkerArguments = arguments;
}

qint64 VoiceDownload::totalBytes() const
{
    // Worked out anew on each call, with the files of stamped voices read again. With neither
    // default voice installed it gives 63536344 + 63536351 = 127072695 bytes.
    qint64 bytes = 0;
    for (const VoiceSource& v : Missing(voices, root, true))
        for (const ModelSourceFile& f : v.files)
            bytes += f.size;
    return bytes;
}

void VoiceDownload::start()
{
    // A second start during a run is ignored, so the queue and the counts below are not reset
    // under the running download.
    if (current)
        return;
    queue = Missing(voices, root, true);
    total = 0;
    for (const VoiceSource& v : queue)
        for (const ModelSourceFile& f : v.files)
            total += f.size;
    doneBefore = 0;
    installed.clear();
    failures.clear();
    Next();
}

void VoiceDownload::Next()
{
    // Reached after the last voice, or straight from start() when nothing was missing, in which
    // case finished is emitted before start() returns. No failures and nothing installed means the
    // voices were all there. current is null here, so a slot on finished may call start() again.
    if (queue.isEmpty()) {
        const bool ok = failures.isEmpty();
        QStringList said = failures;
        if (ok)
            said << (installed.isEmpty() ? tr("The voices are installed already in %1.")
                                               .arg(QDir::toNativeSeparators(root))
                                         : tr("Installed in %1: %2.")
                                               .arg(QDir::toNativeSeparators(root),
                                                    installed.join(QStringLiteral(", "))));
        emit finished(ok, said.join(QLatin1Char('\n')));
        return;
    }
    const VoiceSource voice = queue.takeFirst();
    current = std::make_unique<ModelDownload>(base.resolved(QUrl(voice.folder + QLatin1Char('/'))));
    ModelDownload& d = *current;
    d.setFiles(voice.files);
    d.setName(voice.name);
    d.setRoot(root);
    d.setWords(VoiceWords(voice.name));
    d.setConverter(preparerProgram,
                   preparerArguments + QStringList{QStringLiteral("--voice"), voice.name});
    d.setChecker(checkerProgram, checkerArguments);
    d.setVerifier([](const QString& dir, QString* why) {
        return PiperVoiceFolder::Verify(dir, why).has_value();
    });
    // The download's own total is ignored: progress is told against the bytes of the whole run.
    connect(&d, &ModelDownload::progress, this,
            [this](qint64 done, qint64) { emit progress(doneBefore + done, total); });
    connect(
        &d, &ModelDownload::stageChanged, this,
        [this, name = voice.name](ModelDownload::Stage stage) { emit stageChanged(name, stage); });
    // Name and bytes are captured by value, since voice is a local that is gone when the signal
    // comes later.
    connect(&d, &ModelDownload::finished, this,
            [this, name = voice.name, bytes = d.totalBytes()](bool ok, const QString& message) {
                // Ended from inside its own signal: let it return before it goes.
                current.release()->deleteLater();
                // Added for a failed voice too, so progress moves on: if the first voice counts
                // 100 bytes and fails, 20 bytes of the second are reported as 120.
                doneBefore += bytes;
                if (ok)
                    installed << name;
                else
                    failures << message;
                // current must be empty by now: Next() either puts a new download there or emits
                // finished, when isRunning() should be false.
                Next();
            });
    // Comes after the connections, so that a download ending within this call is still heard. d is
    // not used afterwards, as it may already be due for deletion.
    d.start();
}

void VoiceDownload::cancel()
{
    if (!current)
        return;
    // Emptied before the cancel, because the finished handler calls Next(), which would otherwise
    // go on to the next voice.
    queue.clear();
    current->cancel(); // ends in its finished, above
}
