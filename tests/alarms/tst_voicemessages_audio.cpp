// Voice messages recorded and played for real: the editor's own wave panels, the private
// audio server's pipe microphone as the user's voice, and its sink as the speakers.
#include "alarmeditor.h"
#include "alarmtable.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "soundcheck.h"
#include "storefiles.h"
#include "testdirs.h"
#include "wavedata.h"
#include "wavepanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <ctime>

namespace {
constexpr int kRate = 16000;
constexpr double kVoiceHz = 660.0;
const QDate kToday(2001, 1, 5);

} // namespace

class TestVoiceMessagesAudio : public QObject
{
    Q_OBJECT

    struct Rig
    {
        ScratchProgramDir dir;
        RecordingRecognizer dsr;
        FakeClock clock{QDateTime(kToday, QTime(9, 0, 0))};
        AlarmTable table{dir.path()};
        std::unique_ptr<frmAlarm> editor;

        explicit Rig(const QByteArray& store)
        {
            Write(dir.file("alarms"), store);
            table.LoadAlarms();
            editor = std::make_unique<frmAlarm>(table, clock, &dsr, "hh:mm");
            editor->show();
        }
        QPushButton* button(const char* name) const
        {
            return editor->findChild<QPushButton*>(name);
        }
        // A button of the panel MM or MM2, found by its accessible name as a user of a
        // screen reader would find it.
        QToolButton* panelButton(const char* panel, const QString& name) const
        {
            QWidget* p = editor->findChild<QWidget*>(panel);
            for (QToolButton* b : p->findChildren<QToolButton*>())
                if (b->accessibleName() == name)
                    return b;
            return nullptr;
        }
        // The user presses Record, speaks (a tone into the microphone), presses Stop.
        bool recordOn(const char* panel, int ms)
        {
            QToolButton* record = panelButton(panel, "Record");
            QToolButton* stop = panelButton(panel, "Stop");
            if (!record || !stop || !record->isEnabled())
                return false;
            QTest::mouseClick(record, Qt::LeftButton);
            // The capture stream opens with the first listener; what the microphone hears
            // before it is up reaches no one.
            QTest::qWait(300);
            const bool fed = soundcheck::WriteToMic(soundcheck::Tone(kVoiceHz, ms, kRate, 0.5));
            // The panel has heard the tone and the silence after it before Stop is pressed.
            auto* device = editor->findChild<WavePanel*>(panel);
            if (!device ||
                !QTest::qWaitFor([&] { return device->device().RecordedMs() >= ms + 30; }, 5000))
                return false;
            if (!stop->isEnabled())
                return false;
            QTest::mouseClick(stop, Qt::LeftButton);
            return fed;
        }
        void chooseTomorrow(const QString& hour)
        {
            editor->findChild<QDateEdit*>("DTPicker1")->setDate(kToday.addDays(1));
            editor->findChild<QComboBox*>("Combo1")->setCurrentText(hour);
        }
    };

    // The recorded message holds what the microphone heard.
    static void CheckRecording(const QString& path, int ms)
    {
        const auto wave = ReadWaveFile(path);
        QVERIFY2(wave, qPrintable(path));
        QCOMPARE(wave->channels, 1);
        const auto pcm = ConvertPcm(wave->samples, wave->sampleRate, 1, kRate, 1);
        const qint64 first = soundcheck::FirstLoud(pcm);
        const qint64 end = soundcheck::EndOfLoud(pcm);
        QVERIFY(first >= 0);
        QVERIFY2(std::abs((end - first) * 1000 / kRate - ms) < 80,
                 qPrintable(QString::number((end - first) * 1000 / kRate)));
        QVERIFY(soundcheck::ToneStrength(pcm, first, end, kVoiceHz, kRate) > 0.3);
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Oslo");
        tzset();
    }

    void newAlarmMessageRecordedSavedAndPlayedBack()
    {
        Rig rig(Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", "") +
                Line("Jan 09, 2001 7:00", ""));
        QVERIFY(!rig.panelButton("MM", "Record")->isEnabled()); // off until asked for
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        QVERIFY(rig.recordOn("MM", 700));
        const QString rec4 = rig.dir.file("rec4.wav");
        QVERIFY(!QFile::exists(rec4)); // nothing on disk before Save
        rig.chooseTomorrow("08");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.table.slot(4).voicePath, rec4);
        CheckRecording(rec4, 700);
        QCOMPARE(Read(rig.dir.file("alarms")).split('\n').last(), QByteArray());
        QVERIFY(Read(rig.dir.file("alarms")).endsWith(Line("Jan 06, 2001 8:00", rec4)));

