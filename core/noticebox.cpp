/*
 * Shows a heap-allocated box through open(), which returns at once; the returned pointer is valid
 * only until the box closes.
 */
#include "noticebox.h"

#include <QMessageBox>

QMessageBox* OpenNoticeBox(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Horvik"), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
