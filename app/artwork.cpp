#include "artwork.h"

#include "outline.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

constexpr int kPictureWidth = 288;
constexpr int kPictureHeight = 216;
// The window shows only this much of the picture.
constexpr int kVisibleWidth = 286;
constexpr int kVisibleHeight = 195;

const QColor kBody(32, 43, 116);
const QColor kDisplay(28, 11, 90);
const QColor kRim(14, 18, 56);

// Outline points first..last, in table order, as one closed polygon.
QPolygonF OutlinePart(int first, int last)
{
    QPolygonF part;
    for (int i = first; i <= last; ++i)
        part << QPointF(OutlineX(i), OutlineY(i));
    return part;
}

void PaintStand(QPainter& p)
{
    // The stand is the outline from where the ellipse meets it, round its base, and back.
    const QPolygonF stand = OutlinePart(63, 111);
    QLinearGradient wood(26, 0, 262, 0);
    wood.setColorAt(0.0, QColor(70, 38, 16));
    wood.setColorAt(0.22, QColor(138, 84, 40));
    wood.setColorAt(0.38, QColor(176, 116, 62));
    wood.setColorAt(0.55, QColor(142, 88, 44));
    wood.setColorAt(1.0, QColor(66, 36, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(wood);
    p.drawPolygon(stand);

    // The plinth: a darker band with a lit top edge.
    p.save();
    QPainterPath clip;
    clip.addPolygon(stand);
    p.setClipPath(clip);
    QLinearGradient plinth(0, 182, 0, 196);
    plinth.setColorAt(0.0, QColor(120, 72, 34));
    plinth.setColorAt(1.0, QColor(58, 32, 12));
    p.setBrush(plinth);
    p.drawRect(QRectF(0, 182, kPictureWidth, 14));
    p.setPen(QPen(QColor(214, 168, 112, 170), 1.0));
    p.drawLine(QPointF(26, 182.5), QPointF(262, 182.5));
    // A soft shadow under the ellipse where it rests on the stand.
    QRadialGradient shade(QPointF(144, 141), 70);
    shade.setColorAt(0.0, QColor(20, 10, 4, 150));
    shade.setColorAt(1.0, QColor(20, 10, 4, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QPointF(144, 141), 90, 12);
    p.restore();

    // The word mark, engraved: a dark line under light letters.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    p.setFont(font);
    const QRectF mark(60, 159, 168, 20);
    p.setPen(QColor(60, 30, 10));
    p.drawText(mark.translated(0, 1), Qt::AlignCenter, QStringLiteral("HORVIK"));
    p.setPen(QColor(236, 204, 158));
    p.drawText(mark, Qt::AlignCenter, QStringLiteral("HORVIK"));
}

void PaintBody(QPainter& p)
{
    // The traced outline of the ellipse, in a dark rim colour, so that no white shows
    // inside the window's mask; the smooth ellipse goes over it.
    QPolygonF traced = OutlinePart(0, 63);
    traced << OutlinePart(112, 172);
    p.setPen(Qt::NoPen);
    p.setBrush(kRim);
    p.drawPolygon(traced);

    const QRectF ellipse(2.5, 2.5, 283, 137.5);
    QRadialGradient glass(QPointF(118, 42), 175);
    glass.setColorAt(0.0, QColor(78, 96, 190));
    glass.setColorAt(0.42, kBody);
    glass.setColorAt(0.85, QColor(22, 30, 86));
    glass.setColorAt(1.0, QColor(12, 16, 52));
    p.setBrush(glass);
    p.setPen(QPen(QColor(10, 12, 40), 1.2));
    p.drawEllipse(ellipse);

    // A bevel ring just inside the edge.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 140, 230, 90), 1.4));
    p.drawEllipse(ellipse.adjusted(4, 4, -4, -4));

    // The gloss: a pale reflection over the upper half.
    QLinearGradient gloss(0, 6, 0, 58);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 120));
    gloss.setColorAt(0.6, QColor(255, 255, 255, 28));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(34, 6, 220, 56));

    // Hour marks round the display; twelve o'clock is where the buttons sit.
    const QPointF centre(144, 71);
    for (int hour = 1; hour < 12; ++hour) {
        const double a = hour * M_PI / 6.0;
        const QPointF at(centre.x() + 128 * std::sin(a), centre.y() - 58 * std::cos(a));
        const double r = hour % 3 == 0 ? 3.0 : 2.0;
        QRadialGradient bead(at - QPointF(r / 3, r / 3), r * 1.4);
        bead.setColorAt(0.0, QColor(235, 240, 255));
        bead.setColorAt(1.0, QColor(110, 128, 200));
        p.setBrush(bead);
        p.drawEllipse(at, r, r);
    }
}

void PaintDisplay(QPainter& p)
{
    const QRectF display(63, 44, 166, 52);
    // Set into the body: a lit lower edge and a dark upper edge.
    p.setPen(QPen(QColor(150, 165, 235, 140), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(display.adjusted(-1.5, -1.5, 1.5, 1.5), 6, 6);
    QLinearGradient glass(0, display.top(), 0, display.bottom());
    glass.setColorAt(0.0, kDisplay.darker(140));
    glass.setColorAt(0.25, kDisplay);
    glass.setColorAt(1.0, kDisplay.lighter(115));
    p.setPen(QPen(QColor(6, 2, 30), 1.0));
    p.setBrush(glass);
    p.drawRoundedRect(display, 5, 5);
}

} // namespace

QImage PaintClockPicture(qreal devicePixelRatio)
{
    QImage picture(QSize(kPictureWidth, kPictureHeight) * devicePixelRatio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::white);
    QPainter p(&picture);
    // Whole pixels of the window's outline first, in the rim colour: the smooth edges
    // painted over them then blend into the rim, never into the white around, at any
    // device pixel ratio.
    for (const QRect& r : BuildOutlineRegion(1.0f, 1.0f, 0, 0))
        p.fillRect(r, kRim);
    p.setRenderHint(QPainter::Antialiasing);
    PaintStand(p);
    PaintBody(p);
    PaintDisplay(p);
    return picture;
}

QIcon PaintClockIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        const qreal scale = qreal(size) / kVisibleWidth;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(0, (size - kVisibleHeight * scale) / 2.0);
        p.scale(scale, scale);
        QPainterPath outline;
        outline.addPolygon(QPolygonF(BuildOutlinePolygon(1.0f, 1.0f, 0, 0, 15.0, 15.0)));
        p.setClipPath(outline);
        p.drawImage(QPointF(0, 0), PaintClockPicture(std::max<qreal>(1.0, scale * 2)));
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
