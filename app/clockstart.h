#pragma once

#include "commandline.h"

#include <QList>
#include <QString>
#include <QStringList>

class QDBusConnection;
class QTextStream;

// Whether the commands only read (print the alarms) or say that no clock runs (quit, and
// stop or snooze, since no alarm sounds):
// with no clock running they are answered here, and no clock is started for them.
bool OnlyReads(const QList<ClockRequest>& requests);

// Hands the commands to the clock that owns the bus name, waiting for one that is still
// starting. A plain start (no commands) brings it to the front and says so on `out`.
int HandOver(const QDBusConnection& bus, const QList<ClockRequest>& requests, QTextStream& out,
             QTextStream& err);

// Carries out commands when no clock answers on the bus (`bus` is null without one),
// under the store's lock: the changes and the listing on the store itself. When a change
// was made or a command needs the clock (speaking, a window), the clock `program` is
// started as a process of its own, and those commands are handed to it over the bus, or
// without one given to it to carry out; it returns once that clock runs.
int RunWithoutClock(const QList<ClockRequest>& requests, const QString& program,
                    const QDBusConnection* bus, bool display, QTextStream& out, QTextStream& err);

// The words for a clock that runs but that this command cannot reach.
QString UnreachableClock(qint64 pid, bool haveBus);
