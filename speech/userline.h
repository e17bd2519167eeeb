#pragma once

#include <vector>

// The line of one user: how far above the verifier's common line (below, when negative)
// their utterances must score to be taken, chosen from their own training recordings as
// the adapted recognizer hears them. Learning a voice raises the scores of everything
// that voice says, commands and ordinary talk alike, so the common line lets more of the
// user's talk through; their own sentences show how far.
struct UserLineRule
{
    double keepShare = 0.9; // of the command recordings heard right, at least this share stays
    double margin = 0.25;   // the line lies this far above the best-scoring sentence
    double maxLooser = 0.2; // never further below the common line than this
    double maxStricter = 3; // nor further above it
};

// commands: each command recording's best score as its own phrase (-infinity when it was
// never heard as that phrase); sentences: each ordinary sentence's best score as any
// phrase (-infinity when it never sounded like one). Scores as Verifier::Score gives them
// at the common line. The line rises until the sentences are refused, but never so far
// that fewer than keepShare of the commands heard right are kept; it falls below the
// common line only as far as keeping that share of them needs.
double ChooseUserLine(std::vector<double> commands, const std::vector<double>& sentences,
                      const UserLineRule& rule = {});
