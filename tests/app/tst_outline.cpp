/*
 * Tests the table of outline points and the two builders that turn it into a polygon and a region
 * for the clock's window. The first tests pin the table itself: its ends, its extent and its base
 * edge. The polygon tests compare built points with table values multiplied by scale * 15 / twips
 * per pixel and shifted by the offset, and the region test probes single pixels inside and outside
 * the shape. Each _data function supplies the rows for the test of the same name, which QTest runs
 * once per row.
 */
#include "outline.h"

#include <QTest>

class TestOutline : public QObject
{
    Q_OBJECT
private slots:
    void tableEnds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("first, left end of the flat top") << 0 << 120 << 2;
        QTest::newRow("rightmost") << 31 << 286 << 64;
        QTest::newRow("ellipse meets stand, right") << 63 << 179 << 140;
        QTest::newRow("base, right end") << 86 << 257 << 195;
        QTest::newRow("base, left end") << 87 << 32 << 195;
        QTest::newRow("stand meets ellipse, left") << 111 << 108 << 140;
        QTest::newRow("leftmost") << 139 << 2 << 79;
        QTest::newRow("last") << 172 << 111 << 3;
        // Indexes outside 0 to 172 read as (0, 0). The smallest real coordinate is 2, so a zero
        // cannot be mistaken for a point of the outline.
        QTest::newRow("below the table") << -1 << 0 << 0;
        QTest::newRow("past the table") << 173 << 0 << 0;
        QTest::newRow("far out") << 32767 << 0 << 0;
    }
    void tableEnds()
    {
        QFETCH(int, index);
        QFETCH(int, x);
        QFETCH(int, y);
        // 32767 is the largest qint16, so the cast changes none of the indexes in the rows.
        QCOMPARE(int(OutlineX(qint16(index))), x);
        QCOMPARE(int(OutlineY(qint16(index))), y);
    }

    void tableTracesTheShape()
    {
        // The starting values lie beyond the table's range on the opposite side, so the first
        // point replaces all four.
        int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
        for (qint16 i = 0; i < kOutlinePointCount; ++i) {
            minX = std::min<int>(minX, OutlineX(i));
            maxX = std::max<int>(maxX, OutlineX(i));
            minY = std::min<int>(minY, OutlineY(i));
            maxY = std::max<int>(maxY, OutlineY(i));
        }
        QCOMPARE(minX, 2);
        QCOMPARE(maxX, 286);
        QCOMPARE(minY, 2);
        QCOMPARE(maxY, 195);
        // Only the base lies on the bottom line: one flat edge from point 86 to 87.
        for (qint16 i = 0; i < kOutlinePointCount; ++i)
            QCOMPARE(OutlineY(i) == 195, i == 86 || i == 87);
    }

    void at96DpiThePointsAreTheTable()
    {
        // With 1440 twips to the inch, 96 dpi makes 15 twips per pixel. The factor is then 1 and
        // no rounding takes place.
        const QPolygon points = BuildOutlinePolygon(1.0f, 1.0f, 0, 0, 15.0, 15.0);
        QCOMPARE(points.size(), kOutlinePointCount);
        for (int i = 0; i < kOutlinePointCount; ++i)
            QCOMPARE(points.point(i), QPoint(OutlineX(i), OutlineY(i)));
    }

    void scaling_data()
    {
        // A value exactly between two pixels goes to the even one, so the rows include halves in
        // both directions. The last row has both: 257 * 1.5 = 385.5 becomes 386, while 195 * 1.5 =
        // 292.5 becomes 292.
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("twips");
        QTest::addColumn<int>("index");
        QTest::addColumn<QPoint>("expected");
        // 286 * 15 / 12 = 357.5: the half goes to the even 358.
        QTest::newRow("120 dpi, point 31") << 1.0f << 0 << 12.0 << 31 << QPoint(358, 80);
        // 257 * 1.25 = 321.25, 195 * 1.25 = 243.75.
        QTest::newRow("120 dpi, point 86") << 1.0f << 0 << 12.0 << 86 << QPoint(321, 244);
        // 2 * 1.25 = 2.5 goes down to 2; 120 * 1.25 = 150.
        QTest::newRow("120 dpi, point 0") << 1.0f << 0 << 12.0 << 0 << QPoint(150, 2);
        // 179 * 1.25 = 223.75; 140 * 1.25 = 175.
        QTest::newRow("120 dpi, point 63") << 1.0f << 0 << 12.0 << 63 << QPoint(224, 175);
        // 3 * 0.5 = 1.5 goes up to 2; 111 * 0.5 = 55.5 goes up to 56.
        QTest::newRow("half scale, point 172") << 0.5f << 0 << 15.0 << 172 << QPoint(56, 2);
        // 169 * 0.5 = 84.5 goes down to 84; 3 * 0.5 = 1.5 goes up to 2.
        QTest::newRow("half scale, point 2") << 0.5f << 0 << 15.0 << 2 << QPoint(84, 2);
        // 286 + 7 = 293 and 64 + 7 = 71: the one offset column serves both axes.
        QTest::newRow("offset") << 1.0f << 7 << 15.0 << 31 << QPoint(293, 71);
        QTest::newRow("negative offset") << 1.0f << -2 << 15.0 << 139 << QPoint(0, 77);
        // 144 dpi: 10 twips per pixel, every value times 1.5.
        QTest::newRow("144 dpi, point 86") << 1.0f << 0 << 10.0 << 86 << QPoint(386, 292);
    }
    void scaling()
    {
        QFETCH(float, scale);
        QFETCH(int, offset);
        QFETCH(double, twips);
        QFETCH(int, index);
        QFETCH(QPoint, expected);
        const QPolygon points =
            BuildOutlinePolygon(scale, scale, qint16(offset), qint16(offset), twips, twips);
        QCOMPARE(points.point(index), expected);
    }

    void axesScaleSeparately()
    {
        const QPolygon points = BuildOutlinePolygon(1.0f, 1.0f, 0, 0, 12.0, 15.0);
        // Only x is enlarged, from 286 to 357.5 and on to the even 358. With the axes swapped the
        // point would be (286, 80).
        QCOMPARE(points.point(31), QPoint(358, 64));
        const QPolygon stretched = BuildOutlinePolygon(2.0f, 1.0f, 0, 3, 15.0, 15.0);
        // 286 * 2 = 572 across, and 64 + 3 = 67 down.
        QCOMPARE(stretched.point(31), QPoint(572, 67));
    }

    void impossibleScaleBuildsNothing_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<double>("twips");
        QTest::newRow("zero twips per pixel") << 1.0f << 0.0;
        QTest::newRow("infinite scale") << std::numeric_limits<float>::infinity() << 15.0;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 15.0;
        // This scale is finite, but 286 * 1e30 is far more than an int coordinate can hold, so a
        // test for infinity alone would let it through.
        QTest::newRow("beyond any screen") << 1e30f << 15.0;
    }
    void impossibleScaleBuildsNothing()
    {
        QFETCH(float, scale);
        QFETCH(double, twips);
        QVERIFY(BuildOutlinePolygon(scale, scale, 0, 0, twips, twips).isEmpty());
        QVERIFY(BuildOutlineRegion(scale, scale, 0, 0, twips, twips).isEmpty());
    }

    void regionCoversTheClockOnly_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<bool>("inside");
        QTest::newRow("ellipse") << QPoint(144, 100) << true;
        QTest::newRow("stand") << QPoint(144, 170) << true;
        QTest::newRow("display") << QPoint(100, 60) << true;
        QTest::newRow("top left corner") << QPoint(5, 5) << false;
        QTest::newRow("top right corner") << QPoint(280, 5) << false;
        QTest::newRow("bottom left corner") << QPoint(5, 190) << false;
        QTest::newRow("bottom right corner") << QPoint(280, 190) << false;
        // At y = 140 the stand runs from x = 108 to 179 (points 111 and 63), so x = 60 is outside,
        // although the base further down reaches left to 32.
        QTest::newRow("beside the neck") << QPoint(60, 140) << false;
        QTest::newRow("base, left end") << QPoint(33, 194) << true;
    }
    void regionCoversTheClockOnly()
    {
        QFETCH(QPoint, pixel);
        QFETCH(bool, inside);
        const QRegion region = BuildOutlineRegion(1.0f, 1.0f, 0, 0);
        QCOMPARE(region.contains(pixel), inside);
        // The rectangle holds pixels 0 to 286 across and 0 to 195 down, ending at the table's
        // largest coordinates.
        QVERIFY(QRect(0, 0, 287, 196).contains(region.boundingRect()));
    }
};

// Polygons and regions need no window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestOutline)
#include "tst_outline.moc"
