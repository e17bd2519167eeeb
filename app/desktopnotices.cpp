/*
 * Shows a desktop notice when an alarm starts, and another in its place when it could not be
 * heard. The watcher's two callbacks and the notifier's button signal share one record of the
 * sounding alarm, so a click reaches the form only while its alarm sounds.
 */
#include "desktopnotices.h"

#include "alarmnotice.h"
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "missedconversation.h"
#include "noticebox.h"
#include "shapedform.h"

#include <QPointer>

#include <memory>

namespace {

void ShowInMessageBox(QWidget* owner, const DesktopNotice& notice)
{
    OpenNoticeBox(owner, QStringLiteral("alarmNoticeBox"),
                  notice.summary + QStringLiteral(": ") + notice.body);
}

} // namespace

// The callbacks hold the notifier by reference, so it must outlive the watcher's use of them.
void ConnectAlarmNotices(ShapedForm& form, DesktopNotifier& notifier)
{
    AlarmWatcher* watcher = form.alarmWatcher();
    if (!watcher)
        return;
    QPointer<ShapedForm> owner(&form);
    // The notice of the alarm that sounds now: its buttons act on that alarm only.
    struct Sounding
    {
        // Rises at each start and end, so an id that arrives late is dropped: a start makes it 1,
        // the end 2, and a callback carrying 1 no longer matches.
        quint64 serial = 0;
        // 0 while no notice has buttons that count.
        uint id = 0;
    };
    const auto sounding = std::make_shared<Sounding>();
    watcher->setAlarmStarted([&notifier, sounding](const AlarmSlot& alarm, qint64 minutesLate) {
        const quint64 serial = ++sounding->serial;
        sounding->id = 0;
        notifier.Show(AlarmStartedNotice(alarm, minutesLate), {}, [sounding, serial](uint id) {
            if (sounding->serial == serial)
                sounding->id = id;
        });
    });
    watcher->setAlarmSounded(
        [owner, &notifier, sounding](const AlarmSlot& alarm, const AlarmOutcome& outcome) {
            // Read before the reset below, which would lose the id to replace.
            const uint shown = sounding->id;
            ++sounding->serial;
            sounding->id = 0;
            if (outcome.heard)
                return;
            // Not heard: this notice takes the place of the one that came with the chime.
            DesktopNotice notice = AlarmSoundedNotice(alarm, outcome);
            notice.replaces = shown;
            notifier.Show(notice, [owner, notice] {
                if (owner)
                    ShowInMessageBox(owner, notice);
            });
        });
    QObject::connect(&notifier, &DesktopNotifier::ActionInvoked, &form,
                     [owner, sounding](uint id, const QString& key) {
                         // Between alarms the stored id is 0, so an id of 0 would otherwise match.
                         if (!owner || id == 0 || id != sounding->id)
                             return;
                         if (key == QLatin1String("stop"))
                             owner->StopAlarm();
                         else if (key == QLatin1String("snooze"))
                             owner->SnoozeAlarm();
                     });
}

void NotifyMissedAlarms(const ShapedForm& form, DesktopNotifier& notifier)
{
    // The alarms the start-up asked about, as it counted them.
    const MissedConversation& missed = form.missedConversation();
    // Shows nothing if the question was not asked or counted none.
    if (missed.askedAt() && missed.missedCount() > 0)
        notifier.Show(MissedAlarmsNotice(missed.missedCount()));
}
