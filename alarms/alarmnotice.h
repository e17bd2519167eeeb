#pragma once

#include "desktopnotifier.h"

struct AlarmSlot;

// What the desktop is told about alarms. An alarm that could not be played is told
// as critical: then the notice is the alarm.
DesktopNotice AlarmSoundedNotice(const AlarmSlot& alarm, bool heard);
// Alarms whose minute passed while Horvik was not running.
DesktopNotice MissedAlarmsNotice(int missedCount);
