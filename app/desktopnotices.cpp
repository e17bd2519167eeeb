#include "desktopnotices.h"

#include "alarmnotice.h"
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "missedconversation.h"
#include "noticebox.h"
#include "shapedform.h"

#include <QPointer>

namespace {

void ShowInMessageBox(QWidget* owner, const DesktopNotice& notice)
{
    OpenNoticeBox(owner, QStringLiteral("alarmNoticeBox"),
                  notice.summary + QStringLiteral(": ") + notice.body);
}

} // namespace

void ConnectAlarmNotices(ShapedForm& form, DesktopNotifier& notifier)
{
    AlarmWatcher* watcher = form.alarmWatcher();
    if (!watcher)
        return;
    QPointer<ShapedForm> owner(&form);
    watcher->setAlarmSounded(
        [owner, &notifier](const AlarmSlot& alarm, const AlarmOutcome& outcome) {
            const DesktopNotice notice = AlarmSoundedNotice(alarm, outcome);
            if (outcome.heard) {
                notifier.Show(notice);
                return;
            }
            notifier.Show(notice, [owner, notice] {
                if (owner)
                    ShowInMessageBox(owner, notice);
            });
        });
}

void NotifyMissedAlarms(const ShapedForm& form, DesktopNotifier& notifier)
{
    // The alarms the start-up asked about, as it counted them.
    const MissedConversation& missed = form.missedConversation();
    if (missed.askedAt() && missed.missedCount() > 0)
        notifier.Show(MissedAlarmsNotice(missed.missedCount()));
}
