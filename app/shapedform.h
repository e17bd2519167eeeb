#pragma once

#include "alarmtable.h"
#include "form2.h"
#include "helpwindow.h"
#include "listeningcycle.h"
#include "loadstep.h"
#include "missedconversation.h"
#include "phrasehandler.h"
#include "startupsettings.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class AlarmWatcher;
class CaptionLabel;
class Clock;
class PictureButton;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class ShownSynthesizer;
class SpeechRecognizer;
class SpeechSynthesizer;
class WaveDevice;

// The main window: the clock on its stand. It owns the engines' use for the whole run,
// the alarm table, the run's settings and the three timers; its load step runs when it
// is created, its unload step when it is closed.
class ShapedForm : public QWidget
{
    Q_OBJECT
public:
    // The data files are read from programDir; the state files live in stateDir, by
    // default the program directory too.
    ShapedForm(SpeechSynthesizer* DSS, SpeechRecognizer* DSR, WaveDevice* MMC1, Clock* clock,
               QString programDir, QString stateDir = {}, QWidget* parent = nullptr);
    ~ShapedForm() override;

    // 1 once the current hour or half hour has been announced.
    int announced = 0;

    AlarmTable& alarmTable() { return table; }
    const AlarmTable& alarmTable() const { return table; }
    const RunSettings& runSettings() const { return settings; }
    // The missed-alarm question of this run.
    const MissedConversation& missedConversation() const { return missed; }
    const QString& programDir() const { return dir; }
    const QString& stateDir() const { return state; }
    const Clock& clock() const { return *now; }
    SpeechSynthesizer* DSS() const { return engines.DSS; }
    SpeechRecognizer* DSR() const { return engines.DSR; }
    WaveDevice* MMC1() const { return engines.MMC1; }
    // The outline applied while loading (empty when it could not be built).
    const QRegion& windowRegion() const { return region; }

    QTimer* Timer1; // 1000 ms: time-out of the missed-alarm question
    QTimer* Timer2; // 20000 ms: the alarm watcher
    QTimer* Timer3; // 1000 ms: the display and the announcements

    // Opens the help file Horvik.hlp at the top of its contents in the help window; a
    // file that cannot be read is told in a message box and nothing else happens.
    void ShowHelpContents();

    // The timers' and controls' handlers.
    void Timer1Tick();
    void Timer2Tick();
    void Timer3Tick();
    void OnPhraseHeard(const QString& words, const QString& topic);
    void Command1Click(); // "X"
    void Command2Click(); // "?"
    void btnAlarmClick();
    void Label1DblClick();

    // The clock's menu of every command the window offers: right click, the menu key
    // or Shift+F10.
    QMenu* menu() const { return clockMenu; }

    // The options dialog while it is open, else null.
    Form2* form2() const { return Form2_; }
    // The alarm editor while it is open, else null.
    QDialog* alarmEditor() const { return frmAlarm; }
    // The voice commands, when all three engines are there.
    PhraseHandler* phraseHandler() const { return phrases.get(); }
    // Ends the sounding alarm as heard (Escape, the menu, the notice, `horvik --stop`);
    // false when none sounds.
    bool StopAlarm();
    // Sets the sounding alarm again, with its message, ten minutes from now: its new
    // when-text, or nothing when none sounds.
    std::optional<QString> SnoozeAlarm();
    // Sounded alarms, for a notice on the desktop; set before the first tick.
    AlarmWatcher* alarmWatcher() const { return watcher.get(); }
    HelpWindow* helpWindow() const { return help; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ApplyOutline();
    void BuildClockMenu();
    void ShowClockMenu(const QPoint& globalPos);
    void UnloadStep();

    // What the clock says goes through shownDSS to the caption as well as to DSS.
    std::unique_ptr<ShownSynthesizer> shownDSS;
    Engines engines;
    Clock* now;
    QString dir;
    QString state;
    AlarmTable table;
    RunSettings settings;
    MissedConversation missed;
    Form2Pending pendingOptions;
    QRegion region;
    QImage picture;
    std::unique_ptr<PhraseHandler> phrases;
    std::unique_ptr<ListeningCycle> listeningCycle;
    bool unloaded = false;

    QPushButton* Command1;
    QPushButton* Command2;
    PictureButton* btnAlarm;
    QLabel* Label1;
    QLabel* Label2;
    CaptionLabel* Caption;
    QMenu* clockMenu = nullptr;

    QPointer<Form2> Form2_;
    QPointer<QDialog> frmAlarm;
    std::unique_ptr<AlarmWatcher> watcher;
    QPointer<HelpWindow> help;

    // A press on the surface becomes a move once the pointer has gone the drag distance.
    enum class Drag
    {
        None,
        Pressed,
        Manual
    } drag = Drag::None;
    QPoint dragStart;
    QPoint windowStart;
};
