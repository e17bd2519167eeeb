#pragma once

#include "alarmeditormodel.h"
#include "voicemessages.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class AlarmTable;
class Clock;
class SpeechRecognizer;
class WaveDevice;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

// One of the editor's wave panels: the device its handlers drive, and the widget the
// user presses (the same object for the real panel).
struct EditorPanel
{
    WaveDevice* device = nullptr;
    QWidget* widget = nullptr;
};
// Makes the panel named MM or MM2 as a child of parent; without one, the editor makes
// Horvik's wave audio panels.
using PanelFactory = std::function<EditorPanel(const QString& name, QWidget* parent)>;

// The alarm editor: a new dated alarm with an optional voice message on the first tab,
// the existing alarms with their messages on the second. Listening stops while it is
// loaded. Every change to the table is written through to the store at once.
class frmAlarm : public QDialog
{
    Q_OBJECT
public:
    frmAlarm(AlarmTable& table, const Clock& clock, SpeechRecognizer* recognizer,
             const QString& clockPattern, const PanelFactory& panels = {},
             QWidget* parent = nullptr);
    ~frmAlarm() override;

    // Rebuilds List1 and rowSlot from the table; the selection is lost. Called on every
    // change of the table while the editor exists.
    void FillAlarmList();
    const QList<int>& rowSlot() const { return model->rowSlot(); }
    bool twelveHour() const { return twelve; }

    // Unload: however the editor is closed.
    void done(int result) override;
    // The main window's shutdown: both panels let go of their files and the editor
    // closes without listening again, since the program is ending.
    void CloseForShutdown();

private:
    void BuildControls(const PanelFactory& panels);
    void Load();
    void Unload();
    int SelectedRow() const;
    void Tell(const QString& text);
    void TellNotStored();

    void SaveClicked();
    void RowClicked();
    void DeleteAlarmClicked();
    void OkClicked();
    void RecordVoiceMessageClicked();
    void CancelVoiceMessageClicked();
    void RecordVoiceClicked();
    void SaveVoiceClicked();
    void DeleteVoiceClicked();

    AlarmTable& table;
    const Clock& clock;
    SpeechRecognizer* recognizer; // null in a build without a recognizer
    const QString clockPattern;
    bool twelve = false;
    bool unloaded = false;
    bool shuttingDown = false;
    bool filling = false;

    EditorPanel MM;
    EditorPanel MM2;
    std::unique_ptr<VoiceMessages> voice;
    std::unique_ptr<AlarmEditorModel> model;

    QTabWidget* SSTab1 = nullptr;
    QDateEdit* DTPicker1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QComboBox* Combo3 = nullptr;
    QPushButton* axButton3 = nullptr;
    QPushButton* axButton1 = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* axButton2 = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command5 = nullptr;
};
