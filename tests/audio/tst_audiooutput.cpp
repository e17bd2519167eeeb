/*
 * Plays generated tones through the one AudioOutput::shared() queue and judges what a SinkRecorder
 * captured at the sink by its length, its onset and the strength of known frequencies. Clips heard
 * in one recording get different frequencies, so order, loss and leftovers can be told apart. A
 * recorder starts before the clip it must hear is queued and stops only after Wait has returned.
 * The output, the PULSE_SERVER variable and the sound server outlive a single test, so a test that
 * disturbs them brings the server back before it goes on.
 */
#include "audiooutput.h"
#include "soundcheck.h"

#include <QElapsedTimer>
#include <QTest>

using namespace soundcheck;

// The shared playback path, heard for real at the private server's sink.
class AudioOutputTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and data row; a failure here keeps the test body
    // from running.
    void init() { QVERIFY(qEnvironmentVariableIsSet("HORVIK_TEST_PULSE_DIR")); }

    void playsWholeClipToItsLastSample_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("speech 16 kHz mono") << 16000 << 1;
        QTest::newRow("CD 44.1 kHz stereo") << 44100 << 2;
        QTest::newRow("8 kHz mono") << 8000 << 1;
    }
    void playsWholeClipToItsLastSample()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        // 600 ms of 440 Hz ending in 150 ms of 1000 Hz: the tail must be heard too.
        const auto mono = Concat({Tone(440, 600, rate), Tone(1000, 150, rate)});
        std::vector<qint16> clip;
        // Interleaves by repeating each mono sample once per channel: s0, s1 becomes s0, s0, s1,
        // s1 in stereo. The clip still lasts 750 ms, but holds twice as many values.
        for (qint16 s : mono)
            for (int c = 0; c < channels; ++c)
                clip.push_back(s);

        SinkRecorder rec;
        QVERIFY(rec.Running());
        SinkClock sink;
        QVERIFY(sink.Running());
        auto& out = AudioOutput::shared();
        const auto t = out.Enqueue(clip, rate, channels);
        QVERIFY(out.IsPending(t));
        out.Wait(t);
        // Taken directly after Wait, so that the pause below does not count towards the moment of
        // return.
        const auto returned = SinkClock::Clock::now();
        QVERIFY(!out.IsPending(t));
        // Keeps the recorder running a little longer, so the clip's end can arrive before Stop.
        QTest::qWait(300);
        const auto heard = rec.Stop();
        const QString fault = PlayedToTheEnd(heard, rec.rate, sink, returned, 600);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void playsQueuedClipsInOrder()
    {
        const auto a = Tone(500, 300, 16000);
        const auto b = Tone(1500, 300, 16000);
        SinkRecorder rec;
        auto& out = AudioOutput::shared();
        const auto ta = out.Enqueue(a, 16000);
        const auto tb = out.Enqueue(b, 16000);
        QVERIFY(tb != ta);
        out.Wait(ta);
        QVERIFY2(out.IsPending(tb), "the second clip ended with the first");
        // Progress is counted per clip: the 300 ms already played by the first must not show up
        // here.
        QVERIFY(out.PlayedMs(tb) < 300);
        out.Wait(tb);
        QTest::qWait(30);
        const auto heard = rec.Stop();
        const qint64 on = FirstLoud(heard);
        QVERIFY(on >= 0);
        const qint64 ms = rec.rate / 1000;
        // The windows stay 20 ms clear of both ends of each 300 ms clip: 20 to 280 for the first,
        // 320 to 580 for the second. Neither touches the joint at 300.
        QVERIFY(ToneStrength(heard, on + 20 * ms, on + 280 * ms, 500, rec.rate) > 0.3);
        QVERIFY(ToneStrength(heard, on + 320 * ms, on + 580 * ms, 1500, rec.rate) > 0.3);
        // Nothing lost at the joint.
        QVERIFY(std::abs(SoundMs(heard, rec.rate) - 600) <= 15);
    }

    // A place held for samples still being made keeps its turn: what is queued after it
    // waits for it, the output counts as active meanwhile, and a place given no samples,
    // or cancelled, lets the rest play.
    void reservedPlaceKeepsItsTurn_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("soundMs");
        // The queued clip always gives 300 ms; only a place filled with samples adds its own 300.
        QTest::newRow("filled") << "fill" << 600;
        QTest::newRow("filled with nothing") << "empty" << 300;
        QTest::newRow("cancelled") << "cancel" << 300;
    }
    void reservedPlaceKeepsItsTurn()
    {
        QFETCH(QString, then);
        QFETCH(int, soundMs);
        SinkRecorder rec;
        auto& out = AudioOutput::shared();
        const auto place = out.Reserve();
        const auto tb = out.Enqueue(Tone(1500, 300, 16000), 16000);
        QVERIFY(out.IsActive());
        QVERIFY(out.IsPending(place));
        QVERIFY(out.IsPending(tb));
        // This clip has all its samples, yet has not started, because the place ahead of it is
        // still open.
        QCOMPARE(out.PlayedMs(tb), qint64(0));
        if (then == "fill") {
            out.Fill(place, Tone(500, 300, 16000), 16000);
        } else if (then == "empty") {
            out.Fill(place, {}, 16000);
            QVERIFY(!out.IsPending(place));
        } else {
            out.Cancel(place);
            QVERIFY(!out.IsPending(place));
            out.Fill(place, Tone(500, 300, 16000), 16000); // too late: not heard
        }
        out.Wait(place);
        out.Wait(tb);
        // The output stays active for a short while after the last clip, so waiting for idle also
        // lets the end reach the recorder.
        QTRY_VERIFY(!out.IsActive());
        const auto heard = rec.Stop();
        const qint64 on = FirstLoud(heard);
        QVERIFY(on >= 0);
        const qint64 ms = rec.rate / 1000;
        if (then == "fill") {
            QVERIFY(ToneStrength(heard, on + 20 * ms, on + 280 * ms, 500, rec.rate) > 0.3);
            QVERIFY(ToneStrength(heard, on + 320 * ms, on + 580 * ms, 1500, rec.rate) > 0.3);
        } else {
            QVERIFY(ToneStrength(heard, on + 20 * ms, on + 280 * ms, 1500, rec.rate) > 0.3);
        }
        // Had the late Fill been played anywhere, the total would be near 600 instead of 300.
        QVERIFY(std::abs(SoundMs(heard, rec.rate) - soundMs) <= 15);
    }

    void cancelStopsPlayingAndDropsQueued()
    {
        SinkRecorder rec;
        auto& out = AudioOutput::shared();
        const auto longClip = out.Enqueue(Tone(440, 3000, 16000), 16000);
        const auto queued = out.Enqueue(Tone(900, 500, 16000), 16000);
        QTest::qWait(400);
        QVERIFY(out.PlayedMs(longClip) > 100);
        // Dropped while the long clip still plays; otherwise cancelling that one would give this
        // clip its turn.
        out.Cancel(queued);
        QVERIFY(!out.IsPending(queued));
        QElapsedTimer t;
        t.start();
        out.Cancel(longClip);
        out.Wait(longClip);
        // Some 2600 ms of the clip are left here, so a quick return shows that Wait was released
        // by the cancel and not by the clip's end.
        QVERIFY(t.elapsed() < 200);
        QTest::qWait(300);
        const auto heard = rec.Stop();
        const qint64 on = FirstLoud(heard);
        QVERIFY(on >= 0);
        // Samples to milliseconds: at a rate of 48000, a span of 24000 samples is 500 ms.
        const qint64 lengthMs = (EndOfLoud(heard) - on) * 1000 / rec.rate;
        QVERIFY2(lengthMs < 700, qPrintable(QString::number(lengthMs)));
        QVERIFY(ToneStrength(heard, on, qint64(heard.size()), 900, rec.rate) < 0.02);
    }

    void activeWhilePlayingAndForAShortTail()
    {
        auto& out = AudioOutput::shared();
        // An earlier test may have left its tail running; without idle first, the IsActive check
        // after Enqueue would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!out.IsActive(), 2000);
        const auto t = out.Enqueue(Tone(440, 300, 16000), 16000);
        QVERIFY(out.IsActive());
        out.Wait(t);
        QVERIFY2(out.IsActive(), "the echo of the last sample is not guarded");
        QTRY_VERIFY_WITH_TIMEOUT(!out.IsActive(), 1000);
        // Audio captured over the last half second may still hold the clip's end.
        QVERIFY(out.WasActiveWithin(std::chrono::milliseconds(500)));
        QTRY_VERIFY_WITH_TIMEOUT(!out.WasActiveWithin(std::chrono::milliseconds(500)), 1500);
    }

    void emptyOrMalformedClipsFinishAtOnce_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("no samples") << 0 << 16000 << 1;
        QTest::newRow("rate zero") << 1600 << 0 << 1;
        QTest::newRow("no channels") << 1600 << 16000 << 0;
        // One sample for two channels makes no whole frame, so there is nothing to play.
        QTest::newRow("half a stereo frame") << 1 << 16000 << 2;
    }
    void emptyOrMalformedClipsFinishAtOnce()
    {
        QFETCH(int, samples);
        QFETCH(int, rate);
        QFETCH(int, channels);
        auto& out = AudioOutput::shared();
        const auto t = out.Enqueue(std::vector<qint16>(size_t(samples), 1000), rate, channels);
        // Asked before Wait: such a clip must already be finished when Enqueue returns.
        QVERIFY(!out.IsPending(t));
        out.Wait(t);
        QCOMPARE(out.PlayedMs(t), 0);
    }

    // Without a server a clip lasts its length in silence; once a server is there again,
    // sound comes back by itself.
    void withoutServerPlaysSilentlyThenReconnects()
    {
        auto& out = AudioOutput::shared();
        // Kept to be put back below, as the environment belongs to the whole process.
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/horvik-no-audio");
        QTest::qWait(3500); // let the idle connection go, so the next clip must connect
        QElapsedTimer t;
        t.start();
        const auto silent = out.Enqueue(Tone(440, 500, 16000), 16000);
        QTRY_VERIFY_WITH_TIMEOUT(out.PlayedMs(silent) > 200, 2000);
        out.Wait(silent);
        // The lower bound shows the 500 ms clip was not skipped, the upper one that the failed
        // connection did not hold it up.
        QVERIFY2(t.elapsed() >= 450 && t.elapsed() < 1500,
                 qPrintable(QString::number(t.elapsed())));
        qputenv("PULSE_SERVER", server);

        QTest::qWait(1100); // the next attempt to connect
        SinkRecorder rec;
        const auto back = out.Enqueue(Tone(440, 400, 16000), 16000);
        out.Wait(back);
        QTest::qWait(30);
        const auto heard = rec.Stop();
        QVERIFY2(FirstLoud(heard) >= 0, "no sound after the server came back");
    }

    void serverKilledMidPlayComesBack()
    {
        auto& out = AudioOutput::shared();
        const auto clip = out.Enqueue(Tone(440, 1500, 16000), 16000);
        QTest::qWait(300);
        KillServer();
        QElapsedTimer t;
        t.start();
        out.Wait(clip); // finishes its length in silence, never hangs
        // About 1200 ms of the clip remain when the timer starts, which leaves some 800 ms of
        // slack.
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(StartServer());

        QTest::qWait(1100);
        SinkRecorder rec;
        QVERIFY(rec.Running());
        const auto again = out.Enqueue(Tone(440, 400, 16000), 16000);
        out.Wait(again);
        QTest::qWait(30);
        const auto heard = rec.Stop();
        QVERIFY2(FirstLoud(heard) >= 0, "no sound after the server was restarted");
        const qint64 lengthMs = SoundMs(heard, rec.rate);
        // The full length is checked, not just that something sounded, so a start lost while
        // reconnecting would show.
        QVERIFY(std::abs(lengthMs - 400) <= 15);
    }
};

// Supplies a main with a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(AudioOutputTest)
#include "tst_audiooutput.moc"
