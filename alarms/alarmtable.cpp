#include "alarmtable.h"

#include "atomicfile.h"
#include "fieldreader.h"
#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {
// A byte-order mark at the start of a field is a character of it: the reader has
// already skipped the file's own. (QFile::decodeName would drop it, and a field made of
// one would come back empty after a save.)
QString Decode(const std::optional<QByteArray>& field)
{
    if (!field)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(*field);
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
    if (!QFileInfo(from).isFile())
        return Copied::NoMessage;
    const QFileInfo target(to);
    if (target.isSymLink() || (target.exists() && !target.isFile()))
        return Copied::Failed;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return Copied::Failed;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return Copied::Failed;
    return WriteFileAtomically(to, bytes) ? Copied::Done : Copied::Failed;
}

// A message file as the file system knows it, so that two spellings of one file count once.
QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

} // namespace

QList<AlarmSlot> ParseAlarmRecords(const QByteArray& bytes)
{
    QList<AlarmSlot> records;
    FieldReader reader(bytes);
    while (!reader.atEnd()) {
        AlarmSlot s;
        s.whenText = Decode(reader.next());
        s.voicePath = Decode(reader.next());
        records.append(s);
    }
    return records;
}

bool DeleteOwnedVoiceFile(const QString& path)
{
    static const QRegularExpression ownName(QStringLiteral("^rec[0-9]+\\.wav$"));
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || !ownName.match(info.fileName()).hasMatch())
        return false;
    return QFile::remove(path);
}

AlarmTable::AlarmTable(QString programDir) : dir(std::move(programDir)), entries(1) {}

QString AlarmTable::storePath() const
{
    return ProgramPath(dir, QStringLiteral("alarms"));
}

bool AlarmTable::EnsureAlarmFile()
{
    return CreateEmptyFileIfMissing(storePath());
}

int AlarmTable::LoadAlarms()
{
    entries = QList<AlarmSlot>(1);
    top = 0;
    // Only a file is read: opening a pipe of that name would wait for a writer forever.
    if (!QFileInfo(storePath()).isFile())
        return 0;
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<AlarmSlot> records = ParseAlarmRecords(file.readAll());
    file.close();

    const int n = int(records.size());
    entries = records;
    entries.resize(n + 1);
    // How many alarms name each file: a hand-edited store may give two alarms one file,
    // or one alarm the canonical name of another's.
    QHash<QString, int> users;
    for (const AlarmSlot& s : std::as_const(entries))
        if (!s.voicePath.isEmpty())
            ++users[FileKey(s.voicePath)];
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
            DeleteOwnedVoiceFile(s.voicePath);
        ++users[to];
        s.voicePath = canonical;
    }
    top = n;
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
    return WriteFileAtomically(storePath(), serialized());
}

int AlarmTable::AddAlarm(const QString& whenText, const QString& voicePath)
{
    ++top;
    entries.resize(top + 1);
    entries[top] = AlarmSlot{whenText, voicePath};
    return top;
}

void AlarmTable::ClearSlot(int slot)
{
    if (slot < 0 || slot > top)
        return;
    ClearVoice(slot);
    entries[slot].whenText.clear();
}

void AlarmTable::ClearVoice(int slot)
{
    if (slot < 0 || slot > top)
        return;
    AlarmSlot& s = entries[slot];
    if (!s.voicePath.isEmpty())
        DeleteOwnedVoiceFile(s.voicePath);
    s.voicePath.clear();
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
