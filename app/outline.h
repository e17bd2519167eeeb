#pragma once

#include <QPolygon>
#include <QRegion>
#include <QtGlobal>

// The clock's outline: 173 points in pixels of a 96-dots-per-inch screen, walked
// clockwise from the left end of the ellipse's flat top. Any other index reads as 0.
constexpr int kOutlinePointCount = 173;
qint16 OutlineX(qint16 i);
qint16 OutlineY(qint16 i);

// The outline scaled to the screen: v * scale * 15 / twipsPerPixel + offset, rounded
// to the nearest integer with halves to even. twipsPerPixel is 1440 / dots per inch.
// Scales that give no finite pixel value give an empty polygon (the window stays
// rectangular).
QPolygon BuildOutlinePolygon(float xScale, float yScale, qint16 xOffset, qint16 yOffset,
                             double twipsPerPixelX, double twipsPerPixelY);

// The outline as an even-odd region, in the window's own pixels.
QRegion BuildOutlineRegion(float xScale, float yScale, qint16 xOffset, qint16 yOffset,
                           double twipsPerPixelX = 15.0, double twipsPerPixelY = 15.0);
