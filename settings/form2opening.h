#pragma once

#include "settingsfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The eight clock patterns the options dialog offers, in its order.
QStringList ClockPatterns();

// The voice in force when the settings file names none: the start-up then selects no
// voice, and the synthesizer speaks with its own default, a female one.
constexpr int kDefaultVoiceOption = 2;

// What the options dialog selects when it opens, from the settings file's pairs in
// file order; a later pair of a key overrides an earlier one. A key the file does not
// give (or gives empty) shows the choice in force: the female voice, the start-up's
// pattern and "Only when asked".
struct Form2Opening
{
    std::optional<int> voiceOption;   // 1 ("Male") or 2 ("Female")
    int clockIndex = -1;              // the selected pattern in ClockPatterns(), -1: none
    std::optional<int> sayTimeOption; // 5, 6 or 7
};

Form2Opening ChooseForm2Opening(const QList<SettingsPair>& pairs);
