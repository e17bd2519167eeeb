#pragma once

#include "settingsfile.h"

#include <QString>

#include <optional>

class SpeechSynthesizer;

// The program-wide values the main window's start-up takes from the settings and
// holds for the whole run.
struct RunSettings
{
    QString clockPattern = QStringLiteral("hh:mm");
    std::optional<QString> sayTimeMode; // exactly as read; absent when the file has none
};

// Applies the pairs as the main window's load does: each "voice" pair selects a voice
// at once (FindVoice, then UseVoice), "clock" and "saytime" set the run's values, other
// keys are ignored; a clock pattern that is missing, empty or not one of the eight the
// options dialog offers becomes "hh:mm".
RunSettings ApplyStartupSettings(const QList<SettingsPair>& pairs, SpeechSynthesizer* synthesizer);
