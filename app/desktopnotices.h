#pragma once

class DesktopNotifier;
class ShapedForm;

// Tells the desktop when an alarm sounds. An alarm that could not be played is shown
// instead of heard: as a notice, or, when no notification service answers either, in a
// message box "Horvik", so that no alarm passes unseen and unheard.
void ConnectAlarmNotices(ShapedForm& form, DesktopNotifier& notifier);

// Tells the desktop about alarms missed while Horvik was not running, if there are any.
void NotifyMissedAlarms(const ShapedForm& form, DesktopNotifier& notifier);
