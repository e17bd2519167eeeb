#pragma once

#include <QDateTime>

// The one source of "now" for the whole program. Handlers never read the system
// clock themselves, so a test can set the time to 09:59:59 and tick.
class Clock
{
public:
    virtual ~Clock() = default;
    // Local date and time.
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override;
};
