#include "whentext.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QDateTime StartOfMinute(const QDateTime& t)
{
    const QTime time = t.time();
    return QDateTime(t.date(), QTime(time.hour(), time.minute()), t.timeSpec());
}
} // namespace

QString FormatWhen(const QDate& date, int hour, int minute)
{
    return QStringLiteral("%1 %2, %3 %4:%5")
        .arg(QLatin1String(kMonths[date.month() - 1]))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(hour)
        .arg(minute, 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> ParseWhen(const QString& whenText)
{
    // What FormatWhen writes, with a little room for a hand-edited store: one-digit
    // days and blanks around the text.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([A-Z][a-z]{2}) (\\d{1,2}), (\\d{4}) (\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(whenText);
    if (!m.hasMatch())
        return std::nullopt;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (m.captured(1) == QLatin1String(kMonths[i]))
            month = i + 1;
    const QDate date(m.captured(3).toInt(), month, m.captured(2).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time);
    const int offsetBefore = QDateTime(date.addDays(-1), time).offsetFromUtc();
    const int offsetAfter = QDateTime(date.addDays(1), time).offsetFromUtc();
    if (local.isValid() && offsetBefore == offsetAfter)
        return local;
    // Near a change of the clocks. A wall time they pass twice, when they go back, is its
    // first coming, whatever the C library guesses from its previous call. A wall time
    // they skip when they go forward does not exist: it is read as the same time on the
    // offset before the change (2:30 becomes 3:30), rather than as an invalid moment that
    // is zero minutes from every "now" and so falls due at once.
    const QDateTime wall(date, time, Qt::UTC);
    std::optional<QDateTime> first;
    for (int offset : {offsetBefore, offsetAfter}) {
        const QDateTime candidate = wall.addSecs(-offset).toLocalTime();
        if (candidate.isValid() && candidate.date() == date && candidate.time() == time &&
            (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return first;
    if (local.isValid())
        return local;
    const QDateTime shifted = wall.addSecs(-offsetBefore).toLocalTime();
    if (!shifted.isValid())
        return std::nullopt;
    return shifted;
}

qint64 WholeMinuteDifference(const QDateTime& from, const QDateTime& to)
{
    const qint64 secs = StartOfMinute(from).secsTo(StartOfMinute(to));
    // Floor, so that an odd offset in seconds never rounds a past minute up to zero.
    return secs >= 0 ? secs / 60 : -((-secs + 59) / 60);
}

qint64 EpochMinute(const QDateTime& t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
}

std::optional<qint64> MinutesUntil(const QString& whenText, const QDateTime& now)
{
    const std::optional<QDateTime> when = ParseWhen(whenText);
    if (!when)
        return std::nullopt;
    return WholeMinuteDifference(now, *when);
}

bool IsMissed(const QString& whenText, const QDateTime& now)
{
    if (whenText.isEmpty())
        return false;
    const std::optional<qint64> minutes = MinutesUntil(whenText, now);
    return minutes && *minutes <= 0;
}

bool IsFutureWhen(const QString& whenText, const QDateTime& now)
{
    const std::optional<QDateTime> moment = ParseWhen(whenText);
    return moment && now.secsTo(*moment) > 0;
}

bool IsDue(const QString& whenText, const QDateTime& now)
{
    if (whenText.isEmpty())
        return false;
    const std::optional<qint64> minutes = MinutesUntil(whenText, now);
    return minutes && *minutes == 0;
}

namespace {

bool AsciiBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Reads `count` ASCII digits at `at`; -1 when they are not there.
int Digits(const QString& text, qsizetype& at, int fewest, int most)
{
    int value = 0, read = 0;
    while (read < most && at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at].unicode() - u'0');
        ++at;
        ++read;
    }
    return read >= fewest ? value : -1;
}

bool Expect(const QString& text, qsizetype& at, char16_t c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

} // namespace

std::optional<int> WhenReader::SteadyOffset(const QDate& date)
{
    const qint64 day = date.toJulianDay();
    if (const auto known = offsets.constFind(day); known != offsets.cend())
        return *known;
    const QDateTime before(date.addDays(-1), QTime(0, 0));
    const QDateTime middle(date, QTime(12, 0));
    const QDateTime after(date.addDays(1), QTime(23, 59));
    std::optional<int> offset;
    if (before.isValid() && middle.isValid() && after.isValid() &&
        before.offsetFromUtc() == middle.offsetFromUtc() &&
        middle.offsetFromUtc() == after.offsetFromUtc() && middle.offsetFromUtc() % 60 == 0)
        offset = middle.offsetFromUtc();
    // Bounded however many dates a store spreads over.
    if (offsets.size() >= 65536)
        offsets.clear();
    offsets.insert(day, offset);
    return offset;
}

std::optional<qint64> WhenReader::EpochMinuteOf(const QString& whenText)
{
    const auto slowly = [&whenText]() -> std::optional<qint64> {
        const std::optional<QDateTime> when = ParseWhen(whenText);
        return when ? std::optional(EpochMinute(*when)) : std::nullopt;
    };
    qsizetype at = 0;
    while (at < whenText.size() && AsciiBlank(whenText[at].unicode()))
        ++at;
    if (at + 3 > whenText.size())
        return slowly();
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (QStringView(whenText).mid(at, 3) == QLatin1String(kMonths[i]))
            month = i + 1;
    at += 3;
    int day = -1, year = -1, hour = -1, minute = -1;
    if (month == 0 || !Expect(whenText, at, u' ') || (day = Digits(whenText, at, 1, 2)) < 0 ||
        !Expect(whenText, at, u',') || !Expect(whenText, at, u' ') ||
        (year = Digits(whenText, at, 4, 4)) < 0 || !Expect(whenText, at, u' ') ||
        (hour = Digits(whenText, at, 1, 2)) < 0 || !Expect(whenText, at, u':') ||
        (minute = Digits(whenText, at, 2, 2)) < 0)
        return slowly();
    while (at < whenText.size() && AsciiBlank(whenText[at].unicode()))
        ++at;
    const QDate date(year, month, day);
    if (at != whenText.size() || !date.isValid() || hour > 23 || minute > 59)
        return slowly();
    const std::optional<int> offset = SteadyOffset(date);
    if (!offset)
        return slowly();
    const qint64 wall =
        (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + hour * 3600 + minute * 60;
    // Both whole minutes: the division is exact.
    return (wall - *offset) / 60;
}
