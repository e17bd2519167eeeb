#pragma once

#include "startupsettings.h"

#include <QLocale>
#include <QString>

#include <optional>

class Clock;

// What one tick of Timer3 shows and says.
struct TimeTick
{
    QString timeText;                    // Label1
    QString dateText;                    // Label2
    std::optional<QString> announcement; // the text for SayText, when one is due
};

// One tick of Timer3, in its order: the guard is cleared from minute 10 to 29 and 40 to
// 59; the time in the clock pattern and the date are rendered; in mode "2" minutes 00
// and 30, in mode "3" minute 00, announce once while announced is not 1. The caller
// speaks the announcement; announced is already 1 then. Each step reads the clock afresh.
TimeTick RunTimeTick(const Clock& clock, const RunSettings& settings, int& announced,
                     const QLocale& locale = QLocale());
