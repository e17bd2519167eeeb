#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// Horvik's help window: the help file, an HTML page, in a browser of its own. It is a
// window of its own on screen, owned by the main window.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);

    // Reads the file and shows it from the top of its contents. On failure returns the
    // reason and leaves the window as it was.
    bool ShowContents(const QString& path, QString* error);

    QTextBrowser* browser() const { return view; }

private:
    QTextBrowser* view;
};
