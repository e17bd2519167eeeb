#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTimer;

// A caption over the clock's date that shows what Horvik has just said, for a few
// seconds. Texts said while it is up are added after the ones before; the oldest make
// room when two lines are full. While it is up, the time display's accessible
// description is the caption, so a screen reader on the time hears it too.
class CaptionLabel : public QLabel
{
    Q_OBJECT
public:
    // `area` is the one-line strip the caption covers; a second line grows upwards.
    CaptionLabel(const QRect& area, QWidget* described, QWidget* parent);

    void Show(const QString& text);
    // How long a caption of this text stays up: long enough to read it.
    static int ShowMilliseconds(const QString& text);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Fit();

    QRect area;
    QPointer<QWidget> described;
    QString describedBefore;
    bool describing = false;
    QStringList texts;
    QTimer* hideTimer;
};
