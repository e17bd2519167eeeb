#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// The when-text "mmm dd, yyyy h:mm" on the 24-hour clock ("Jan 05, 2001 7:30"): the
// only stored form of an alarm's time. The month abbreviations are always English, so
// a change of the user's language never makes a store unreadable.
QString FormatWhen(const QDate& date, int hour, int minute);

// The when-text read back as a local date and time at second 0; nothing when the text
// is not one FormatWhen could have written (a hand-edited store).
std::optional<QDateTime> ParseWhen(const QString& whenText);

// Both instants cut to the start of their minute, then subtracted (later − earlier),
// in whole minutes: 7:30 against 7:29:59 gives 1, against 7:30:59 gives 0.
qint64 WholeMinuteDifference(const QDateTime& from, const QDateTime& to);

// The clock minute an instant falls in, counted from the epoch: instants of the same
// minute give the same number, and one minute later gives one more.
qint64 EpochMinute(const QDateTime& t);

// The alarm's difference from now, nothing when its when-text cannot be read.
std::optional<qint64> MinutesUntil(const QString& whenText, const QDateTime& now);

// A live slot whose minute is not later than the current one (difference 0 or less).
// An unreadable when-text is never missed and never due.
bool IsMissed(const QString& whenText, const QDateTime& now);
bool IsDue(const QString& whenText, const QDateTime& now);

// Whether an alarm may be set for this when-text: its moment, second 0 of its minute as
// the watcher will read it, is later than now. A time the clocks skip when they go
// forward is judged by when it will sound.
bool IsFutureWhen(const QString& whenText, const QDateTime& now);

// Reads many when-texts as the minutes EpochMinute gives, for a store of any size: the
// system is asked for the zone's offset once per date, not once per alarm, and the text is
// read without a pattern. Anything out of the ordinary (a text FormatWhen would not write,
// a date near a change of the clocks) is read by ParseWhen, so the result is always the
// same. One reader serves one pass over a store; the next pass, with a new reader, sees a
// new time zone.
class WhenReader
{
public:
    std::optional<qint64> EpochMinuteOf(const QString& whenText);

private:
    // The zone's offset over a date and the days either side, when it is one whole number
    // of minutes throughout; nothing when the clocks change near it.
    std::optional<int> SteadyOffset(const QDate& date);

    QHash<qint64, std::optional<int>> offsets; // by Julian day
};
