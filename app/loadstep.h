#pragma once

#include "startupsettings.h"

#include <QDateTime>
#include <QString>

class AlarmTable;
class Clock;
class SpeechRecognizer;
class SpeechSynthesizer;
class WaveDevice;

// The main window's engines and device. Any of them may be missing; the steps that
// need a missing one are skipped.
struct Engines
{
    SpeechSynthesizer* DSS = nullptr;
    SpeechRecognizer* DSR = nullptr;
    WaveDevice* MMC1 = nullptr;
};

struct LoadResult
{
    RunSettings settings;
    int missedCount = 0;
    int missedPrompt = 0;
};

// The start-up steps after the outline, in order: hide MMC1, remove what killed saves of
// "alarms", "horvik.ini" and "recognition.ini" left behind, make sure "alarms" and
// "horvik.ini" exist, apply the settings, load the alarm table and count the missed
// alarms, then listen with "miss.grm" and ask the question, or listen with "start.grm".
// A step that fails is skipped and the next one runs.
// The grammars come from programDir, the settings from stateDir (the table knows its
// own directory).
LoadResult RunLoadStep(AlarmTable& table, const Engines& engines, const Clock& clock,
                       const QString& programDir, const QString& stateDir);
LoadResult RunLoadStep(AlarmTable& table, const Engines& engines, const Clock& clock,
                       const QString& programDir);

// The engine steps of shutdown: StopListening, then MMC1's CloseDevice and SetFile("").
void RunUnloadStep(const Engines& engines);

// Live slots whose minute is not later than now's.
int CountMissedAlarms(const AlarmTable& table, const QDateTime& now);

// "you missed 2alarms, will you like to hear them ?"
QString MissedAlarmQuestion(int missedCount);
