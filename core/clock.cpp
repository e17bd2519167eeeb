/*
 * Reads the system's local time through Qt on every call.
 */
#include "clock.h"

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}
