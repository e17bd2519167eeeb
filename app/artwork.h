#pragma once

#include <QIcon>
#include <QImage>

// The clock's picture, painted by Horvik itself: a glossy dark-blue ellipse with a dark
// display area, standing on a brown stand with the word mark, white around. 288 x 216
// pixels at a device pixel ratio of 1; a higher ratio paints the same picture sharper.
QImage PaintClockPicture(qreal devicePixelRatio = 1.0);

// The window icon: the same clock in miniature, transparent around the outline,
// at 16, 32, 48, 64 and 128 pixels.
QIcon PaintClockIcon();
