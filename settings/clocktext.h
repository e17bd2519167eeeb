#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// Renders a time of day with a clock pattern: "hh", "h", "mm", "ss" and "AMPM" are
// tokens, read left to right; any other character stands for itself. A pattern with
// "AMPM" counts hours 1 to 12, one without it 0 to 23. Designators are the locale's.
QString FormatClockText(const QTime& time, const QString& pattern,
                        const QLocale& locale = QLocale());

// "dddd, Mmm dd, yyyy" with the locale's weekday and month names: "Friday, Jan 05, 2001".
QString FormatDateText(const QDate& date, const QLocale& locale = QLocale());

// True when the pattern means the 12-hour clock: it contains the capital letters "AM".
bool IsTwelveHourPattern(const QString& clockPattern);
