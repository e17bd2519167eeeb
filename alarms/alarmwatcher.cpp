#include "alarmwatcher.h"

#include "alarmtable.h"
#include "clock.h"
#include "programdir.h"
#include "wavedevice.h"
#include "whentext.h"

#include <QDateTime>

#include <algorithm>

AlarmWatcher::AlarmWatcher(AlarmTable& table, WaveDevice& mmc1, const Clock& clock)
    : table(table), mmc1(mmc1), clock(clock), lookedFrom(EpochMinute(clock.now()))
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

void AlarmWatcher::setAlarmSounded(
    std::function<void(const AlarmSlot&, const AlarmOutcome&)> sounded)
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
    unheard.removeIf([this](int slot) { return !table.isLive(slot); });
    if (unheard.isEmpty() && walked && table.generation() == walkedGeneration &&
        minute >= walkedMinute && (!nextDue || minute < *nextDue))
        return;
    walking = true;
    // As of before the walk: an alarm added while it sounds is looked at next tick.
    const quint64 generation = table.generation();
    // A clock set back looks from its new minute on.
    const qint64 from = std::min(lookedFrom, minute);
    QList<int> due;
    for (int i : table.LiveSlots())
        if (const std::optional<qint64> at = table.dueMinute(i);
            at && *at >= from && *at <= minute && !unheard.contains(i))
            due.append(i);
    // An alarm not heard waits for sound, not for its minute.
    if (!unheard.isEmpty() && mmc1.SoundAvailable())
        due.append(unheard);
    std::stable_sort(due.begin(), due.end(), [this](int a, int b) {
        return table.dueMinute(a) < table.dueMinute(b) ||
               (table.dueMinute(a) == table.dueMinute(b) && a < b);
    });
    for (int i : std::as_const(due)) {
        // An alarm deleted while an earlier one sounded is gone.
        const std::optional<qint64> at = table.dueMinute(i);
        if (!at || !table.isLive(i))
            continue;
        const AlarmSlot alarm = table.slot(i);
        const Sounded sounded = SoundAlarm(i);
        AlarmOutcome outcome;
        // Sound that failed is told apart from a file that cannot be played: only the
        // first keeps the alarm, to be heard once sound is back.
        outcome.kept = !sounded.whole && !mmc1.SoundAvailable();
        outcome.heard = sounded.whole || (sounded.any && !outcome.kept);
        outcome.minutesLate = minute - *at;
        if (alarmSounded)
            alarmSounded(alarm, outcome);
        if (outcome.kept) {
            if (!unheard.contains(i))
                unheard.append(i);
            table.MarkNotHeard(i, true);
            continue;
        }
        unheard.removeAll(i);
        table.ClearSlot(i);
        if (!table.SaveAlarms())
            writeFailed = true;
    }
    walking = false;
    nextDue = table.NextDueAfter(minute);
    walked = true;
    walkedGeneration = generation;
    walkedMinute = minute;
    lookedFrom = minute;
    if (writeFailed && storeFailed)
        storeFailed();
}

AlarmWatcher::Sounded AlarmWatcher::SoundAlarm(int slot)
{
    const QString chime = chimePath.isEmpty()
                              ? ProgramPath(table.programDir(), QStringLiteral("chimes.wav"))
                              : chimePath;
    const QString message = table.slot(slot).voicePath;
    Sounded sounded;
    if (message.isEmpty()) {
        for (int n = 0; n < 3; ++n)
            sounded.whole = PlayToEnd(chime, Sound::Whole) || sounded.whole;
        sounded.any = sounded.whole;
        return sounded;
    }
    const bool chimed = PlayToEnd(chime, Sound::LeadIn);
    sounded.whole = PlayToEnd(message, Sound::Whole);
    sounded.any = chimed || sounded.whole;
    return sounded;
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
