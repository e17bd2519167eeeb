/*
 * Words the notices for a store or voice message that could not be written, and for a store with
 * damaged lines. Each text gets its path and goes to OpenNoticeBox. The table is only read, and
 * the one thing kept between calls is the store-failure box.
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
    // Turns null by itself when the box is destroyed, so a later failure can open a new one.
    static QPointer<QMessageBox> showing;
    if (showing)
        return;
    showing = OpenNoticeBox(
        parent, QStringLiteral("storeNotSavedBox"),
        MessageWithPath(QStringLiteral("Your alarm could not be stored: Horvik could not write the "
                                       "file %1. The change holds until Horvik is closed. Check "
                                       "that the folder can be written and that the disk is not "
                                       "full."),
                        table.storePath()));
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
    // The two-argument arg fills both markers in one pass: with 3 lines, %2 becomes 3 and %1 is
    // put back as %1 for the path. A plain arg(3) would put the count into %1.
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
            : QStringLiteral("The file as it was found is kept as %1; your other alarms are "
                             "unchanged.")
                  .arg(QDir::toNativeSeparators(damage.keptAs));
    // The path goes in before the second sentence is joined on, so a %1 in the kept file's name is
    // not taken for a marker.
    OpenNoticeBox(parent, QStringLiteral("storeDamagedBox"),
                  found.arg(QDir::toNativeSeparators(table.storePath())) + QLatin1Char(' ') + kept);
}
