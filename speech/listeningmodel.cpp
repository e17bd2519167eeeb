#include "listeningmodel.h"

#include "atomicfile.h"
#include "programdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kSums = QStringLiteral("SHA256SUMS");
const QString kChecked = QStringLiteral("checked");
const QStringList kModelFiles = {QStringLiteral("encoder.int8.onnx"),
                                 QStringLiteral("decoder.int8.onnx"), QStringLiteral("tokens.txt")};

void Tell(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QByteArray Sha256Hex(const QString& path, bool* ok)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *ok = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

QString ListeningModel::UserRoot()
{
    const QString base =
        XdgBaseDirectory(qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"),
                         QStringLiteral(".local/share"));
    if (base.isEmpty())
        return {};
    return ProgramPath(base, QStringLiteral("horvik/models"));
}

QStringList ListeningModel::SearchRoots(const QString& programDir)
{
    QStringList roots;
    if (const QString user = UserRoot(); !user.isEmpty())
        roots << user;
    roots << ProgramPath(programDir, QStringLiteral("models"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d)) // a relative entry is invalid and ignored
            roots << ProgramPath(QDir::cleanPath(d), QStringLiteral("horvik/models"));
    roots.removeDuplicates();
    return roots;
}

bool ListeningModel::Verify(const QString& dir, QString* why)
{
    const QString shown = QDir::toNativeSeparators(dir);
    QFile sums(ProgramPath(dir, kSums));
    if (!sums.open(QIODevice::ReadOnly)) {
        Tell(why, QStringLiteral("%1 has no list of checksums (%2).").arg(shown, kSums));
        return false;
    }
    // sha256sum's lines: 64 hex digits, a space, a space or '*', a plain file name.
    static const QRegularExpression line(QStringLiteral("^([0-9a-fA-F]{64}) [ *]([^/]+)$"));
    QHash<QString, QByteArray> listed;
    while (!sums.atEnd()) {
        const QString text = QString::fromUtf8(sums.readLine(4096)).trimmed();
        if (text.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) {
            Tell(why, QStringLiteral("The list of checksums in %1 is damaged.").arg(shown));
            return false;
        }
        listed.insert(m.captured(2), m.captured(1).toLatin1().toLower());
    }
    for (const QString& name : kModelFiles) {
        if (!listed.contains(name)) {
            Tell(why,
                 QStringLiteral("The list of checksums in %1 does not name %2.").arg(shown, name));
            return false;
        }
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        bool ok = false;
        const QByteArray actual = Sha256Hex(ProgramPath(dir, it.key()), &ok);
        if (!ok) {
            Tell(why, QStringLiteral("%1 is missing from %2.").arg(it.key(), shown));
            return false;
        }
        if (actual != it.value()) {
            Tell(why, QStringLiteral("%1 in %2 does not match its checksum: the file is damaged "
                                     "or was changed.")
                          .arg(it.key(), shown));
            return false;
        }
    }
    return true;
}

bool ListeningModel::IsChecked(const QString& dir)
{
    QFile checked(ProgramPath(dir, kChecked));
    if (!checked.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const QByteArray sums = Sha256Hex(ProgramPath(dir, kSums), &ok);
    return ok && checked.read(200).trimmed().toLower() == sums;
}

bool ListeningModel::MarkChecked(const QString& dir, QString* why)
{
    bool ok = false;
    const QByteArray sums = Sha256Hex(ProgramPath(dir, kSums), &ok);
    if (!ok) {
        Tell(why, QStringLiteral("%1 has no list of checksums (%2).")
                      .arg(QDir::toNativeSeparators(dir), kSums));
        return false;
    }
    if (!WriteFileAtomically(ProgramPath(dir, kChecked), sums + '\n')) {
        Tell(why, QStringLiteral("Horvik cannot write %1. Check that the folder is writable and "
                                 "the disk is not full.")
                      .arg(QDir::toNativeSeparators(ProgramPath(dir, kChecked))));
        return false;
    }
    return true;
}

std::optional<ListeningModel> ListeningModel::Find(const QString& programDir, QString* why)
{
    QString firstFault;
    for (const QString& root : SearchRoots(programDir)) {
        const QString dir = ProgramPath(root, QLatin1String(kDefaultName));
        if (!QFileInfo(dir).isDir())
            continue;
        QString fault;
        if (!Verify(dir, &fault)) {
            if (firstFault.isEmpty())
                firstFault = fault;
            continue;
        }
        if (!IsChecked(dir)) {
            if (firstFault.isEmpty())
                firstFault = QStringLiteral("The speech model in %1 has not been checked; run "
                                            "horvik --download-model.")
                                 .arg(QDir::toNativeSeparators(dir));
            continue;
        }
        ListeningModel model;
        model.dir = dir;
        model.encoder = ProgramPath(dir, kModelFiles[0]);
        model.decoder = ProgramPath(dir, kModelFiles[1]);
        model.tokens = ProgramPath(dir, kModelFiles[2]);
        return model;
    }
    Tell(why,
         firstFault.isEmpty()
             ? QStringLiteral("No speech model (%1) is installed.").arg(QLatin1String(kDefaultName))
             : firstFault);
    return std::nullopt;
}

bool ListeningModel::LoadAndTry(const QString& dir, QString* why)
{
    // The whisper engine is not part of this build yet: no model can pass.
    Tell(why, QStringLiteral("This Horvik cannot load the speech model in %1: it was built "
                             "without the whisper engine.")
                  .arg(QDir::toNativeSeparators(dir)));
    return false;
}
