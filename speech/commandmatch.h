#pragma once

#include "grammar.h"

#include <QHash>
#include <QString>

#include <optional>

// What a transcript says, in the form phrases are compared in: lower case, no
// punctuation, contractions spelled out ("what's" is "what is"), numbers in words
// ("2" is "two"), single blanks.
QString NormalizedTranscript(const QString& text);

// Tells whether a transcript is, as a whole, one of the grammar's phrases. A command
// is an utterance on its own: talk that merely contains a phrase is not one.
class CommandMatch
{
public:
    explicit CommandMatch(const Grammar& grammar);

    std::optional<Grammar::Match> Find(const QString& transcript) const;

private:
    QHash<QString, Grammar::Match> phrases;
};
