#pragma once

#include <QDate>
#include <QList>
#include <QStringList>

#include <optional>

class AlarmTable;
class Clock;
class VoiceMessages;

// What the alarm editor decides, apart from its widgets: the rows of its list and the
// slot behind each row, whether a new alarm is accepted, and the changes to the table.
class AlarmEditorModel
{
public:
    AlarmEditorModel(AlarmTable& table, const Clock& clock, VoiceMessages& voice);

    enum class SaveResult
    {
        Stored,
        NotFuture,            // "You can only set future alarms": nothing changed
        NotWritten,           // the table has the alarm, the store file could not be rewritten
        StoredWithoutMessage, // stored, but its recording could not be written
    };

    // The hour of the hour list on the 24-hour clock: 12 AM is 0, 12 PM is 12.
    static int Hour24(int listHour, bool twelveHour, bool pm);

    // Rebuilds rowSlot from the live slots and returns the rows' texts, in slot order.
    QStringList FillAlarmList();
    const QList<int>& rowSlot() const { return rows; }
    std::optional<int> SlotOfRow(int row) const;

    // Save: the moment is second 0 of that local minute and must be later than now.
    // An accepted alarm takes the message prepared on MM, if any.
    SaveResult Save(const QDate& date, int hour, int minute);
    // Delete alarm: MM2 lets go of the message before the slot is cleared. Returns
    // whether the store file was rewritten.
    bool DeleteAlarm(int slot);

private:
    AlarmTable& table;
    const Clock& clock;
    VoiceMessages& voice;
    QList<int> rows;
};
