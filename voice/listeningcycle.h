#pragma once

class MissedConversation;
class PhraseHandler;

// Timer1's part of the listening cycle: when the missed-alarm question times out, its
// alarms are discarded without a word and the normal grammar returns.
class ListeningCycle
{
public:
    ListeningCycle(PhraseHandler& handler, MissedConversation& missed);

    // One tick of Timer1.
    void Tick();

private:
    PhraseHandler& handler;
    MissedConversation& missed;
};
