/*
 * Counts ticks from Asked to the time-out; closing keeps the asked time, which DiscardCutoff still
 * needs afterwards.
 */
#include "missedconversation.h"

#include "clock.h"

MissedConversation::MissedConversation(const Clock& clock) : clock(clock) {}

void MissedConversation::Asked(int missedCount)
{
    asked = clock.now();
    count = missedCount;
    isOpen = true;
    ticked = 0;
}

QDateTime MissedConversation::DiscardCutoff() const
{
    const QDateTime now = clock.now();
    return asked && *asked < now ? *asked : now;
}

bool MissedConversation::Tick()
{
    // A closed question is not counted; after Asked, calls 1 to 39 return false, the 40th true.
    if (!isOpen || ++ticked < kTimeoutTicks)
        return false;
    isOpen = false;
    ticked = 0;
    return true;
}
