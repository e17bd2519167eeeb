#pragma once

#include "alarmwatcher.h"
#include "desktopnotifier.h"

struct AlarmSlot;

// What the desktop is told about alarms. An alarm that could not be played is told
// as critical: then the notice is the alarm.
// The notice that comes with an alarm's first chime, with the buttons Stop and Snooze
// (keys "stop" and "snooze").
DesktopNotice AlarmStartedNotice(const AlarmSlot& alarm, qint64 minutesLate);
DesktopNotice AlarmSoundedNotice(const AlarmSlot& alarm, bool heard);
DesktopNotice AlarmSoundedNotice(const AlarmSlot& alarm, const AlarmOutcome& outcome);
// An alarm as the editor's list and `--alarms` show it: its when-text, and "not heard"
// when it sounded without sound.
QString AlarmListText(const AlarmSlot& alarm);
// Alarms whose minute passed while Horvik was not running.
DesktopNotice MissedAlarmsNotice(int missedCount);
