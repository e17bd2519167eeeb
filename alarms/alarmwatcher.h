#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class AlarmTable;
struct AlarmSlot;
class Clock;
class WaveDevice;

// How one alarm's sounding went.
struct AlarmOutcome
{
    // Its message (or, without one, a chime) was heard to its end.
    bool heard = true;
    // Not heard for want of sound: the alarm stays, to sound again once sound is back.
    bool kept = false;
    // Minutes between its own minute and the one it sounded in.
    qint64 minutesLate = 0;
    // The user stopped it, or snoozed it, before its end.
    bool stopped = false;
};

// Sounds the alarms whose minute has come, on each tick of the main window's Timer2:
// the chime and the message through MMC1, then the alarm leaves the table and the store.
// A minute that passed between two looks (the computer slept, a long message played on,
// a tick stalled) is not skipped: its alarms sound late at the next look. Minutes before
// the watcher was made are the missed alarms' and stay theirs. An alarm that could not
// be heard to its end stays in the table, and sounds again once sound is back.
// The sounds play without waiting: each one's end, told by the device, starts the next,
// so the clock answers the user and the bus while an alarm sounds.
class AlarmWatcher
{
public:
    AlarmWatcher(AlarmTable& table, WaveDevice& mmc1, const Clock& clock);
    ~AlarmWatcher();
    AlarmWatcher(const AlarmWatcher&) = delete;
    AlarmWatcher& operator=(const AlarmWatcher&) = delete;

    // Tells the user that the store could not be rewritten; called at most once a walk,
    // after it, so a message box never interrupts the sounding.
    void setStoreFailed(std::function<void()> told);

    // The chime's full path; by default "chimes.wav" beside the store.
    void setChimePath(QString path);
    // Called as each alarm starts to sound (with its first chime).
    void setAlarmStarted(std::function<void(const AlarmSlot& alarm, qint64 minutesLate)> started);
    // Called for each alarm right after it has sounded, before it leaves the table.
    void setAlarmSounded(
        std::function<void(const AlarmSlot& alarm, const AlarmOutcome& outcome)> sounded);

    void CheckDueAlarms();
    // Whether an alarm is sounding now.
    bool sounding() const { return current.has_value(); }
    // Ends the sounding alarm as heard; the next due one follows. False when none sounds.
    bool Stop();
    // Ends the sounding alarm and sets it again, with its message, ten minutes from now.
    // The new alarm's when-text, or nothing when none sounds.
    std::optional<QString> Snooze();

    // The alarms that sounded without being heard and wait for sound to come back.
    const QList<int>& notHeard() const { return unheard; }

private:
    // One alarm's sounds, in order: three chimes, or a lead-in chime and the message.
    enum class Step
    {
        Chime1,
        Chime2,
        Chime3,
        LeadIn,
        Message,
        Done
    };
    struct Sounding
    {
        int slot = 0;
        qint64 minutesLate = 0;
        QString message;
        Step step = Step::Chime1;
        bool whole = false; // its message, or without one a chime, was heard to its end
        bool any = false;   // any of its sounds was
    };

    // Runs the walk's next steps until a sound is playing or the walk is over; a device
    // that tells a sound's end at once makes this a loop, not a recursion.
    void Advance();
    void StartNextAlarm();
    void PlayStep();
    void StepEnded(bool heard);
    void FinishAlarm(AlarmOutcome outcome);
    void EndWalk();
    QString chime() const;

    AlarmTable& table;
    WaveDevice& mmc1;
    const Clock& clock;
    std::function<void()> storeFailed;
    std::function<void(const AlarmSlot&, qint64)> alarmStarted;
    std::function<void(const AlarmSlot&, const AlarmOutcome&)> alarmSounded;
    QString chimePath;

    // The walk under way: the alarms still to sound, the one sounding.
    bool walking = false;
    QList<int> queue;
    std::optional<Sounding> current;
    bool playing = false;  // a sound of `current` is playing; its end is awaited
    quint64 playCount = 0; // tells a late end of a stopped sound from the current one's
    bool advancing = false;
    bool again = false;
    bool writeFailed = false;
    qint64 walkMinute = 0;
    quint64 walkGeneration = 0;

    // What the last walk found: the earliest minute after it at which an alarm is due, as
    // of the table's generation then. Until the table changes, the clock reaches that
    // minute or goes back before the walk, a tick has nothing to look at.
    quint64 walkedGeneration = 0;
    qint64 walkedMinute = 0;
    std::optional<qint64> nextDue;
    bool walked = false;
    // The first minute the next walk looks at: the minute of the last walk, or of the
    // watcher's making.
    qint64 lookedFrom = 0;
    QList<int> unheard;
    // The end of a sound may be told after the watcher is gone: it then finds no one.
    std::shared_ptr<AlarmWatcher*> alive = std::make_shared<AlarmWatcher*>(this);
};
