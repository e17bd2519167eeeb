#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

struct AlarmSlot
{
    QString whenText;  // empty: the slot holds no alarm
    QString voicePath; // full path of the message, empty: no message
    // EpochMinute of the when-text, read once when the alarm enters the table; nothing
    // when the slot holds no alarm or its when-text is no date and time.
    std::optional<qint64> dueMinute = {};
    // It sounded in this run and was not heard for want of sound; it stays until it is.
    bool notHeard = false;
};

// What loading found wrong with the store file.
struct StoreDamage
{
    int lines = 0;               // damaged lines, left out of the table
    QString keptAs;              // where the file as found was kept; empty while it is not
    bool keptBefore = false;     // an earlier run had already kept this very file
    bool keptOverOldest = false; // every copy's name was taken: the oldest copy gave way
};

// Announces each change of which alarms a table holds, so that a view of them (the open
// alarm editor's list) follows changes made anywhere: by the watcher, the voice commands
// or the clock's commands.
class AlarmTableNotifier : public QObject
{
    Q_OBJECT
signals:
    // A load, an added alarm, a cleared one or one marked not heard; after the change,
    // before any save.
    void Changed();
};

// "alarms" in that directory: the store of a table of that directory.
// The largest voice message Horvik takes (the help names it): over ten minutes of the
// editor's own recordings, and far below what would stall a copy or fill the memory.
constexpr qint64 kMaxVoiceMessageBytes = 100 * 1024 * 1024;
// A store of some ten million alarms; a file past it is not read as one, nor written over.
constexpr qint64 kMaxStoreBytes = 1024 * 1024 * 1024;

QString AlarmStorePath(const QString& directory);

// The program-wide alarm table and its file "alarms" in the program directory.
// Slots are numbered from 0 to topSlot; a deleted alarm blanks its slot, which is never
// reused in the same run. Change operations do not write the file: the caller calls
// SaveAlarms once after its changes.
class AlarmTable
{
public:
    explicit AlarmTable(QString programDir);

    const QString& programDir() const { return dir; }
    QString storePath() const;

    // Creates "alarms" with zero bytes when the directory has no file of that name.
    bool EnsureAlarmFile();
    // Fills the table from the file, moving each message to its slot's canonical name;
    // when one moved, the file is rewritten to name it there before the old file goes.
    // Returns the number of records read; an unreadable file reads as no records, and is
    // then never written over in this run. A damaged line is left out, and the file as
    // found is kept beside it (damage()).
    int LoadAlarms();
    // Atomically replaces the file with one line per live slot. Returns false when the
    // new file could not be written, or when a damaged store could not be kept first; the
    // old file is then left whole.
    bool SaveAlarms();
    const StoreDamage& damage() const { return damaged; }

    int AddAlarm(const QString& whenText, const QString& voicePath);
    void ClearSlot(int slot);
    void ClearVoice(int slot);
    void SetVoice(int slot, const QString& path);
    // Marks a live alarm as sounded but not heard, or heard after all; announced as a
    // change, so the editor's list shows it.
    void MarkNotHeard(int slot, bool notHeard);
    QString VoiceFileFor(int slot) const;
    QList<int> LiveSlots() const;
    // The live slots whose minute is not later than now's: the missed alarms.
    QList<int> MissedSlots(const QDateTime& now) const;
    // The live slots whose minute is this one: the alarms due now.
    QList<int> DueSlots(qint64 minute) const;
    bool isMissed(int slot, const QDateTime& now) const;
    // The earliest minute after this one at which an alarm is due; nothing when none is.
    std::optional<qint64> NextDueAfter(qint64 minute) const;

    int topSlot() const { return top; }
    // The slot's dueMinute, without copying its texts.
    std::optional<qint64> dueMinute(int slot) const;
    // Grows with every change of which alarms the table holds (a load, an added or a
    // cleared alarm), so that a reader can tell whether what it worked out still holds.
    quint64 generation() const { return changes; }
    // Emits Changed whenever the generation grows.
    const AlarmTableNotifier* notifier() const { return announcer.get(); }
    // Slots 0..topSlot exist; any other number reads as an empty slot.
    AlarmSlot slot(int slot) const;
    bool isLive(int slot) const;

    // The file's bytes for the current table (what SaveAlarms writes).
    QByteArray serialized() const;

private:
    bool KeepDamagedStore();
    void Changed();

    QString dir;
    QList<AlarmSlot> entries;
    int top = 0;
    quint64 changes = 0;
    std::unique_ptr<AlarmTableNotifier> announcer = std::make_unique<AlarmTableNotifier>();
    bool unreadable = false; // the store exists but could not be read
    StoreDamage damaged;
    QByteArray damagedBytes; // the damaged file as read, until it is kept
};

// A store file's bytes as LoadAlarms reads them: one record per line, in file order. A
// line that is no record Horvik could have written (a third field, a quote that never
// closes, NUL bytes, text that is not UTF-8, a when-text that is no date and time) is
// left out and counted, so that it shifts no other record.
struct StoreContents
{
    QList<AlarmSlot> records;
    int damagedLines = 0;
};
StoreContents ReadAlarmStore(const QByteArray& bytes);
// The records alone.
QList<AlarmSlot> ParseAlarmRecords(const QByteArray& bytes);

// Deletes a message file only when the program could have made it: a regular file,
// not a link, named "rec" + digits + ".wav", directly in the program directory. Returns
// whether a file was removed.
bool DeleteOwnedVoiceFile(const QString& programDir, const QString& path);
