#include "audioinput.h"
#include "soundcheck.h"

#include <QElapsedTimer>
#include <QTest>

#include <mutex>

using namespace soundcheck;

namespace {

// Collects what a listener was given, from the capture thread.
struct Heard
{
    std::mutex m;
    std::vector<qint16> samples;
    std::vector<size_t> chunkSizes;

    AudioInput::Listener listener()
    {
        return [this](const qint16* s, std::size_t n) {
            std::lock_guard lock(m);
            samples.insert(samples.end(), s, s + n);
            chunkSizes.push_back(n);
        };
    }
    size_t count()
    {
        std::lock_guard lock(m);
        return samples.size();
    }
    std::vector<qint16> take()
    {
        std::lock_guard lock(m);
        return samples;
    }
};

// A pattern no silence or noise can fake: a slow ramp of distinct values.
std::vector<qint16> Pattern(int samples)
{
    std::vector<qint16> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[size_t(i)] = qint16(1000 + (i * 7) % 20000);
    return out;
}

// Where `needle` starts in `hay`, -1 when it is not there whole.
qint64 Find(const std::vector<qint16>& hay, const std::vector<qint16>& needle)
{
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? -1 : qint64(it - hay.begin());
}

// Unsubscribes when the test ends, also when a failed check ends it early: a listener
// left behind would be called with a test's variables gone.
struct Subscription
{
    explicit Subscription(AudioInput::Listener l, int latencyMs = AudioInput::kDefaultLatencyMs)
        : id(AudioInput::shared().Subscribe(std::move(l), latencyMs))
    {
    }
    ~Subscription() { AudioInput::shared().Unsubscribe(id); }
    int id;
};

} // namespace

