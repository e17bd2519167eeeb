// Listening pauses while the alarm editor is loaded, with Horvik's real recognizer hearing
// Horvik's own synthesized voice: a command said while the editor is open is not acted on,
// the same command after it has closed is.
#include "alarmeditor.h"
#include "alarmtable.h"
#include "calllog.h"
#include "fakeclock.h"
#include "recordingwavedevice.h"
#include "speechcases.h"
#include "testdirs.h"

#include <QTest>

class TestAlarmEditorSpeech : public QObject
{
    Q_OBJECT
private slots:
    void commandsAreHeardAgainAfterTheEditorCloses_data()
    {
        QTest::addColumn<bool>("byDestruction"); // else closed like the close box
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed without closing") << true;
    }
    void commandsAreHeardAgainAfterTheEditorCloses()
    {
        QFETCH(bool, byDestruction);
        SpeechRig rig;
        rig.recognizer->LoadGrammarFile(BuiltProgramDir() + "/start.grm");
        rig.recognizer->StartListening();
        const QStringList heard{"list alarms=list alarms"};
        COMPARE_HEARD(rig, rig.Hear("list alarms"), heard);

        ScratchProgramDir dir;
        AlarmTable table(dir.path());
        FakeClock clock;
        CallLog log;
        RecordingWaveDevice mm("MM", &log), mm2("MM2", &log);
        PanelFactory panels = [&](const QString& name, QWidget* parent) {
            return EditorPanel{name == "MM" ? &mm : &mm2, new QWidget(parent)};
        };
        auto editor =
            std::make_unique<frmAlarm>(table, clock, rig.recognizer.get(), "hh:mm", panels);
        editor->show();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), QStringList());
        if (byDestruction)
            editor.reset();
        else
            editor->close();
        COMPARE_HEARD(rig, rig.Hear("list alarms"), heard);
    }
};

QTEST_MAIN(TestAlarmEditorSpeech)
#include "tst_alarmeditor_speech.moc"
