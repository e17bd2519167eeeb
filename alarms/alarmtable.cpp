#include "alarmtable.h"

#include "atomicfile.h"
#include "fieldreader.h"
#include "programdir.h"
#include "regularfile.h"
#include "whentext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {
// "alarms.damaged" and "alarms.damaged2" to "alarms.damaged100".
constexpr int kDamagedCopies = 100;

// One line of the store, or nothing when it is damaged. A line must read back the same
// after a rewrite, so a field that holds a double quote or is not UTF-8 is damage too.
std::optional<AlarmSlot> ReadRecordLine(const QByteArray& line, WhenReader& whens)
{
    if (line.contains('\0'))
        return std::nullopt;
    FieldReader reader(line);
    QString fields[2];
    int count = 0;
    while (!reader.atEnd()) {
        const std::optional<QByteArray> field = reader.next();
        if (count == 2)
            return std::nullopt;
        // A byte-order mark at the start of a field is a character of it: the reader has
        // already skipped the file's own. (QFile::decodeName would drop it, and a field
        // made of one would come back empty after a save.)
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        fields[count++] = field ? utf8(*field) : QString();
        if (utf8.hasError() || fields[count - 1].contains(QLatin1Char('"')))
            return std::nullopt;
    }
    if (reader.unclosedQuote())
        return std::nullopt;
    AlarmSlot record{fields[0], fields[1]};
    if (record.whenText.isEmpty())
        return record;
    record.dueMinute = whens.EpochMinuteOf(record.whenText);
    if (!record.dueMinute)
        return std::nullopt;
    return record;
}

enum class Copied
{
    Done,
    NoMessage, // nothing to copy: no file of that name, or a pipe, folder or device
    Failed,    // the message is there but could not be copied
};

// Copies a message to its slot's canonical name. The old file is only read; the target
// is replaced atomically, and never when it is a link or something other than a file.
Copied CopyVoiceFile(const QString& from, const QString& to)
{
    // Only a file is read: a pipe would wait for a writer forever, a device such as
    // /dev/zero would never end, and either would stop the start-up.
    const QFileInfo target(to);
    if (target.isSymLink() || (target.exists() && !target.isFile()))
        return Copied::Failed;
    const RegularFileRead source = ReadRegularFile(from, kMaxVoiceMessageBytes);
    if (source.refusal == FileRefusal::Missing || source.refusal == FileRefusal::NotAFile)
        return Copied::NoMessage;
    if (!source.bytes)
        return Copied::Failed;
    return WriteFileAtomically(to, *source.bytes) ? Copied::Done : Copied::Failed;
}

// A message file as the file system knows it, so that two spellings of one file count once.
QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

} // namespace

StoreContents ReadAlarmStore(const QByteArray& bytes)
{
    StoreContents contents;
    WhenReader whens;
    const qsizetype n = bytes.size();
    // A byte-order mark a text editor put first is not part of the first line.
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArray line = bytes.mid(start, end - start);
        start = end + (bytes.mid(end, 2) == "\r\n" ? 2 : 1);
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<AlarmSlot> record = ReadRecordLine(line, whens))
            contents.records.append(*record);
        else
            ++contents.damagedLines;
    }
    return contents;
}

QList<AlarmSlot> ParseAlarmRecords(const QByteArray& bytes)
{
    return ReadAlarmStore(bytes).records;
}

bool DeleteOwnedVoiceFile(const QString& programDir, const QString& path)
{
    static const QRegularExpression ownName(QStringLiteral("^rec[0-9]+\\.wav$"));
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || !ownName.match(info.fileName()).hasMatch())
        return false;
    // A store may name a file in any folder; one elsewhere is another program's, or the
    // user's, even under a name Horvik uses.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || folder != QFileInfo(programDir).canonicalFilePath())
        return false;
    return QFile::remove(path);
}

AlarmTable::AlarmTable(QString programDir) : dir(std::move(programDir)), entries(1) {}

QString AlarmStorePath(const QString& directory)
{
    return ProgramPath(directory, QStringLiteral("alarms"));
}

QString AlarmTable::storePath() const
{
    return AlarmStorePath(dir);
}

bool AlarmTable::EnsureAlarmFile()
{
    return CreateEmptyFileIfMissing(storePath());
}

