/*
 * Words three notices about failed writes and damaged store lines, and hands each to
 * OpenNoticeBox. Which text is chosen follows from the table's StoreDamage record: how many lines
 * were damaged, and whether and where a copy was kept. Paths go in through a %1 left in the text.
 * Only the notice of a failed store write remembers its box.
 */
#include "storefailure.h"

#include "alarmtable.h"
#include "messagetext.h"
#include "noticebox.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>

void TellStoreNotSaved(QWidget* parent, const AlarmTable& table)
{
    // One pointer for the whole program, whatever the parent or table. It turns null by itself
    // when the box is destroyed, so the next failure can show again.
    static QPointer<QMessageBox> showing;
    if (showing)
        return;
    // A damaged store is only replaced once a copy of it is safe: that copy is what failed.
    const StoreDamage& damage = table.damage();
    // Three damaged lines with a copy kept give the second text, as no damage at all does.
    const QString text =
        damage.lines > 0 && damage.keptAs.isEmpty()
            ? QStringLiteral("Your alarm could not be stored: the file %1 has damaged lines, and "
                             "Horvik could not keep a copy of it as alarms.damaged (or "
                             "alarms.damaged2 to alarms.damaged100) beside it, so it will not "
                             "write over it. The change holds until Horvik is closed. Check "
                             "that the folder can be written and that the disk is not full, or "
                             "remove copies you no longer need.")
            : QStringLiteral("Your alarm could not be stored: Horvik could not write the "
                             "file %1. The change holds until Horvik is closed. Check "
                             "that the folder can be written and that the disk is not "
                             "full.");
    showing = OpenNoticeBox(parent, QStringLiteral("storeNotSavedBox"),
                            MessageWithPath(text, table.storePath()));
}

void TellMessageNotSaved(QWidget* parent, const QString& file, const QString& outcome)
{
    OpenNoticeBox(
        parent, QStringLiteral("messageNotSavedBox"),
        MessageWithPath(QStringLiteral("Your voice message could not be saved: Horvik could not "
                                       "write the file %1. ") +
                            outcome +
                            QStringLiteral(" Check that the folder can be written and that the "
                                           "disk is not full."),
                        file));
}

void TellStoreDamaged(QWidget* parent, const AlarmTable& table)
{
    const StoreDamage& damage = table.damage();
    // Both markers are filled in one call: %2 takes the number and %1 takes the text "%1", so it
    // is still there for the path. A plain arg(number) would fill the lowest marker and put the
    // number where the path belongs.
    const QString found =
        damage.lines == 1
            ? QStringLiteral("Horvik found a damaged line in the file %1 and left it out of "
                             "your alarms.")
            : QStringLiteral("Horvik found %2 damaged lines in the file %1 and left them out "
                             "of your alarms.")
                  .arg(QStringLiteral("%1"), QString::number(damage.lines));
    const QString kept =
        damage.keptAs.isEmpty()
            ? QStringLiteral("Horvik could not keep a copy of the file, so it will not write "
                             "over it: changes to your alarms hold until Horvik is closed.")
            : (damage.keptOverOldest
                   ? QStringLiteral("The file as it was found is kept as %1, in place of the "
                                    "oldest of the earlier copies; your other alarms are "
                                    "unchanged.")
                   : QStringLiteral("The file as it was found is kept as %1; your other alarms "
                                    "are unchanged."))
                  .arg(QDir::toNativeSeparators(damage.keptAs));
    // Each half has its own path filled in before the two are joined, so a %1 inside one path is
    // not taken for the other's marker.
    OpenNoticeBox(parent, QStringLiteral("storeDamagedBox"),
                  found.arg(QDir::toNativeSeparators(table.storePath())) + QLatin1Char(' ') + kept);
}