        // On the other tab a click on its row lets the user hear it through MM2.
        rig.editor->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
        auto* list = rig.editor->findChild<QListWidget*>("List1");
        QCOMPARE(list->count(), 4);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(3)).center());
        QToolButton* play = rig.panelButton("MM2", "Play");
        QTRY_VERIFY(play->isEnabled());
        soundcheck::SinkRecorder sink(kRate);
        QTest::mouseClick(play, Qt::LeftButton);
        auto* mm2 = rig.editor->findChild<WavePanel*>("MM2");
        QVERIFY(QTest::qWaitFor(
            [&] { return mm2->device().state() != AudioWaveDevice::State::Playing; }, 5000));
        QTest::qWait(300);
        const auto heard = sink.Stop();
        const qint64 first = soundcheck::FirstLoud(heard);
        QVERIFY(first >= 0);
        QVERIFY(soundcheck::ToneStrength(heard, first, first + kRate / 2, kVoiceHz, kRate) > 0.3);
        const qint64 heardMs = (soundcheck::EndOfLoud(heard) - first) * 1000 / kRate;
        QVERIFY2(std::abs(heardMs - 700) < 80, qPrintable(QString::number(heardMs)));

        // Delete voice: the file goes, the alarm stays without a message.
        QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);
        QVERIFY(!QFile::exists(rec4));
        QCOMPARE(list->count(), 4);
        QVERIFY(Read(rig.dir.file("alarms")).endsWith("\"Jan 06, 2001 8:00\",\"\"\r\n"));
    }

    // Enter on a button of the sound panel presses that button, never the editor's Save,
    // whose date here is valid: keys only, as a keyboard user records and plays.
    void enterPressesThePanelsButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void enterPressesThePanelsButtons()
    {
        QFETCH(int, key);
        const Qt::KeyboardModifiers mods =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        rig.chooseTomorrow("08");
        QPushButton* record = rig.button("axButton3");
        record->setFocus();
        QTest::keyClick(record, Qt::Key_Space);
        auto* mm = rig.editor->findChild<WavePanel*>("MM");
        const auto press = [&](const QString& name) {
            QToolButton* b = rig.panelButton("MM", name);
            QVERIFY(b && b->isEnabled());
            b->setFocus();
            QTest::keyClick(b, Qt::Key(key), mods);
        };

        press("Record");
        QCOMPARE(mm->device().state(), AudioWaveDevice::State::Recording);
        QTest::qWait(300);
        QVERIFY(soundcheck::WriteToMic(soundcheck::Tone(kVoiceHz, 400, kRate, 0.5)));
        QVERIFY(QTest::qWaitFor([&] { return mm->device().RecordedMs() >= 430; }, 5000));
        press("Stop");
        QCOMPARE(mm->device().state(), AudioWaveDevice::State::Stopped);
        press("Play");
        QCOMPARE(mm->device().state(), AudioWaveDevice::State::Playing);
        // None of these keys reached Save: no alarm was added and no box was shown.
        QCOMPARE(rig.table.LiveSlots(), QList<int>{0});
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(QTest::qWaitFor(
            [&] { return mm->device().state() != AudioWaveDevice::State::Playing; }, 5000));
    }

    void cancelledAndRefusedRecordings()
    {
        Rig rig(Line("Jan 07, 2001 7:00", ""));
        // Cancelled: no message and no file.
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        QVERIFY(rig.recordOn("MM", 300));
        QTest::mouseClick(rig.button("axButton1"), Qt::LeftButton);
        QVERIFY(!rig.panelButton("MM", "Record")->isEnabled());
        rig.chooseTomorrow("08");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.table.slot(2).voicePath, QString());
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.wav"}), QStringList());

        // Refused (the moment has passed), then corrected: the same take is kept.
        QTest::mouseClick(rig.button("axButton3"), Qt::LeftButton);
        QVERIFY(rig.recordOn("MM", 500));
        rig.editor->findChild<QDateEdit*>("DTPicker1")->setDate(kToday.addDays(-1));
        QTimer::singleShot(100, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    box->accept();
        });
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.table.LiveSlots(), (QList<int>{0, 2}));
        rig.chooseTomorrow("09");
        QTest::mouseClick(rig.button("btnSave"), Qt::LeftButton);
        QCOMPARE(rig.table.slot(3).voicePath, rig.dir.file("rec3.wav"));
        CheckRecording(rig.dir.file("rec3.wav"), 500);
    }

    void existingAlarmGetsAMessage()
    {
        Rig rig(Line("Jan 07, 2001 7:00", "") + Line("Jan 08, 2001 7:00", ""));
        rig.editor->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
        auto* list = rig.editor->findChild<QListWidget*>("List1");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(rig.button("Command4"), Qt::LeftButton);
        QVERIFY(rig.recordOn("MM2", 400));
        QTest::mouseClick(rig.button("Command3"), Qt::LeftButton);
        const QString rec0 = rig.dir.file("rec0.wav");
        QCOMPARE(rig.table.slot(0).voicePath, rec0);
        CheckRecording(rec0, 400);
        QCOMPARE(Read(rig.dir.file("alarms")),
                 Line("Jan 07, 2001 7:00", rec0) + Line("Jan 08, 2001 7:00", ""));
    }
};

QTEST_MAIN(TestVoiceMessagesAudio)
#include "tst_voicemessages_audio.moc"
