/*
 * Checks when the options dialog says that no sound arrives, using a microphone the test can feed
 * or starve. The action queued by OnDialog runs inside the dialog's event loop, and the QTRY
 * macros in it keep events running so that the label can change while they wait. Flags record how
 * far the action got and are checked once the dialog has closed.
 */
#include "pocketsphinxrecognizer.h"
#include "recognitionoptions.h"
#include "soundcheck.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace soundcheck;

// The recognition options with the tests' audio server: its microphone is a pipe that
// delivers nothing at all until something writes into it, as a dead microphone does.
class TestRecognitionOptionsAudio : public QObject
{
    Q_OBJECT

    // Runs `act` on the dialog once ShowRecognitionOptions has shown it.
    static void OnDialog(const std::function<void(RecognitionOptions*)>& act)
    {
        QTimer::singleShot(0, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<RecognitionOptions*>(w); d && d->isVisible())
                    return act(d);
            QFAIL("the dialog is not shown");
        });
    }

    // This switches off the recognizer's own listening; the dialog's label is still expected to
    // follow the microphone.
    static PocketSphinxRecognizer::Options OptionsIn(const QTemporaryDir& dir)
    {
        PocketSphinxRecognizer::Options o;
        o.useMicrophone = false;
        o.warmUp = false;
        o.settingsPath = dir.filePath("recognition.ini");
        return o;
    }

private slots:
    void aMicrophoneThatDeliversNothingIsTold()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        const QString message = QStringLiteral("No sound is reaching Horvik from this microphone");
        // Each flag is set only after the step before it has passed, and a failed wait leaves the
        // action early, so the first flag still false shows where it stopped.
        bool hiddenAtFirst = false, shownWhileDead = false, hiddenWhileSounding = false,
             shownAgain = false;
        OnDialog([&](RecognitionOptions* d) {
            auto* label = d->findChild<QLabel*>("silenceLabel");
            QVERIFY(label);
            QCOMPARE(label->text(), message);
            hiddenAtFirst = !label->isVisible();
            QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 15000);
            shownWhileDead = true;
            {
                // The feeder lives only in this block. Its destruction ends the writing, which
                // makes the microphone dead again for the last wait.
                MicFeeder voice(Tone(440, 2500, 16000, 0.3));
                QVERIFY(voice.Opened());
                QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 5000);
                hiddenWhileSounding = true;
                QTRY_VERIFY_WITH_TIMEOUT(voice.Done(), 10000);
            }
            // The writer is gone: the pipe delivers nothing again.
            QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 15000);
            shownAgain = true;
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QVERIFY(hiddenAtFirst);
        QVERIFY(shownWhileDead);
        QVERIFY(hiddenWhileSounding);
        QVERIFY(shownAgain);
    }

    // A silent room is not a dead microphone: samples of silence keep the message away.
    void silenceIsNotTold()
    {
        QTemporaryDir dir;
        PocketSphinxRecognizer r(OptionsIn(dir));
        // Starts as true so that an action that never reaches the feeding fails the test; it is
        // cleared once the feeder has opened the pipe.
        bool everShown = true;
        bool fedLongEnough = false;
        OnDialog([&](RecognitionOptions* d) {
            auto* label = d->findChild<QLabel*>("silenceLabel");
            // Twice kNoSoundMs of zero samples at 16000 a second, long enough for the message to
            // appear if silence were taken for no sound. With a kNoSoundMs of 3000 it would be
            // 96000 samples, or six seconds.
            MicFeeder silence(
                std::vector<qint16>(16000 * 2 * RecognitionOptions::kNoSoundMs / 1000, qint16(0)));
            QVERIFY(silence.Opened());
            everShown = false;
            QTimer look;
            // Looks every 20 ms and keeps a sighting for good, so a message that shows and goes
            // away again is still caught.
            connect(&look, &QTimer::timeout, [&] { everShown = everShown || label->isVisible(); });
            look.start(20);
            QTRY_VERIFY_WITH_TIMEOUT(silence.Done(), 20000);
            fedLongEnough = true;
            d->reject();
        });
        r.ShowRecognitionOptions(nullptr, "Recognition options");
        QVERIFY(fedLongEnough);
        QVERIFY(!everShown);
    }
};

QTEST_MAIN(TestRecognitionOptionsAudio)
#include "tst_recognitionoptions_audio.moc"
