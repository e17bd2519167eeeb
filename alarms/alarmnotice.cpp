/*
 * Composes the texts of desktop notices about alarms that sounded or were missed; delivering them
 * is left to the caller.
 */
#include "alarmnotice.h"

#include "alarmtable.h"

DesktopNotice AlarmSoundedNotice(const AlarmSlot& alarm, bool heard)
{
    DesktopNotice notice;
    notice.summary = QStringLiteral("Alarm");
    notice.body =
        alarm.whenText + (alarm.voicePath.isEmpty() ? QStringLiteral(", without a voice message")
                                                    : QStringLiteral(", with a voice message"));
    // The appended sentence follows the voice message part, which is worded the same whether or
    // not anything was heard.
    if (!heard) {
        notice.body += QStringLiteral(
            ". Horvik could not play it: no sound could be played. Check the speakers and "
            "the sound settings.");
        notice.critical = true;
    }
    return notice;
}

DesktopNotice MissedAlarmsNotice(int missedCount)
{
    DesktopNotice notice;
    notice.summary = QStringLiteral("Missed alarms");
    // Only 1 takes the singular; a count of 0 would read "0 alarms".
    notice.body =
        missedCount == 1
            ? QStringLiteral("1 alarm came due while Horvik was not running.")
            : QStringLiteral("%1 alarms came due while Horvik was not running.").arg(missedCount);
    return notice;
}
