#include "storefailure.h"

#include "alarmtable.h"
#include "messagetext.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>

void TellStoreNotSaved(QWidget* parent, const AlarmTable& table)
{
    static QPointer<QMessageBox> showing;
    if (showing)
        return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Horvik"),
        MessageWithPath(QStringLiteral("Your alarm could not be stored: Horvik could not write the "
                                       "file %1. The change holds until Horvik is closed. Check "
                                       "that the folder can be written and that the disk is not "
                                       "full."),
                        table.storePath()),
        QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("storeNotSavedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    showing = box;
    box->open();
}

void TellMessageNotSaved(QWidget* parent, const QString& file, const QString& outcome)
{
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Horvik"),
        MessageWithPath(QStringLiteral("Your voice message could not be saved: Horvik could not "
                                       "write the file %1. ") +
                            outcome +
                            QStringLiteral(" Check that the folder can be written and that the "
                                           "disk is not full."),
                        file),
        QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageNotSavedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
