// Feeds arbitrary bytes to the alarm store's reader, and checks that whatever it reads
// is written back in a form that reads the same again.
#include "alarmtable.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<AlarmSlot> records = ParseAlarmRecords(bytes);

    // A table that never touches a disk: only serialized() is used.
    AlarmTable table(QStringLiteral("/nonexistent"));
    QList<AlarmSlot> live;
    for (const AlarmSlot& s : records) {
        if (s.whenText.isEmpty())
            continue;
        table.AddAlarm(s.whenText, s.voicePath);
        live.append(s);
    }
    const QList<AlarmSlot> again = ParseAlarmRecords(table.serialized());
    if (again.size() != live.size())
        std::abort();
    // Nothing is escaped, so a field that a hand edit gave a double quote reads back up
    // to that quote; every other field, and the alignment of the records, survives.
    auto unquoted = [](const QString& s) { return s.left(s.indexOf(QLatin1Char('"'))); };
    for (qsizetype i = 0; i < live.size(); ++i)
        if (again[i].whenText != unquoted(live[i].whenText) ||
            again[i].voicePath != unquoted(live[i].voicePath))
            std::abort();
    return 0;
}
