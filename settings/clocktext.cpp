/*
 * Turns times and dates into display text. FormatClockText walks the pattern once, takes a token
 * or a single character at each step, and moves on by its length.
 */
#include "clocktext.h"

namespace {
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

QString FormatClockText(const QTime& time, const QString& pattern, const QLocale& locale)
{
    const bool twelveHour = pattern.contains(QLatin1String("AMPM"));
    int hour = time.hour();
    if (twelveHour) {
        // Hours 0 and 12 both leave 0 here and are shown as 12, while 15 becomes 3.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString out;
    out.reserve(pattern.size() + 4);
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView rest = QStringView(pattern).mid(i);
        // "hh" is tested before "h"; the other way round, 9 o'clock would come out as "99" instead
        // of "09".
        if (rest.startsWith(QLatin1String("hh"))) {
            out += TwoDigits(hour);
            i += 2;
        } else if (rest.startsWith(QLatin1Char('h'))) {
            out += QString::number(hour);
            i += 1;
        } else if (rest.startsWith(QLatin1String("mm"))) {
            out += TwoDigits(time.minute());
            i += 2;
        } else if (rest.startsWith(QLatin1String("ss"))) {
            out += TwoDigits(time.second());
            i += 2;
        } else if (rest.startsWith(QLatin1String("AMPM"))) {
            // The original hour decides here, because the reduced one is 3 for both 03:00 and
            // 15:00.
            out += time.hour() < 12 ? locale.amText() : locale.pmText();
            i += 4;
        } else {
            out += pattern[i];
            i += 1;
        }
    }
    return out;
}

QString FormatDateText(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, QStringLiteral("dddd, MMM dd, yyyy"));
}

bool IsTwelveHourPattern(const QString& clockPattern)
{
    return clockPattern.contains(QLatin1String("AM"), Qt::CaseSensitive);
}
