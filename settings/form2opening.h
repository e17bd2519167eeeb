#pragma once

#include "settingsfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The eight clock patterns the options dialog offers, in its order.
QStringList ClockPatterns();

// What the options dialog selects when it opens, from the settings file's pairs in
// file order; a later pair of a key overrides an earlier one.
struct Form2Opening
{
    std::optional<int> voiceOption;   // 1 ("Male") or 2 ("Female")
    int clockIndex = -1;              // the selected pattern in ClockPatterns(), -1: none
    std::optional<int> sayTimeOption; // 5, 6 or 7
};

Form2Opening ChooseForm2Opening(const QList<SettingsPair>& pairs);
