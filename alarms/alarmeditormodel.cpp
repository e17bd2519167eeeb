/*
 * Carries out the alarm editor's decisions on the shared table, with adding and deleting each
 * followed by a save. Row numbers hold only until the next FillAlarmList, which replaces the
 * row-to-slot mapping.
 */
#include "alarmeditormodel.h"

#include "alarmnotice.h"
#include "alarmtable.h"
#include "clock.h"
#include "voicemessages.h"
#include "whentext.h"

AlarmEditorModel::AlarmEditorModel(AlarmTable& table, const Clock& clock, VoiceMessages& voice)
    : table(table), clock(clock), voice(voice)
{
}

int AlarmEditorModel::Hour24(int listHour, bool twelveHour, bool pm)
{
    if (!twelveHour)
        return listHour;
    // The remainder makes 12 into 0 before the afternoon's 12 is added: 12 PM gives 12, 12 AM
    // gives 0, 3 PM gives 15.
    const int h = listHour % 12;
    return pm ? h + 12 : h;
}

QStringList AlarmEditorModel::FillAlarmList()
{
    rows = table.LiveSlots();
    QStringList texts;
    for (int slot : rows)
        texts.append(AlarmListText(table.slot(slot)));
    return texts;
}

std::optional<int> AlarmEditorModel::SlotOfRow(int row) const
{
    if (row < 0 || row >= rows.size())
        return std::nullopt;
    return rows[row];
}

AlarmEditorModel::SaveResult AlarmEditorModel::Save(const QDate& date, int hour, int minute)
{
    const QString whenText = FormatWhen(date, hour, minute);
    if (!IsFutureWhen(whenText, clock.now()))
        return SaveResult::NotFuture;

    // A recording that could not be written costs the alarm its message, not the alarm.
    const std::optional<QString> message = voice.TakeNewMessage();
    table.AddAlarm(whenText, message.value_or(QString()));
    voice.ReleaseNewMessage();
    // A failed write outranks a lost recording: when both happen, the caller sees only NotWritten.
    if (!table.SaveAlarms())
        return SaveResult::NotWritten;
    return message ? SaveResult::Stored : SaveResult::StoredWithoutMessage;
}

bool AlarmEditorModel::DeleteAlarm(int slot)
{
    // Asked before ClearSlot, which empties the path and may delete the file the panel holds.
    if (!table.slot(slot).voicePath.isEmpty())
        voice.CloseSlotPanel();
    table.ClearSlot(slot);
    return table.SaveAlarms();
}
