/*
 * Rewrites dates and clock times inside a text as English words. SpokenText makes two passes over
 * one working copy, dates first and then times, each replacing a match in place and searching on
 * behind the new words. "Jan 05, 2001 19:30" leaves the first pass as "January fifth, two thousand
 * one, 19:30" and the second as "January fifth, two thousand one, nineteen thirty".
 */
#include "spokentext.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const char* const kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                             "five",    "six",     "seven",     "eight",    "nine",
                             "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; the first two entries are empty because 0 to 19 come from kOnes.
const char* const kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                             "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kOrdinalOnes[] = {
    "",           "first",     "second",    "third",       "fourth",     "fifth",     "sixth",
    "seventh",    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",   "thirteenth",
    "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char* const kOrdinalTens[] = {"", "", "twentieth", "thirtieth"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// n must be 1 to 31: the tables are indexed unchecked, and SpokenText turns other days away first.
// 21 gives "twenty first", 30 gives "thirtieth".
QString OrdinalWords(int n)
{
    if (n < 20)
        return QString::fromLatin1(kOrdinalOnes[n]);
    if (n % 10 == 0)
        return QString::fromLatin1(kOrdinalTens[n / 10]);
    return QString::fromLatin1(kTens[n / 10]) + QLatin1Char(' ') +
           QString::fromLatin1(kOrdinalOnes[n % 10]);
}

// Years as people say them: "two thousand one", "twenty twenty six", "nineteen ninety".
QString YearWords(int year)
{
    // 1905 splits into 19 and 5, "nineteen oh five"; 2010 into 20 and 10, "twenty ten"; 1900 is
    // "nineteen hundred".
    const int high = year / 100, low = year % 100;
    if (year >= 2000 && year <= 2009)
        return low == 0 ? QStringLiteral("two thousand")
                        : QStringLiteral("two thousand ") + NumberWords(low);
    if (low == 0)
        return NumberWords(high) + QStringLiteral(" hundred");
    if (low < 10)
        return NumberWords(high) + QStringLiteral(" oh ") + NumberWords(low);
    return NumberWords(high) + QLatin1Char(' ') + NumberWords(low);
}

// Minutes after the hour: "oh five", "thirty"; empty for a full hour.
QString MinuteWords(int minute)
{
    if (minute == 0)
        return {};
    if (minute < 10)
        return QStringLiteral("oh ") + NumberWords(minute);
    return NumberWords(minute);
}

// Joins hour, minutes, seconds and designator in spoken order. A designator changes how a full
// hour is said: "2:00" is "two o'clock" and "14:00" is "fourteen hundred", but "2:00 PM" is just
// "two P M".
QString TimeWords(int hour, int minute, int second, bool hasSecond, const QString& designator)
{
    // "p.m." and "PM" become the same here.
    const QString upper = designator.toUpper().remove(QLatin1Char('.'));
    const bool am = upper == QLatin1String("AM"), pm = upper == QLatin1String("PM");
    QString words;
    // Seconds rule out these short forms: "12:00 00 PM" becomes "twelve exactly P M".
    if ((am || pm) && hour == 12 && minute == 0 && !hasSecond)
        return am ? QStringLiteral("twelve midnight") : QStringLiteral("twelve noon");
    words = NumberWords(hour);
    if (minute != 0)
        words += QLatin1Char(' ') + MinuteWords(minute);
    else if (designator.isEmpty())
        words += hour >= 1 && hour < 10 ? QStringLiteral(" o'clock") : QStringLiteral(" hundred");
    if (hasSecond)
        words += second == 0
                     ? QStringLiteral(" exactly")
                     : QStringLiteral(" and ") + NumberWords(second) +
                           (second == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
    if (am || pm)
        words += am ? QStringLiteral(" A M") : QStringLiteral(" P M");
    else if (!designator.isEmpty())
        words += QLatin1Char(' ') + designator; // another locale's designator, as it is
    return words;
}

} // namespace

QString NumberWords(int n)
{
    // Numbers outside the tables come back as digits.
    if (n < 0 || n > 99)
        return QString::number(n);
    if (n < 20)
        return QString::fromLatin1(kOnes[n]);
    if (n % 10 == 0)
        return QString::fromLatin1(kTens[n / 10]);
    return QString::fromLatin1(kTens[n / 10]) + QLatin1Char(' ') +
           QString::fromLatin1(kOnes[n % 10]);
}

QString SpokenText(const QString& text)
{
    QString out = text;

    // An alarm's date: "Jan 05, 2001" -> "January fifth, two thousand one".
    static const QRegularExpression date(
        QStringLiteral("\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{1,2}), "
                       "(\\d{4})\\b"));
    qsizetype from = 0;
    for (auto m = date.match(out, from); m.hasMatch(); m = date.match(out, from)) {
        int month = 0;
        // Needs no bound because the pattern lets through only the names in kMonths; the two lists
        // must stay the same.
        while (QLatin1String(kMonths[month]) != m.captured(1))
            ++month;
        const int day = m.captured(2).toInt();
        // The text stays as it is, but from has to move past it, or the same match would be found
        // without end.
        if (day < 1 || day > 31) {
            from = m.capturedEnd();
            continue;
        }
        // The closing comma parts the year from a time that follows it.
        const QString words = QString::fromLatin1(kMonthNames[month]) + QLatin1Char(' ') +
                              OrdinalWords(day) + QStringLiteral(", ") +
                              YearWords(m.captured(3).toInt()) + QLatin1Char(',');
        out.replace(m.capturedStart(), m.capturedLength(), words);
        from = m.capturedStart() + words.size();
    }

    // A clock time, with seconds after a blank ("14:05 09") and a designator.
    static const QRegularExpression time(
        QStringLiteral("(?<![\\d:])(\\d{1,2}):(\\d{2})(?: (\\d{2}))?(?![\\d:])(?: "
                       "?([AaPp]\\.?[Mm]\\.?)(?!\\w))?"));
    // The pattern's lookarounds leave "14:05:09" untouched. In "14:05 09:30" the 09 is not taken
    // as seconds, since a colon follows it, and both parts are read as times.
    from = 0;
    for (auto m = time.match(out, from); m.hasMatch(); m = time.match(out, from)) {
        const int hour = m.captured(1).toInt(), minute = m.captured(2).toInt();
        // Without seconds captured(3) is empty and its toInt gives 0, so this flag is what tells
        // "14:05" from "14:05 00".
        const bool hasSecond = m.capturedLength(3) > 0;
        const int second = m.captured(3).toInt();
        if (hour > 23 || minute > 59 || second > 59) {
            from = m.capturedEnd();
            continue;
        }
        const QString words = TimeWords(hour, minute, second, hasSecond, m.captured(4));
        out.replace(m.capturedStart(), m.capturedLength(), words);
        from = m.capturedStart() + words.size();
    }
    return out;
}
