#pragma once

#include "grammar.h"

#include <QStringList>

#include <vector>

// What the user reads aloud to teach Horvik their voice: every phrase of the grammars
// several times, so the commands' own sounds are learnt best, spread among ordinary
// sentences that cover the rest of the language's sounds. The order is fixed, so an
// interrupted session is the same the next time.
QStringList TrainingSentences(const std::vector<Grammar>& grammars, int repeats = 3);

// The ordinary sentences alone.
QStringList OrdinaryTrainingSentences();
