/*
 * Computes one tick's texts without speaking them; the caller's announced flag carries the only
 * state between ticks.
 */
#include "timetick.h"

#include "clock.h"
#include "clocktext.h"

TimeTick RunTimeTick(const Clock& clock, const RunSettings& settings, int& announced,
                     const QLocale& locale)
{
    TimeTick tick;

    // The tens digit of the minutes, read the way the display renders them.
    const QString hhmm = FormatClockText(clock.now().time(), QStringLiteral("hh:mm"), locale);
    // At 09:47 index 3 holds '4', which clears the guard; a text too short gives a null character,
    // which clears it too.
    const QChar tens = hhmm.size() >= 4 ? hhmm.at(3) : QChar();
    if (tens != QLatin1Char('3') && tens != QLatin1Char('0'))
        announced = 0;

    tick.timeText = FormatClockText(clock.now().time(), settings.clockPattern, locale);
    tick.dateText = FormatDateText(clock.now().date(), locale);

    const int minute = clock.now().time().minute();
    // An unset mode matches neither case below, so nothing falls due.
    const QString mode = settings.sayTimeMode.value_or(QString());
    bool due = false;
    if (mode == QLatin1String("2"))
        due = minute == 0 || minute == 30;
    else if (mode == QLatin1String("3"))
        due = minute == 0;
    // due stays true for the whole minute, so the guard lets only the first tick of 10:30
    // announce.
    if (due && announced != 1) {
        tick.announcement = FormatClockText(clock.now().time(), settings.clockPattern, locale);
        announced = 1;
    }
    return tick;
}
