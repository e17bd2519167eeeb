#include "listeningcycle.h"

#include "phrasehandler.h"

ListeningCycle::ListeningCycle(PhraseHandler& handler) : handler(handler) {}

void ListeningCycle::Tick(int& missedPrompt)
{
    if (missedPrompt <= 0)
        return;
    if (++ticks < kTimeoutTicks)
        return;
    missedPrompt = 0;
    handler.DiscardMissedAlarms();
    handler.RestoreStartGrammar();
    ticks = 0;
}
