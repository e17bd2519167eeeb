#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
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
};

// Sounds the alarms whose minute has come, on each tick of the main window's Timer2:
// the chime and the message through MMC1, then the alarm leaves the table and the store.
// A minute that passed between two looks (the computer slept, a long message played on,
// a tick stalled) is not skipped: its alarms sound late at the next look. Minutes before
// the watcher was made are the missed alarms' and stay theirs. An alarm that could not
// be heard to its end stays in the table, and sounds again once sound is back.
class AlarmWatcher
{
public:
    AlarmWatcher(AlarmTable& table, WaveDevice& mmc1, const Clock& clock);

    // Tells the user that the store could not be rewritten; called at most once a tick,
    // after the walk, so a message box never interrupts the sounding.
    void setStoreFailed(std::function<void()> told);

    // The chime's full path; by default "chimes.wav" beside the store.
    void setChimePath(QString path);
    // Called for each alarm right after it has sounded, before it leaves the table.
    void setAlarmSounded(
        std::function<void(const AlarmSlot& alarm, const AlarmOutcome& outcome)> sounded);

    // The alarms that sounded without being heard and wait for sound to come back.
    const QList<int>& notHeard() const { return unheard; }

    void CheckDueAlarms();
    // Three chimes for an alarm without a message; one chime, then the message.
    struct Sounded
    {
        bool whole = false; // its message, or without one a chime, was heard to its end
        bool any = false;   // any of its sounds was
    };
    Sounded SoundAlarm(int slot);

private:
    // A whole sound leaves the device without a file; the chime before a message is its
    // lead-in, and the message takes the device over from it.
    enum class Sound
    {
        Whole,
        LeadIn
    };
    // Plays the file to its end; true when it reached the speakers.
    bool PlayToEnd(const QString& path, Sound sound);

    AlarmTable& table;
    WaveDevice& mmc1;
    const Clock& clock;
    std::function<void()> storeFailed;
    std::function<void(const AlarmSlot&, const AlarmOutcome&)> alarmSounded;
    QString chimePath;
    bool walking = false;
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
};
