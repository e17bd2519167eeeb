#include "desktopnotices.h"

#include "alarmnotice.h"
#include "alarmtable.h"
#include "alarmwatcher.h"
#include "missedconversation.h"
#include "shapedform.h"

#include <QMessageBox>
#include <QPointer>

namespace {

void ShowInMessageBox(QWidget* owner, const DesktopNotice& notice)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Horvik"),
                                notice.summary + QStringLiteral(": ") + notice.body,
                                QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("alarmNoticeBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the clock and the other alarms go on while it is shown.
    box->open();
}

} // namespace

void ConnectAlarmNotices(ShapedForm& form, DesktopNotifier& notifier)
{
    AlarmWatcher* watcher = form.alarmWatcher();
    if (!watcher)
        return;
    QPointer<ShapedForm> owner(&form);
    watcher->setAlarmSounded([owner, &notifier](const AlarmSlot& alarm, bool heard) {
        const DesktopNotice notice = AlarmSoundedNotice(alarm, heard);
        if (heard) {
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
