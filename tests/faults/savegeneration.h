#pragma once

#include "alarmtable.h"

#include <QString>

// The alarms that the save loop writes in its generation g: a table whose records differ
// from one generation to the next in count, times and messages, so that any mixture of
// two generations on disk is told apart from both.
inline AlarmTable GenerationTable(const QString& programDir, int g)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    AlarmTable table(programDir);
    const int count = 1 + g % 9;
    for (int i = 0; i < count; ++i) {
        const int n = g * 13 + i * 7;
        const QString when = QStringLiteral("%1 %2, %3 %4:%5")
                                 .arg(QLatin1String(months[n % 12]))
                                 .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                 .arg(2027 + g % 50)
                                 .arg(n % 24)
                                 .arg(n % 60, 2, 10, QLatin1Char('0'));
        const int slot = table.topSlot() + 1;
        table.AddAlarm(when, i % 2 ? QString() : table.VoiceFileFor(slot));
    }
    return table;
}
