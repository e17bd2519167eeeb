#pragma once

#include <QList>
#include <QString>

struct AlarmSlot
{
    QString whenText;  // empty: the slot holds no alarm
    QString voicePath; // full path of the message, empty: no message
};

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
    // Fills the table from the file, moving each message to its slot's canonical name.
    // Returns the number of records read; an unreadable file reads as no records.
    int LoadAlarms();
    // Atomically replaces the file with one line per live slot. Returns false when the
    // new file could not be written; the old file is then left whole.
    bool SaveAlarms();

    int AddAlarm(const QString& whenText, const QString& voicePath);
    void ClearSlot(int slot);
    void ClearVoice(int slot);
    void SetVoice(int slot, const QString& path);
    QString VoiceFileFor(int slot) const;
    QList<int> LiveSlots() const;

    int topSlot() const { return top; }
    // Slots 0..topSlot exist; any other number reads as an empty slot.
    AlarmSlot slot(int slot) const;
    bool isLive(int slot) const;

    // The file's bytes for the current table (what SaveAlarms writes).
    QByteArray serialized() const;

private:
    QString dir;
    QList<AlarmSlot> entries;
    int top = 0;
};

// The records of a store file's bytes, in file order, as LoadAlarms reads them.
QList<AlarmSlot> ParseAlarmRecords(const QByteArray& bytes);

// Deletes a message file only when the program could have made it: a regular file,
// not a link, named "rec" + digits + ".wav". Returns whether a file was removed.
bool DeleteOwnedVoiceFile(const QString& path);
