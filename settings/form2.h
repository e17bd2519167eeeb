#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class SpeechRecognizer;

// The choices the options dialog writes on "Save and Close". They are set by the option
// buttons and outlive the dialog: they last as long as the program, so an opening that
// selects no option still writes what an earlier opening chose.
struct Form2Pending
{
    std::optional<QString> pendingVoice;   // "male" or "female"
    std::optional<QString> pendingSayTime; // "1", "2" or "3"
};

// The options dialog "Options": the voice, the clock pattern and when the time is
// announced. Its controls are built afresh at each opening from the settings file; the
// file is rewritten by "Save and Close", and the running clock is never changed.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    Form2(QString programDir, Form2Pending* pending, SpeechRecognizer* recognizer,
          QWidget* owner = nullptr);

    // What the program puts beside Male and Female on the Voice page (the download of the
    // natural voices, which the speech library owns); nothing when none was set.
    using VoicePanelMaker = QWidget* (*)(QWidget* parent);
    static void SetVoicePanelMaker(VoicePanelMaker make);

private:
    void SaveAndClose();

    QString programDir;
    Form2Pending* pending;
    SpeechRecognizer* DSR;

    QTabWidget* SSTab1;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QPushButton* Command1;
    QComboBox* Combo1;
    QRadioButton* Option5;
    QRadioButton* Option6;
    QRadioButton* Option7;
    QPushButton* Command2;
    QPushButton* Command3;
    // "Start Horvik when I log in": an autostart entry, written on "Save and Close".
    QCheckBox* StartAtLogin;
};
