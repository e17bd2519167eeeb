#pragma once

#include <QString>

// What the synthesizer actually reads aloud for a text the program gives it: clock
// times ("2:05 PM", "14:05 09") and alarm dates ("Jan 05, 2001 19:30") become the words
// a person would say, because the engines read "2:00" as "two" and "2:05" digit by digit.
// Everything else passes through unchanged.
QString SpokenText(const QString& text);

// 0 to 99 in words ("twenty one").
QString NumberWords(int n);
