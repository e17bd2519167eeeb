/*
 * Holds the clock's shape as a fixed table of points and turns it into a polygon or region for a
 * given scale, offset and screen resolution. The region is built from the polygon, and the polygon
 * reads the table through the two bounds-checked accessors and passes each coordinate through
 * Scale. One unusable coordinate empties the whole result, which callers must test for before
 * using it as a mask.
 */
#include "outline.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Order matters: each point joins the next, and the last joins the first. The coordinates run from
// 2 to 286 across and 2 to 195 down, matching the 286 x 195 window. Fewer entries than
// kOutlinePointCount would still compile, but the rest would be (0, 0) and pull the shape to the
// corner.
constexpr std::array<std::pair<qint16, qint16>, kOutlinePointCount> kOutline = {{
    {120, 2},   {168, 2},   {169, 3},   {178, 3},   {179, 4},   {192, 5},   {193, 6},   {202, 7},
    {203, 8},   {218, 11},  {219, 12},  {230, 15},  {231, 16},  {234, 17},  {241, 20},  {250, 24},
    {252, 26},  {255, 27},  {257, 29},  {260, 30},  {263, 33},  {264, 33},  {268, 37},  {269, 37},
    {275, 43},  {275, 44},  {279, 48},  {279, 49},  {281, 51},  {284, 58},  {285, 61},  {286, 64},
    {286, 80},  {285, 81},  {284, 86},  {283, 87},  {281, 92},  {279, 94},  {279, 95},  {275, 99},
    {275, 100}, {268, 107}, {267, 107}, {263, 111}, {262, 111}, {259, 114}, {256, 115}, {254, 117},
    {251, 118}, {249, 120}, {240, 124}, {233, 127}, {228, 129}, {225, 130}, {222, 131}, {219, 132},
    {216, 133}, {211, 134}, {208, 135}, {203, 136}, {200, 137}, {193, 138}, {190, 139}, {179, 140},
    {181, 142}, {188, 142}, {189, 143}, {200, 144}, {201, 145}, {208, 146}, {211, 147}, {219, 149},
    {222, 150}, {225, 151}, {230, 153}, {243, 159}, {245, 161}, {246, 161}, {254, 169}, {256, 174},
    {256, 181}, {257, 182}, {262, 182}, {262, 188}, {259, 191}, {258, 194}, {257, 195}, {32, 195},
    {28, 191},  {28, 190},  {26, 188},  {26, 182},  {31, 182},  {32, 181},  {32, 173},  {33, 172},
    {34, 169},  {42, 161},  {43, 161},  {45, 159},  {58, 153},  {63, 151},  {66, 150},  {69, 149},
    {77, 147},  {80, 146},  {91, 144},  {96, 143},  {103, 142}, {107, 142}, {108, 141}, {108, 140},
    {99, 139},  {94, 138},  {89, 137},  {84, 136},  {81, 135},  {76, 134},  {73, 133},  {59, 129},
    {58, 128},  {55, 127},  {48, 124},  {39, 120},  {37, 118},  {34, 117},  {32, 115},  {29, 114},
    {26, 111},  {25, 111},  {21, 107},  {20, 107},  {13, 100},  {13, 99},   {9, 95},    {9, 94},
    {7, 92},    {4, 85},    {3, 82},    {2, 79},    {2, 63},    {3, 62},    {4, 57},    {5, 56},
    {7, 51},    {9, 49},    {9, 48},    {13, 44},   {13, 43},   {19, 37},   {20, 37},   {24, 33},
    {25, 33},   {28, 30},   {31, 29},   {33, 27},   {36, 26},   {38, 24},   {47, 20},   {54, 17},
    {59, 15},   {62, 14},   {65, 13},   {68, 12},   {71, 11},   {76, 10},   {79, 9},    {84, 8},
    {87, 7},    {94, 6},    {97, 5},    {108, 4},   {111, 3},
}};

// std::nearbyint rounds in the current mode, which is to-nearest with ties to even.
// A result that is not a finite number within range (a zero or absurd scale) is nothing.
std::optional<int> Scale(qint16 v, float scale, double twipsPerPixel, qint16 offset)
{
    // At 120 dots per inch twipsPerPixel is 12, so 275 becomes 343.75 and rounds to 344, while 2
    // becomes 2.5 and rounds to 2. The offset is added before rounding and can turn a tie: with
    // offset 1, 3.5 rounds to 4.
    const double r = std::nearbyint(double(v) * scale * 15.0 / twipsPerPixel + offset);
    // This must come before the cast, because converting an infinity, a NaN or a value beyond
    // int's range is undefined. A twipsPerPixel of 0 with an ordinary scale gives infinity and
    // ends here.
    if (!std::isfinite(r) || std::fabs(r) > 1e6)
        return std::nullopt;
    return static_cast<int>(r);
}

} // namespace

qint16 OutlineX(qint16 i)
{
    return i >= 0 && i < kOutlinePointCount ? kOutline[i].first : 0;
}

qint16 OutlineY(qint16 i)
{
    return i >= 0 && i < kOutlinePointCount ? kOutline[i].second : 0;
}

QPolygon BuildOutlinePolygon(float xScale, float yScale, qint16 xOffset, qint16 yOffset,
                             double twipsPerPixelX, double twipsPerPixelY)
{
    // Created at full size, because setPoint writes to an existing point and does not append.
    QPolygon points(kOutlinePointCount);
    for (qint16 i = 0; i < kOutlinePointCount; ++i) {
        const auto x = Scale(OutlineX(i), xScale, twipsPerPixelX, xOffset);
        const auto y = Scale(OutlineY(i), yScale, twipsPerPixelY, yOffset);
        if (!x || !y)
            return {};
        points.setPoint(i, *x, *y);
    }
    return points;
}

QRegion BuildOutlineRegion(float xScale, float yScale, qint16 xOffset, qint16 yOffset,
                           double twipsPerPixelX, double twipsPerPixelY)
{
    // An empty polygon gives an empty region, which ShapedForm takes as the sign to set no mask.
    return QRegion(
        BuildOutlinePolygon(xScale, yScale, xOffset, yOffset, twipsPerPixelX, twipsPerPixelY),
        Qt::OddEvenFill);
}
