#pragma once

class PhraseHandler;

// Timer1's part of the listening cycle: a missed-alarm question that goes unanswered
// for 40 ticks (about 40 seconds) is closed without a word, its alarms are discarded
// and the normal grammar returns. The answers "yes" and "no" leave missedPrompt set, so
// the time-out still comes once, at most once per run.
class ListeningCycle
{
public:
    static constexpr int kTimeoutTicks = 40;

    explicit ListeningCycle(PhraseHandler& handler);

    // One tick of Timer1; missedPrompt is the main window's flag.
    void Tick(int& missedPrompt);

    int missedPromptTicks() const { return ticks; }

private:
    PhraseHandler& handler;
    int ticks = 0;
};
