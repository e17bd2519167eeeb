#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class AlarmTable;
class Clock;
class MissedConversation;
class QTime;
class SpeechRecognizer;
class SpeechSynthesizer;
class WaveDevice;
struct RunSettings;

// What Horvik does with each phrase the recognizer hears: tell the time, list the
// alarms, answer the missed-alarm question, show the phrase list or the help. It acts on
// the phrase's texts alone and keeps no conversation state of its own; the active
// grammar and the MissedConversation carry the conversation.
class PhraseHandler
{
public:
    struct Callbacks
    {
        // Shows frmSay with these texts, modal over the main window; returns when closed.
        std::function<void(const QStringList&)> showPhraseList;
        // The main window's ShowHelpContents.
        std::function<void()> showHelp;
        // SaveAlarms failed: the table holds the change, the file does not.
        std::function<void()> saveFailed;
    };

    PhraseHandler(AlarmTable& table, SpeechSynthesizer& dss, SpeechRecognizer& dsr,
                  WaveDevice& mmc1, const Clock& clock, const RunSettings& settings,
                  const MissedConversation& missed, QString programDir, Callbacks callbacks);

    // Bound to the recognizer's PhraseHeard.
    void HandlePhrase(const QString& words, const QString& topic);

    // Clears every slot missed by the question's cut-off (deleting its message file) and
    // saves the store.
    void DiscardMissedAlarms();
    // Back to the normal grammar: stop, load "start.grm", start.
    void RestoreStartGrammar();

    static QStringList MissPhrases();
    static QStringList StartPhrases();

    // Says "the time is " and the time, as the spoken command does.
    void TellTime();
    // Hands the synthesizer what TellTime would say now and at the next minute, so that
    // the answer starts without its rendering. Called at each tick of the clock.
    void PrepareTellTime();
    // What TellTime says at `time`: the clock pattern's 12- or 24-hour form.
    static QString TimeText(const QTime& time, const QString& clockPattern);

private:
    void ListAlarms();
    void HearMissedAlarms();
    void SayAlarm(int slot);
    void PlayVoiceMessage(const QString& path);
    void Save();

    AlarmTable& table;
    SpeechSynthesizer& dss;
    SpeechRecognizer& dsr;
    WaveDevice& mmc1;
    const Clock& clock;
    const RunSettings& settings;
    const MissedConversation& missed;
    QString programDir;
    Callbacks callbacks;
};
