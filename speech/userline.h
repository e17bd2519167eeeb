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
    // How much of the rise of the user's sentences' scores, from the model as shipped to
    // the learnt one, the line follows (ScoreRise).
    double riseShare = 0;
};

// How far learning the voice raised the scores of the user's ordinary sentences: the
// median, over the sentences heard as some phrase by both, of the learnt score less the
// shipped one (the lists pair up; -infinity where a model heard no phrase). 0 when none.
double ScoreRise(const std::vector<double>& shipped, const std::vector<double>& learnt);

// commands: each command recording's best score as its own phrase (-infinity when it was
// never heard as that phrase); sentences: each ordinary sentence's best score as any
// phrase (-infinity when it never sounded like one). Scores as Verifier::Score gives them
// at the common line. The line rises until the sentences are refused, but never so far
// that fewer than keepShare of the commands heard right are kept; it falls below the
// common line only as far as keeping that share of them needs.
// The line also rises (or falls) with riseShare of `rise`, within the same bounds.
double ChooseUserLine(std::vector<double> commands, const std::vector<double>& sentences,
                      const UserLineRule& rule = {}, double rise = 0);
