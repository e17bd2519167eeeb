/*
 * Finds data folders and checks them against the SHA256SUMS list inside them. Verify hashes the
 * listed files, which can take long; MarkChecked then records the result as a stamp, the SHA-256
 * of the list itself, in the file "checked". IsChecked and CheckedDir compare just the stamp with
 * the list, so they stay quick however large the data is. MarkChecked does not look at the files,
 * so it belongs after a successful Verify.
 */
#include "checkedfolder.h"

#include "atomicfile.h"
#include "programdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A line with a 14-character name takes 64 + 2 + 14 + 1 = 81 bytes, so about 50 such files fit.
constexpr qint64 kMaxSumsBytes = 4096;
const QString kSums = QStringLiteral("SHA256SUMS");
const QString kChecked = QStringLiteral("checked");

// A plain file of at most `limit` bytes: never a pipe or a device, which could hang or
// flood the read.
std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limit)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than allowed is asked for, so a file that grew after the size test is noticed:
    // with a limit of 256, getting 257 bytes means too long.
    QByteArray bytes = f.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

// Feeds the file to the hash through the device instead of loading it whole, so size is not
// limited here. The result is lower-case hex, the form Verify's pattern demands of the list.
std::optional<QByteArray> FileSha256(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return std::nullopt;
    return hash.result().toHex();
}

} // namespace

namespace CheckedFolder {

// The order is the priority CheckedDir follows: the user's folder, the program's, then the
// system's.
QStringList SearchRoots(const QString& programDir, const QString& kind)
{
    QStringList roots;
    const QString user = UserRoot(kind);
    if (!user.isEmpty())
        roots << user;
    if (!programDir.isEmpty())
        roots << ProgramPath(programDir, kind);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            roots << QDir(d).filePath(QStringLiteral("horvik/") + kind);
    // Keeps the first of equal paths, so the priority is unchanged.
    roots.removeDuplicates();
    return roots;
}

QString UserRoot(const QString& kind)
{
    const QString data =
        XdgBaseDirectory(qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"),
                         QStringLiteral(".local/share"));
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("horvik/") + kind);
}

// Stops at the first problem and describes it in `why`, which may be null and is left alone on
// success. The names come back in list order; a list of blank lines gives an empty result, which
// is not the same as nullopt.
std::optional<QStringList> Verify(const QString& dir, QString* why)
{
    auto fail = [&](const QString& text) -> std::optional<QStringList> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const QDir d(dir);
    const std::optional<QByteArray> sums = ReadSmallFile(d.filePath(kSums), kMaxSumsBytes);
    if (!sums)
        return fail(QStringLiteral("%1 has no readable list of checksums (%2).")
                        .arg(QDir::toNativeSeparators(dir), kSums));
    QStringList names;
    // A space, then a space or an asterisk, separates sum and name, as sha256sum writes them. The
    // name cannot contain a slash, so it adds no further folders to the path.
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]{64}) [ *]([A-Za-z0-9._-]+)$"));
    for (const QByteArray& raw : sums->split('\n')) {
        const QString text = QString::fromUtf8(raw).trimmed();
        // A list that ends in a newline yields an empty last part.
        if (text.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            return fail(
                QStringLiteral("%1 is damaged.").arg(QDir::toNativeSeparators(d.filePath(kSums))));
        const QString name = m.captured(2);
        const QString path = d.filePath(name);
        const std::optional<QByteArray> actual = FileSha256(path);
        // A directory or an unreadable file ends up here too.
        if (!actual)
            return fail(QStringLiteral("%1 is missing.").arg(QDir::toNativeSeparators(path)));
        if (*actual != m.captured(1).toLatin1())
            return fail(QStringLiteral("%1 is damaged: its checksum does not match.")
                            .arg(QDir::toNativeSeparators(path)));
        names << name;
    }
    return names;
}

bool IsChecked(const QString& dir)
{
    const QDir d(dir);
    const std::optional<QByteArray> sums = ReadSmallFile(d.filePath(kSums), kMaxSumsBytes);
    // The stamp is 64 hex digits and a newline, 65 bytes, well within 256.
    const std::optional<QByteArray> stamp = ReadSmallFile(d.filePath(kChecked), 256);
    // Any change to the list changes its hash, so an old stamp stops matching and the folder
    // counts as unchecked.
    return sums && stamp &&
           stamp->trimmed() == QCryptographicHash::hash(*sums, QCryptographicHash::Sha256).toHex();
}

bool MarkChecked(const QString& dir, QString* why)
{
    const QDir d(dir);
    const std::optional<QByteArray> sums = ReadSmallFile(d.filePath(kSums), kMaxSumsBytes);
    if (!sums) {
        if (why)
            *why =
                QStringLiteral("%1 has no list of checksums.").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    const QByteArray stamp =
        QCryptographicHash::hash(*sums, QCryptographicHash::Sha256).toHex() + '\n';
    if (!WriteFileAtomically(d.filePath(kChecked), stamp)) {
        if (why)
            *why = QStringLiteral("Could not write %1.")
                       .arg(QDir::toNativeSeparators(d.filePath(kChecked)));
        return false;
    }
    return true;
}

// The first root with a stamped folder wins; an unstamped copy in an earlier root is passed over.
// Empty when no root has one.
QString CheckedDir(const QStringList& roots, const QString& name)
{
    for (const QString& root : roots) {
        const QString dir = QDir(root).filePath(name);
        if (IsChecked(dir))
            return dir;
    }
    return {};
}

} // namespace CheckedFolder
