/*
 * Real WavePanel objects are driven by key presses and mouse clicks, while MicFeeder supplies the
 * voice and SinkRecorder captures what is played. Find picks the child widgets out of a panel, and
 * the tests then compare button states, texts and focus with the state of the panel's device. A
 * panel is given its file before its device is opened. Sound and interface updates arrive through
 * the event loop, so the tests wait with QTRY macros or qWait instead of checking at once.
 */
#include "soundcheck.h"
#include "wavefiles.h"
#include "wavepanel.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace soundcheck;

// The panel as a user meets it in the alarm editor: its buttons, what it shows, and that
// pressing them records and plays for real.
class WavePanelTest : public QObject
{
    Q_OBJECT

    struct Controls
    {
        QToolButton* record;
        QToolButton* play;
        QToolButton* stop;
        QLabel* status;
        QProgressBar* level;
    };
    // Looks the children up by object name and returns them in the order of the Controls fields.
    // findChild gives null for a name that is not there, so renaming a widget in the panel breaks
    // these tests.
    static Controls Find(WavePanel& p)
    {
        return {p.findChild<QToolButton*>(QStringLiteral("recordButton")),
                p.findChild<QToolButton*>(QStringLiteral("playButton")),
                p.findChild<QToolButton*>(QStringLiteral("stopButton")),
                p.findChild<QLabel*>(QStringLiteral("statusLabel")),
                p.findChild<QProgressBar*>(QStringLiteral("levelMeter"))};
    }

private slots:
    // Runs before every test function. The directory is shared by all of them, which is why each
    // test uses a file name of its own.
    void init() { QVERIFY(dir.isValid()); }

    void buttonsHaveNamesAndFollowTheState()
    {
        WavePanel mm;
        mm.setObjectName(QStringLiteral("MM"));
        const auto c = Find(mm);
        // Checked first because the lines below dereference all of these pointers.
        QVERIFY(c.record && c.play && c.stop && c.status && c.level);
        QCOMPARE(c.record->accessibleName(), QStringLiteral("Record"));
        QCOMPARE(c.play->accessibleName(), QStringLiteral("Play"));
        QCOMPARE(c.stop->accessibleName(), QStringLiteral("Stop"));
        for (auto* b : {c.record, c.play, c.stop})
            QVERIFY(b->focusPolicy() & Qt::TabFocus);

        // Nothing open: nothing to press.
        QVERIFY(!c.record->isEnabled() && !c.play->isEnabled() && !c.stop->isEnabled());
        mm.SetFile(dir.filePath(QStringLiteral("rec1.wav")));
        mm.OpenDevice();
        QVERIFY(c.record->isEnabled());
        QVERIFY(!c.play->isEnabled()); // nothing recorded yet
        QVERIFY(!c.stop->isEnabled());

        // Disabling leaves the device open, so enabling the panel again is enough to bring Record
        // back without another OpenDevice.
        mm.EnablePanel(false);
        QVERIFY(!c.record->isEnabled() && !c.play->isEnabled() && !c.stop->isEnabled());
        mm.EnablePanel(true);
        QVERIFY(c.record->isEnabled());
        mm.SetPanelMode(1); // accepted, changes nothing
        QVERIFY(c.record->isEnabled());
        mm.CloseDevice();
        QVERIFY(!c.record->isEnabled());
    }

