#pragma once

#include <QDateTime>

#include <optional>

class Clock;

// The missed-alarm question of the start-up, from its asking to its time-out: when it
// was asked and whether it is still open. The answers "yes" and "no" leave it open, so
// the time-out still comes, once, 40 ticks of Timer1 (about 40 seconds) after the
// question; it is the only thing that closes it.
class MissedConversation
{
public:
    static constexpr int kTimeoutTicks = 40;

    explicit MissedConversation(const Clock& clock);

    // The question about that many missed alarms has just been asked.
    void Asked(int missedCount);

    // Asked, and the time-out has not come yet.
    bool open() const { return isOpen; }
    // Nothing until the question is asked.
    const std::optional<QDateTime>& askedAt() const { return asked; }
    // How many alarms the question said were missed; 0 before it is asked.
    int missedCount() const { return count; }
    // Ticks counted since the question, while it is open.
    int ticks() const { return ticked; }

    // Declining or not answering discards only the alarms missed by this moment: those
    // missed when the question was asked, so that an alarm falling due later is the
    // watcher's to sound. Without a question, now.
    QDateTime DiscardCutoff() const;

    // One tick of Timer1. True on the tick that times the open question out and closes
    // it; false on every other.
    bool Tick();

private:
    const Clock& clock;
    std::optional<QDateTime> asked;
    bool isOpen = false;
    int count = 0;
    int ticked = 0;
};
