// Feeds arbitrary bytes to the alarm store's reader, and checks that whatever it takes
// into the table is written back in a form that reads exactly the same again, with no
// damaged line: a line it could not write back as read is one it keeps aside instead.
// Each alarm's minute is the one the table gives the same when-text.
#include "alarmtable.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const StoreContents read = ReadAlarmStore(bytes);
    if (read.damagedLines < 0 || read.damagedLines > bytes.count('\n') + bytes.count('\r') + 1)
        std::abort();

    // A table that never touches a disk: only serialized() is used.
    AlarmTable table(QStringLiteral("/nonexistent"));
    QList<AlarmSlot> live;
    for (const AlarmSlot& s : read.records) {
        if (s.whenText.isEmpty())
            continue;
        if (!s.dueMinute)
            std::abort();
        // The store's reader and the table's own reading of a when-text agree on its minute.
        if (table.dueMinute(table.AddAlarm(s.whenText, s.voicePath)) != s.dueMinute)
            std::abort();
        live.append(s);
    }
    const StoreContents again = ReadAlarmStore(table.serialized());
    if (again.damagedLines != 0 || again.records.size() != live.size())
        std::abort();
    for (qsizetype i = 0; i < live.size(); ++i)
        if (again.records[i].whenText != live[i].whenText ||
            again.records[i].voicePath != live[i].voicePath ||
            again.records[i].dueMinute != live[i].dueMinute)
            std::abort();
    return 0;
}
