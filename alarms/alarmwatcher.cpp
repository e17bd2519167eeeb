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

AlarmWatcher::~AlarmWatcher()
{
    alive.reset();
    if (playing)
        mmc1.CloseDevice();
}

void AlarmWatcher::setStoreFailed(std::function<void()> told)
{
    storeFailed = std::move(told);
}

void AlarmWatcher::setChimePath(QString path)
{
    chimePath = std::move(path);
}

void AlarmWatcher::setAlarmStarted(std::function<void(const AlarmSlot&, qint64)> started)
{
    alarmStarted = std::move(started);
}

void AlarmWatcher::setAlarmSounded(
    std::function<void(const AlarmSlot&, const AlarmOutcome&)> sounded)
{
    alarmSounded = std::move(sounded);
}

void AlarmWatcher::CheckDueAlarms()
{
    // A tick that arrives while alarms sound is no second walk: the sounding one would be
    // found still live and sound twice. The walk after this one looks at what it missed.
    if (walking)
        return;
    // One "now" for the whole walk: alarms of the same minute all sound in it, even when
    // the sounds before them run past the minute's end.
    const qint64 minute = EpochMinute(clock.now());
    unheard.removeIf([this](int slot) { return !table.isLive(slot); });
    if (unheard.isEmpty() && walked && table.generation() == walkedGeneration &&
        minute >= walkedMinute && (!nextDue || minute < *nextDue))
        return;
    // As of before the walk: an alarm added while it sounds is looked at next tick.
    walkGeneration = table.generation();
    walkMinute = minute;
    // A clock set back looks from its new minute on.
    const qint64 from = std::min(lookedFrom, minute);
    queue.clear();
    for (int i : table.LiveSlots())
        if (const std::optional<qint64> at = table.dueMinute(i);
            at && *at >= from && *at <= minute && !unheard.contains(i))
            queue.append(i);
    // An alarm not heard waits for sound, not for its minute.
    if (!unheard.isEmpty() && mmc1.SoundAvailable())
        queue.append(unheard);
    std::stable_sort(queue.begin(), queue.end(), [this](int a, int b) {
        return table.dueMinute(a) < table.dueMinute(b) ||
               (table.dueMinute(a) == table.dueMinute(b) && a < b);
    });
    walking = true;
    writeFailed = false;
    Advance();
}

void AlarmWatcher::Advance()
{
    if (advancing)
        return;
    advancing = true;
    while (!playing) {
        if (current) {
            if (current->step != Step::Done) {
                PlayStep();
                continue;
            }
            AlarmOutcome outcome;
            // Sound that failed is told apart from a file that cannot be played: only
            // the first keeps the alarm, to be heard once sound is back.
            outcome.kept = !current->whole && !mmc1.SoundAvailable();
            outcome.heard = current->whole || (current->any && !outcome.kept);
            outcome.minutesLate = current->minutesLate;
            FinishAlarm(outcome);
            continue;
        }
        if (!queue.isEmpty()) {
            StartNextAlarm();
            continue;
        }
        if (walking)
            EndWalk();
        break;
    }
    advancing = false;
}

void AlarmWatcher::StartNextAlarm()
{
    const int slot = queue.takeFirst();
    // An alarm deleted while an earlier one sounded is gone.
    const std::optional<qint64> at = table.dueMinute(slot);
    if (!at || !table.isLive(slot))
        return;
    Sounding s;
    s.slot = slot;
    s.minutesLate = std::max<qint64>(0, walkMinute - *at);
    s.message = table.slot(slot).voicePath;
    s.step = s.message.isEmpty() ? Step::Chime1 : Step::LeadIn;
    current = s;
    if (alarmStarted)
        alarmStarted(table.slot(slot), s.minutesLate);
}

QString AlarmWatcher::chime() const
{
    return chimePath.isEmpty() ? ProgramPath(table.programDir(), QStringLiteral("chimes.wav"))
                               : chimePath;
}

