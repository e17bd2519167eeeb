/*
 * Words the desktop notices and the editor's list rows from an alarm slot, changing neither the
 * slot nor the table. The started and sounded notices open with the same AlarmText; the sounded
 * one then adds what went wrong with the sound, if anything did.
 */
#include "alarmnotice.h"

#include "alarmtable.h"

namespace {

// Ends without a full stop, because the failure texts added by AlarmSoundedNotice begin with one.
// Three minutes late gives the when-text, ", with a voice message" and ", sounded 3 minutes late";
// zero or less adds no lateness.
QString AlarmText(const AlarmSlot& alarm, qint64 minutesLate)
{
    QString text =
        alarm.whenText + (alarm.voicePath.isEmpty() ? QStringLiteral(", without a voice message")
                                                    : QStringLiteral(", with a voice message"));
    if (minutesLate > 0)
        text += minutesLate == 1 ? QStringLiteral(", sounded 1 minute late")
                                 : QStringLiteral(", sounded %1 minutes late").arg(minutesLate);
    return text;
}

} // namespace

DesktopNotice AlarmStartedNotice(const AlarmSlot& alarm, qint64 minutesLate)
{
    DesktopNotice notice;
    notice.summary = QStringLiteral("Alarm");
    notice.body = AlarmText(alarm, minutesLate);
    // A flat list of pairs, each key followed by its button's label, so the order matters.
    notice.actions = {QStringLiteral("stop"), QStringLiteral("Stop"), QStringLiteral("snooze"),
                      QStringLiteral("Snooze 10 minutes")};
    return notice;
}

DesktopNotice AlarmSoundedNotice(const AlarmSlot& alarm, bool heard)
{
    AlarmOutcome outcome;
    outcome.heard = heard;
    return AlarmSoundedNotice(alarm, outcome);
}

DesktopNotice AlarmSoundedNotice(const AlarmSlot& alarm, const AlarmOutcome& outcome)
{
    DesktopNotice notice;
    notice.summary = QStringLiteral("Alarm");
    notice.body = AlarmText(alarm, outcome.minutesLate);
    // Tested before heard, since the watcher's kept outcomes are unheard too and would otherwise
    // lose the promise to sound again.
    if (outcome.kept) {
        notice.body += QStringLiteral(
            ". Not heard: no sound could be played to its end. Horvik keeps the alarm and "
            "sounds it again when sound works, or asks about it at the next start. Check the "
            "speakers and the sound settings.");
        notice.critical = true;
    } else if (!outcome.heard) {
        notice.body += QStringLiteral(
            ". Horvik could not play it: no sound could be played. Check the speakers and "
            "the sound settings.");
        notice.critical = true;
    }
    return notice;
}

QString AlarmListText(const AlarmSlot& alarm)
{
    return alarm.notHeard ? alarm.whenText + QStringLiteral(" (not heard)") : alarm.whenText;
}

DesktopNotice MissedAlarmsNotice(int missedCount)
{
    DesktopNotice notice;
    notice.summary = QStringLiteral("Missed alarms");
    // Only 1 takes the singular; a count of 0 would still give a notice, "0 alarms came due".
    notice.body =
        missedCount == 1
            ? QStringLiteral("1 alarm came due while Horvik was not running.")
            : QStringLiteral("%1 alarms came due while Horvik was not running.").arg(missedCount);
    return notice;
}
