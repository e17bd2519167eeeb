/*
 * Loads an HTML help page from disk into a text browser. The constructor builds the empty window;
 * each call of ShowContents then replaces the page. The file is opened, read and measured before
 * the browser is touched, so a refused file leaves the earlier page in place.
 */
#include "helpwindow.h"

#include "accessibility.h"
#include "messagetext.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include <unistd.h>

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

namespace {
// Far more than the help Horvik ships; a file past it is not one.
constexpr qint64 kMaxHelpBytes = 16 * 1024 * 1024;
} // namespace

bool HelpWindow::ShowContents(const QString& path, QString* error)
{
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = MessageWithPath(QStringLiteral("%1 is a folder, not a help file."), path);
        return false;
    }
    // Never blocks on a fifo nor reads a device without end; a help file is small.
    FileRefusal why = FileRefusal::None;
    const int fd = OpenRegularFile(path, Links::Follow, &why);
    // Taken straight after the open, since a later call may change errno; the words are used only
    // when the open failed.
    const QString systemWords = QString::fromLocal8Bit(std::strerror(errno));
    if (fd < 0 && why == FileRefusal::NotAFile) {
        *error = MessageWithPath(QStringLiteral("%1 is not a help file: it is not a regular file."),
                                 path);
        return false;
    }
    if (fd < 0) {
        *error = MessageWithPath(
            QStringLiteral("Cannot open the help file %1: ") + systemWords + '.', path);
        return false;
    }
    // Once this succeeds, the QFile owns the descriptor and closes it on every return below; only
    // when it fails is the descriptor closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = MessageWithPath(
            QStringLiteral("Cannot open the help file %1: ") + file.errorString() + '.', path);
        return false;
    }
    // One byte past the limit tells two cases apart: a file of exactly 16777216 bytes passes,
    // while a longer one yields 16777217 and is refused without the rest being read.
    const QByteArray html = file.read(kMaxHelpBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = MessageWithPath(
            QStringLiteral("Cannot read the help file %1: ") + file.errorString() + '.', path);
        return false;
    }
    if (html.size() > kMaxHelpBytes) {
        *error = MessageWithPath(QStringLiteral("%1 is too large to be a help file."), path);
        return false;
    }
    // Links inside the file resolve against the program directory.
    view->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath() + '/'));
    // Bytes that are not valid UTF-8 become replacement characters rather than an error.
    view->setHtml(QString::fromUtf8(html));
    view->moveCursor(QTextCursor::Start);
    return true;
}