int AlarmTable::LoadAlarms()
{
    entries = QList<AlarmSlot>(1);
    top = 0;
    ++changes;
    // The table is announced as it is once the load is over, however it ends.
    const auto announce = qScopeGuard([this] { emit announcer->Changed(); });
    damaged = {};
    damagedBytes.clear();
    // A store that is there but cannot be read holds alarms all the same: the table
    // starts empty and the file is never written over (SaveAlarms fails). Only a file is
    // read: opening a pipe of that name would wait for a writer forever.
    const QFileInfo info(storePath());
    unreadable = info.exists() || info.isSymLink();
    const RegularFileRead read = ReadRegularFile(storePath(), kMaxStoreBytes);
    if (!read.bytes)
        return 0;
    const QByteArray& bytes = *read.bytes;
    unreadable = false;
    const StoreContents contents = ReadAlarmStore(bytes);
    const QList<AlarmSlot>& records = contents.records;
    if (contents.damagedLines > 0) {
        damaged.lines = contents.damagedLines;
        damagedBytes = bytes;
        KeepDamagedStore();
    }

    const int n = int(records.size());
    entries = records;
    entries.resize(n + 1);
    // How many alarms name each file: a hand-edited store may give two alarms one file,
    // or one alarm the canonical name of another's.
    QHash<QString, int> users;
    for (const AlarmSlot& s : std::as_const(entries))
        if (!s.voicePath.isEmpty())
            ++users[FileKey(s.voicePath)];
    // Old files go only once the store names the copies: a start cut short, or a store
    // that cannot be rewritten, leaves every line naming a file that holds its message.
    QStringList superseded;
    bool moved = false;
    for (int i = 0; i < n; ++i) {
        AlarmSlot& s = entries[i];
        const QString canonical = VoiceFileFor(i);
        if (s.voicePath.isEmpty() || s.voicePath == canonical)
            continue;
        const QString from = FileKey(s.voicePath), to = FileKey(canonical);
        // The same file under another spelling is already in place: copying it onto
        // itself and deleting "the old one" would lose the message.
        if (from == to) {
            s.voicePath = canonical;
            moved = true;
            continue;
        }
        // Another alarm's message is never written over, and a message that could not be
        // copied stays where it is: the alarm keeps it either way, under its old name.
        if (users.value(to) > 0)
            continue;
        const Copied copied = CopyVoiceFile(s.voicePath, canonical);
        if (copied == Copied::Failed)
            continue;
        // The old file goes once no other alarm names it.
        if (--users[from] == 0 && copied == Copied::Done)
            superseded.append(s.voicePath);
        ++users[to];
        s.voicePath = canonical;
        moved = true;
    }
    top = n;
    // A message left under another slot's name keeps that slot from being handed out:
    // a later alarm's recording would be written over it. A number far beyond the table
    // is one no alarm added in this run reaches.
    static const QRegularExpression ownName(QStringLiteral("^rec([0-9]{1,9})\\.wav$"));
    const QString ownFolder = QFileInfo(dir).canonicalFilePath();
    for (int i = 0; i < n; ++i) {
        const QFileInfo file(entries[i].voicePath);
        const QRegularExpressionMatch name = ownName.match(file.fileName());
        const int number = name.hasMatch() ? name.captured(1).toInt() : 0;
        if (number > top && number <= n + 10000 &&
            QFileInfo(file.absolutePath()).canonicalFilePath() == ownFolder)
            top = number;
    }
    entries.resize(top + 1);
    if (!moved || !SaveAlarms())
        return n;
    // A file another message was moved onto in the meantime is that alarm's now.
    QSet<QString> named;
    for (int i = 0; i < n; ++i)
        if (!entries[i].voicePath.isEmpty())
            named.insert(FileKey(entries[i].voicePath));
    for (const QString& old : std::as_const(superseded))
        if (!named.contains(FileKey(old)))
            DeleteOwnedVoiceFile(dir, old);
    return n;
}

QByteArray AlarmTable::serialized() const
{
    QByteArray out;
    for (int i = 0; i <= top; ++i) {
        const AlarmSlot& s = entries[i];
        if (s.whenText.isEmpty())
            continue;
        out += '"' + QFile::encodeName(s.whenText) + "\",\"" + QFile::encodeName(s.voicePath) +
               "\"\r\n";
    }
    return out;
}

bool AlarmTable::SaveAlarms()
{
    if (unreadable)
        return false;
    // The damaged lines live on only in the file as found: it is never replaced before
    // a copy of it is safe.
    if (damaged.lines > 0 && damaged.keptAs.isEmpty() && !KeepDamagedStore())
        return false;
    return WriteFileAtomically(storePath(), serialized());
}

