#pragma once

class QString;
class QWidget;
class AlarmTable;

// Tells the user that the alarm store could not be written (a read-only folder, a full
// disk). The change stays in the running program; the file keeps its old alarms. The
// box does not block: it may come from a timer, and while one is showing no second one
// piles up.
void TellStoreNotSaved(QWidget* parent, const AlarmTable& table);

// Tells the user that a recorded voice message could not be written to `file`; `outcome`
// says what became of the alarm.
void TellMessageNotSaved(QWidget* parent, const QString& file, const QString& outcome);

// Tells the user that the alarm store held damaged lines, which were left out of the
// alarms, and where the file as found was kept (or that it could not be, and so the
// store is not rewritten). Does not block.
void TellStoreDamaged(QWidget* parent, const AlarmTable& table);