    void hiddenPanelNeverShows()
    {
        QWidget window;
        auto* mmc1 = new WavePanel(&window);
        // Hidden before the window appears, since showing a parent also shows the children that
        // were not explicitly hidden. The later direct show() must have no effect either.
        mmc1->HidePanel();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!mmc1->isVisible());
        mmc1->show();
        QVERIFY(!mmc1->isVisible());
    }

    // A user records a message with the keyboard, sees time and level, stops, plays it
    // back and hears it at the sink; the editor then saves it.
    // Each key press goes where the focus is, and the focus stays on the panel's own
    // buttons: a button that turns off hands it to the one that is needed next, never to
    // the editor's button after the panel.
    void recordStopPlaySaveWithTheKeyboard()
    {
        QWidget window;
        auto* mm = new WavePanel(&window);
        auto* after = new QPushButton(QStringLiteral("Record voice message"), &window);
        after->move(0, 40);
        window.show();
        // Keyboard focus exists only in an active window; without one, focusWidget() would be null
        // and the key presses below would have no target.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto c = Find(*mm);
        const QString path = dir.filePath(QStringLiteral("rec5.wav"));
        mm->CloseDevice();
        mm->SetPanelMode(1);
        mm->SetFile(path);
        mm->OpenDevice();
        mm->RefreshDevice();

        c.record->setFocus();
        // Space presses a focused button. Later presses go to whatever widget has the focus, so a
        // focus that strayed would make the next state check fail.
        QTest::keyClick(c.record, Qt::Key_Space);
        QCOMPARE(mm->device().state(), AudioWaveDevice::State::Recording);
        QCOMPARE(QApplication::focusWidget(), c.stop);
        QVERIFY(c.level->isVisible());
        QVERIFY(c.stop->isEnabled());
        QVERIFY(!c.record->isEnabled());
        QVERIFY(c.status->text().startsWith(QStringLiteral("Recording 0:0")));
        QTest::qWait(300);
        {
            // The inner block limits the feeder's life: once it is gone the microphone is silent,
            // and the level must fall back to 0.
            MicFeeder voice(Tone(700, 1500, 16000, 0.6));
            QVERIFY(voice.Opened());
            // The tone has an amplitude of 0.6, so the meter should stand near 60 on a scale of
            // 100.
            QTRY_VERIFY_WITH_TIMEOUT(c.level->value() >= 55 && c.level->value() <= 65, 3000);
            QTRY_COMPARE_WITH_TIMEOUT(c.status->text(), QStringLiteral("Recording 0:01"), 3000);
            QTRY_VERIFY_WITH_TIMEOUT(voice.Done(), 3000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(c.level->value(), 0, 1000);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(mm->device().state(), AudioWaveDevice::State::Stopped);
        QCOMPARE(QApplication::focusWidget(), c.play);
        QVERIFY(!c.level->isVisible());
        QVERIFY(c.play->isEnabled());
        // The take also holds the silence before and after the tone, so it is at least as long as
        // the 1500 ms voice.
        const qint64 takeMs = mm->device().RecordedMs();
        QVERIFY(takeMs >= 1500);

        // Created before Play is pressed so that the start of the sound is captured too.
        SinkRecorder rec;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(mm->device().state(), AudioWaveDevice::State::Playing);
        QCOMPARE(QApplication::focusWidget(), c.stop);
        QTRY_VERIFY_WITH_TIMEOUT(c.status->text().startsWith(QStringLiteral("0:01 / 0:0")), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(mm->device().state(), AudioWaveDevice::State::Stopped, 5000);
        QTRY_COMPARE(QApplication::focusWidget(), c.play);
        // Leaves the recorder a moment to take in the end of the sound before it is stopped.
        QTest::qWait(50);
        const auto heard = rec.Stop();
        const qint64 on = FirstLoud(heard);
        QVERIFY2(on >= 0, "the take was not heard");
        // Measures one second from the first loud sample, which fits inside the 1.5 second tone.
        QVERIFY(ToneStrength(heard, on, on + rec.rate, 700, rec.rate) > 0.3);
        const qint64 heardMs = SoundMs(heard, rec.rate);
        QVERIFY2(std::abs(heardMs - 1500) <= 25, qPrintable(QString::number(heardMs)));

        mm->SaveDevice();
        const auto back = wavefiles::ReadBack(path);
        QVERIFY(back.ok);
        // At 16 kHz a millisecond is 16 frames, so a take of 2000 ms must be saved as exactly
        // 32000.
        QCOMPARE(back.info.frames, sf_count_t(takeMs * 16));
    }

    void stopEndsPlaybackOfAnOpenedFile()
    {
        const QString path = dir.filePath(QStringLiteral("rec3.wav"));
        QVERIFY(wavefiles::Write(path, Tone(440, 3000, 16000), 16000, 1, SF_FORMAT_PCM_16));
        WavePanel mm2;
        const auto c = Find(mm2);
        // Closing is called here with nothing open, and again after SetFile; neither call may keep
        // the later OpenDevice from loading the file.
        mm2.CloseDevice();
        mm2.SetFile(path);
        mm2.CloseDevice();
        mm2.OpenDevice();
        mm2.RefreshDevice();
        QVERIFY(c.play->isEnabled());
        QCOMPARE(c.status->text(), QStringLiteral("0:03"));
        SinkRecorder rec;
        QTest::mouseClick(c.play, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(mm2.device().PositionMs() > 300, 2000);
        QVERIFY(c.stop->isEnabled());
        QTest::mouseClick(c.stop, Qt::LeftButton);
        QCOMPARE(mm2.device().state(), AudioWaveDevice::State::Stopped);
        QVERIFY(c.play->isEnabled());
        QTest::qWait(300);
        const auto heard = rec.Stop();
        QVERIFY(FirstLoud(heard) >= 0);
        // The file lasts 3000 ms and Stop is pressed soon after 300 ms, so less than a second of
        // sound shows that playback was really cut off.
        QVERIFY((EndOfLoud(heard) - FirstLoud(heard)) * 1000 / rec.rate < 1000);
    }

private:
    // Deleted with its contents when the test object is destroyed, after the last test.
    QTemporaryDir dir;
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(WavePanelTest)
#include "tst_wavepanel.moc"
