#pragma once

#include <QString>

#include <optional>

class AlarmTable;
class WaveDevice;

// The alarm editor's voice-message workflows. MM prepares the message of the alarm about
// to be created; MM2 plays, records anew or removes the message of an existing alarm.
// Horvik only names the file, opens the panel on it and saves: the user records, stops
// and plays with the panel's own buttons. A message reaches the disk only by SaveDevice.
class VoiceMessages
{
public:
    VoiceMessages(AlarmTable& table, WaveDevice& mm, WaveDevice& mm2);

    // Record voice message: MM opens on the file of the slot the next alarm will take
    // (topSlot + 1; nothing else adds an alarm before the Save that follows).
    void RecordNewMessage();
    // Cancel voice message: what was recorded and not saved is dropped.
    void CancelNewMessage();
    // Inside an accepted Save: writes the recording, gives its path (empty when no
    // message is being prepared), nothing when the recording could not be written.
    // ReleaseNewMessage lets go of MM once the alarm exists.
    std::optional<QString> TakeNewMessage();
    void ReleaseNewMessage();

    // After a row click: MM2 opens on the slot's message. Returns whether it has one.
    bool ShowSlotMessage(int slot);
    // Record voice: MM2 opens on the slot's own message file, to record into.
    void RecordSlotVoice(int slot);
    enum class VoiceSave
    {
        Saved,
        MessageNotWritten, // the recording could not be written: the alarm keeps its message
        StoreNotWritten,   // the table has the change, the store file could not be rewritten
    };
    // Save voice and Delete voice rewrite the store; Delete voice returns whether that
    // worked.
    VoiceSave SaveSlotVoice(int slot);
    bool DeleteSlotVoice(int slot);

    // Ok, Close and the editor's unload let go of the panels.
    void CloseNewPanel();
    void CloseSlotPanel();

private:
    AlarmTable& table;
    WaveDevice& mm;
    WaveDevice& mm2;
};
