#include "timelabel.h"

#include <QPainter>

TimeLabel::TimeLabel(QWidget* parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TimeLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // Black dashes over white: seen on the light blue and on any text colour.
    QPainter p(this);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(frame);
    p.setPen(QPen(Qt::black, 2, Qt::DashLine));
    p.drawRect(frame);
}
