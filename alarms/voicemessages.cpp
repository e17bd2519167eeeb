#include "voicemessages.h"

#include "alarmtable.h"
#include "wavedevice.h"

VoiceMessages::VoiceMessages(AlarmTable& table, WaveDevice& mm, WaveDevice& mm2)
    : table(table), mm(mm), mm2(mm2)
{
}

void VoiceMessages::RecordNewMessage()
{
    mm.EnablePanel(true);
    mm.CloseDevice();
    mm.SetPanelMode(1);
    mm.SetFile(table.VoiceFileFor(table.topSlot() + 1));
    mm.RefreshDevice();
    mm.OpenDevice();
    mm.RefreshDevice();
}

void VoiceMessages::CancelNewMessage()
{
    mm.CloseDevice();
    mm.EnablePanel(false);
    mm.SetFile(QString());
}

std::optional<QString> VoiceMessages::TakeNewMessage()
{
    if (!mm.SaveDevice())
        return std::nullopt;
    return mm.GetFile();
}

void VoiceMessages::ReleaseNewMessage()
{
    mm.CloseDevice();
    mm.SetFile(QString());
}

bool VoiceMessages::ShowSlotMessage(int slot)
{
    const QString path = table.slot(slot).voicePath;
    mm2.CloseDevice();
    if (path.isEmpty()) {
        mm2.SetFile(QString());
        return false;
    }
    mm2.SetFile(path);
    mm2.CloseDevice();
    mm2.OpenDevice();
    mm2.RefreshDevice();
    return true;
}

void VoiceMessages::RecordSlotVoice(int slot)
{
    mm2.CloseDevice();
    mm2.SetFile(table.VoiceFileFor(slot));
    mm2.CloseDevice();
    mm2.OpenDevice();
    mm2.RefreshDevice();
}

VoiceMessages::VoiceSave VoiceMessages::SaveSlotVoice(int slot)
{
    const bool written = mm2.SaveDevice();
    // MM2 has no file after an earlier Save voice: the message stays as it is, rather
    // than the alarm losing track of its file. Nor does a recording that never reached
    // the disk take the place of the message the alarm had.
    const QString path = mm2.GetFile();
    if (written && !path.isEmpty())
        table.SetVoice(slot, path);
    mm2.CloseDevice();
    mm2.SetFile(QString());
    if (!written)
        return VoiceSave::MessageNotWritten;
    return table.SaveAlarms() ? VoiceSave::Saved : VoiceSave::StoreNotWritten;
}

bool VoiceMessages::DeleteSlotVoice(int slot)
{
    // The panel lets go of the file before it is deleted.
    if (!table.slot(slot).voicePath.isEmpty())
        mm2.CloseDevice();
    table.ClearVoice(slot);
    return table.SaveAlarms();
}

void VoiceMessages::CloseNewPanel()
{
    mm.CloseDevice();
    mm.SetFile(QString());
}

void VoiceMessages::CloseSlotPanel()
{
    mm2.CloseDevice();
    mm2.SetFile(QString());
}
