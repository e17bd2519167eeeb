#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class AlarmTable;
struct AlarmSlot;
class Clock;
class WaveDevice;

// Sounds the alarms whose minute has come, on each tick of the main window's Timer2:
// the chime and the message through MMC1, then the alarm leaves the table and the store.
class AlarmWatcher
{
public:
    AlarmWatcher(AlarmTable& table, WaveDevice& mmc1, const Clock& clock);

    // Tells the user that the store could not be rewritten; called at most once a tick,
    // after the walk, so a message box never interrupts the sounding.
    void setStoreFailed(std::function<void()> told);

    // The chime's full path; by default "chimes.wav" beside the store.
    void setChimePath(QString path);
    // Called for each alarm right after it has sounded, before it leaves the table;
    // `heard` is false when neither the chime nor the message could be played.
    void setAlarmSounded(std::function<void(const AlarmSlot& alarm, bool heard)> sounded);

    void CheckDueAlarms();
    // Three chimes for an alarm without a message; one chime, then the message. True
    // when any of its sounds reached the speakers.
    bool SoundAlarm(int slot);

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
    std::function<void(const AlarmSlot&, bool)> alarmSounded;
    QString chimePath;
    bool walking = false;
    // What the last walk found: the earliest minute after it at which an alarm is due, as
    // of the table's generation then. Until the table changes, the clock reaches that
    // minute or goes back before the walk, a tick has nothing to look at.
    quint64 walkedGeneration = 0;
    qint64 walkedMinute = 0;
    std::optional<qint64> nextDue;
    bool walked = false;
};
