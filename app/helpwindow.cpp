/*
 * A separate window around one text browser, filled from an HTML file. ShowContents finishes all
 * its checks and reading before it touches the view, which is how a failure leaves the earlier
 * page in place.
 */
#include "helpwindow.h"

#include "accessibility.h"
#include "messagetext.h"

#include <QFile>
#include <QFileInfo>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Qt::Window gives it a frame of its own although it has a parent; the owner still deletes it.
HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    InstallAccessibility();
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Horvik Help"));
    view = new QTextBrowser(this);
    view->setObjectName(QStringLiteral("helpBrowser"));
    view->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    resize(520, 500);
    view->setAccessibleName(QStringLiteral("Horvik help"));
    // Closes as every dialog of Horvik does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
}

// The error pointer must not be null; it is written only on failure.
bool HelpWindow::ShowContents(const QString& path, QString* error)
{
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = MessageWithPath(QStringLiteral("%1 is a folder, not a help file."), path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = MessageWithPath(
            QStringLiteral("Cannot open the help file %1: ") + file.errorString() + '.', path);
        return false;
    }
    const QByteArray html = file.readAll();
    // readAll() returns whatever it got before a fault, so only error() tells a cut-off page from
    // a whole one.
    if (file.error() != QFileDevice::NoError) {
        *error = MessageWithPath(
            QStringLiteral("Cannot read the help file %1: ") + file.errorString() + '.', path);
        return false;
    }
    // Links inside the file resolve against the program directory.
    view->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath() + '/'));
    // The bytes are read as UTF-8, whatever character set the page declares.
    view->setHtml(QString::fromUtf8(html));
    view->moveCursor(QTextCursor::Start);
    return true;
}
