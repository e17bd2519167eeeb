/*
 * Forwards ticks to MissedConversation; only a tick that returns true discards the alarms, then
 * reloads the start grammar.
 */
#include "listeningcycle.h"

#include "missedconversation.h"
#include "phrasehandler.h"

ListeningCycle::ListeningCycle(PhraseHandler& handler, MissedConversation& missed)
    : handler(handler), missed(missed)
{
}

void ListeningCycle::Tick()
{
    if (!missed.Tick())
        return;
    handler.DiscardMissedAlarms();
    handler.RestoreStartGrammar();
}