// The shared capture path, fed for real through the private server's pipe source.
class AudioInputTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(qEnvironmentVariableIsSet("HORVIK_TEST_PULSE_DIR")); }

    void deliversWhatTheMicrophoneHeardInChunks()
    {
        auto& in = AudioInput::shared();
        Heard heard;
        Subscription sub(heard.listener());
        const int id = sub.id;
        QTest::qWait(300); // the stream is up
        const auto pattern = Pattern(16000);
        QVERIFY(WriteToMic(pattern));
        QTRY_VERIFY_WITH_TIMEOUT(Find(heard.take(), pattern) >= 0, 5000);
        // The level is that of the latest audio: silence after the pattern brings it down.
        QVERIFY(WriteToMic(std::vector<qint16>(3200, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(in.Level(), 0.0, 1000);
        in.Unsubscribe(id);
        for (size_t n : heard.chunkSizes)
            QCOMPARE(n % size_t(AudioInput::kChunkSamples), size_t(0));
    }

    // A listener that lets its audio wait gets it in few large pieces; one that wants it
    // soon, even when it comes later, makes the pieces short for everyone.
    void theShortestWishSetsHowOftenAudioComes()
    {
        auto& in = AudioInput::shared();
        // Two seconds spoken at the pace of real time, as a microphone delivers; the median
        // size of the pieces they came in (0 when they never came).
        const auto listen = [](Heard& heard) {
            {
                std::lock_guard lock(heard.m);
                heard.samples.clear();
                heard.chunkSizes.clear();
            }
            const auto pattern = Pattern(32000);
            MicFeeder feeder(pattern);
            if (!feeder.Opened() ||
                !QTest::qWaitFor([&] { return Find(heard.take(), pattern) >= 0; }, 8000))
                return size_t(0);
            std::lock_guard lock(heard.m);
            std::vector<size_t> sizes = heard.chunkSizes;
            std::sort(sizes.begin(), sizes.end());
            return sizes.empty() ? size_t(0) : sizes[sizes.size() / 2];
        };
        Heard patient;
        Subscription sub(patient.listener(), 400);
        QTest::qWait(500);
        const size_t slow = listen(patient);
        // 400 ms is 6,400 samples; the worker gathers a little less than that.
        QVERIFY2(slow >= 5000, qPrintable(QString::number(slow)));

        Heard hurried;
        Subscription quick(hurried.listener(), 20);
        QTest::qWait(300);
        const size_t fast = listen(patient);
        QVERIFY2(fast > 0 && fast * 3 <= slow,
                 qPrintable(QStringLiteral("%1 %2").arg(fast).arg(slow)));

        // The patient listener alone again: back to large pieces.
        in.Unsubscribe(quick.id);
        in.SetLatency(sub.id, 300);
        QTest::qWait(500);
        const size_t again = listen(patient);
        QVERIFY2(again >= 3500, qPrintable(QString::number(again)));
    }

    void levelFollowsLoudness_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::newRow("quiet") << 0.1;
        QTest::newRow("loud") << 0.8;
    }
    void levelFollowsLoudness()
    {
        QFETCH(double, amplitude);
        auto& in = AudioInput::shared();
        double highest = 0;
        std::mutex m;
        Subscription sub([&](const qint16*, std::size_t) {
            std::lock_guard lock(m);
            highest = std::max(highest, AudioInput::shared().Level());
        });
        const int id = sub.id;
        QTest::qWait(300);
        QVERIFY(WriteToMic(Tone(440, 500, 16000, amplitude)));
        QTest::qWait(800);
        in.Unsubscribe(id);
        std::lock_guard lock(m);
        QVERIFY2(std::abs(highest - amplitude) < 0.02, qPrintable(QString::number(highest)));
    }

    void unsubscribedListenerHearsNoMore()
    {
        auto& in = AudioInput::shared();
        Heard kept, dropped;
        Subscription subA(kept.listener());
        Subscription subB(dropped.listener());
        const int a = subA.id;
        const int b = subB.id;
        QVERIFY(a != b);
        QTest::qWait(300);
        in.Unsubscribe(b);
        const size_t before = dropped.count();
        QVERIFY(WriteToMic(Pattern(8000)));
        QTRY_VERIFY_WITH_TIMEOUT(kept.count() >= 8000, 5000);
        QCOMPARE(dropped.count(), before);
        in.Unsubscribe(a);
        in.Unsubscribe(a); // twice is harmless
    }

    void listenerMayUnsubscribeItself()
    {
        std::atomic<int> calls{0};
        std::atomic<int> id{0};
        Subscription sub([&](const qint16*, std::size_t) {
            const int me = id;
            if (me == 0)
                return; // a chunk before Subscribe returned
            ++calls;
            AudioInput::shared().Unsubscribe(me);
        });
        id = sub.id;
        QTest::qWait(300);
        QVERIFY(WriteToMic(Pattern(8000)));
        QTRY_VERIFY_WITH_TIMEOUT(calls > 0, 5000);
        QTest::qWait(300);
        QCOMPARE(calls.load(), 1);
    }

    // A source that is not there delivers nothing; choosing a real one again recovers.
    void choosesTheDevice()
    {
        auto& in = AudioInput::shared();
        QCOMPARE(in.Device(), QString());
        in.SetDevice(QStringLiteral("no-such-microphone"));
        QCOMPARE(in.Device(), QStringLiteral("no-such-microphone"));
        Heard heard;
        Subscription sub(heard.listener());
        const int id = sub.id;
        QTest::qWait(300);
        QVERIFY(WriteToMic(Pattern(8000)));
        QTest::qWait(500);
        QCOMPARE(heard.count(), size_t(0));
        in.SetDevice(QStringLiteral("pipemic"));
        QTest::qWait(900);
        const auto pattern = Pattern(8000);
        QVERIFY(WriteToMic(pattern));
        QTRY_VERIFY_WITH_TIMEOUT(Find(heard.take(), pattern) >= 0, 5000);
        in.Unsubscribe(id);
        in.SetDevice(QString());
    }

    void captureStartsWhenTheServerAppears()
    {
        auto& in = AudioInput::shared();
        Heard heard;
        KillServer();
        Subscription sub(heard.listener());
        const int id = sub.id;
        QTest::qWait(700);
        QCOMPARE(heard.count(), size_t(0));
        QVERIFY(StartServer());
        QTest::qWait(1000); // the next look for the server
        const auto pattern = Pattern(8000);
        QVERIFY(WriteToMic(pattern));
        QTRY_VERIFY_WITH_TIMEOUT(Find(heard.take(), pattern) >= 0, 5000);
        in.Unsubscribe(id);
    }

    void serverKilledWhileCapturingComesBack()
    {
        auto& in = AudioInput::shared();
        Heard heard;
        Subscription sub(heard.listener());
        const int id = sub.id;
        QTest::qWait(300);
        QVERIFY(WriteToMic(Pattern(4000)));
        QTRY_VERIFY2_WITH_TIMEOUT(heard.count() >= 4000, qPrintable(QString::number(heard.count())),
                                  5000);
        KillServer();
        QVERIFY(StartServer());
        QTest::qWait(1000);
        const auto pattern = Pattern(8000);
        QVERIFY(WriteToMic(pattern));
        QTRY_VERIFY_WITH_TIMEOUT(Find(heard.take(), pattern) >= 0, 5000);
        in.Unsubscribe(id);
    }
};

QTEST_GUILESS_MAIN(AudioInputTest)
#include "tst_audioinput.moc"
