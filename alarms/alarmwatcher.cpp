#include "alarmwatcher.h"

#include "alarmtable.h"
#include "clock.h"
#include "programdir.h"
#include "wavedevice.h"
#include "whentext.h"

#include <QDateTime>

AlarmWatcher::AlarmWatcher(AlarmTable& table, WaveDevice& mmc1, const Clock& clock)
    : table(table), mmc1(mmc1), clock(clock)
{
}

void AlarmWatcher::setStoreFailed(std::function<void()> told)
{
    storeFailed = std::move(told);
}

void AlarmWatcher::setChimePath(QString path)
{
    chimePath = std::move(path);
}

void AlarmWatcher::setAlarmSounded(std::function<void(const AlarmSlot&, bool)> sounded)
{
    alarmSounded = std::move(sounded);
}

void AlarmWatcher::CheckDueAlarms()
{
    // A tick that arrives while one is still sounding (a nested event loop) is not a
    // second walk: it would find the same alarm still live and sound it twice.
    if (walking)
        return;
    bool writeFailed = false;
    // One "now" for the whole walk: alarms of the same minute all sound in this tick,
    // even when the sounds before them run past the minute's end.
    const qint64 minute = EpochMinute(clock.now());
    if (walked && table.generation() == walkedGeneration && minute >= walkedMinute &&
        (!nextDue || minute < *nextDue))
        return;
    walking = true;
    // As of before the walk: an alarm added while it sounds is looked at next tick.
    const quint64 generation = table.generation();
    for (int i : table.DueSlots(minute)) {
        // An alarm deleted while an earlier one sounded is gone.
        if (table.dueMinute(i) != minute)
            continue;
        const AlarmSlot alarm = table.slot(i);
        const bool heard = SoundAlarm(i);
        if (alarmSounded)
            alarmSounded(alarm, heard);
        table.ClearSlot(i);
        if (!table.SaveAlarms())
            writeFailed = true;
    }
    walking = false;
    nextDue = table.NextDueAfter(minute);
    walked = true;
    walkedGeneration = generation;
    walkedMinute = minute;
    if (writeFailed && storeFailed)
        storeFailed();
}

bool AlarmWatcher::SoundAlarm(int slot)
{
    const QString chime = chimePath.isEmpty()
                              ? ProgramPath(table.programDir(), QStringLiteral("chimes.wav"))
                              : chimePath;
    const QString message = table.slot(slot).voicePath;
    // Heard when any one of its sounds reached the speakers.
    bool heard = false;
    if (message.isEmpty()) {
        for (int n = 0; n < 3; ++n)
            heard = PlayToEnd(chime, Sound::Whole) || heard;
        return heard;
    }
    heard = PlayToEnd(chime, Sound::LeadIn);
    return PlayToEnd(message, Sound::Whole) || heard;
}

bool AlarmWatcher::PlayToEnd(const QString& path, Sound sound)
{
    // PlayDevice after SetWait(true) returns when the sound has ended, and the device
    // lets go of the file, so a message can be deleted right after it.
    const bool whole = sound == Sound::Whole;
    mmc1.SetFile(path);
    if (whole)
        mmc1.SetWait(false);
    mmc1.OpenDevice();
    mmc1.SetWait(true);
    mmc1.PlayDevice();
    const bool heard = mmc1.LastPlayHeard();
    mmc1.CloseDevice();
    if (whole)
        mmc1.SetFile(QString());
    return heard;
}