bool AlarmTable::KeepDamagedStore()
{
    // "alarms.damaged", or the first free "alarms.damaged2", "alarms.damaged3" ...: an
    // earlier damaged file the user has not looked at yet is not written over. A copy of
    // this very file from an earlier run is the same keeping. Once every name is taken,
    // the oldest copy gives way, so a damaged store never stops every save.
    QString oldest;
    QDateTime oldestTime;
    for (int n = 1; n <= kDamagedCopies; ++n) {
        const QString name =
            QStringLiteral("alarms.damaged") + (n == 1 ? QString() : QString::number(n));
        const QString path = ProgramPath(dir, name);
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            if (info.isSymLink() || !info.isFile())
                continue;
            if (info.size() == damagedBytes.size()) {
                const RegularFileRead earlier =
                    ReadRegularFile(path, damagedBytes.size(), Links::Refuse);
                if (earlier.bytes && *earlier.bytes == damagedBytes) {
                    damaged.keptAs = path;
                    damaged.keptBefore = true;
                    damagedBytes.clear();
                    return true;
                }
            }
            if (oldest.isEmpty() || info.lastModified() < oldestTime) {
                oldest = path;
                oldestTime = info.lastModified();
            }
            continue;
        }
        if (!WriteFileAtomically(path, damagedBytes))
            return false;
        damaged.keptAs = path;
        damagedBytes.clear();
        return true;
    }
    if (oldest.isEmpty() || !WriteFileAtomically(oldest, damagedBytes))
        return false;
    damaged.keptAs = oldest;
    damaged.keptOverOldest = true;
    damagedBytes.clear();
    return true;
}

int AlarmTable::AddAlarm(const QString& whenText, const QString& voicePath)
{
    ++top;
    entries.resize(top + 1);
    const std::optional<QDateTime> when = ParseWhen(whenText);
    entries[top] =
        AlarmSlot{whenText, voicePath, when ? std::optional(EpochMinute(*when)) : std::nullopt};
    Changed();
    return top;
}

void AlarmTable::ClearSlot(int slot)
{
    if (slot < 0 || slot > top)
        return;
    ClearVoice(slot);
    entries[slot].whenText.clear();
    entries[slot].dueMinute.reset();
    Changed();
}

void AlarmTable::Changed()
{
    ++changes;
    emit announcer->Changed();
}

void AlarmTable::ClearVoice(int slot)
{
    if (slot < 0 || slot > top)
        return;
    AlarmSlot& s = entries[slot];
    if (!s.voicePath.isEmpty())
        DeleteOwnedVoiceFile(dir, s.voicePath);
    s.voicePath.clear();
}

void AlarmTable::MarkNotHeard(int slot, bool notHeard)
{
    if (!isLive(slot) || entries[slot].notHeard == notHeard)
        return;
    entries[slot].notHeard = notHeard;
    Changed();
}

void AlarmTable::SetVoice(int slot, const QString& path)
{
    if (slot >= 0 && slot <= top)
        entries[slot].voicePath = path;
}

QString AlarmTable::VoiceFileFor(int slot) const
{
    return ProgramPath(dir, QStringLiteral("rec%1.wav").arg(slot));
}

QList<int> AlarmTable::LiveSlots() const
{
    QList<int> live;
    for (int i = 0; i <= top; ++i)
        if (!entries[i].whenText.isEmpty())
            live.append(i);
    return live;
}

QList<int> AlarmTable::MissedSlots(const QDateTime& now) const
{
    QList<int> missed;
    // Once: the local time's offset is looked up with each reading of it.
    const qint64 minute = EpochMinute(now);
    for (int i = 0; i <= top; ++i)
        if (const std::optional<qint64> due = entries[i].dueMinute; due && *due <= minute)
            missed.append(i);
    return missed;
}

QList<int> AlarmTable::DueSlots(qint64 minute) const
{
    QList<int> due;
    for (int i = 0; i <= top; ++i)
        if (entries[i].dueMinute == minute)
            due.append(i);
    return due;
}

bool AlarmTable::isMissed(int slot, const QDateTime& now) const
{
    // Each alarm's minute was read once, when it entered the table.
    const std::optional<qint64> due = dueMinute(slot);
    return due && *due <= EpochMinute(now);
}

std::optional<qint64> AlarmTable::NextDueAfter(qint64 minute) const
{
    std::optional<qint64> next;
    for (int i = 0; i <= top; ++i)
        if (const std::optional<qint64> due = entries[i].dueMinute; due && *due > minute)
            next = next ? std::min(*next, *due) : *due;
    return next;
}

std::optional<qint64> AlarmTable::dueMinute(int slot) const
{
    if (slot < 0 || slot > top)
        return std::nullopt;
    return entries[slot].dueMinute;
}

AlarmSlot AlarmTable::slot(int slot) const
{
    if (slot < 0 || slot > top)
        return {};
    return entries[slot];
}

bool AlarmTable::isLive(int slot) const
{
    return slot >= 0 && slot <= top && !entries[slot].whenText.isEmpty();
}
