#include "picturebutton.h"

#include <QPainter>
#include <QPainterPath>

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 26 x 21 grid, whatever the button's size.
    p.scale(width() / 26.0, height() / 21.0);
    const bool down = isDown();
    if (down)
        p.translate(0.5, 0.5);

    const QColor white(255, 255, 255);
    const QColor dim(255, 255, 255, isEnabled() ? 255 : 110);

    // An eighth note: a tilted head, a stem and a flag.
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? white : dim);
    p.save();
    p.translate(10.5, 16.0);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), 3.6, 2.5);
    p.restore();
    p.setPen(QPen(isEnabled() ? white : dim, 1.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(13.6, 15.2), QPointF(13.6, 3.0));
    QPainterPath flag(QPointF(13.6, 3.0));
    flag.cubicTo(QPointF(14.5, 6.5), QPointF(18.5, 7.0), QPointF(17.0, 11.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(flag);

    if (down) {
        // Sound going out on both sides.
        p.setPen(QPen(white, 1.1, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 2; ++i) {
            const qreal r = 7.5 + 3.0 * i;
            p.drawArc(QRectF(13.0 - r, 10.0 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
            p.drawArc(QRectF(12.0 - r, 10.0 - r, 2 * r, 2 * r), 140 * 16, 80 * 16);
        }
    }
    if (hasFocus()) {
        // The same yellow as the focus on "?" and "X".
        p.setPen(QPen(QColor(255, 214, 0), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.75, 0.75, 24.5, 19.5), 3, 3);
    }
}
