#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the next modal dialog the code under test opens with exec(): a timer looks for
// it while the dialog's own event loop runs, hands it to act (which usually closes it),
// and gives up after timeoutMs. Ignores the dialog that was modal when the watch began.
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::function<void(QWidget*)> act, int timeoutMs = 5000)
        : act(std::move(act)), before(QApplication::activeModalWidget())
    {
        clock.start();
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [this, timeoutMs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != before && modal->isVisible()) {
                poll.stop();
                seen = true;
                this->act(modal);
            } else if (clock.elapsed() > timeoutMs) {
                poll.stop();
            }
        });
        poll.start();
    }
    bool seen = false;

private:
    std::function<void(QWidget*)> act;
    QPointer<QWidget> before;
    QTimer poll;
    QElapsedTimer clock;
};

// Closes a modal dialog as its OK button or close box would.
inline void CloseModal(QWidget* w)
{
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->done(QDialog::Accepted);
    else
        w->close();
}
