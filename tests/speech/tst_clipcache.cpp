#include "clipcache.h"

#include <QTest>

namespace {
SpeechClip ClipOf(qint16 value)
{
    return {std::vector<qint16>(4, value), 16000};
}
} // namespace

class TestClipCache : public QObject
{
    Q_OBJECT
private slots:
    // A clip is found only under everything that shaped its sound.
    void findsOnlyTheKeyItWasRenderedFor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("voice");
        QTest::addColumn<double>("stretch");
        QTest::addColumn<bool>("found");
        QTest::newRow("the same") << "the time is 14:05" << 1 << 1.0 << true;
        QTest::newRow("another text") << "the time is 14:06" << 1 << 1.0 << false;
        QTest::newRow("another voice") << "the time is 14:05" << 2 << 1.0 << false;
        QTest::newRow("another rate") << "the time is 14:05" << 1 << 1.25 << false;
    }

    void findsOnlyTheKeyItWasRenderedFor()
    {
        QFETCH(QString, text);
        QFETCH(int, voice);
        QFETCH(double, stretch);
        QFETCH(bool, found);
        ClipCache cache;
        cache.Put({QStringLiteral("the time is 14:05"), 1, 1.0}, ClipOf(7));
        const std::optional<SpeechClip> clip = cache.Find({text, voice, stretch});
        QCOMPARE(clip.has_value(), found);
        if (found)
            QCOMPARE(clip->samples, ClipOf(7).samples);
    }

    // A key is rendered once: claimed while it is rendered, and held after.
    void aKeyIsClaimedOnce()
    {
        ClipCache cache;
        const ClipCache::Key key{QStringLiteral("the time is 14:05"), 0, 1.0};
        QVERIFY(cache.Reserve(key));
        QVERIFY(!cache.Reserve(key));
        QVERIFY(!cache.Find(key)); // nothing to play until it is rendered
        cache.Put(key, ClipOf(3));
        QVERIFY(!cache.Reserve(key));
        QVERIFY(cache.Find(key));
    }

    // Beyond its capacity the cache lets the oldest go: a minute's times follow each
    // other, and the past ones are never said again.
    void keepsTheMostRecent()
    {
        ClipCache cache(2);
        const auto key = [](int minute) {
            return ClipCache::Key{QStringLiteral("the time is 14:%1").arg(minute), 0, 1.0};
        };
        for (int minute = 1; minute <= 3; ++minute)
            cache.Put(key(minute), ClipOf(qint16(minute)));
        QVERIFY(!cache.Find(key(1)));
        QCOMPARE(cache.Find(key(2))->samples, ClipOf(2).samples);
        QCOMPARE(cache.Find(key(3))->samples, ClipOf(3).samples);
        QVERIFY(cache.Reserve(key(1)));
    }
};

QTEST_GUILESS_MAIN(TestClipCache)
#include "tst_clipcache.moc"