void AlarmWatcher::PlayStep()
{
    // The chime before a message is its lead-in: the message takes the device over from
    // it. Every other sound leaves the device without a file, so a message can be
    // deleted right after it.
    mmc1.SetFile(current->step == Step::Message ? current->message : chime());
    mmc1.OpenDevice();
    mmc1.SetWait(false);
    mmc1.PlayDevice();
    playing = true;
    const quint64 mine = ++playCount;
    mmc1.WhenPlayEnds([weak = std::weak_ptr(alive), mine](bool heard) {
        const auto self = weak.lock();
        if (!self)
            return;
        AlarmWatcher& w = **self;
        if (mine != w.playCount || !w.playing)
            return;
        w.playing = false;
        w.StepEnded(heard);
        w.Advance();
    });
}

void AlarmWatcher::StepEnded(bool heard)
{
    Sounding& s = *current;
    mmc1.CloseDevice();
    if (s.step != Step::LeadIn)
        mmc1.SetFile(QString());
    switch (s.step) {
    case Step::Chime1:
    case Step::Chime2:
    case Step::Chime3:
        // Without a message, heard when any one chime was heard whole.
        s.whole = s.whole || heard;
        s.any = s.whole;
        s.step = s.step == Step::Chime1   ? Step::Chime2
                 : s.step == Step::Chime2 ? Step::Chime3
                                          : Step::Done;
        break;
    case Step::LeadIn:
        s.any = heard;
        s.step = Step::Message;
        break;
    case Step::Message:
        // The message is the alarm: heard only when it was heard to its end.
        s.whole = heard;
        s.any = s.any || heard;
        s.step = Step::Done;
        break;
    case Step::Done:
        break;
    }
}

void AlarmWatcher::FinishAlarm(AlarmOutcome outcome)
{
    const int slot = current->slot;
    current.reset();
    if (alarmSounded && table.isLive(slot))
        alarmSounded(table.slot(slot), outcome);
    if (!table.isLive(slot))
        return;
    if (outcome.kept) {
        if (!unheard.contains(slot))
            unheard.append(slot);
        table.MarkNotHeard(slot, true);
        return;
    }
    unheard.removeAll(slot);
    table.ClearSlot(slot);
    if (!table.SaveAlarms())
        writeFailed = true;
}

void AlarmWatcher::EndWalk()
{
    walking = false;
    nextDue = table.NextDueAfter(walkMinute);
    walked = true;
    walkedGeneration = walkGeneration;
    walkedMinute = walkMinute;
    lookedFrom = walkMinute;
    if (std::exchange(writeFailed, false) && storeFailed)
        storeFailed();
}

bool AlarmWatcher::Stop()
{
    if (!current)
        return false;
    // The sound's end, when it comes, is a stopped sound's and changes nothing.
    playing = false;
    ++playCount;
    mmc1.CloseDevice();
    mmc1.SetFile(QString());
    AlarmOutcome outcome;
    outcome.stopped = true;
    outcome.minutesLate = current->minutesLate;
    FinishAlarm(outcome);
    Advance();
    return true;
}

std::optional<QString> AlarmWatcher::Snooze()
{
    if (!current)
        return std::nullopt;
    playing = false;
    ++playCount;
    mmc1.CloseDevice();
    mmc1.SetFile(QString());
    const int slot = current->slot;
    AlarmOutcome outcome;
    outcome.stopped = true;
    outcome.minutesLate = current->minutesLate;
    current.reset();
    const QDateTime later = clock.now().addSecs(10 * 60);
    const QString when = FormatWhen(later.date(), later.time().hour(), later.time().minute());
    if (table.isLive(slot)) {
        const AlarmSlot alarm = table.slot(slot);
        if (alarmSounded)
            alarmSounded(alarm, outcome);
        // The message goes with the alarm to its new slot: it is not deleted with the old.
        table.SetVoice(slot, QString());
        table.ClearSlot(slot);
        unheard.removeAll(slot);
        table.AddAlarm(when, alarm.voicePath);
        if (!table.SaveAlarms())
            writeFailed = true;
    }
    Advance();
    return when;
}
